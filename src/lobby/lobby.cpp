/*
 * Sits between the socket and a screen: handle decodes each message and raises the matching
 * signal, while on_state does the same for the connection. Once a match begins, entering_ is set
 * and every later message goes to that controller instead. At most one challenge popup exists;
 * tick_popup counts it down, and accepting it sends a room join whose answer comes back through
 * handle.
 */
#include "lobby/lobby.hpp"

#include <cmath>

#include "i18n/tr.hpp"
#include "match/scene/match_scene.hpp"
#include "match/online/net_match_controller.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "settings/settings.hpp"
#include "ui/nav/router.hpp"

namespace zp {

ChallengePopup::ChallengePopup(std::string from_, std::string code_, double ttl)
    : from(std::move(from_)), code(std::move(code_)), time_left(ttl) {
  seconds_shown = static_cast<int>(std::ceil(time_left));
}

void ChallengePopup::refresh_countdown() {
  seconds_shown = static_cast<int>(std::ceil(time_left));
  changed.emit();
}

bool ChallengePopup::tick(double dt) {
  const int before = static_cast<int>(std::ceil(time_left));
  time_left = std::max(time_left - dt, 0.0);
  // Asks for a redraw only when the rounded-up second changes: 9.9 to 9.5 still shows 10, 9.1 to
  // 8.9 goes from 10 to 9.
  if (static_cast<int>(std::ceil(time_left)) != before) refresh_countdown();
  // A popup that is joining or shows a failure stays up at zero, so the answer can arrive or the
  // error can be read.
  return time_left > 0.0 || joining || failed;
}

void ChallengePopup::set_joining() {
  joining = true;
  info_visible = true;
  info_is_error = false;
  info_text = Tr::instance().t("challenge.joining");
  accept_enabled = false;
  refresh_countdown();
}

void ChallengePopup::show_error(const std::string& text) {
  joining = false;
  // Keeps the popup open until it is dismissed; tick no longer lets it lapse.
  failed = true;
  info_visible = true;
  info_is_error = true;
  info_text = text;
  accept_visible = false;
  refuse_key = "challenge.close";
  refresh_countdown();
}

void ChallengePopup::show_info(const std::string& text) {
  info_visible = true;
  info_is_error = false;
  info_text = text;
  changed.emit();
}

Lobby::Lobby() : Lobby(Socket::instance(), Session::instance()) {}
Lobby::Lobby(Socket& socket, Session& session) : socket_(socket), session_(session) {}
Lobby::~Lobby() { leave(); }

// The slots capture this, so they must be disconnected before the lobby dies; the destructor calls
// leave for that.
void Lobby::enter(bool check_now) {
  msg_conn_ = socket_.message.connect([this](const nlohmann::json& m) { handle(m); });
  state_conn_ = socket_.state_changed.connect([this](const std::string& s) { on_state(s); });
  popup_ticking_ = false;
  if (check_now) check_outdated();
}

// The socket may have been closed as outdated before enter subscribed, in which case no signal
// would follow; this replays the current state.
void Lobby::check_outdated() {
  if (Router::is_outdated(socket_.state, socket_.last_close_code)) on_state(socket_.state);
}

void Lobby::leave() {
  msg_conn_.disconnect();
  state_conn_.disconnect();
}

bool Lobby::send(const nlohmann::json& msg) {
  auto it = msg.find("t");
  // Recorded even if sending fails; handle uses it to tell which request a "busy" answers.
  last_sent_ = it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
  return socket_.send(msg) == Socket::SendResult::ok;
}

std::shared_ptr<NetMatchController> Lobby::controller_for(const nlohmann::json& msg) {
  auto c = std::make_shared<NetMatchController>();
  // The controller gets the opening message first, ahead of those that handle forwards later.
  c->feed(msg);
  return c;
}

void Lobby::handle(const nlohmann::json& msg) {
  if (entering_) {
    entering_->feed(msg);
    return;
  }
  const proto::Inbound in = proto::decode(msg);
  if (auto* h = std::get_if<proto::Hello>(&in.body)) {
    if (h->user) {
      session_.user = *h->user;
      session_.save();
    }
    // An unreadable resume is entered too: the match screen ends it with the lost notice.
    if (h->resume || h->resume_unreadable) enter_match(msg, false);
  } else if (auto* m = std::get_if<proto::MatchStart>(&in.body)) {
    // Only a quick match records the rating held before it.
    enter_match(msg, m->kind == "quick");
  } else if (std::holds_alternative<proto::Queued>(in.body)) {
    queued.emit();
  } else if (auto* r = std::get_if<proto::RobotOffer>(&in.body)) {
    robot_offer.emit(r->level);
  } else if (auto* rc = std::get_if<proto::RoomCreated>(&in.body)) {
    room_created.emit(rc->code, rc->link);
  } else if (auto* re = std::get_if<proto::RoomError>(&in.body)) {
    if (popup_) popup_->show_error(Tr::instance().err(re->code));
    room_error.emit(re->code);
  } else if (std::holds_alternative<proto::RoomWaitingHost>(in.body)) {
    if (popup_) popup_->show_info(Tr::instance().t("room.host_waiting"));
    room_waiting_host.emit();
  } else if (auto* ch = std::get_if<proto::ChallengeIn>(&in.body)) {
    const std::string from = ch->from, code = ch->code;
    challenge.emit(from, code);
    // The signal goes out in any case, but a popup needs a sender and a code, and never replaces
    // one that is already joining.
    if (challenge_popups && !from.empty() && !code.empty() && !(popup_ && popup_->joining)) show_popup(from, code);
  } else if (auto* e = std::get_if<proto::Error>(&in.body)) {
    const std::string code = e->code;
    // A general error touches the popup only while it is joining; otherwise it belongs to some
    // other request.
    if (popup_ && popup_->joining) popup_->show_error(Tr::instance().err(code));
    lobby_error.emit(code);
    // A "busy" that answers a challenge is only reported and causes no reconnect.
    if (code == "busy" && last_sent_ != "challenge") busy_recovery();
    else if (code == "no_username") route("username");
  }
}

void Lobby::enter_match(const nlohmann::json& msg, bool track_elo) {
  close_popup();
  entering_ = controller_for(msg);
  MatchScene::pending_controller = entering_;
  // -1 stands for no rating: not tracked, absent or not a number.
  int elo = -1;
  if (track_elo) {
    auto it = session_.user.find("elo");
    if (it != session_.user.end() && it->is_number()) elo = static_cast<int>(std::lround(it->get<double>()));
  }
  MatchScene::elo_before = elo;
  // Comes last, because the match scene may be built during the call and needs the controller and
  // rating in place.
  route("match");
}

void Lobby::route(const std::string& name) {
  // Recorded even when auto_navigate is off and nothing is opened.
  routed_to = name;
  if (!auto_navigate) return;
  if (route_override) route_override(name);
  else Router::go(name);
}

void Lobby::busy_recovery() {
  if (socket_resets >= 1) return;
  // Counted before reconnecting, so another "busy" cannot start a second reset while the count
  // stands.
  socket_resets = 1;
  // A fresh connection to the server this lobby's socket was given; a socket
  // nobody connected stays as it is.
  if (auto_reconnect) socket_.reconnect();
}

void Lobby::on_state(const std::string& s) {
  if (Router::is_outdated(s, socket_.last_close_code)) {
    // Outdated and lost sessions return early, so connection_changed is not raised for them.
    if (on_outdated) on_outdated();
    else Router::outdated();
    return;
  }
  if (Router::is_session_lost(s, socket_.last_close_code)) {
    Router::session_invalid();
    return;
  }
  connection_changed.emit(s);
}

void Lobby::show_popup(const std::string& from, const std::string& code) {
  close_popup();
  popup_ = std::make_unique<ChallengePopup>(from, code, CHALLENGE_TTL_S);
  // Connected before popup_opened, so the view can raise either signal at once.
  popup_->accepted.connect([this] { accept_challenge(); });
  popup_->dismissed.connect([this] { close_popup(); });
  popup_ticking_ = true;
  popup_opened.emit(*popup_);
  Settings::instance().vibrate(80);
}

bool Lobby::accept_challenge() {
  if (!popup_ || popup_->joining) return false;
  // Joining is shown only after the message was sent; a failed send turns the popup into an
  // offline error.
  if (!send(proto::room_join(popup_->code))) {
    popup_->show_error(Tr::instance().err("offline"));
    return false;
  }
  popup_->set_joining();
  return true;
}

bool Lobby::close_popup() {
  if (!popup_) return false;
  // Safe from inside the popup's own signal: an emitting signal keeps its slots alive.
  popup_.reset();
  popup_ticking_ = false;
  // Raised after the popup is gone, so listeners find popup_visible false. With no popup nothing
  // is raised, which lets enter_match and show_popup call this freely.
  popup_closed.emit();
  return true;
}

void Lobby::tick_popup(double dt) {
  if (!popup_ || !popup_ticking_) return;
  if (!popup_->tick(dt)) close_popup();
}

}  // namespace zp
