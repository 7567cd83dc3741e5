#include "boot/game_app.hpp"

#include <SDL2/SDL.h>

#include "audio/audio.hpp"
#include "audio/follow_settings.hpp"
#include "boot/boot.hpp"
#include "engine/app/app.hpp"
#include "engine/audio/device.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/device/device.hpp"
#include "match/scene/match_scene.hpp"
#include "net/socket.hpp"
#include "settings/settings.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"
#include "ui/nav/services.hpp"
#include "ui/screens/account_screens.hpp"
#include "tutorial/tutorial_screen.hpp"
#include "ui/screens/menu_screens.hpp"
#include "ui/profile/profile_screens.hpp"
#include "ui/social/social_screens.hpp"
#include "ui/screens/room_screen.hpp"

namespace zp {

struct GameApp::Impl {
  eng::App& app;
  eng::Device& device;
  Options options;
  // Destroyed in reverse: the services, then the audio (device before mixer).
  eng::Mixer mixer;
  std::unique_ptr<Audio> audio;
  eng::SdlAudioDevice audio_device;
  std::unique_ptr<Services> services;
  int audio_listener = 0;
  eng::ScopedConnection audio_pump;

  Impl(eng::App& a, eng::Device& d, Options o) : app(a), device(d), options(o) {}
  ~Impl() {
    audio_pump.disconnect();
    // The device thread pulls from the mixer: it stops first.
    audio_device.close();
    if (services) services->settings().changed.remove(audio_listener);
    UiKit::set_click_sound({});
    if (Audio::instance() == audio.get()) Audio::set_instance(nullptr);
    Socket::instance().disconnect_session();
    Router::hooks() = {};
    services.reset();
    audio.reset();
  }

  void start_audio(Settings& settings) {
    audio = std::make_unique<Audio>(mixer);
    audio_listener = follow_settings(*audio, settings);
    audio->preload();
    Audio::set_instance(audio.get());
    if (options.sound && !audio_device.open(mixer)) SDL_Log("zanto: no sound (%s)", audio_device.error().c_str());
    UiKit::set_click_sound([] {
      if (Audio* a = Audio::instance()) a->sfx("click");
    });
    // The hit stop slows the game's time, never the sound: the real delta.
    eng::SceneTree& tree = app.tree();
    audio_pump = tree.process_frame.connect([this, &tree](double) { audio->update(float(tree.real_delta())); });
  }
};

GameApp::GameApp(eng::App& app, eng::Device& device, Options options)
    : impl_(std::make_unique<Impl>(app, device, options)) {}

GameApp::~GameApp() = default;

void GameApp::start() {
  Impl& m = *impl_;
  m.services = std::make_unique<Services>(m.app.tree(), m.app.scenes());
  // The REST client, the socket and the router's hooks into them; the
  // language sync's request once the session is up.
  install_online_services(*m.services, m.app.tree(), m.device.args());
  m.services->start_audio = [&m](Settings& s) { m.start_audio(s); };
  register_account_screens(m.app.scenes());
  register_menu_screens(m.app.scenes());
  register_social_screens(m.app.scenes());
  register_profile_screen(m.app.scenes());
  register_room_screen(m.app.scenes());
  MatchScene::register_scene(m.app.scenes());
  register_tutorial_screen(m.app.scenes());
  m.services->start(m.device);  // the stand-ins fill what is left of the table
  m.services->listen_back(m.app.back_requested);
  if (!m.options.start_screen.empty()) Router::go(m.options.start_screen);
  else m.app.tree().change_scene(std::make_unique<Boot>());
}

}  // namespace zp
