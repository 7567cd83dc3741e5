/*
 * Keeps the tree's ownership and passes its events down through it. A parent owns its children by
 * unique_ptr, while parent_ and tree_ are plain back pointers that insertion, removal and the
 * propagate functions keep in step. A subtree added to a live tree is entered from the top down,
 * then made ready from the bottom up; on removal it exits from the bottom up while still attached.
 */
#include "engine/scene/node.hpp"

#include <algorithm>

#include "engine/scene/scene_tree.hpp"

namespace zp::eng {

Node::Node(std::string name) : name_(std::move(name)) {}

Node::~Node() {
  // Children go first, while their parent is still whole.
  while (!children_.empty()) {
    // Unlinked before it is destroyed at the end of the turn, so a child's destructor finds no
    // parent to reach into.
    auto c = std::move(children_.back());
    children_.pop_back();
    c->parent_ = nullptr;
  }
}

Node* Node::find_child(std::string_view name) const {
  for (auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

Node* Node::add_child(std::unique_ptr<Node> child) { return insert_child(children_.size(), std::move(child)); }

Node* Node::insert_child(std::size_t index, std::unique_ptr<Node> child) {
  if (!child) return nullptr;
  if (child->parent_) return nullptr;  // owned elsewhere: refuse rather than corrupt
  Node* raw = child.get();
  raw->parent_ = this;
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  on_child_added(raw);
  if (tree_) {
    raw->propagate_enter(tree_);
    raw->propagate_ready();
  }
  return raw;
}

std::unique_ptr<Node> Node::remove_child(Node* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  // Exit runs before the child is unlinked, so its handlers can still use parent() and tree().
  if (child->tree_) child->propagate_exit();
  auto owned = std::move(*it);
  children_.erase(it);
  owned->parent_ = nullptr;
  on_child_removed(child);
  return owned;
}

void Node::move_child(Node* child, std::size_t index) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  auto owned = std::move(*it);
  children_.erase(it);
  // The index counts positions after the removal: moving A to 1 in A, B, C gives B, A, C. No enter
  // or exit callbacks run.
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(owned));
}

void Node::queue_free() {
  if (queued_free_) return;
  if (tree_) {
    queued_free_ = true;
    tree_->queue_free(this);
    return;
  }
  if (parent_) parent_->remove_child(this);  // the returned owner frees it
}

bool Node::can_process() const {
  if (!tree_) return false;
  // The nearest ancestor, or the node itself, whose mode isn't Inherit decides; if there is none,
  // the node pauses with the tree.
  for (const Node* n = this; n; n = n->parent_) {
    if (n->process_mode_ == ProcessMode::Always) return true;
    if (n->process_mode_ == ProcessMode::Pausable) return !tree_->paused();
  }
  return !tree_->paused();
}

void Node::propagate_enter(SceneTree* t) {
  tree_ = t;
  on_enter_tree();
  tree_entered.emit();
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->propagate_enter(t);
}

void Node::propagate_ready() {
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->propagate_ready();
  // ready_done_ is never reset, so a node that leaves and enters again gets no second on_ready.
  if (!ready_done_ && tree_) {
    ready_done_ = true;
    on_ready();
  }
}

void Node::propagate_exit() {
  for (std::size_t i = children_.size(); i-- > 0;) children_[i]->propagate_exit();
  tree_exiting.emit();
  on_exit_tree();
  tree_ = nullptr;
}

void Node::propagate_process(double dt, bool parent_can) {
  bool can = parent_can;
  if (process_mode_ == ProcessMode::Always) can = true;
  else if (process_mode_ == ProcessMode::Pausable) can = !tree_->paused();
  if (can && processing_ && !queued_free_) process(dt);
  // Index loop: children added during process join this frame.
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Node* c = children_[i].get();
    // A node that may not run still passes the call on, because an Always descendant runs even
    // while paused.
    if (c->tree_) c->propagate_process(dt, can);
  }
}

}  // namespace zp::eng
