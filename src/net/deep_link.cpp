/*
 * Takes a room code out of a web link and holds it until a screen asks for it. start subscribes to
 * the device's resume event and polls at once; poll fetches a link from the plugin and passes it
 * to receive, which stores the code through keep and then calls deliver. They share one pending
 * slot: a newer valid code overwrites it, take empties it and pending only looks.
 */
#include "net/deep_link.hpp"

#include "build_settings/web_host.hpp"
#include "engine/device/device.hpp"
#include "engine/device/plugins.hpp"

namespace zp {

namespace {

std::string pending_code;
// Not owned: the device must stay alive until stop, which calls into it to remove the handler.
eng::Device* resumed_device = nullptr;
int resumed_handle = 0;

// Converts ASCII letters only, whatever the locale; other bytes pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%41" -> "A"; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bound keeps both digits inside the text, so a "%4" at the very end is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

// Lower case fails here, so code_from_url converts to capitals before asking.
bool RoomCode::valid(std::string_view code) {
  if (code.size() != static_cast<std::size_t>(LENGTH)) return false;
  for (char c : code)
    if (ALPHABET.find(c) == std::string_view::npos) return false;
  return true;
}

// Skips unusable characters instead of rejecting the text: "ab-1c2" gives "ABC2". The result can
// be shorter than LENGTH, so it still has to pass valid.
std::string RoomCode::clean(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    if (out.size() >= static_cast<std::size_t>(LENGTH)) break;
    const char u = upper(c);
    if (ALPHABET.find(u) != std::string_view::npos) out.push_back(u);
  }
  return out;
}

const std::array<std::string, 2>& DeepLink::hosts() {
  static const std::array<std::string, 2> h{to_lower(build_settings::WEB_HOST_BARE),
                                            to_lower(build_settings::WEB_HOST)};
  return h;
}

// With the right scheme, host and page, the query "x=1&cod=ab%43d23" is decoded to "abCd23" and
// returned as "ABCD23".
std::string DeepLink::code_from_url(std::string_view url) {
  std::string_view s = trim_spaces(url);
  // The fragment goes first, so a "?" or a parameter behind "#" is not taken for the query.
  if (auto hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
  const auto sep = s.find("://");
  if (sep == std::string_view::npos) return {};
  const std::string scheme = to_lower(s.substr(0, sep));
  if (scheme != "http" && scheme != "https") return {};
  const std::string_view rest = s.substr(sep + 3);
  const auto q = rest.find('?');
  if (q == std::string_view::npos) return {};
  const std::string_view before = rest.substr(0, q);
  const auto slash = before.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string host = to_lower(before.substr(0, slash));
  // The whole name must match; a longer one that merely ends in the host is refused.
  if (host != hosts()[0] && host != hosts()[1]) return {};
  const std::string_view path = before.substr(slash);
  // Accepts the page itself or something below it: "/zantopellar/x" passes, "/zantopellars" does
  // not.
  if (path != PAGE && !(path.size() > PAGE.size() && path.substr(0, PAGE.size()) == PAGE && path[PAGE.size()] == '/'))
    return {};
  std::string_view query = rest.substr(q + 1);
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    // The first parameter with this name decides: if its value is no valid code, later ones are
    // not tried.
    if (eq != std::string_view::npos && eq != 0 && to_lower(piece.substr(0, eq)) == PARAM) {
      std::string value = percent_decode(piece.substr(eq + 1));
      std::string code(trim_spaces(value));
      for (char& c : code) c = upper(c);
      return RoomCode::valid(code) ? code : std::string();
    }
    if (amp == std::string_view::npos) return {};
    query = query.substr(amp + 1);
  }
}

bool DeepLink::keep(std::string_view url) {
  std::string code = code_from_url(url);
  if (code.empty()) return false;
  pending_code = std::move(code);
  return true;
}

std::string DeepLink::take() {
  std::string code = std::move(pending_code);
  // A moved-from string has unspecified content, so only the explicit clear guarantees that the
  // code is handed out once.
  pending_code.clear();
  return code;
}

const std::string& DeepLink::pending() { return pending_code; }

void DeepLink::receive(std::string_view url) {
  if (!keep(url)) return;  // an invalid link leaves any older code pending
  if (deliver) deliver();
}

void DeepLink::poll() {
  auto* links = eng::Plugins::get<eng::AppLinksPlugin>(PLUGIN);
  if (!links) return;  // no plugin: links never arrive
  const std::string url = links->takeUrl();
  if (!url.empty()) receive(url);
}

void DeepLink::start(eng::Device& device) {
  // Dropping the earlier subscription first keeps a second start from leaving two handlers behind.
  stop();
  resumed_device = &device;
  resumed_handle = device.on_resumed([] { poll(); });
  poll();
}

void DeepLink::stop() {
  if (resumed_device) resumed_device->remove_resumed(resumed_handle);
  resumed_device = nullptr;
  resumed_handle = 0;
}

void DeepLink::reset_for_tests() {
  stop();
  pending_code.clear();
  deliver = nullptr;
}

}  // namespace zp
