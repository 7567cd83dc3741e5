// zanto: the game's program. Opens a portrait window; developer arguments
// of the form key=value put it into a state for inspection (gallery=1,
// shot=PATH, user_dir=DIR, size=WxH, shot_frames=N, fixed_step=1, gles=1, frames=N,
// input=SCRIPT, platform=1, nosound=1, pitch=1 with its own keys). Without
// gallery=, platform=, hud= or pitch= it runs the game.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/pitch_view.hpp"
#include "app/screenshot.hpp"
#include "ui/screens/main_menu.hpp"
#include "audio/audio.hpp"
#include "audio/follow_settings.hpp"
#include "boot/game_app.hpp"
#include "engine/audio/device.hpp"
#include "engine/audio/mixer.hpp"
#include "common/color.hpp"
#include "engine/app/app.hpp"
#include "engine/device/desktop_app_links.hpp"
#include "engine/device/device.hpp"
#include "engine/device/plugins.hpp"
#include "engine/io/files.hpp"
#include "engine/sdl/input_script.hpp"
#include "engine/sdl/sdl_backend.hpp"
#include "engine/text/font.hpp"
#include "match/scene/match_scene.hpp"
#include "net/socket.hpp"
#include "pitch/pitch3d/pitch3d.hpp"
#include "ui/challenge/challenge_popup_view.hpp"
#include "ui/profile/kit_preview.hpp"
#include "ui/profile/profile_screen.hpp"
#include "ui/social/friends_screen.hpp"
#include "ui/social/leaderboard_screen.hpp"
#include "ui/social/stats_screen.hpp"
#include "ui/hud/hud_preview.hpp"
#include "ui/kit/gallery.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"
#include "ui/nav/scene_loader.hpp"
#include "ui/nav/services.hpp"
#include "ui/screens/room_screen.hpp"
#include "ui/screens/search_screen.hpp"
#include "tutorial/tutorial_screen.hpp"

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();  // timed runs count from here
  zp::eng::Device& device = zp::eng::device();
  device.set_args(argc, argv);
  zp::UiKit::set_args(device.args());
  std::string error;
  auto opts = zp::app::parse_options(device.args(), &error);
  if (!opts) {
    std::fprintf(stderr, "zanto: %s\n", error.c_str());
    return 2;
  }
  if (!opts->user_dir.empty()) zp::eng::io::set_user_dir(opts->user_dir);
  // A room link on the command line is the one the game was opened with. With
  // a game already running for this user folder, it goes to that game, and
  // this start ends there.
  const std::string link = zp::eng::DesktopAppLinks::link_in_args(device.args());
  if (!link.empty() && zp::eng::DesktopAppLinks::hand_to_running(zp::eng::io::user_dir(), link)) {
    std::printf("zanto: link handed to the running game\n");
    return 0;
  }
  auto app_links = std::make_shared<zp::eng::DesktopAppLinks>(zp::eng::io::user_dir());
  if (!link.empty()) app_links->push(link);
  zp::eng::Plugins::add("AppLinks", app_links);
  if (!opts->net_log.empty()) zp::Socket::instance().set_log(opts->net_log);
  std::optional<zp::eng::InputScript> script;
  if (!opts->input_script.empty()) {
    auto text = zp::eng::io::read_file(opts->input_script);
    auto events = text ? zp::eng::parse_input_blocks(*text, &error) : std::nullopt;
    if (!events) {
      std::fprintf(stderr, "zanto: input script %s: %s\n", opts->input_script.c_str(),
                   text ? error.c_str() : "cannot read");
      return 2;
    }
    script.emplace(std::move(*events));
  }

  // The log lines of a scripted run; blocks of the script may wait for them.
  int frame = 0;
  // Shots anchored on log lines: the frame each is due, -1 until its line appears.
  int final_due = -1, final_seen = 0;
  std::vector<int> on_due(opts->shot_also.size(), -1);
  std::function<void(const std::string&)> log_line = [&](const std::string& line) {
    SDL_Log("%s", line.c_str());
    if (script) script->saw(line, frame);
    if (final_due < 0 && !opts->shot_after.empty() && line.find(opts->shot_after) != std::string::npos &&
        ++final_seen >= opts->shot_after_count)
      final_due = frame + opts->shot_delay;
    for (std::size_t i = 0; i < on_due.size(); ++i)
      if (on_due[i] < 0 && line.find(opts->shot_also[i]) != std::string::npos) on_due[i] = frame + opts->shot_delay;
  };

  zp::eng::SdlBackendOptions bo;
  bo.width = opts->width;
  bo.height = opts->height;
  bo.force_gles = opts->gles;
  // Shots and timed runs want their frames as fast as they come.
  bo.vsync = opts->shot.empty() && opts->frames == 0;
  bo.keep_last_frame = false;  // read back only the frames that are saved
  bo.finish_frames = opts->frames > 0;
  auto backend = zp::eng::SdlBackend::create(bo, &error);
  if (!backend) {
    std::fprintf(stderr, "zanto: no window: %s\n", error.c_str());
    return 1;
  }
  device.set_gpu_name(backend->gl_renderer());
  device.set_open_urls_for_real(true);
  SDL_Log("zanto: %s, %s", backend->gl_version().c_str(), device.gpu_name().c_str());
  backend->set_clear_color(*zp::Color::parse("#0B1630"));
  if (opts->fixed_step) backend->set_fixed_step(1.0 / 60.0);

  zp::eng::FontCache fonts(*backend);
  zp::eng::FontCacheSource font_source(fonts);
  zp::eng::App app(*backend, &font_source);
  app.resumed.connect([&] { device.notify_resumed(); });
  app.backgrounded.connect([&] { device.notify_backgrounded(); });
  // A window with GL: matches and the tutorial play on the drawn stadium.
  zp::MatchScene::make_pitch = [] { return std::make_unique<zp::Pitch3D>(); };
  zp::MatchScene::prepare_pitch = [] { zp::Pitch3D::prepare_shared(); };
  // Behind the loading card the pitch compiles and uploads a piece a frame, and the card
  // waits for it, so the ring keeps turning.
  zp::Pitch3D::hold_drawing = [] {
    const zp::SceneLoader* loader = zp::SceneLoader::instance();
    return loader && loader->card_visible();
  };
  app.draw_3d = [&app] {
    if (zp::Pitch3D* p = zp::Pitch3D::live()) p->draw(app.backend().width(), app.backend().height());
    else if (zp::KitPreview* k = zp::KitPreview::live()) k->draw();
  };
  // A scripted run logs the match's events, for the end-to-end checks.
  const bool logged = script || !opts->shot_after.empty() || !opts->shot_also.empty();
  if (logged) {
    zp::MatchScene::log = log_line;
    zp::MainMenu::log = log_line;
    zp::ChallengePopupLayer::log = log_line;
    zp::FriendsScreen::log = log_line;
    zp::LeaderboardScreen::log = log_line;
    zp::StatsScreen::log = log_line;
    zp::ProfileScreen::log = log_line;
    zp::SearchScreen::log = log_line;
  }
  const auto ms_since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  };
  std::unique_ptr<zp::GameApp> game;
  std::unique_ptr<zp::app::PitchView> pitch;
  // hud=STATE: the match overlay alone on a stand-in pitch.
  std::unique_ptr<zp::eng::Control> preview = zp::make_hud_preview(zp::UiKit::debug_arg("hud"));
  if (device.has_arg("pitch=1")) {
    pitch = zp::app::PitchView::create(device.args(), &error);
    if (!pitch) {
      std::fprintf(stderr, "zanto: %s\n", error.c_str());
      return 2;
    }
    app.back_requested.connect([&] { device.request_back(); });
    pitch->install(app);
  } else if (opts->gallery || preview) {
    // Back on the only screen leaves the program.
    app.back_requested.connect([&] { device.request_back(); });
    if (preview) {
      app.tree().change_scene(std::move(preview));
    } else {
      auto gallery = std::make_unique<zp::eng::Control>("gallery");
      gallery->set_preset(zp::eng::Preset::FullRect);
      zp::build_gallery(*gallery);
      app.tree().change_scene(std::move(gallery));
    }
  } else {
    // Later starts hand their links over; each one reaches the game as a
    // return to the foreground.
    app_links->on_link = [&device, &log_line] {
      log_line("links: a link from a later start");
      device.notify_resumed();
    };
    if (app_links->listen()) SDL_Log("zanto: room links from later starts are taken");
    app.tree().process_frame.connect([&app_links](double) { app_links->poll(); });
    zp::RoomScreen::log = log_line;
    zp::GameApp::Options go;
    go.sound = !device.has_arg("nosound=1");
    // Developer entries: a training match (match=easy|medium|hard) or the
    // tutorial (tutorial=1) at once, with every service of a normal start.
    if (const std::string level = zp::UiKit::debug_arg("match"); !level.empty()) {
      zp::MatchScene::level = level;
      go.start_screen = "match";
    } else if (zp::UiKit::debug_arg("tutorial") == "1") {
      go.start_screen = "tutorial";
    }
    game = std::make_unique<zp::GameApp>(app, device, go);
    game->start();
    // A scripted run also logs each change of screen, so outside checks can follow the route.
    if (logged)
      if (zp::SceneLoader* loader = zp::SceneLoader::instance())
        loader->on_changed = [&frame, &log_line](const std::string& path) {
          log_line("route: " + std::string(zp::Router::screen_of(path)) + " frame " + std::to_string(frame));
        };
  }
  if (zp::SceneLoader* loader = zp::SceneLoader::instance()) {
    loader->scene_settled = [] {
      const zp::Pitch3D* p = zp::Pitch3D::live();
      return !p || p->gpu_ready();
    };
    // A fixed step repeats a run frame for frame: loading takes the same frames everywhere.
    loader->wait_for_loads = opts->fixed_step;
  }
  if (opts->fixed_step) zp::Pitch3D::warm_up_budget_ms = std::numeric_limits<double>::infinity();
  // A timed run also says when each screen came up after the start.
  if (opts->frames > 0)
    if (zp::SceneLoader* loader = zp::SceneLoader::instance()) {
      auto before = loader->on_changed;
      loader->on_changed = [before, started, ms_since, &frame](const std::string& path) {
        if (before) before(path);
        std::printf("screen: %s at %.0f ms, frame %d\n", std::string(zp::Router::screen_of(path)).c_str(),
                    ms_since(started), frame);
      };
    }

  auto save_shot = [&](const std::string& path) {
    zp::eng::Image img;
    if (!backend->read_pixels(img) || !zp::app::save_png(path, img)) {
      std::fprintf(stderr, "zanto: cannot write %s\n", path.c_str());
      return false;
    }
    std::printf("zanto: screenshot %s (%dx%d)\n", path.c_str(), img.width, img.height);
    return true;
  };
  std::size_t next_at = 0;
  // frames=N: the first WARMUP frames compile shaders and upload meshes; the N after
  // them are timed, each around the whole step, swap included.
  constexpr int WARMUP = 10;
  std::vector<double> frame_ms;
  double cpu_at_warm = 0;  // the process's CPU time when the timed frames begin
  frame_ms.reserve(static_cast<std::size_t>(std::max(opts->frames, 0)));
  // The loading card's stretches: how long it stood, and its longest frame.
  bool card_up = false;
  auto card_since = started;
  double card_longest = 0;
  int card_frames = 0;
  // The script's own shots (PATH.NAME.png) and changes of the screen's developer
  // arguments: one run through several states.
  std::string named_shot;
  std::string current_path;
  if (zp::SceneLoader* loader = zp::SceneLoader::instance()) {
    auto before = loader->on_changed;
    loader->on_changed = [before, &current_path](const std::string& path) {
      current_path = path;
      if (before) before(path);
    };
  }
  auto script_command = [&](const std::string& name, const std::string& words) {
    if (name == "shot") {
      if (opts->shot.empty()) std::fprintf(stderr, "zanto: the script's shot %s wants shot=PATH\n", words.c_str());
      else named_shot = words;
      return;
    }
    // args: each key=value takes the place of that key; an empty value drops it.
    std::vector<std::string> args = device.args();
    std::vector<std::string> given;
    for (std::size_t at = 0; at < words.size();) {
      const std::size_t end = std::min(words.find(' ', at), words.size());
      if (end > at) given.push_back(words.substr(at, end - at));
      at = end + 1;
    }
    for (const std::string& w : given) {
      const std::string key = w.substr(0, w.find('=') + 1);
      std::erase_if(args, [&key](const std::string& a) { return a.rfind(key, 0) == 0; });
    }
    for (auto it = given.rbegin(); it != given.rend(); ++it)
      if (it->back() != '=') args.insert(args.begin(), *it);
    device.set_args(args);
    zp::UiKit::set_args(args);
    if (zp::SceneLoader* loader = zp::SceneLoader::instance(); loader && !current_path.empty())
      loader->go_to(current_path);
    else if (auto overlay = zp::make_hud_preview(zp::UiKit::debug_arg("hud")))
      app.tree().change_scene(std::move(overlay));
  };
  for (;;) {
    if (script)
      script->feed(
          frame, [&](const zp::eng::InputEvent& e) { backend->inject(e); }, script_command);
    // The frame about to be drawn is read back only when it is saved.
    // A shot due on a log line of this very frame (shot_delay=0) cannot be known ahead:
    // while one is awaited with no delay, every frame is kept.
    const int next = frame + 1;
    const auto due = [next](int at) { return at >= 0 && at != std::numeric_limits<int>::max() && next >= at; };
    bool saving = (next_at < opts->shot_at.size() && next >= opts->shot_at[next_at]) || due(final_due);
    if (opts->shot_after.empty()) saving = saving || (!opts->shot.empty() && next >= opts->settle_frames);
    for (int at : on_due) saving = saving || due(at);
    saving = saving || !named_shot.empty();
    if (opts->shot_delay == 0 &&
        ((!opts->shot_after.empty() && final_due < 0) || std::find(on_due.begin(), on_due.end(), -1) != on_due.end()))
      saving = true;
    backend->set_keep_last_frame(saving);
    const auto t0 = std::chrono::steady_clock::now();
    if (!app.step(saving || next % opts->draw_every == 0)) break;
    const double step_ms = ms_since(t0);
    ++frame;
    if (opts->frames > 0) {
      if (frame == WARMUP) cpu_at_warm = zp::app::process_cpu_ms();
      if (frame > WARMUP) frame_ms.push_back(step_ms);
      const zp::SceneLoader* loader = zp::SceneLoader::instance();
      const bool card = loader && loader->card_visible();
      if (card && !card_up) {
        card_up = true;
        card_since = t0;
        card_longest = 0;
        card_frames = 0;
      }
      if (card_up) {
        card_longest = std::max(card_longest, step_ms);
        ++card_frames;
      }
      if (!card && card_up) {
        std::printf("loading: %.0f ms behind the card, %d frames, longest %.1f ms\n", ms_since(card_since), card_frames,
                    card_longest);
        card_up = false;
      }
      if (static_cast<int>(frame_ms.size()) >= opts->frames) {
        const zp::app::FrameStats st = zp::app::frame_stats(frame_ms);
        std::printf("frames: %d mean %.2f ms p95 %.2f ms cpu %.2f ms\n", st.count, st.mean_ms, st.p95_ms,
                    (zp::app::process_cpu_ms() - cpu_at_warm) / st.count);
        std::fflush(stdout);
        break;
      }
    }
    if (device.take_back_requests() > 0 || device.quit_requested()) break;

    if (!named_shot.empty()) {
      const std::string& last = opts->shot;
      const std::size_t dot = last.rfind('.');
      const std::size_t slash = last.find_last_of('/');
      const std::size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot
                                                                                                      : last.size();
      if (!save_shot(last.substr(0, cut) + '.' + named_shot + last.substr(cut))) return 1;
      named_shot.clear();
    }
    if (next_at < opts->shot_at.size() && frame >= opts->shot_at[next_at]) {
      // On the way: the same name with the frame before the extension.
      const std::string& last = opts->shot;
      const std::size_t dot = last.rfind('.');
      const std::size_t slash = last.find_last_of('/');
      const std::size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot
                                                                                                      : last.size();
      const std::string path = last.substr(0, cut) + '.' + std::to_string(opts->shot_at[next_at++]) + last.substr(cut);
      if (!save_shot(path)) return 1;
    }
    for (std::size_t i = 0; i < on_due.size(); ++i)
      if (on_due[i] >= 0 && frame >= on_due[i]) {
        on_due[i] = std::numeric_limits<int>::max();
        const std::string& last = opts->shot;
        const std::size_t dot = last.rfind('.');
        const std::size_t cut = dot == std::string::npos ? last.size() : dot;
        if (!save_shot(last.substr(0, cut) + ".also" + std::to_string(i + 1) + last.substr(cut))) return 1;
      }
    if (!opts->shot_after.empty()) {
      if (final_due >= 0 && frame >= final_due) {
        if (!save_shot(opts->shot)) return 1;
        break;
      }
      if (frame >= opts->settle_frames) {
        std::fprintf(stderr, "zanto: no line \"%s\" by frame %d\n", opts->shot_after.c_str(), frame);
        return 3;
      }
    } else if (!opts->shot.empty() && frame >= opts->settle_frames) {
      if (!save_shot(opts->shot)) return 1;
      break;
    }
  }
  return 0;
}
