#pragma once
// The real game on the engine's main loop: the process-wide services in
// their start order, sound on the SDL audio device, the game socket and REST
// client polled once a frame, every screen registered, and the start-up
// screen shown first.
#include <memory>
#include <string>

namespace zp::eng {
class App;
class Device;
}  // namespace zp::eng

namespace zp {

class GameApp {
 public:
  struct Options {
    bool sound = true;  // open the audio device (off: silent, nothing opened)
    // A screen of the router's table to open at once instead of the start-up
    // screen (developer entries); empty: the normal start.
    std::string start_screen;
  };
  GameApp(eng::App& app, eng::Device& device, Options options);
  GameApp(eng::App& app, eng::Device& device) : GameApp(app, device, Options{}) {}
  ~GameApp();
  GameApp(const GameApp&) = delete;
  GameApp& operator=(const GameApp&) = delete;

  // Starts the services and shows the start-up screen (or the start screen).
  void start();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zp
