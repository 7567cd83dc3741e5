#pragma once
// Where a blocked build ends up: asks the player to update, opens the
// download page, and still offers offline training.
#include <functional>
#include <string>

#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class Label;
}  // namespace zp::eng

namespace zp {

class UpdateScreen : public Screen {
 public:
  UpdateScreen();

  std::string opened_url;
  // Opens the page; the system browser unless replaced.
  std::function<void(const std::string&)> open_url;

  void press_download();
  void start_training();
  bool has_go_back() const override { return true; }
  void go_back() override;
  bool quit_requested = false;

  eng::Label& text_label() { return *text_; }
  eng::Button& download_button() { return *download_; }
  eng::Button& train_button() { return *train_; }

 private:
  eng::Label* text_ = nullptr;
  eng::Button* download_ = nullptr;
  eng::Button* train_ = nullptr;
};

}  // namespace zp
