// Layout of balanced trees and their nodes, shared by the tree module and
// its white-box tests, with the consistency walk kept as a debugging aid.
#ifndef YARVO_CONTAINERS_YTREE_HH
#define YARVO_CONTAINERS_YTREE_HH

#include "core/yarvo.h"

namespace yarvo::internal {

struct YTreeNode {
  int balance;  // height of right minus height of left subtree
  YTreeNode *left;
  YTreeNode *right;  // also the link of the node free list
  void *key;
  void *value;
};

// Heights count nodes: an absent subtree has height 0.
inline int tree_node_height(const YTreeNode *node) {
  if (node == nullptr) return 0;
  const int left = tree_node_height(node->left);
  const int right = tree_node_height(node->right);
  return 1 + (left > right ? left : right);
}

// Logs, at the info level, every node (in pre-order) whose stored balance
// differs from the measured difference of its subtrees' heights.
inline void y_tree_node_check(const YTreeNode *node) {
  if (node == nullptr) return;
  const int difference =
      tree_node_height(node->right) - tree_node_height(node->left);
  if (difference != node->balance)
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO,
          "y_tree_node_check: failed: %d ( %d )\n", difference, node->balance);
  y_tree_node_check(node->left);
  y_tree_node_check(node->right);
}

}  // namespace yarvo::internal

struct _YTree {
  yarvo::internal::YTreeNode *root;
  YCompareFunc key_compare;
};

#endif  // YARVO_CONTAINERS_YTREE_HH
