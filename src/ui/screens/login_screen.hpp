#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class Label;
class LineEdit;
}  // namespace zp::eng

namespace zp {

// Logs in or registers with an e-mail address and a password, stores the
// session, connects the game socket and routes on.
class LoginScreen : public Screen {
 public:
  static constexpr std::array<std::string_view, 8> ERROR_CODES{"email_taken",     "invalid_email", "weak_password",
                                                               "bad_credentials", "rate_limited",  "network",
                                                               "google_disabled", "banned"};
  static constexpr int MIN_PASSWORD = 8;
  static constexpr int EMAIL_MAX = 120;
  static constexpr int PASSWORD_MAX = 128;

  // A notice for the next opening ("account_deleted").
  static inline std::string pending_notice;

  // An error code, or "" when the form may be sent.
  static std::string validate(std::string_view email, std::string_view password, bool register_mode);
  static std::string error_text(std::string_view code);

  LoginScreen();

  // Replaceable calls, so the screen runs without a server.
  std::function<Api::Call(const std::string& email, const std::string& password, bool register_mode)> action_call;
  std::function<void()> connect_socket;

  void set_register_mode(bool on);
  bool register_mode() const { return register_; }
  bool busy() const { return busy_; }
  void submit();

  eng::LineEdit& email_field() { return *email_; }
  eng::LineEdit& password_field() { return *password_; }
  eng::Button& submit_button() { return *submit_; }
  eng::Button& login_tab() { return *tab_login_; }
  eng::Button& register_tab() { return *tab_register_; }
  eng::Button& google_button() { return *google_; }
  eng::Label& error_line() { return *error_; }
  eng::Label& warning() { return *warn_; }

 protected:
  void on_ready() override;

 private:
  eng::Task await_answer(Api::Call call);
  void show_error(const std::string& text, bool good = false);
  void set_busy(bool on);

  bool register_ = false;
  bool busy_ = false;
  eng::Button* tab_login_ = nullptr;
  eng::Button* tab_register_ = nullptr;
  eng::LineEdit* email_ = nullptr;
  eng::LineEdit* password_ = nullptr;
  eng::Label* warn_ = nullptr;
  eng::Label* error_ = nullptr;
  eng::Button* submit_ = nullptr;
  eng::Button* google_ = nullptr;
};

}  // namespace zp
