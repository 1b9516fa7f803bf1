/* Walks with any number as the order, as a C caller may pass it; in C++
 * the fuzz target could not form such a value of the enum. */
#include "core/yarvo.h"

void yfuzz_tree_traverse(YTree *tree, YTraverseFunc func, int order,
                         void *data) {
  y_tree_traverse(tree, func, (YTraverseType)order, data);
}
