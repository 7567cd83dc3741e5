#pragma once
// A node of the scene tree: owns its children, hears when it enters and
// leaves the tree, and gets a per-frame callback with the frame's delta
// (already multiplied by the tree's time scale).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/liveness.hpp"
#include "engine/scene/signal.hpp"

namespace zp::eng {

class SceneTree;

enum class ProcessMode { Inherit, Pausable, Always };

class Node {
 public:
  explicit Node(std::string name = {});
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }

  Node* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
  std::size_t child_count() const { return children_.size(); }
  Node* child(std::size_t i) const { return children_[i].get(); }
  // First direct child with that name, or nullptr.
  Node* find_child(std::string_view name) const;

  // Takes ownership; enters the tree when this node is in it. Returns the child.
  Node* add_child(std::unique_ptr<Node> child);
  // add_child that keeps the type: col->add(UiKit::button(...))->pressed...
  template <class T>
  T* add(std::unique_ptr<T> child) {
    T* raw = child.get();
    return add_child(std::move(child)) ? raw : nullptr;
  }
  template <class T, class... A>
  T* make_child(A&&... args) {
    auto p = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = p.get();
    add_child(std::move(p));
    return raw;
  }
  // Inserts before index (clamped).
  Node* insert_child(std::size_t index, std::unique_ptr<Node> child);
  // Leaves the tree at once and hands the child back; nullptr if not a child.
  std::unique_ptr<Node> remove_child(Node* child);
  void move_child(Node* child, std::size_t index);
  // Freed at the end of the frame (or at once when not in a tree). Safe to
  // call from the node's own callbacks.
  void queue_free();
  bool queued_for_deletion() const { return queued_free_; }

  SceneTree* tree() const { return tree_; }
  bool inside_tree() const { return tree_ != nullptr; }
  Liveness liveness() const { return life_.token(); }

  void set_process_mode(ProcessMode m) { process_mode_ = m; }
  ProcessMode process_mode() const { return process_mode_; }
  // Whether this node runs now, given the tree's pause state.
  bool can_process() const;
  void set_processing(bool on) { processing_ = on; }
  bool processing() const { return processing_; }

  Signal<> tree_entered;
  Signal<> tree_exiting;

 protected:
  virtual void on_enter_tree() {}
  virtual void on_exit_tree() {}
  // Once, after the node and its children first entered the tree.
  virtual void on_ready() {}
  virtual void process(double /*dt*/) {}
  virtual void on_child_added(Node*) {}
  virtual void on_child_removed(Node*) {}

 private:
  friend class SceneTree;
  void propagate_enter(SceneTree* t);
  void propagate_ready();
  void propagate_exit();
  void propagate_process(double dt, bool parent_can);

  std::string name_;
  Node* parent_ = nullptr;
  SceneTree* tree_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  ProcessMode process_mode_ = ProcessMode::Inherit;
  bool processing_ = true;
  bool ready_done_ = false;
  bool queued_free_ = false;
  LifeMark life_;
};

}  // namespace zp::eng
