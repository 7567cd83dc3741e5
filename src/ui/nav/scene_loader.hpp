#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/scene/liveness.hpp"
#include "engine/scene/signal.hpp"

namespace zp::eng {
class Node;
class SceneTree;
class SceneRegistry;
}  // namespace zp::eng

namespace zp {

class LoadingCard;

// Replaces the current screen. The two 3D screens load in the background
// behind a full-screen card; leaving one also goes behind the card, so the
// stalls of building and tearing down a stadium are never seen.
class SceneLoader {
 public:
  static constexpr int CARD_FRAMES_BEFORE = 2;
  static constexpr int CARD_FRAMES_AFTER = 4;
  // With scene_settled: the card waits for it (at most this many frames), then stays one
  // frame more, so that the first frame seen is a whole, ordinary one.
  static constexpr int SETTLE_FRAMES_MAX = 600;
  static constexpr std::array<std::string_view, 2> HEAVY_PATHS{"scenes/match/match", "scenes/tutorial/tutorial"};

  // A background load as the loader sees it.
  struct PendingLoad {
    enum class Status { Loading, Ready, Failed };
    std::function<Status()> status;
    std::function<std::unique_ptr<eng::Node>()> take;
  };

  SceneLoader(eng::SceneTree& tree, const eng::SceneRegistry& registry);
  ~SceneLoader();
  SceneLoader(const SceneLoader&) = delete;
  SceneLoader& operator=(const SceneLoader&) = delete;

  // The process-wide instance; nullptr before the services start.
  static SceneLoader* instance();
  static void set_instance(SceneLoader* loader);

  void go_to(std::string_view path);
  eng::Node* current_scene() const;
  eng::SceneTree& tree() const { return tree_; }
  static bool is_heavy(std::string_view path);
  bool is_loading() const { return !loading_path_.empty(); }
  bool card_visible() const { return card_visible_; }
  // Builds the card (after Tr has started: it looks up its text).
  void build_card();
  LoadingCard* card() const { return card_life_.alive() ? card_ : nullptr; }

  // The per-frame work; connected to the tree's frame while something is pending.
  void tick();
  bool working() const { return bool(frame_conn_.connected()); }

  // The actions that change the scene and ask about it; replaceable so that
  // the loader runs without real screens.
  std::function<void(const std::string& path)> change_to_file;
  std::function<void(std::unique_ptr<eng::Node> scene, const std::string& path)> change_to_loaded;
  std::function<bool()> current_is_heavy;
  // Starts a background load; nullopt-like empty status when refused.
  std::function<std::shared_ptr<PendingLoad>(const std::string& path)> load_in_background;
  // Whether a heavy screen just changed in is ready to be seen (its stadium compiled and
  // uploaded, a piece each frame behind the card); unset: CARD_FRAMES_AFTER frames.
  std::function<bool()> scene_settled;
  // Repeatable runs (a fixed frame step): a frame waits for the background load, so that a
  // screen comes up after the same number of frames on a fast machine and a busy one.
  bool wait_for_loads = false;
  // Raised after each change of screen, with the new path.
  std::function<void(const std::string& path)> on_changed;

 private:
  void drop_pending();
  void show_card();
  void hide_card();
  void start_work();
  void stop_work_if_idle();
  void default_change(std::unique_ptr<eng::Node> scene, const std::string& path);

  eng::SceneTree& tree_;
  const eng::SceneRegistry& registry_;
  std::string loading_path_;  // heavy scene being loaded
  std::shared_ptr<PendingLoad> load_;
  std::string leave_path_;  // light screen waiting behind the card
  int leave_frames_ = 0;
  int after_ = -1;         // frames left before the card hides
  bool settling_ = false;  // waiting for scene_settled before counting them
  int settle_frames_ = 0;
  int card_frames_ = 0;
  bool card_visible_ = false;
  LoadingCard* card_ = nullptr;
  eng::Liveness card_life_;
  eng::Connection frame_conn_;
};

}  // namespace zp
