#include "ui/nav/services.hpp"

#include "engine/device/device.hpp"
#include "engine/scene/scene_registry.hpp"
#include "engine/scene/scene_tree.hpp"
#include "i18n/tr.hpp"
#include "net/deep_link.hpp"
#include "net/session.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/link_code.hpp"
#include "ui/nav/placeholders.hpp"
#include "ui/nav/router.hpp"

namespace zp {

Services::Services(eng::SceneTree& tree, eng::SceneRegistry& registry) : tree_(tree), registry_(registry) {}

Services::~Services() {
  DeepLink::stop();
  if (settings_) settings_->changed.remove(tr_sub_);
  if (SceneLoader::instance() == loader_.get()) SceneLoader::set_instance(nullptr);
  if (settings_ && &Settings::instance() == settings_.get()) Settings::set_instance(nullptr);
}

DeviceFacts DeviceFacts::from(eng::Device& device) {
  DeviceFacts f;
  f.locale = device.locale();
  f.device_id = device.device_id();
  f.args = device.args();
  f.vibrate = [&device](int ms) { device.vibrate(ms); };
  f.device = &device;
  return f;
}

void Services::start(eng::Device& device) {
  Router::hooks().quit = [&device] { device.quit(); };
  start(DeviceFacts::from(device));
}

void Services::poll_back(eng::Device& device) {
  for (int n = device.take_back_requests(); n > 0; --n) back_key_.on_back_request();
}

void Services::listen_back(eng::Signal<>& back_requested) {
  back_conn_ = back_requested.connect([this] { back_key_.on_back_request(); });
}

void Services::start(const DeviceFacts& device) {
  // 1. Settings: loading raises no change event, so nobody hears it yet.
  settings_ = std::make_unique<Settings>(device.locale);
  settings_->device_vibrate = device.vibrate;
  settings_->load_file();
  if (std::string lang = UiKit::debug_arg(device.args, "lang"); !lang.empty()) settings_->set_run_lang(lang);
  Settings::set_instance(settings_.get());
  started_.push_back("settings");

  // 2. Tr takes the stored language and follows its changes.
  Tr& tr = Tr::instance();
  tr.start(settings_->lang());
  tr_sub_ = settings_->changed.add([this](const std::string& key) {
    if (key == "lang") Tr::instance().set_lang(settings_->lang());
  });
  started_.push_back("tr");

  // 3. Audio reads the stored volumes.
  if (start_audio) {
    start_audio(*settings_);
    started_.push_back("audio");
  }

  // 4. Session before the first screen: start-up reads the token.
  Session& session = Session::instance();
  session.pass_phrase = device.device_id;
  session.load();
  lang_sync_ = std::make_unique<SessionLangSync>(session);
  settings_->lang_sync = lang_sync_.get();
  started_.push_back("session");
  if (start_net) {
    start_net();
    started_.push_back("net");
  }

  // 5. The deep-link receiver: before any screen, a link's code only waits;
  // the router's redirect reads it.
  Router::hooks().pending_room_code = [] { return DeepLink::pending(); };
  DeepLink::deliver = [] { deliver_link_code(); };
  if (device.device) DeepLink::start(*device.device);
  else DeepLink::poll();
  started_.push_back("deep_link");

  // 6. The loader after Tr: its card looks up its text when built.
  register_placeholder_screens(registry_);
  loader_ = std::make_unique<SceneLoader>(tree_, registry_);
  loader_->build_card();
  SceneLoader::set_instance(loader_.get());
  started_.push_back("scene_loader");
  started_.push_back("back_key");
}

void deliver_link_code() {
  SceneLoader* loader = SceneLoader::instance();
  eng::Node* current = loader ? loader->current_scene() : nullptr;
  if (!current) return;  // no screen yet: the code waits
  if (auto* taker = dynamic_cast<LinkCodeTaker*>(current)) {
    taker->offer_link_code();
    return;
  }
  if (Router::screen_of(current->name()) == "menu") Router::go("menu");
}

}  // namespace zp
