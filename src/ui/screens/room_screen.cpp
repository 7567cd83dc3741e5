/*
 * Runs two stacked views: one to create or join a room, one that shows a hosted room's code while
 * the host waits. Button presses become protocol messages sent through the lobby, and the lobby's
 * signals come back as reactions that switch the view or write the message line. waiting_host_ and
 * join_code_ remember a join whose host is away, so it can be sent again after a reconnect or
 * taken back on leaving. process() drives what depends on time: the counting dots and the
 * short-lived "copied" note.
 */
#include "ui/screens/room_screen.hpp"

#include <cmath>

#include "audio/audio.hpp"
#include "build_settings/web_host.hpp"
#include "engine/device/device.hpp"
#include "engine/scene/scene_registry.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "lobby/lobby.hpp"
#include "net/api.hpp"
#include "net/protocol.hpp"
#include "net/socket.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

std::string RoomScreen::share_text(std::string_view code, std::string_view link) {
  return tr("room.share", {{"code", std::string(code)}, {"link", std::string(link)}});
}

// The whole text is encoded, because the link inside it may hold characters such as ? and = that
// would break the query.
std::string RoomScreen::whatsapp_url(std::string_view code, std::string_view link) {
  return std::string("https://") + build_settings::WHATSAPP_HOST + "/?text=" + Api::encode(share_text(code, link));
}

// The dots go from 0 to 3 and start over every two seconds: at 1.7 s floor(3.4) gives 3, at 2.0 s
// 4 % 4 gives none. A negative time counts as 0. A socket state other than "online" gives the
// reconnecting text with no dots added.
std::string RoomScreen::waiting_text(std::string_view socket_state, double seconds) {
  if (socket_state != "online") return tr("room.reconnecting");
  const int dots = static_cast<int>(std::floor(std::max(seconds, 0.0) * 2.0)) % 4;
  return tr("room.waiting") + std::string(static_cast<std::size_t>(dots), '.');
}

std::string RoomScreen::error_text(std::string_view code) { return Tr::instance().err(code); }

RoomScreen::RoomScreen() : Screen(std::string(SCENE_PATH)) {
  // An empty hook is allowed: share(), copy_link() and process() test each one before calling it.
  open_url = [](const std::string& url) { eng::device().open_url(url); };
  set_clipboard = [](const std::string& text) { eng::device().set_clipboard(text); };
  socket_state = [] { return Socket::instance().state; };
  build();
}

RoomScreen::~RoomScreen() = default;

void RoomScreen::build() {
  UiKit::backdrop(*this);
  if (Audio* a = Audio::instance()) a->music(true);

  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = false});
  lobby_->room_created.connect(liveness(),
                               [this](const std::string& code, const std::string& link) { show_room(code, link); });
  lobby_->room_error.connect(liveness(), [this](const std::string& code) { show_error(code); });
  lobby_->lobby_error.connect(liveness(), [this](const std::string& code) { show_error(code); });
  lobby_->room_waiting_host.connect(liveness(), [this] { on_waiting_host(); });
  lobby_->connection_changed.connect(liveness(), [this](const std::string& s) { on_connection(s); });

  // Both views fill the screen and lie over each other, so one of them has to be hidden.
  auto view = [this](const char* name) {
    auto* v = make_child<eng::Control>(name);
    v->set_preset(eng::Preset::FullRect);
    v->set_mouse_filter(eng::MouseFilter::Pass);
    return v;
  };
  choose_ = view("choose");
  waiting_view_ = view("waiting");
  build_choose(*choose_);
  build_waiting(*waiting_view_);
  waiting_view_->hide();

  // Runs after both views are built, since show_room() and the challenge line write into their
  // labels. The room is moved out and the static cleared, so the next RoomScreen does not open the
  // same room again.
  if (pending_host) {
    HostedRoom room = std::move(*pending_host);
    pending_host.reset();
    show_room(room.code, room.link);
    challenge_->set_text(tr("room.challenged", {{"name", room.friend_name}}));
    challenge_->show();
  }
}

void RoomScreen::build_choose(eng::Control& view) {
  eng::VBox* col = UiKit::column(view, 150, 80, 26);
  col->add(UiKit::label(tr("room.title"), 84, UiKit::WHITE, true));
  col->add(UiKit::spacer(60, false));
  create_ = col->add(UiKit::button(tr("room.create"), 54, UiKit::LIME, UiKit::NIGHT, 150, 36));
  create_->pressed.connect(liveness(), [this] { create(); });
  col->add(UiKit::spacer(90, false));
  col->add(UiKit::label(tr("room.have_code"), 40, UiKit::MUTED));
  field_ = col->add(UiKit::line_edit(tr("room.code_hint"), false, 24));
  field_->set_font(UiKit::display_font(), 84);
  field_->look.centred = true;
  field_->set_min_size({0, 160});
  field_->text_changed.connect(liveness(), [this](const std::string& t) { field_changed(t); });
  field_->submitted.connect(liveness(), [this](const std::string&) { join(); });
  join_ = col->add(UiKit::button(tr("room.join"), 50, UiKit::LIME, UiKit::NIGHT, 130, 36));
  join_->pressed.connect(liveness(), [this] { join(); });
  // Off until field_changed() sees a code of full length.
  UiKit::set_enabled(*join_, false);
  error_ = col->add(UiKit::paragraph("", 38, UiKit::CORAL));
  error_->set_align(eng::HAlign::Center);
  error_->set_min_size({0, 110});
  col->add(UiKit::spacer());
  back_ = col->add(UiKit::link_button(tr("common.back"), 38));
  back_->pressed.connect(liveness(), [this] { go_back(); });
}

void RoomScreen::build_waiting(eng::Control& view) {
  eng::VBox* col = UiKit::column(view, 150, 80, 24);
  challenge_ = col->add(UiKit::paragraph("", 40, UiKit::WHITE));
  challenge_->set_align(eng::HAlign::Center);
  challenge_->hide();
  col->add(UiKit::spacer(40, false));
  col->add(UiKit::label(tr("room.your_code"), 44, UiKit::MUTED));
  code_ = col->add(UiKit::label("", 210, UiKit::LIME, true));
  code_->set_min_size({0, 260});
  col->add(UiKit::spacer(50, false));
  share_ = col->add(UiKit::button(tr("room.whatsapp"), 48, UiKit::LIME, UiKit::NIGHT, 130, 36));
  share_->pressed.connect(liveness(), [this] { share(); });
  copy_ = col->add(UiKit::ghost_button(tr("room.copy"), 44, UiKit::WHITE, 130, 36));
  copy_->pressed.connect(liveness(), [this] { copy_link(); });
  confirm_ = col->add(UiKit::label("", 36, UiKit::LIME));
  confirm_->set_min_size({0, 60});
  col->add(UiKit::spacer(30, false));
  // The dots have a place of their own, so the words stand still while they count.
  auto* line = col->add(std::make_unique<eng::HBox>("waiting_line"));
  line->set_align(eng::BoxAlign::Center);
  waiting_ = line->add(UiKit::label("", 44, UiKit::WHITE));
  dots_ = line->add(UiKit::label("", 44, UiKit::WHITE));
  dots_->set_align(eng::HAlign::Left);
  dots_->set_min_size({40, 0});
  col->add(UiKit::spacer());
  close_ = col->add(UiKit::link_button(tr("room.close"), 38));
  close_->pressed.connect(liveness(), [this] { close_room(); });
}

// The debug arguments go first, so a room they show makes offer_link_code() refuse a pending link,
// just as a real room would.
void RoomScreen::on_ready() {
  apply_debug_args();
  offer_link_code();
}

void RoomScreen::apply_debug_args() {
  // Developer hooks, for screenshots: a created room, the challenge line, a
  // code typed in, an error shown, a joiner waiting for the host.
  if (std::string code = UiKit::debug_arg("room_code"); !code.empty()) {
    const std::string clean = clean_code(code);
    show_room(clean, std::string("https://") + build_settings::WEB_HOST + build_settings::ROOM_PAGE + "?cod=" + clean);
  }
  if (std::string name = UiKit::debug_arg("challenged"); !name.empty()) {
    challenge_->set_text(tr("room.challenged", {{"name", name}}));
    challenge_->show();
  }
  if (std::string code = UiKit::debug_arg("join"); !code.empty()) {
    field_->set_text(code);
    field_changed(code);
  }
  if (std::string code = UiKit::debug_arg("error"); !code.empty()) show_error(code);
  if (UiKit::debug_arg("waiting_host") == "1") on_waiting_host();
}

bool RoomScreen::choose_visible() const { return choose_->visible(); }
bool RoomScreen::waiting_visible() const { return waiting_view_->visible(); }
std::string RoomScreen::field_text() const { return field_->text(); }
std::string RoomScreen::waiting_line_text() const { return waiting_->text() + dots_->text(); }

void RoomScreen::write_log(const std::string& line) const {
  if (log) log(line);
}

// Puts a code that arrived by link into the field. Returns false, with the link left pending, when
// the choose view is hidden or there is no link. The code is only filled in: the player still has
// to press join.
bool RoomScreen::offer_link_code() {
  if (!choose_visible() || DeepLink::pending().empty()) return false;
  // An earlier join that still waits for its host is withdrawn first. With the flag and join_code_
  // cleared, on_connection() cannot join the old room again after a reconnect.
  if (waiting_host_) {
    lobby_->send(proto::room_leave());
    waiting_host_ = false;
  }
  join_code_.clear();
  set_error({}, true);
  const std::string code = DeepLink::take();
  field_->set_text(code);
  field_changed(code);
  write_log("room: link code " + code);
  return true;
}

// A send that returns false is shown as being offline. After a successful one the answer comes
// later, as room_created or room_error.
void RoomScreen::create() {
  set_error({}, true);
  if (!lobby_->send(proto::room_create())) show_error("offline");
}

// Also clears what an earlier room left behind: the copy button's wording, the note and its
// countdown. Emptying shown_waiting_ makes process() write the waiting line afresh.
void RoomScreen::show_room(const std::string& code, const std::string& link) {
  code_text_ = code;
  link_text_ = link;
  code_->set_text(code);
  copy_->set_text(tr("room.copy"));
  confirm_->set_text({});
  confirm_left_ = 0;
  choose_->hide();
  waiting_view_->show();
  shown_waiting_.clear();
  write_log("room: code " + code);
}

// A share sheet that returns true ends it here. With no sheet, or one that returns false, the
// message opens as a URL instead.
void RoomScreen::share() {
  if (share_sheet && share_sheet(share_text(code_text_, link_text_))) return;
  if (open_url) open_url(whatsapp_url(code_text_, link_text_));
  // Without a share sheet the link is also on the clipboard, to paste anywhere.
  if (set_clipboard) set_clipboard(link_text_);
  confirm_copied();
}

void RoomScreen::copy_link() {
  if (set_clipboard) set_clipboard(link_text_);
  copy_->set_text(tr("room.copied"));
  confirm_copied();
}

// Each copy restarts the full CONFIRM_S: a second copy 1 s after the first keeps the note up until
// 3.5 s.
void RoomScreen::confirm_copied() {
  confirm_->set_text(tr("room.copied"));
  confirm_left_ = CONFIRM_S;
  write_log("room: link copied " + link_text_);
}

// The field is rewritten only when cleaning changed the text, so plain typing leaves the caret
// alone; after a rewrite it goes to the end. Any edit drops the last message, and join is enabled
// only at exactly CODE_LENGTH characters.
void RoomScreen::field_changed(const std::string& text) {
  const std::string clean = clean_code(text);
  if (clean != text) {
    field_->set_text(clean);
    field_->set_caret(static_cast<int>(clean.size()));
  }
  set_error({}, true);
  UiKit::set_enabled(*join_, clean.size() == static_cast<std::size_t>(CODE_LENGTH));
}

void RoomScreen::join() {
  const std::string code = field_->text();
  // Submitting the field also ends up here, past the disabled button, so the length is checked
  // again.
  if (code.size() != static_cast<std::size_t>(CODE_LENGTH)) return;
  set_error({}, true);
  // Kept for on_connection(), which sends it again if the connection drops while the host is away.
  join_code_ = code;
  write_log("room: join " + code);
  if (!lobby_->send(proto::room_join(code))) show_error("offline");
}

// The join is still open rather than failed, so the notice is white, and the flag makes go_back()
// send room_leave.
void RoomScreen::on_waiting_host() {
  waiting_host_ = true;
  set_error(tr("room.host_waiting"), false);
  write_log("room: host away");
}

void RoomScreen::set_error(const std::string& text, bool is_error) {
  error_->set_text(text);
  error_->set_color(is_error ? UiKit::CORAL : UiKit::WHITE);
}

// Any error ends the wait for a host, so no join is repeated after a reconnect. An expired room
// also takes the waiting view down, since the code shown there has run out; other errors leave the
// view as it is.
void RoomScreen::show_error(const std::string& code) {
  waiting_host_ = false;
  const std::string text = error_text(code);
  set_error(text, true);
  if (waiting_visible() && code == "expired") show_choose();
  write_log("room: error " + code + " \"" + text + "\"");
}

void RoomScreen::show_choose() {
  waiting_view_->hide();
  choose_->show();
}

// A join is repeated only with both a wait and a stored code, so the waiting_host debug argument
// alone sends nothing.
void RoomScreen::on_connection(const std::string& state) {
  if (state == "replaced") {
    route("menu");
  } else if (state == "online" && waiting_host_ && !join_code_.empty()) {
    lobby_->send(proto::room_join(join_code_));
  }
}

void RoomScreen::process(double dt) {
  clock_ += dt;
  if (confirm_left_ > 0) {
    confirm_left_ -= dt;
    if (confirm_left_ <= 0) {
      confirm_left_ = 0;
      confirm_->set_text({});
    }
  }
  if (waiting_visible()) {
    std::string text = waiting_text(socket_state ? socket_state() : std::string("offline"), clock_);
    // The labels change a few times a second, not every frame.
    if (text != shown_waiting_) {
      shown_waiting_ = text;
      // Splits the text where its trailing dots begin: in "Waiting.." the last other character is
      // at 6, so words is 7 and the dots label gets "..". For a text of dots alone npos + 1 wraps
      // to 0, and all of it goes to the dots label.
      const std::size_t words = text.find_last_not_of('.') + 1;
      waiting_->set_text(text.substr(0, words));
      dots_->set_text(text.substr(words));
    }
  }
}

// Returns false and stays while a match is being entered. The result of the send is ignored, so
// the way to the menu works offline too.
bool RoomScreen::close_room() {
  if (lobby_->is_entering()) return false;
  lobby_->send(proto::room_leave());
  route("menu");
  return true;
}

// From the waiting view this is the same as closing the room. From the choose view room_leave is
// sent only when a join waits for its host.
void RoomScreen::go_back() {
  if (waiting_visible()) {
    close_room();
    return;
  }
  if (lobby_->is_entering()) return;
  if (waiting_host_) lobby_->send(proto::room_leave());
  route("menu");
}

void register_room_screen(eng::SceneRegistry& registry) {
  registry.add(std::string(RoomScreen::SCENE_PATH), [] { return std::make_unique<RoomScreen>(); });
}

}  // namespace zp
