#pragma once
#include <string>
#include <string_view>

#include "engine/ui/control.hpp"

namespace zp::eng {
class Label;
}

namespace zp {

// The root of every screen scene: a control over the whole window. Screens
// that route record the target in `routed_to` and change screen only while
// `navigate` is on, so that a test can drive a screen without leaving it.
class Screen : public eng::Control {
 public:
  explicit Screen(std::string name = {});

  bool navigate = true;
  std::string routed_to;

  // The system back action on this screen; false when it has none.
  virtual bool has_go_back() const { return false; }
  virtual void go_back() {}

 protected:
  // Records the target and, while navigate is on, goes there through the router.
  void route(std::string_view name);
  // The same for a scene path, straight to the loader (training buttons).
  void route_path(std::string_view name, std::string_view path);
};

// Stands in for a screen that is not built yet: says which screen it is, and
// answers back like the real one would at its simplest (to the menu).
class PlaceholderScreen : public Screen {
 public:
  explicit PlaceholderScreen(std::string screen_name);
  const std::string& screen_name() const { return screen_; }
  // "menu screen (not built yet)".
  std::string text() const;
  bool has_go_back() const override;
  void go_back() override;

 private:
  std::string screen_;
};

}  // namespace zp
