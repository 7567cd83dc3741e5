/*
 * Keeps plugins by name in one process-wide table that shares their ownership; find returns a
 * plain pointer that is valid only while someone still owns the plugin.
 */
#include "engine/device/plugins.hpp"

#include <map>

namespace zp::eng {

namespace {
// std::less<> lets find search with a string_view without building a string.
std::map<std::string, std::shared_ptr<Plugin>, std::less<>>& table() {
  static std::map<std::string, std::shared_ptr<Plugin>, std::less<>> t;
  return t;
}
}  // namespace

void Plugins::add(std::string name, std::shared_ptr<Plugin> plugin) { table()[std::move(name)] = std::move(plugin); }

void Plugins::remove(std::string_view name) {
  if (auto it = table().find(name); it != table().end()) table().erase(it);
}

Plugin* Plugins::find(std::string_view name) {
  auto it = table().find(name);
  return it == table().end() ? nullptr : it->second.get();
}

}  // namespace zp::eng
