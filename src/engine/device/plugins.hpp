#pragma once
// Native plugins by name, as a mobile platform registers them. A desktop
// build registers its own stand-ins (the app-links receiver, for one).
#include <memory>
#include <string>
#include <string_view>

namespace zp::eng {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

// The address through which the app was opened and that nobody took yet.
class AppLinksPlugin : public Plugin {
 public:
  // "" when there is none; each address is handed out once.
  virtual std::string takeUrl() = 0;
};

class Plugins {
 public:
  static void add(std::string name, std::shared_ptr<Plugin> plugin);
  static void remove(std::string_view name);
  static Plugin* find(std::string_view name);
  template <class T>
  static T* get(std::string_view name) {
    return dynamic_cast<T*>(find(name));
  }
};

}  // namespace zp::eng
