/*
 * Maps asset paths to the callables that make a scene and runs them at once or split across two
 * threads. For a heavy scene, load_in_background starts a worker that fills a shared block, status
 * polls its state, and take builds the nodes on the caller's thread. A light scene needs no
 * worker: its load starts out ready and the factory runs inside take.
 */
#include "engine/scene/scene_registry.hpp"

#include <thread>

namespace zp::eng {

BackgroundLoad::Status BackgroundLoad::status() const {
  // Acquire pairs with the worker's release store, so data is fully visible once state reads 1.
  switch (shared_->state.load(std::memory_order_acquire)) {
    case 0: return Status::Loading;
    case 1: return Status::Ready;
    default: return Status::Failed;
  }
}

std::unique_ptr<Node> BackgroundLoad::take() {
  if (taken_ || status() != Status::Ready) return nullptr;
  // Set before building, so a build that throws still uses up the load.
  taken_ = true;
  auto data = std::move(shared_->data);
  try {
    return build_(std::move(data));
  } catch (...) {
    return nullptr;
  }
}

void SceneRegistry::add(std::string path, Factory f) { entries_[std::move(path)] = Entry{std::move(f), {}, {}}; }

void SceneRegistry::add_heavy(std::string path, Prepare prepare, Build build) {
  entries_[std::move(path)] = Entry{{}, std::move(prepare), std::move(build)};
}

bool SceneRegistry::has(std::string_view path) const { return entries_.find(path) != entries_.end(); }

bool SceneRegistry::is_heavy(std::string_view path) const {
  auto it = entries_.find(path);
  return it != entries_.end() && bool(it->second.prepare);
}

std::unique_ptr<Node> SceneRegistry::instantiate(std::string_view path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return nullptr;
  const Entry& e = it->second;
  try {
    if (e.factory) return e.factory();
    return e.build(e.prepare());
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<BackgroundLoad> SceneRegistry::load_in_background(std::string_view path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return nullptr;
  const Entry& e = it->second;
  auto load = std::make_shared<BackgroundLoad>();
  load->path_ = std::string(path);
  load->shared_ = std::make_shared<BackgroundLoad::Shared>();
  if (e.factory) {
    Factory f = e.factory;
    load->build_ = [f](std::shared_ptr<void>) { return f(); };
    load->shared_->state.store(1);
    return load;
  }
  load->build_ = e.build;
  // The worker only touches the shared block it co-owns: dropping the load
  // early is safe, the result is simply never used.
  std::thread([shared = load->shared_, prepare = e.prepare] {
    try {
      shared->data = prepare();
      // State is stored after data, and a null result from prepare counts as failed.
      shared->state.store(shared->data ? 1 : 2, std::memory_order_release);
    } catch (...) {
      shared->state.store(2, std::memory_order_release);
    }
  }).detach();
  return load;
}

}  // namespace zp::eng
