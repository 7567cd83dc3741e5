#pragma once
// The real game on the engine's main loop: the process-wide services in
// their start order, sound on the SDL audio device, the game socket and REST
// client polled once a frame, every screen registered, and the start-up
// screen shown first.
#include <memory>

namespace zp::eng {
class App;
class Device;
}  // namespace zp::eng

namespace zp {

class GameApp {
 public:
  struct Options {
    bool sound = true;  // open the audio device (off: silent, nothing opened)
  };
  GameApp(eng::App& app, eng::Device& device, Options options);
  GameApp(eng::App& app, eng::Device& device) : GameApp(app, device, Options{}) {}
  ~GameApp();
  GameApp(const GameApp&) = delete;
  GameApp& operator=(const GameApp&) = delete;

  // Starts the services and shows the start-up screen.
  void start();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zp
