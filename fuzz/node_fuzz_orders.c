/* Traversals and searches with any number as the order, as a C caller may
 * pass it; in C++ the fuzz target could not form such a value of the
 * enum. */
#include "core/yarvo.h"

void yfuzz_node_traverse(YNode *root, int order, YTraverseFlags flags, int depth,
                         YNodeTraverseFunc func, void *data) {
  y_node_traverse(root, (YTraverseType)order, flags, depth, func, data);
}

YNode *yfuzz_node_find(YNode *root, int order, YTraverseFlags flags, void *data) {
  return y_node_find(root, (YTraverseType)order, flags, data);
}
