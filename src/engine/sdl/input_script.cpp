#include "engine/sdl/input_script.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zp::eng {

namespace {

std::vector<std::string_view> words(std::string_view line, std::size_t max_words, std::string_view* rest) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (out.size() == max_words) {
      if (rest) *rest = line.substr(i);
      return out;
    }
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool number(std::string_view s, float& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

bool whole(std::string_view s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::optional<Key> key_named(std::string_view n) {
  static const std::pair<std::string_view, Key> names[] = {
      {"enter", Key::Enter}, {"escape", Key::Escape}, {"backspace", Key::Backspace}, {"delete", Key::Delete},
      {"left", Key::Left},   {"right", Key::Right},   {"home", Key::Home},           {"end", Key::End},
      {"tab", Key::Tab}};
  for (const auto& [name, key] : names)
    if (name == n) return key;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ScriptedEvent>> parse_input_script(std::string_view text, std::string* error) {
  std::vector<ScriptedEvent> out;
  int line_no = 0;
  auto fail = [&](const std::string& why) -> std::optional<std::vector<ScriptedEvent>> {
    if (error) *error = "line " + std::to_string(line_no) + ": " + why;
    return std::nullopt;
  };
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest;
    auto w = words(line, 2, &rest);
    if (w.empty() || w[0].front() == '#') continue;
    ScriptedEvent se;
    if (!whole(w[0], se.frame) || se.frame < 0) return fail("a frame number first");
    if (w.size() < 2) return fail("an event after the frame");
    std::string_view kind = w[1];
    InputEvent& ev = se.event;
    if (kind == "text") {
      if (rest.empty()) return fail("text needs something to type");
      ev.type = EventType::TextInput;
      ev.text = std::string(rest);
      out.push_back(std::move(se));
      continue;
    }
    auto args = words(rest, 8, nullptr);
    if (kind == "down" || kind == "up" || kind == "move" || kind == "click") {
      if (args.size() < 2 || args.size() > 3 || !number(args[0], ev.x) || !number(args[1], ev.y))
        return fail(std::string(kind) + " needs x y");
      if (kind == "click") {
        if (args.size() != 2) return fail("click takes x y");
        ev.type = EventType::PointerDown;
        ev.button = 1;
        out.push_back(se);
        se.event.type = EventType::PointerUp;
        out.push_back(std::move(se));
        continue;
      }
      if (args.size() == 3 && (!whole(args[2], ev.finger) || ev.finger < 0 || ev.finger > 9))
        return fail("finger index 0..9");
      ev.is_touch = true;
      ev.type = kind == "down" ? EventType::PointerDown : kind == "up" ? EventType::PointerUp : EventType::PointerMove;
    } else if (kind == "key") {
      if (args.size() != 1) return fail("key needs a name");
      auto k = key_named(args[0]);
      if (!k) return fail("unknown key " + std::string(args[0]));
      // The escape key is the back request, as on the real keyboard.
      if (*k == Key::Escape) {
        ev.type = EventType::Back;
        ev.key = Key::Escape;
      } else {
        ev.type = EventType::KeyDown;
        ev.key = *k;
        out.push_back(se);
        se.event.type = EventType::KeyUp;
      }
    } else if (kind == "back") {
      if (!args.empty()) return fail("back takes nothing");
      ev.type = EventType::Back;
      ev.key = Key::Escape;
    } else if (kind == "quit") {
      if (!args.empty()) return fail("quit takes nothing");
      ev.type = EventType::Quit;
    } else {
      return fail("unknown event " + std::string(kind));
    }
    out.push_back(std::move(se));
  }
  std::stable_sort(out.begin(), out.end(), [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
  return out;
}

}  // namespace zp::eng
