#pragma once
// The first screen of every launch: starts the version check, restores the
// session, opens the game socket, waits briefly for a match the server wants
// to resume, and routes to the first real screen.
#include <functional>
#include <string>
#include <string_view>

#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Label;
}

namespace zp {

class LoadingRing;
class Lobby;

class Boot : public Screen {
 public:
  static constexpr double HELLO_WAIT_S = 2.5;
  static constexpr double RING_DELAY_S = 0.5;
  static constexpr double RING_FADE_S = 0.3;

  // "update" when blocked; else "match" when a match is being entered; else the landing screen.
  static std::string destination(bool entering, std::string_view landing, bool blocked);

  Boot();
  ~Boot() override;

  // Replaceable, so start-up runs without a server; each defaults to the real service.
  std::function<void()> start_version_check;  // VersionGate.check, not awaited
  std::function<bool()> version_checked;      // VersionGate.checked
  std::function<bool()> version_blocked;      // VersionGate.blocked
  std::function<Api::Call()> me_call;         // GET /api/me
  std::function<void()> connect_socket;
  std::function<void()> disconnect_socket;
  std::function<std::string()> socket_state;

  // The start-up lobby; null until start-up connects.
  Lobby* lobby() const { return lobby_; }
  // Seconds the greeting wait lasted; -1 when it did not run.
  double greeting_waited() const { return waited_; }
  bool done() const { return done_; }
  LoadingRing* ring() const { return ring_; }
  eng::Label* status() const { return status_; }

 protected:
  void on_ready() override;
  void process(double dt) override;

 private:
  eng::Task run();

  LoadingRing* ring_ = nullptr;
  eng::Label* status_ = nullptr;
  Lobby* lobby_ = nullptr;
  double shown_for_ = 0;
  double waited_ = -1;
  bool done_ = false;
};

}  // namespace zp
