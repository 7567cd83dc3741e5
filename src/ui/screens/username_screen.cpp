/*
 * Lets one text field drive a check and a save. An edit withdraws the approval, and a valid name
 * is checked with the server once typing has paused for DEBOUNCE_S. The approved text stays in
 * approved_, which done() compares with the field, so an unchecked name is not sent. Both requests
 * run as tasks on the scene tree and test a liveness handle after the wait, before they touch the
 * screen. A 401 from either one ends the session.
 */
#include "ui/screens/username_screen.hpp"

#include "audio/audio.hpp"
#include "engine/text/utf8.hpp"
#include "i18n/tr.hpp"
#include "net/session.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"

namespace zp {

// Returns an empty string for a valid name, otherwise the code of the first rule broken. Length is
// tested before characters: "a!" gives "length", while "ab!" has three characters and gives
// "chars". Bytes of accented letters lie outside the ASCII ranges, so they give "chars" too.
std::string UsernameScreen::validate_local(std::string_view name) {
  const std::size_t n = eng::utf8_length(name);
  if (n < static_cast<std::size_t>(NAME_MIN) || n > static_cast<std::size_t>(NAME_MAX_LEN)) return "length";
  for (unsigned char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!ok) return "chars";
  }
  return {};
}

// The code "banned" is looked up under "name_banned"; other codes pass through unchanged.
std::string UsernameScreen::error_text(std::string_view code) {
  return Tr::instance().err(code == "banned" ? std::string_view("name_banned") : code);
}

std::string UsernameScreen::route_after_save(bool change) { return change ? "settings" : Router::landing(); }

UsernameScreen::UsernameScreen() : Screen("scenes/ui/username") {
  // The static flag is taken once and reset, so the next opening starts in the first-name mode
  // unless the flag is set again.
  change_ = change_mode;
  change_mode = false;

  UiKit::backdrop(*this);
  eng::VBox* col = UiKit::column(*this, 220, 90, 26);
  title_ = col->add(UiKit::label(tr(change_ ? "username.change_title" : "username.title"), 76, UiKit::WHITE, true));
  title_->set_wrap(true);
  col->add(UiKit::paragraph(tr(change_ ? "username.change_sub" : "username.sub"), 38));
  col->add(UiKit::spacer(30, false));
  name_ = col->add(UiKit::line_edit(tr("username.placeholder"), false, NAME_MAX_LEN));
  name_->text_changed.connect([this](const std::string& t) { text_changed(t); });
  name_->submitted.connect([this](const std::string&) { done(); });
  col->add(UiKit::paragraph(tr("username.rules"), 32));
  status_ = col->add(UiKit::paragraph("", 38, UiKit::MUTED));
  status_->set_min_size({0, 60});
  done_ = col->add(UiKit::button(tr("username.done"), 46, UiKit::LIME, UiKit::NIGHT, 120));
  UiKit::set_enabled(*done_, false);
  done_->pressed.connect([this] { done(); });
  col->add(UiKit::spacer());
  if (change_) {
    link_ = col->add(UiKit::link_button(tr("common.back"), 36));
    link_->pressed.connect([this] { route("settings"); });
  } else {
    link_ = col->add(UiKit::link_button(tr("username.logout"), 36));
    link_->pressed.connect([this] { log_out(); });
  }
}

UsernameScreen::~UsernameScreen() {
  // A check still waiting for its delay must not fire on a destroyed screen.
  if (timer_ && tree()) tree()->cancel(timer_);
}

void UsernameScreen::on_ready() {
  if (Audio* a = Audio::instance()) a->music(true);
  // Developer hook: a name already typed and marked free.
  if (std::string name = UiKit::debug_arg("name"); !name.empty()) {
    name_->set_text(name);
    // Read back from the field, because done() compares the two for equality.
    approved_ = name_->text();
    set_status(tr("username.free"), false);
    UiKit::set_enabled(*done_, true);
  }
}

bool UsernameScreen::timer_pending() const { return timer_ && tree() && tree()->timer_pending(timer_); }

void UsernameScreen::set_status(const std::string& text, bool error) {
  status_->set_text(text);
  status_->set_color(error ? UiKit::CORAL : text == tr("username.free") ? UiKit::LIME : UiKit::MUTED);
}

// Approval, button and timer are reset before the new text is judged, so no early return below can
// leave an older approval in force. Typing "ana" quickly restarts the delay at the third letter
// and asks once, 0.4 seconds later.
void UsernameScreen::text_changed(const std::string& text) {
  approved_.clear();
  UiKit::set_enabled(*done_, false);
  if (timer_ && tree()) tree()->cancel(timer_);
  timer_ = 0;
  if (text.empty()) {
    set_status("", false);
    return;
  }
  if (std::string code = validate_local(text); !code.empty()) {
    // A name that is only too short says nothing yet.
    const bool show = code == "chars" || eng::utf8_length(text) > static_cast<std::size_t>(NAME_MAX_LEN);
    set_status(show ? error_text(code) : std::string(), show);
    return;
  }
  set_status(tr("username.checking"), false);
  if (eng::SceneTree* t = tree())
    timer_ = t->after(
        DEBOUNCE_S, [this] { check(); }, this);
}

void UsernameScreen::check() {
  timer_ = 0;
  const std::string name = name_->text();
  asked_ = name;
  Api::Call call = load_call ? load_call(name) : Api::username_available(name);
  if (eng::SceneTree* t = tree()) t->start(await_check(std::move(call), name), this);
}

eng::Task UsernameScreen::await_check(Api::Call call, std::string name) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  // The answer belongs to the name captured at the start, so it is dropped when the field now
  // holds another one.
  if (!alive || name_->text() != name) co_return;  // the player typed on: a newer check follows
  if (r.status == 401) {
    lost_session();
    co_return;
  }
  auto available = r.data.find("available");
  if (r.ok && available != r.data.end() && available->is_boolean() && available->get<bool>()) {
    approved_ = name;
    set_status(tr("username.free"), false);
    UiKit::set_enabled(*done_, true);
    co_return;
  }
  set_status(error_text(r.error("network")), true);
}

void UsernameScreen::done() {
  // Pressing enter also arrives here, even while the button is disabled, so the conditions are
  // tested again.
  if (saving_ || approved_.empty() || approved_ != name_->text()) return;
  saving_ = true;
  UiKit::set_enabled(*done_, false);
  done_->set_text(tr("username.saving"));
  Api::Call call = action_call ? action_call(approved_) : Api::set_username(approved_);
  if (eng::SceneTree* t = tree()) t->start(await_save(std::move(call)), this);
}

eng::Task UsernameScreen::await_save(Api::Call call) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  if (!alive) co_return;
  saving_ = false;
  done_->set_text(tr("username.done"));
  if (r.status == 401) {
    lost_session();
    co_return;
  }
  auto user = r.data.find("user");
  if (r.ok && user != r.data.end() && user->is_object()) {
    Session& s = Session::instance();
    // The token is unchanged; the user object in the answer replaces the stored one before the
    // next screen is opened.
    s.set_login(s.token, *user);
    route(route_after_save(change_));
    co_return;
  }
  // After a failed save the same name cannot be sent again until an edit has led to a new check.
  // Status 0 means that no answer came and is shown as a network error.
  approved_.clear();
  set_status(error_text(r.status == 0 ? std::string("network") : r.error("network")), true);
}

void UsernameScreen::log_out() {
  // Sent before the session is cleared, so it still carries the token; nobody waits for it.
  if (logout_call) logout_call();
  else Api::logout();
  lost_session();
}

// Shared by the log-out link and both 401 answers. Without navigation the session is still
// cleared, but no screen changes.
void UsernameScreen::lost_session() {
  routed_to = "login";
  if (navigate) Router::session_invalid();
  else Session::instance().clear();
}

void UsernameScreen::go_back() {
  if (change_) {
    route("settings");
  } else if (Router::hooks().quit) {
    Router::hooks().quit();
  }
}

}  // namespace zp
