/*
 * Turns the text of an input script into timed events and queues more of them as log lines come
 * by. The parser cuts the text into blocks: the first holds the events before any anchor, and each
 * wait or on line opens a block tied to an anchor text. InputScript keeps one list of due events
 * sorted by frame; saw compares a log line with the anchors and merges a matching block's events
 * into that list, shifted by the frame it was given.
 */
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
      // The remainder keeps its inner and trailing spaces: "12 text a  b" with two words gives 12
      // and text, and rest is "a  b". When nothing follows, rest is left as it was.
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
  // The whole word must be consumed, so 12px is refused; from_chars accepts inf and nan, which
  // isfinite turns down.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

bool whole(std::string_view s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::optional<Key> key_named(std::string_view n) {
  static const std::pair<std::string_view, Key> names[] = {
      {"enter", Key::Enter},   {"escape", Key::Escape}, {"backspace", Key::Backspace},
      {"delete", Key::Delete}, {"left", Key::Left},     {"right", Key::Right},
      {"home", Key::Home},     {"end", Key::End},       {"tab", Key::Tab}};
  for (const auto& [name, key] : names)
    if (name == n) return key;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ScriptedEvent>> parse_input_script(std::string_view text, std::string* error) {
  auto blocks = parse_input_blocks(text, error);
  if (!blocks) return std::nullopt;
  // The parser starts with one block, so front() exists even for an empty text; any more means the
  // script had anchors.
  if (blocks->size() > 1) {
    if (error) *error = "wait and on need the anchored form of the script";
    return std::nullopt;
  }
  return std::move(blocks->front().events);
}

std::optional<std::vector<ScriptBlock>> parse_input_blocks(std::string_view text, std::string* error) {
  std::vector<ScriptBlock> blocks(1);
  int line_no = 0;
  auto fail = [&](const std::string& why) -> std::optional<std::vector<ScriptBlock>> {
    if (error) *error = "line " + std::to_string(line_no) + ": " + why;
    return std::nullopt;
  };
  std::size_t pos = 0;
  // The <= lets an empty text, or one ending in a newline, yield a last empty line, which is
  // skipped below; pos then passes the size and ends the loop.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // Blank and comment lines count too, so the number in an error matches the text.
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest;
    auto w = words(line, 2, &rest);
    if (w.empty() || w[0].front() == '#') continue;
    if (w[0] == "wait" || w[0] == "on") {
      // Cut from the raw line, because the anchor must keep its inner spacing to match a log line
      // exactly.
      std::string_view anchor = line.substr(line.find(w[0]) + w[0].size());
      while (!anchor.empty() && (anchor.front() == ' ' || anchor.front() == '\t')) anchor.remove_prefix(1);
      while (!anchor.empty() && (anchor.back() == ' ' || anchor.back() == '\t')) anchor.remove_suffix(1);
      if (anchor.empty()) return fail(std::string(w[0]) + " needs the text of a log line");
      blocks.push_back(ScriptBlock{std::string(anchor), w[0] == "on", {}});
      continue;
    }
    std::vector<ScriptedEvent>& out = blocks.back().events;
    ScriptedEvent se;
    if (!whole(w[0], se.frame) || se.frame < 0) return fail("a frame number first");
    if (w.size() < 2) return fail("an event after the frame");
    std::string_view kind = w[1];
    InputEvent& ev = se.event;
    // Handled before the rest is split into words, so the typed text keeps its inner and trailing
    // spaces.
    if (kind == "text") {
      if (rest.empty()) return fail("text needs something to type");
      ev.type = EventType::TextInput;
      ev.text = std::string(rest);
      out.push_back(std::move(se));
      continue;
    }
    if (kind == "shot" || kind == "args") {
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
      // The shot's name goes into a file name: letters, digits, - and _ only.
      if (rest.empty()) return fail(std::string(kind) + " needs " + (kind == "shot" ? "a name" : "key=value words"));
      if (kind == "shot" &&
          rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
              std::string_view::npos)
        return fail("a shot's name takes letters, digits, - and _");
      if (kind == "args")
        for (std::string_view a : words(rest, 64, nullptr))
          if (a.find('=') == std::string_view::npos || a.front() == '=') return fail("args takes key=value words");
      se.command = std::string(kind);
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
        // One click line becomes two events on the same frame: this copy is the press, and se is
        // reused for the release.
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
        // The press is stored here; the release goes through the shared push_back at the end.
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
  // The binary search in schedule needs frame order, and a stable sort keeps a click's press
  // before its release on the same frame.
  for (auto& b : blocks)
    std::stable_sort(b.events.begin(), b.events.end(),
                     [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
  return blocks;
}

InputScript::InputScript(std::vector<ScriptBlock> blocks) {
  if (blocks.empty()) return;
  due_ = std::move(blocks.front().events);
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    if (blocks[i].recurring) recurring_.push_back(std::move(blocks[i]));
    else chain_.push_back(std::move(blocks[i]));
  }
  // Blocks with the same anchor share one trigger and take turns, which is why it stores a list of
  // indices into recurring_.
  for (std::size_t i = 0; i < recurring_.size(); ++i) {
    const ScriptBlock& b = recurring_[i];
    auto t = std::find_if(triggers_.begin(), triggers_.end(), [&](const Trigger& x) { return x.text == b.anchor; });
    if (t == triggers_.end()) t = triggers_.insert(triggers_.end(), Trigger{b.anchor, {}, 0});
    t->blocks.push_back(i);
  }
}

void InputScript::schedule(const std::vector<ScriptedEvent>& events, int base) {
  for (const ScriptedEvent& e : events) {
    ScriptedEvent at = e;
    at.frame = base + e.frame;
    // Entries before next_ are left alone. Landing after equal frames keeps the order of arrival:
    // a block seen at frame 100 with an event at 5 goes behind events already due at 105.
    auto pos = std::upper_bound(due_.begin() + static_cast<std::ptrdiff_t>(next_), due_.end(), at.frame,
                                [](int f, const ScriptedEvent& x) { return f < x.frame; });
    due_.insert(pos, std::move(at));
  }
}

void InputScript::saw(std::string_view line, int frame) {
  // Waits are met in order and at most one per line, so two waits on the same text need two
  // matching lines.
  if (chain_next_ < chain_.size() && line.find(chain_[chain_next_].anchor) != std::string_view::npos)
    schedule(chain_[chain_next_++].events, frame);
  // Each trigger is tried on every line, whatever the chain is doing.
  for (Trigger& t : triggers_) {
    if (line.find(t.text) == std::string_view::npos) continue;
    schedule(recurring_[t.blocks[t.turn]].events, frame);
    // With three blocks the turn goes 0, 1, 2 and back to 0.
    t.turn = (t.turn + 1) % t.blocks.size();
  }
}

}  // namespace zp::eng
