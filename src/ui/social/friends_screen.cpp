/*
 * Shows friends and requests in one list, rebuilt from the last server answer. reload() fetches
 * that answer, keeps it in last_, and show_list() turns it into rows. Adding, accepting and
 * removing run as tasks that end in another reload, so the rows follow the server instead of
 * guessing the result. A challenge goes through the lobby instead: pending_ holds the challenged
 * name until a room, an error or the timeout ends the wait. process() drives that timeout, the
 * removal question and the periodic refresh.
 */
#include "ui/social/friends_screen.hpp"

#include <algorithm>

#include "audio/audio.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "net/protocol.hpp"
#include "net/socket.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/router.hpp"
#include "ui/screens/room_screen.hpp"
#include "ui/social/flag_view.hpp"
#include "ui/social/row_list.hpp"
#include "lobby/lobby.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "ui/social/social_common.hpp"

namespace zp {

using nlohmann::json;

namespace {

constexpr float ROW_H = 132;
constexpr float SHORT_ROW_H = 100;
const char* const REMOVE = "\xC3\x97";  // ×

// Cuts spaces, tabs and line ends from both ends and leaves inner ones alone. For "  ana " b is 2
// and e is 4, so three characters are kept. Text made of blanks alone gives an empty string.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Gives the array under the key, or a shared empty one when data is no object or the value is
// missing or no array, so callers can loop without checks. The result may refer into data and must
// not outlive it.
const json& array_at(const json& data, const char* key) {
  static const json empty = json::array();
  if (!data.is_object()) return empty;
  auto it = data.find(key);
  return it != data.end() && it->is_array() ? *it : empty;
}

json sample_list() {
  return json{
      {"friends", json::array({{{"username", "radu_tunar"}, {"online", false}, {"elo", 1085}, {"flag", "RO"}},
                               {{"username", "ioana.gol"}, {"online", true}, {"elo", 1342}, {"flag", "RO"}},
                               {{"username", "marco99"}, {"online", true}, {"elo", 1178}, {"flag", "IT"}},
                               {{"username", "keeper_lena"}, {"online", false}, {"elo", 964}, {"flag", nullptr}}})},
      {"incoming", json::array({{{"username", "stefan_bl"}}, {{"username", "ana.m"}}})},
      {"outgoing", json::array({{{"username", "vlad_10"}}})}};
}

}  // namespace

// Codes in ERROR_CODES have their own wording on this screen, so "x" in that list would be read
// from "friends.err_x". Others use the general error texts.
std::string FriendsScreen::error_text(std::string_view code) {
  if (std::find(ERROR_CODES.begin(), ERROR_CODES.end(), code) != ERROR_CODES.end())
    return tr("friends.err_" + std::string(code));
  return Tr::instance().err(code);
}

// Status 0 stands for a request that got no answer, which has no error code of its own to read.
std::string FriendsScreen::code_of(const ApiResponse& answer) {
  if (answer.status == 0) return "network";
  return answer.error("generic");
}

// The default calls are set before build() but can be replaced later, since they are looked up at
// the time of use. An operation other than "request" or "accept" is treated as a removal.
FriendsScreen::FriendsScreen() : Screen("scenes/ui/friends") {
  load_call = [] { return Api::friends(); };
  action_call = [](std::string_view op, const std::string& name) {
    if (op == "request") return Api::friend_request(name);
    if (op == "accept") return Api::friend_accept(name);
    return Api::friend_remove(name);
  };
  // lobby_ is still null here. The lambda reads it when a message is sent, by which time build()
  // has attached the lobby.
  send_call = [this](const json& msg) { return lobby_->send(msg); };
  build();
}

FriendsScreen::~FriendsScreen() = default;

Lobby& FriendsScreen::lobby() { return *lobby_; }

void FriendsScreen::build() {
  UiKit::backdrop(*this);
  if (Audio* a = Audio::instance()) a->music(true);
  eng::VBox* col = UiKit::column(*this, 100, 50, 22);
  col->add(UiKit::label(tr("friends.title"), 96, UiKit::LIME, true));

  auto* add_row = col->make_child<eng::HBox>("add_row");
  add_row->set_spacing(18);
  field_ = add_row->add(UiKit::line_edit(tr("friends.add_hint"), false, MAX_NAME_CHARS));
  field_->set_h_flags(eng::EXPAND_FILL);
  field_->submitted.connect(liveness(), [this](const std::string& t) { add_friend(t); });
  add_ = add_row->add(UiKit::button(tr("friends.add"), 40, UiKit::LIME, UiKit::NIGHT));
  add_->pressed.connect(liveness(), [this] { add_friend(field_->text()); });

  message_ = col->add(UiKit::paragraph("", 34, UiKit::LIME));
  message_->hide();

  scroll_ = col->make_child<eng::ScrollContainer>("list");
  scroll_->set_v_flags(eng::EXPAND_FILL);
  list_ = scroll_->make_child<RowList>("rows");
  list_->set_spacing(14);
  list_->add_fixed(UiKit::label(tr("common.loading"), 36, UiKit::MUTED));
  // rows_ describes the list as plain strings and has to change together with list_, as rows()
  // reports it in place of the widgets.
  rows_ = {"note:common.loading"};

  col->add(UiKit::link_button(tr("common.back"), 36))->pressed.connect(liveness(), [this] { go_back(); });

  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = true});
  lobby_->room_created.connect(
      liveness(), [this](const std::string& code, const std::string& link) { on_room_created(code, link); });
  lobby_->lobby_error.connect(liveness(), [this](const std::string& code) { on_lobby_error(code); });
}

void FriendsScreen::on_ready() {
  // Comes first because it decides fake_. With sample data in place, reload() returns at once and
  // the server is left alone.
  apply_debug_args();
  if (!fake_) reload();
}

void FriendsScreen::apply_debug_args() {
  if (UiKit::debug_arg("fake") != "1") return;
  fake_ = true;
  last_ = sample_list();
  show_list(*last_);
  show_message(tr("friends.request_sent"), false);
}

void FriendsScreen::reload() {
  if (fake_) return;
  // Numbers the requests so that a late answer cannot overwrite a newer one. If request 5 starts
  // while 4 is still under way, the answer to 4 finds seq_ at 5 and is dropped.
  const int seq = ++seq_;
  if (eng::SceneTree* t = tree()) t->start(run_reload(load_call(), seq), this);
}

eng::Task FriendsScreen::run_reload(Api::Call call, int seq) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  if (!alive || seq != seq_) co_return;
  if (r.status == 401) {
    routed_to = "login";
    if (navigate) Router::session_invalid();
    co_return;
  }
  if (!r.ok) {
    show_message(error_text(code_of(r)), true);
    // An earlier list stays on screen after a failed refresh. Without one, an empty list takes the
    // place of the loading text.
    if (!last_) show_list(json::object());
    co_return;
  }
  last_ = r.data;
  if (log)
    log("friends: " + std::to_string(array_at(r.data, "friends").size()) + " friends, " +
        std::to_string(array_at(r.data, "incoming").size()) + " incoming, " +
        std::to_string(array_at(r.data, "outgoing").size()) + " outgoing");
  // Drawing now would rebuild the rows under a player who is deciding about a removal. The new
  // data waits in last_ and is drawn when the question times out; a confirmed removal leads to a
  // reload.
  if (confirm_name_.empty()) show_list(*last_);
}

void FriendsScreen::show_message(const std::string& text, bool failure) {
  message_->set_text(text);
  message_->set_color(failure ? UiKit::CORAL : UiKit::LIME);
  message_->show();
}

void FriendsScreen::hide_message() { message_->hide(); }
bool FriendsScreen::message_visible() const { return message_->visible(); }
std::string FriendsScreen::message() const { return message_->text(); }
Color FriendsScreen::message_color() const { return message_->color(); }

void FriendsScreen::show_list(const json& data) {
  // These hold plain pointers to buttons inside the rows, so they are emptied before the rows go
  // and filled again below.
  challenge_btns_.clear();
  remove_links_.clear();
  rows_.clear();
  list_->clear_rows();
  const eng::Liveness me = liveness();

  auto section = [&](const char* key) {
    auto* l = list_->add_fixed(UiKit::label(tr(key), 38, UiKit::MUTED, true));
    l->set_align(eng::HAlign::Left);
    rows_.push_back(std::string("title:") + key);
  };
  auto name_link = [&](eng::HBox& row, const std::string& name) {
    eng::Button* b = row.add(UiKit::link_button(name, 40, UiKit::WHITE));
    b->set_padding(0, 4);
    // The name is captured by value, because the handler runs long after the JSON it came from may
    // have been replaced.
    b->pressed.connect(me, [this, name] { open_stats(name); });
    return b;
  };
  auto make_row = [] {
    auto row = std::make_unique<eng::HBox>("row");
    row->set_spacing(18);
    return row;
  };

  const json& incoming = array_at(data, "incoming");
  const json& friends = array_at(data, "friends");
  const json& outgoing = array_at(data, "outgoing");

  if (!incoming.empty()) {
    section("friends.incoming");
    for (const json& e : incoming) {
      const std::string name = text_at(e, "username");
      auto row = make_row();
      name_link(*row, name);
      row->add(UiKit::spacer(0, false))->set_h_flags(eng::EXPAND_FILL);
      eng::Button* acc = row->add(UiKit::button(tr("friends.accept"), 34, UiKit::LIME, UiKit::NIGHT, 84, 24));
      acc->pressed.connect(me, [this, name] { accept(name); });
      row->add(UiKit::link_button(tr("friends.refuse"), 32, UiKit::CORAL))->pressed.connect(me, [this, name] {
        refuse(name);
      });
      list_->add_row(std::move(row), SHORT_ROW_H);
      rows_.push_back("incoming:" + name);
    }
  }

  // This title is shown even without friends, followed by a note, while the two request sections
  // disappear when they are empty.
  section("friends.list");
  if (friends.empty()) {
    list_->add_fixed(UiKit::paragraph(tr("friends.empty"), 34));
    rows_.push_back("note:friends.empty");
  }
  // Two passes put online friends first and keep the server's order within both groups. For a
  // offline, b online, c online and d offline the result is b, c, a, d. The pointers refer into
  // data, which is not changed while the rows are built.
  std::vector<const json*> ordered;
  for (const json& f : friends)
    if (f.is_object() && f.value("online", false) == true) ordered.push_back(&f);
  for (const json& f : friends)
    if (!(f.is_object() && f.value("online", false) == true)) ordered.push_back(&f);
  for (const json* fp : ordered) {
    const json& f = *fp;
    const std::string name = text_at(f, "username");
    const bool online = f.is_object() && f.value("online", false) == true;
    const int elo = int_at(f, "elo", 1000);
    auto row = make_row();
    auto* dot = row->make_child<eng::Control>("presence");
    dot->set_min_size({28, 28});
    dot->set_v_flags(eng::SHRINK_CENTER);
    dot->set_mouse_filter(eng::MouseFilter::Ignore);
    dot->on_draw = [online](eng::Canvas& c, const eng::Rect& r) {
      c.disc({r.x + r.w / 2, r.y + r.h / 2}, 12, online ? UiKit::LIME : UiKit::MUTED.with_alpha(0.45f));
    };
    const std::string flag = text_at(f, "flag");
    auto fl = flag_or_space(flag.empty() ? nullptr : &flag, {84, 56});
    fl->set_v_flags(eng::SHRINK_CENTER);
    row->add_child(std::move(fl));
    auto* who = row->make_child<eng::VBox>("who");
    who->set_spacing(0);
    who->set_h_flags(eng::EXPAND_FILL);
    auto* name_row = who->make_child<eng::HBox>();
    eng::Button* link = name_row->add(UiKit::link_button(name, 40, UiKit::WHITE));
    link->set_padding(0, 2);
    link->pressed.connect(me, [this, name] { open_stats(name); });
    name_row->add(UiKit::spacer(0, false))->set_h_flags(eng::EXPAND_FILL);
    // snprintf cuts a longer translation to 95 bytes and a terminator instead of writing past the
    // buffer.
    char line[96];
    std::snprintf(line, sizeof line, "%s \xC2\xB7 %d", tr(online ? "friends.online" : "friends.offline").c_str(), elo);
    auto* state = who->add(UiKit::label(line, 30, online ? UiKit::LIME : UiKit::MUTED));
    state->set_align(eng::HAlign::Left);
    if (online) {
      eng::Button* ch = row->add(UiKit::button(tr("friends.challenge"), 32, UiKit::LIME, UiKit::NIGHT, 80, 24));
      ch->set_v_flags(eng::SHRINK_CENTER);
      ch->pressed.connect(me, [this, name] { challenge(name); });
      // A refresh can rebuild the list while a challenge is waiting, so new buttons take over the
      // disabled state.
      UiKit::set_enabled(*ch, pending_.empty());
      challenge_btns_.emplace_back(name, ch);
    }
    // Keeps the question visible on its row if the list is rebuilt while it is open.
    const bool asking = confirm_name_ == name;
    eng::Button* rm = row->add(UiKit::link_button(asking ? tr("friends.remove_confirm") : std::string(REMOVE),
                                                  asking ? 30 : 48, asking ? UiKit::CORAL : UiKit::MUTED));
    rm->set_v_flags(eng::SHRINK_CENTER);
    rm->set_min_size({64, 80});
    rm->pressed.connect(me, [this, name] { press_remove(name); });
    remove_links_[name] = rm;
    list_->add_row(std::move(row), ROW_H);
    // One string holds what the row shows, for instance "friend:ioana.gol:online:1342".
    rows_.push_back("friend:" + name + ":" + (online ? "online" : "offline") + ":" + std::to_string(elo));
  }

  if (!outgoing.empty()) {
    section("friends.outgoing");
    for (const json& e : outgoing) {
      const std::string name = text_at(e, "username");
      auto row = make_row();
      auto* l = row->add(UiKit::label(name, 40, UiKit::MUTED));
      l->set_align(eng::HAlign::Left);
      l->set_h_flags(eng::EXPAND_FILL);
      // Withdrawing a request uses the same removal call as refusing one.
      row->add(UiKit::link_button(tr("friends.cancel"), 32))->pressed.connect(me, [this, name] { refuse(name); });
      list_->add_row(std::move(row), SHORT_ROW_H);
      rows_.push_back("outgoing:" + name);
    }
  }
  list_->add_fixed(UiKit::spacer(30, false));
}

std::vector<std::string> FriendsScreen::rows() const { return rows_; }

std::vector<std::string> FriendsScreen::challenge_buttons() const {
  std::vector<std::string> out;
  for (const auto& [n, b] : challenge_btns_) out.push_back(n);
  return out;
}

eng::Button* FriendsScreen::challenge_button(const std::string& name) const {
  for (const auto& [n, b] : challenge_btns_)
    if (n == name) return b;
  return nullptr;
}

eng::Button* FriendsScreen::remove_link(const std::string& name) const {
  auto it = remove_links_.find(name);
  return it == remove_links_.end() ? nullptr : it->second;
}

void FriendsScreen::redraw_last() { show_list(last_ ? *last_ : json::object()); }

// The first press asks and starts the CONFIRM_S countdown, and a second press on the same row
// removes the friend. The button is restyled in place to match what show_list() builds for a row
// that is asking, so the list need not be rebuilt.
void FriendsScreen::press_remove(const std::string& name) {
  if (confirm_name_.empty()) {
    confirm_name_ = name;
    confirm_left_ = CONFIRM_S;
    if (eng::Button* b = remove_link(name)) {
      b->set_text(tr("friends.remove_confirm"));
      b->set_font(UiKit::body_font(900), 30);
      b->set_all_styles([&] {
        eng::ButtonStyle st = b->style(eng::ButtonState::Normal);
        st.text = UiKit::CORAL;
        return st;
      }());
    }
    return;
  }
  // The open question keeps its row and its remaining time; this press has no effect.
  if (confirm_name_ != name) return;  // another row is asking
  refuse(name);
}

void FriendsScreen::end_confirmation() {
  confirm_name_.clear();
  confirm_left_ = 0;
}

// Reached from the button and from the field's enter key. Disabling the button does not stop the
// latter, so busy_ is what prevents a second request while one is running.
void FriendsScreen::add_friend(const std::string& raw) {
  const std::string name = trim(raw);
  if (name.empty() || busy_) return;
  busy_ = true;
  UiKit::set_enabled(*add_, false);
  if (eng::SceneTree* t = tree()) t->start(run_add(action_call("request", name)), this);
}

eng::Task FriendsScreen::run_add(Api::Call call) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  if (!alive) co_return;
  busy_ = false;
  UiKit::set_enabled(*add_, true);
  if (r.ok) {
    field_->set_text("");
    // A request can make the two players friends at once; the status "accepted" tells that case
    // from a request that is now waiting.
    show_message(tr(r.text("status") == "accepted" ? "friends.now_friends" : "friends.request_sent"), false);
  } else {
    show_message(error_text(code_of(r)), true);
  }
  // Runs after a failure too, since the list on screen may be out of date.
  reload();
}

void FriendsScreen::accept(const std::string& name) {
  if (eng::SceneTree* t = tree()) t->start(run_action(action_call("accept", name)), this);
}

// Serves a refused request, a withdrawn one and a confirmed removal. The question is closed first,
// because run_reload() does not redraw while confirm_name_ is set.
void FriendsScreen::refuse(const std::string& name) {
  end_confirmation();
  if (eng::SceneTree* t = tree()) t->start(run_action(action_call("remove", name)), this);
}

eng::Task FriendsScreen::run_action(Api::Call call) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  if (!alive) co_return;
  if (r.ok) hide_message();
  else show_message(error_text(code_of(r)), true);
  reload();
}

// Returns true when the message was handed over for sending, not when the friend has accepted. One
// challenge can wait at a time. pending_ is set after a successful send, so a failed one leaves
// the buttons usable.
bool FriendsScreen::challenge(const std::string& name) {
  if (!pending_.empty()) return false;
  if (!send_call(proto::challenge(name))) {
    show_message(Tr::instance().err("offline"), true);
    return false;
  }
  pending_ = name;
  challenge_left_ = CHALLENGE_WAIT_S;
  for (auto& [n, b] : challenge_btns_) UiKit::set_enabled(*b, false);
  show_message(tr("friends.challenging"), false);
  if (log) log("friends: challenge " + name);
  return true;
}

// Called for a created room, a lobby error and the timeout, so the name, the countdown and the
// buttons are reset together.
void FriendsScreen::end_challenge_wait() {
  pending_.clear();
  challenge_left_ = 0;
  for (auto& [n, b] : challenge_btns_) UiKit::set_enabled(*b, true);
}

void FriendsScreen::on_room_created(const std::string& code, const std::string& link) {
  // A room that was not asked for by a challenge from this screen is ignored.
  if (pending_.empty()) return;
  // The room screen gets its data through this static, so it is filled before the route. It also
  // needs pending_, which end_challenge_wait() clears.
  RoomScreen::pending_host = RoomScreen::HostedRoom{code, link, pending_};
  if (log) log("friends: room " + code + " for " + pending_);
  end_challenge_wait();
  route("room");
}

void FriendsScreen::on_lobby_error(const std::string& code) {
  // These three codes are shown even when no challenge is waiting, for instance after the timeout
  // has passed. Other codes are ignored then.
  const bool always = code == "not_friend" || code == "offline" || code == "busy";
  if (pending_.empty() && !always) return;
  end_challenge_wait();
  show_message(error_text(code), true);
}

// Counts down three independent times in seconds. The first two run only while their state is
// active; the refresh runs all the time.
void FriendsScreen::process(double dt) {
  if (challenge_left_ > 0) {
    challenge_left_ -= dt;
    if (challenge_left_ <= 0) {
      challenge_left_ = 0;
      // Without an answer the wait ends quietly: the buttons come back and the "challenging"
      // message goes.
      if (!pending_.empty()) {
        end_challenge_wait();
        hide_message();
      }
    }
  }
  if (!confirm_name_.empty()) {
    confirm_left_ -= dt;
    if (confirm_left_ <= 0) {
      end_confirmation();
      // Puts the plain removal sign back and shows data that arrived while the question was open.
      redraw_last();
    }
  }
  refresh_left_ -= dt;
  if (refresh_left_ <= 0) {
    // Set before the reload, so a slow answer does not start another request on the next frame.
    refresh_left_ = REFRESH_S;
    reload();
  }
}

void FriendsScreen::open_stats(const std::string& name) {
  // The name and the way back are left in statics for the stats screen, so both are set before
  // routing.
  StatsHandOver::username = name;
  StatsHandOver::return_to = "friends";
  route("stats");
}

void FriendsScreen::go_back() {
  // An open popup takes the back action for itself; the next one leaves for the menu.
  if (lobby_->close_popup()) return;
  route("menu");
}

}  // namespace zp
