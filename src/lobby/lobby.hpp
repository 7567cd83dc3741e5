#pragma once
// The invisible object every socket-aware screen owns: it turns session and
// lobby messages into events for its screen, and applies the reactions that
// hold on every screen (entering a match, one recovery from "busy", the
// username screen, an outdated build, a lost session). It also keeps the
// model of the challenge popup; the screen draws it.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/scene/signal.hpp"
#include "net/protocol.hpp"

namespace zp {

class NetMatchController;
class Session;
class Socket;

// A friend's challenge on offer: what it shows and how it times out.
class ChallengePopup {
 public:
  static constexpr double DEFAULT_TTL_S = 60.0;

  ChallengePopup(std::string from, std::string code, double ttl = DEFAULT_TTL_S);

  std::string from;
  std::string code;
  double time_left;
  bool joining = false;
  bool failed = false;

  // The view: the countdown's whole seconds, the information line, the buttons.
  int seconds_shown = 0;
  bool info_visible = false;
  bool info_is_error = false;
  std::string info_text;
  bool accept_visible = true;
  bool accept_enabled = true;
  std::string refuse_key = "challenge.refuse";
  bool countdown_visible() const { return !joining && !info_visible; }

  eng::Signal<> accepted;
  eng::Signal<> dismissed;
  // The view must be redrawn.
  eng::Signal<> changed;

  // False once the offer has lapsed (never while joining or after a failure).
  bool tick(double dt);
  void set_joining();
  void show_error(const std::string& text);
  void show_info(const std::string& text);

 private:
  void refresh_countdown();
};

class Lobby {
 public:
  static constexpr double CHALLENGE_TTL_S = 60.0;

  Lobby();  // the process-wide socket and session
  Lobby(Socket& socket, Session& session);
  ~Lobby();
  Lobby(const Lobby&) = delete;
  Lobby& operator=(const Lobby&) = delete;

  bool auto_navigate = true;
  bool auto_reconnect = true;
  int socket_resets = 0;
  std::string routed_to;
  bool challenge_popups = false;
  std::function<void()> on_outdated;
  // Seen by tests; set before entering the screen to route elsewhere than the router.
  std::function<void(const std::string&)> route_override;

  eng::Signal<> queued;
  eng::Signal<const std::string&> robot_offer;
  eng::Signal<const std::string&, const std::string&> room_created;
  eng::Signal<const std::string&> room_error;
  eng::Signal<> room_waiting_host;
  eng::Signal<const std::string&> lobby_error;
  eng::Signal<const std::string&> connection_changed;
  eng::Signal<const std::string&, const std::string&> challenge;
  // A popup came up or went away; the screen puts its view over itself.
  eng::Signal<ChallengePopup&> popup_opened;
  eng::Signal<> popup_closed;

  // Subscribes to the socket and runs the outdated check at once (or, with
  // check_now false, when the caller runs check_outdated).
  void enter(bool check_now = true);
  void check_outdated();
  // Unsubscribes; also done when destroyed.
  void leave();

  bool is_entering() const { return bool(entering_); }
  const std::shared_ptr<NetMatchController>& entering_controller() const { return entering_; }
  const std::string& last_sent_type() const { return last_sent_; }

  bool send(const nlohmann::json& msg);
  static std::shared_ptr<NetMatchController> controller_for(const nlohmann::json& msg);
  void handle(const nlohmann::json& msg);
  void on_state(const std::string& state);

  bool popup_visible() const { return bool(popup_); }
  ChallengePopup* popup() { return popup_.get(); }
  bool popup_ticking() const { return popup_ticking_; }
  bool accept_challenge();
  bool close_popup();
  void tick_popup(double dt);

 private:
  void enter_match(const nlohmann::json& msg, bool track_elo);
  void route(const std::string& name);
  void busy_recovery();
  void show_popup(const std::string& from, const std::string& code);

  Socket& socket_;
  Session& session_;
  std::shared_ptr<NetMatchController> entering_;
  std::unique_ptr<ChallengePopup> popup_;
  bool popup_ticking_ = false;
  std::string last_sent_;
  eng::ScopedConnection msg_conn_, state_conn_;
};

}  // namespace zp
