/*
 * Changes the current screen and hides slow changes behind the loading card. go_to picks the way:
 * a light screen replaces another light one at once, a light one replacing a heavy one waits in
 * leave_path_, and a heavy one loads in the background under loading_path_ and load_. While a
 * change waits, tick runs on the tree's frame signal, makes the change once the card has had its
 * frames, then counts the card out. hide_card ends the cycle by disconnecting tick when both paths
 * are empty.
 */
#include "ui/nav/scene_loader.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/scene/node.hpp"
#include "engine/scene/scene_registry.hpp"
#include "engine/scene/scene_tree.hpp"
#include "ui/nav/loading_card.hpp"

namespace zp {

namespace {
SceneLoader* g_loader = nullptr;
}

SceneLoader* SceneLoader::instance() { return g_loader; }
void SceneLoader::set_instance(SceneLoader* loader) { g_loader = loader; }

SceneLoader::SceneLoader(eng::SceneTree& tree, const eng::SceneRegistry& registry) : tree_(tree), registry_(registry) {
  change_to_file = [this](const std::string& path) { default_change(registry_.instantiate(path), path); };
  change_to_loaded = [this](std::unique_ptr<eng::Node> scene, const std::string& path) {
    default_change(std::move(scene), path);
  };
  // default_change names a scene after its path, so the current scene's name can be looked up
  // among the heavy paths.
  current_is_heavy = [this] {
    eng::Node* cur = tree_.current_scene();
    return cur && is_heavy(cur->name());
  };
  load_in_background = [this](const std::string& path) -> std::shared_ptr<PendingLoad> {
    std::shared_ptr<eng::BackgroundLoad> bg = registry_.load_in_background(path);
    if (!bg) return nullptr;
    auto p = std::make_shared<PendingLoad>();
    // status and take each hold bg, so the engine's load lives at least as long as the
    // PendingLoad.
    p->status = [bg] {
      switch (bg->status()) {
        case eng::BackgroundLoad::Status::Loading: return PendingLoad::Status::Loading;
        case eng::BackgroundLoad::Status::Ready: return PendingLoad::Status::Ready;
        default: return PendingLoad::Status::Failed;
      }
    };
    p->take = [bg] { return bg->take(); };
    return p;
  };
}

SceneLoader::~SceneLoader() {
  frame_conn_.disconnect();
  // The card goes with its loader, unless the tree already freed it.
  if (card_ && card_life_.alive() && card_->parent()) card_->queue_free();
  if (g_loader == this) g_loader = nullptr;
}

eng::Node* SceneLoader::current_scene() const { return tree_.current_scene(); }

bool SceneLoader::is_heavy(std::string_view path) {
  return std::find(HEAVY_PATHS.begin(), HEAVY_PATHS.end(), path) != HEAVY_PATHS.end();
}

void SceneLoader::default_change(std::unique_ptr<eng::Node> scene, const std::string& path) {
  if (!scene) return;  // an unknown path keeps the current screen
  // The scene's name is its asset path: the router finds the screen by it.
  scene->set_name(path);
  tree_.change_scene(std::move(scene));
  if (card_ && card_life_.alive()) card_->raise();
  if (on_changed) on_changed(path);
}

void SceneLoader::build_card() {
  // card_ stays set even after the tree frees the card, so the card is built once and later uses
  // ask card_life_ first.
  if (card_) return;
  card_ = static_cast<LoadingCard*>(tree_.root().add_child(std::make_unique<LoadingCard>()));
  card_life_ = card_->liveness();
  card_->set_shown(card_visible_);
}

void SceneLoader::show_card() {
  card_visible_ = true;
  if (card_ && card_life_.alive()) {
    card_->raise();
    card_->set_shown(true);
  }
}

void SceneLoader::hide_card() {
  card_visible_ = false;
  after_ = -1;
  settling_ = false;
  if (card_ && card_life_.alive()) card_->set_shown(false);
  stop_work_if_idle();
}

void SceneLoader::start_work() {
  if (frame_conn_.connected()) return;
  frame_conn_ = tree_.process_frame.connect([this](double) { tick(); });
}

void SceneLoader::stop_work_if_idle() {
  if (loading_path_.empty() && leave_path_.empty()) frame_conn_.disconnect();
}

// The paths are emptied before hide_card runs, because stop_work_if_idle keeps tick connected
// while either of them holds a name.
void SceneLoader::drop_pending() {
  loading_path_.clear();
  load_.reset();  // its result is never used
  leave_path_.clear();
  leave_frames_ = 0;
  hide_card();
}

void SceneLoader::go_to(std::string_view path_view) {
  const std::string path(path_view);
  if (!is_heavy(path)) {
    drop_pending();
    if (current_is_heavy && current_is_heavy()) {
      leave_path_ = path;
      leave_frames_ = 0;
      show_card();
      start_work();
      return;
    }
    change_to_file(path);
    return;
  }
  // A repeated request keeps the load already running, along with its frame count.
  if (path == loading_path_) return;
  drop_pending();
  std::shared_ptr<PendingLoad> load = load_in_background ? load_in_background(path) : nullptr;
  if (!load) {
    change_to_file(path);
    return;
  }
  loading_path_ = path;
  load_ = std::move(load);
  card_frames_ = 0;
  after_ = -1;
  show_card();
  start_work();
}

void SceneLoader::tick() {
  if (!loading_path_.empty()) {
    ++card_frames_;
    if (wait_for_loads && card_frames_ > CARD_FRAMES_BEFORE) {
      // Bounded: a load that hangs is left to the usual polling after a minute.
      for (int i = 0; i < 60000 && load_->status() == PendingLoad::Status::Loading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // With CARD_FRAMES_BEFORE at 2, the third tick is the first that can change the screen, even
    // if the load was ready sooner.
    if (load_->status() == PendingLoad::Status::Loading || card_frames_ <= CARD_FRAMES_BEFORE) return;
    const std::string path = std::move(loading_path_);
    // A moved-from string need not be empty, and emptiness is what marks that nothing is loading.
    loading_path_.clear();
    std::shared_ptr<PendingLoad> load = std::move(load_);
    std::unique_ptr<eng::Node> scene;
    if (load->status() == PendingLoad::Status::Ready) scene = load->take();
    // A failed load and a null result both fall back to instantiating the path directly, without
    // the card.
    if (scene) {
      change_to_loaded(std::move(scene), path);
      after_ = CARD_FRAMES_AFTER;
      settling_ = bool(scene_settled);
      settle_frames_ = 0;
    } else {
      hide_card();
      change_to_file(path);
    }
    return;
  }
  if (!leave_path_.empty()) {
    // The card must have been drawn over the heavy screen before it goes.
    if (++leave_frames_ <= CARD_FRAMES_BEFORE) return;
    const std::string path = std::move(leave_path_);
    leave_path_.clear();
    leave_frames_ = 0;
    change_to_file(path);
    after_ = CARD_FRAMES_AFTER;
    return;
  }
  if (after_ > 0) {
    if (settling_) {
      // Only unsettled frames are counted: the 600th ends the wait even if scene_settled still
      // says false.
      if (!scene_settled() && ++settle_frames_ < SETTLE_FRAMES_MAX) return;
      // Settled: this frame draws the screen whole behind the card, the next one shows it.
      settling_ = false;
      after_ = 0;
      return;
    }
    // From 4, four ticks bring this down to 0 and the fifth hides the card.
    --after_;
    return;
  }
  hide_card();
}

}  // namespace zp
