/*
 * Turns two text fields into a login or register request and reacts to the answer. submit() checks
 * the input with validate(), marks the screen busy and starts await_answer(), which clears the
 * busy state and either stores the session and routes on or shows an error. Local checks and
 * server answers both yield codes that pass through error_text(), so one error line serves both.
 * register_ picks the rules, the request and the button's label.
 */
#include "ui/screens/login_screen.hpp"

#include "audio/audio.hpp"
#include "engine/scene/scene_tree.hpp"
#include "i18n/tr.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "settings/settings.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"

namespace zp {
namespace {

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

// Returns the code of the first check that fails, the address before the password. The password is
// not trimmed, so spaces count as part of it.
std::string LoginScreen::validate(std::string_view email, std::string_view password, bool register_mode) {
  const std::string_view e = trim(email);
  const auto at = e.find('@');
  if (at == std::string_view::npos || at == 0 || e.substr(at + 1).find('.') == std::string_view::npos ||
      e.find(' ') != std::string_view::npos || e.ends_with('.'))
    return "invalid_email";
  if (password.empty()) return "bad_credentials";
  // Characters, not bytes: a password of diacritics is as long as it looks.
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "șă" is four bytes but
  // counts as 2.
  for (unsigned char c : password) chars += (c & 0xC0) != 0x80;
  if (register_mode && chars < static_cast<std::size_t>(MIN_PASSWORD)) return "weak_password";
  return {};
}

std::string LoginScreen::error_text(std::string_view code) { return Tr::instance().err(code); }

LoginScreen::LoginScreen() : Screen("scenes/ui/login") {
  UiKit::backdrop(*this);
  // Anchored at the top, so the register tab's warning never moves the fields.
  eng::VBox* col = UiKit::column(*this, 150, 90, 26);

  auto* brand = col->make_child<eng::VBox>("brand");
  brand->set_spacing(0);
  brand->add(UiKit::label("ZANTO", 150, UiKit::LIME, true));
  brand->add(UiKit::label("PELLAR", 150, UiKit::WHITE, true));
  col->add(UiKit::spacer(40, false));

  auto* tabs = col->make_child<eng::HBox>("tabs");
  tabs->set_spacing(20);
  tabs->set_align(eng::BoxAlign::Center);
  tab_login_ = tabs->add(UiKit::chip(tr("login.tab_login"), true));
  tab_register_ = tabs->add(UiKit::chip(tr("login.tab_register"), false));
  tab_login_->pressed.connect([this] { set_register_mode(false); });
  tab_register_->pressed.connect([this] { set_register_mode(true); });
  col->add(UiKit::spacer(10, false));

  email_ = col->add(UiKit::line_edit(tr("login.email"), false, EMAIL_MAX));
  email_->set_keyboard(eng::KeyboardKind::email);
  password_ = col->add(UiKit::line_edit(tr("login.password"), true, PASSWORD_MAX));
  password_->submitted.connect([this](const std::string&) { submit(); });

  warn_ = col->add(UiKit::paragraph(tr("login.warn"), 34, UiKit::LIME));
  warn_->set_visible(false);
  error_ = col->add(UiKit::paragraph("", 36, UiKit::CORAL));
  // The reserved height keeps the button below in place when a short message appears or goes.
  error_->set_min_size({0, 96});

  submit_ = col->add(UiKit::button(tr("login.submit_login"), 46, UiKit::LIME, UiKit::NIGHT, 120));
  submit_->pressed.connect([this] { submit(); });
  google_ = col->add(UiKit::ghost_button(tr("login.google_soon"), 36, UiKit::MUTED));
  UiKit::set_enabled(*google_, false);
  col->add(UiKit::spacer());

  if (pending_notice == "account_deleted") show_error(tr("login.account_deleted"), true);
  // Cleared whatever it held, so a notice reaches one opening at most.
  pending_notice.clear();
}

void LoginScreen::on_ready() {
  if (Audio* a = Audio::instance()) a->music(true);
  // The tab comes before the error, because set_register_mode() empties the error line.
  if (UiKit::debug_arg("tab") == "register") set_register_mode(true);
  if (std::string code = UiKit::debug_arg("error"); !code.empty()) show_error(error_text(code));
}

void LoginScreen::set_register_mode(bool on) {
  register_ = on;
  tab_login_->set_selected(!on);
  tab_register_->set_selected(on);
  warn_->set_visible(on);
  // While a request runs the button keeps its busy text; set_busy(false) later picks the label
  // from register_.
  if (!busy_) submit_->set_text(tr(on ? "login.submit_register" : "login.submit_login"));
  password_->set_placeholder(tr("login.password"));
  show_error("");
}

void LoginScreen::show_error(const std::string& text, bool good) {
  error_->set_text(text);
  error_->set_color(good ? UiKit::LIME : UiKit::CORAL);
}

void LoginScreen::set_busy(bool on) {
  busy_ = on;
  submit_->set_text(tr(on ? "login.busy" : register_ ? "login.submit_register" : "login.submit_login"));
  UiKit::set_enabled(*submit_, !on);
}

void LoginScreen::submit() {
  // The password field's submitted signal also leads here, so disabling the button alone would not
  // stop a second request.
  if (busy_) return;
  const std::string email(trim(email_->text()));
  const std::string password = password_->text();
  if (std::string code = validate(email, password, register_); !code.empty()) {
    show_error(error_text(code));
    return;
  }
  show_error("");
  set_busy(true);
  Api::Call call = action_call ? action_call(email, password, register_)
                   : register_ ? Api::register_account(email, password)
                               : Api::login(email, password);
  if (eng::SceneTree* t = tree()) {
    t->start(await_answer(std::move(call)), this);
  } else {
    // Without a tree nothing awaits the call, and a busy flag left on would make each later
    // submit() return at once.
    set_busy(false);
  }
}

eng::Task LoginScreen::await_answer(Api::Call call) {
  // Taken before the wait, since the screen may be gone when the answer comes; members are touched
  // only after the check below.
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  if (!alive) co_return;
  set_busy(false);
  auto token = r.data.find("token");
  auto user = r.data.find("user");
  if (r.ok && token != r.data.end() && token->is_string() && user != r.data.end() && user->is_object()) {
    Session::instance().set_login(token->get<std::string>(), *user);
    if (connect_socket) connect_socket();
    else Socket::instance().connect_session();
    Settings::instance().sync_lang_to_server();
    route(Router::landing());
    co_return;
  }
  // A 2xx answer without its token or user falls to the generic text.
  show_error(error_text(r.status == 0 ? std::string("network") : r.error()));
}

}  // namespace zp
