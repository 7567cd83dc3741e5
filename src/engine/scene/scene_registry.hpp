#pragma once
// Screens are scenes made by factories registered under an asset name
// ("scenes/ui/login"). A heavy scene may split its work: `prepare` builds
// plain data off the main thread (no nodes, no engine calls), `build` makes
// the nodes from it on the main loop.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/scene/node.hpp"

namespace zp::eng {

class BackgroundLoad {
 public:
  enum class Status { Loading, Ready, Failed };
  // Polled on the main loop.
  Status status() const;
  // The scene, built on the calling (main) thread; nullptr on failure or
  // when already taken.
  std::unique_ptr<Node> take();
  const std::string& path() const { return path_; }

 private:
  friend class SceneRegistry;
  struct Shared {
    std::atomic<int> state{0};  // 0 loading, 1 done, 2 failed
    std::shared_ptr<void> data;
  };
  std::string path_;
  std::shared_ptr<Shared> shared_;
  std::function<std::unique_ptr<Node>(std::shared_ptr<void>)> build_;
  bool taken_ = false;
};

class SceneRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Node>()>;
  using Prepare = std::function<std::shared_ptr<void>()>;
  using Build = std::function<std::unique_ptr<Node>(std::shared_ptr<void>)>;

  void add(std::string path, Factory f);
  void add_heavy(std::string path, Prepare prepare, Build build);
  bool has(std::string_view path) const;
  bool is_heavy(std::string_view path) const;
  // Made at once (a heavy scene prepares on this thread); nullptr when unknown.
  std::unique_ptr<Node> instantiate(std::string_view path) const;
  // nullptr when refused (unknown path). Light scenes are ready at once.
  std::shared_ptr<BackgroundLoad> load_in_background(std::string_view path) const;

 private:
  struct Entry {
    Factory factory;
    Prepare prepare;
    Build build;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace zp::eng
