#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/signal.hpp"
#include "settings/settings.hpp"
#include "ui/nav/back_key.hpp"
#include "ui/nav/scene_loader.hpp"
#include "ui/nav/session_lang_sync.hpp"

namespace zp::eng {
class Device;
class SceneTree;
class SceneRegistry;
}  // namespace zp::eng

namespace zp {

// What the process-wide services read from the device when they start.
struct DeviceFacts {
  std::string locale;             // "ro_RO", "en_US", …
  std::string device_id;          // the session file's pass phrase; empty for the build's fallback
  std::vector<std::string> args;  // the program's own arguments (developer hooks key=value)
  std::function<void(int ms)> vibrate;
  // The device itself, when there is one: the deep-link receiver polls on its
  // return to the foreground.
  eng::Device* device = nullptr;

  static DeviceFacts from(eng::Device& device);
};

// The process-wide services, one each for the whole run, started in the
// order their readers need: Settings before Tr and Audio (they take the
// stored language and volumes), Tr before the SceneLoader (the loading card
// looks up its text), Session before the first screen. The deep-link
// receiver may come before any screen: it then keeps its code pending.
class Services {
 public:
  Services(eng::SceneTree& tree, eng::SceneRegistry& registry);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Starts them all and makes them the process-wide instances.
  void start(const DeviceFacts& device);
  // The same from the platform's device, which also ends the app on "quit".
  void start(eng::Device& device);
  // Once a frame: the system back requests the device has collected.
  void poll_back(eng::Device& device);
  // Or straight from the main loop's back signal (eng::App::back_requested).
  void listen_back(eng::Signal<>& back_requested);

  // Runs right after Settings and Tr are up (the audio service starts here).
  std::function<void(Settings&)> start_audio;
  // Runs after the session loaded, before the first screen.
  std::function<void()> start_net;

  Settings& settings() { return *settings_; }
  // The settings' language sync; the REST client sets its `patch`.
  SessionLangSync& lang_sync() { return *lang_sync_; }
  SceneLoader& loader() { return *loader_; }
  BackKey& back_key() { return back_key_; }
  // The order in which the services came up (checked by the tests).
  const std::vector<std::string>& started() const { return started_; }

 private:
  eng::SceneTree& tree_;
  eng::SceneRegistry& registry_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<SceneLoader> loader_;
  std::unique_ptr<SessionLangSync> lang_sync_;
  BackKey back_key_;
  eng::ScopedConnection back_conn_;
  int tr_sub_ = 0;
  std::vector<std::string> started_;
};

}  // namespace zp
