/*
 * Compares the build's version code with the codes the server announces. check fetches them, apply
 * cleans them through parse_info and passes them to decide, and the outcome stays in the static
 * info, decision and blocked for the rest of the program to read. wait_done lets other code wait
 * for the first finished check, whether it succeeded or not. The banner methods add the player's
 * stored dismissal to that decision.
 */
#include "net/version_gate.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "common/data_path.hpp"
#include "engine/io/config_file.hpp"
#include "net/api.hpp"
#include "settings/settings.hpp"

#ifndef ZP_DOWNLOAD_URL
#error "ZP_DOWNLOAD_URL must be set by the build"
#endif

namespace zp {
namespace {

using nlohmann::json;

std::vector<eng::Promise<bool>>& waiters() {
  static std::vector<eng::Promise<bool>> w;
  return w;
}

// Text of nothing but whitespace gives "". For "  1.2 " the first kept index is 2 and the last is
// 4, so the length is 4 - 2 + 1 = 3.
std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A whole, non-negative number (an integer or a real without fraction), else 0.
long long whole_or_zero(const json& v) {
  // The cap at 2^53 keeps a huge unsigned value from turning negative in the signed result. Across
  // the branches 7 and 7.0 give 7, while 7.5, -3 and the text "7" give 0.
  if (v.is_number_unsigned())
    return static_cast<long long>(std::min<std::uint64_t>(v.get<std::uint64_t>(), 1ull << 53));
  if (v.is_number_integer()) return std::max<long long>(0, v.get<long long>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The range test comes before the cast, since casting a double that does not fit is undefined.
    if (std::isfinite(d) && d >= 0 && d < 9.0e15 && std::floor(d) == d) return static_cast<long long>(d);
  }
  return 0;
}

long long info_latest() {
  auto it = VersionGate::info.find("latest_code");
  return it != VersionGate::info.end() && it->is_number() ? it->get<long long>() : 0;
}

}  // namespace

const char* VersionGate::default_url() { return ZP_DOWNLOAD_URL; }

std::string VersionGate::decide(long long code, long long min_code, long long latest_code) {
  // The minimum is tested first, so it wins when both apply. With min 6 and latest 8, code 5 gives
  // "block", 6 and 7 give "banner", and 8 gives "none".
  if (code < min_code) return "block";
  if (code < latest_code) return "banner";
  return "none";
}

VersionGate::Version VersionGate::read_version(const std::string& path) {
  Version v;
  std::string p = path;
  if (p.empty()) p = version_path_override.empty() ? data_path(VERSION_FILE) : version_path_override;
  eng::io::ConfigFile cfg;
  // A file that cannot be loaded leaves the defaults, code 0 and name "0.0.0".
  if (!cfg.load(p)) return v;
  if (const auto* val = cfg.get("version", "code")) {
    if (const auto* i = std::get_if<std::int64_t>(val)) {
      // Clamped before narrowing, so an oversized code sticks at the int limit instead of
      // wrapping. A real is also cut toward zero, 3.9 to 3, and a non-finite one is ignored.
      v.code = static_cast<int>(std::clamp<std::int64_t>(*i, INT32_MIN, INT32_MAX));
    } else if (const auto* d = std::get_if<double>(val); d && std::isfinite(*d)) {
      v.code = static_cast<int>(std::clamp(std::trunc(*d), double(INT32_MIN), double(INT32_MAX)));
    }
  }
  if (auto name = cfg.get_text("version", "name")) v.name = *name;
  return v;
}

int VersionGate::current_code() { return read_version().code; }
std::string VersionGate::current_name() { return read_version().name; }

json VersionGate::parse_info(const json& data) {
  json out = json::object();
  const json empty = json::object();
  const json& d = data.is_object() ? data : empty;
  auto field = [&](const char* k) -> const json& {
    // Static because the lambda returns a reference, which must outlive the call when the key is
    // absent.
    static const json null_value;
    auto it = d.find(k);
    return it == d.end() ? null_value : *it;
  };
  out["min_code"] = whole_or_zero(field("min_code"));
  out["latest_code"] = whole_or_zero(field("latest_code"));
  out["latest_name"] = field("latest_name").is_string() ? trimmed(field("latest_name").get<std::string>()) : "";
  std::string url = field("url").is_string() ? trimmed(field("url").get<std::string>()) : "";
  out["url"] = url.starts_with("https://") ? url : std::string(default_url());
  return out;
}

std::string VersionGate::apply(const json& data) {
  info = parse_info(data);
  // parse_info has set both codes as whole numbers, so these reads cannot throw. Codes absent from
  // the reply are 0 and neither block nor offer an update.
  decision = decide(current_code(), info["min_code"].get<long long>(), info["latest_code"].get<long long>());
  blocked = decision == "block";
  return decision;
}

eng::Future<std::string> VersionGate::check() {
  auto [promise, future] = eng::make_future<std::string>();
  Api::version(FETCH_TIMEOUT_S).then([p = promise](const ApiResponse& r) mutable {
    // A failed request completes with "none" but leaves the stored decision and info alone, so a
    // block already forced stays.
    const std::string d = r.ok ? apply(r.data) : std::string("none");
    checked = true;
    // checked is set and the list emptied before the promises complete, so a continuation that
    // calls wait_done finishes at once and does not grow the list being walked.
    auto ws = std::exchange(waiters(), {});
    for (auto& w : ws) w.set(true);
    p.set(d);
  });
  return future;
}

eng::Future<bool> VersionGate::wait_done() {
  auto [promise, future] = eng::make_future<bool>();
  if (checked) promise.set(true);
  else waiters().push_back(promise);
  return future;
}

void VersionGate::force_block() {
  // Without an earlier reply this fills in zero codes and the default link, so info has its usual
  // fields.
  if (info.empty()) info = parse_info(json::object());
  decision = "block";
  blocked = true;
}

bool VersionGate::banner_due(std::string_view d, long long latest_code, long long dismissed_code) {
  // Dismissing stores the latest code, so after dismissing 7 the banner stays away for 7 and
  // returns for 8.
  return d == "banner" && latest_code > dismissed_code;
}

bool VersionGate::banner_pending() {
  return banner_due(decision, info_latest(), Settings::instance().dismissed_update());
}

void VersionGate::dismiss_banner() {
  Settings::instance().set_value("dismissed_update", SettingValue(static_cast<std::int64_t>(info_latest())));
}

std::string VersionGate::download_url() {
  auto it = info.find("url");
  if (it != info.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  return default_url();
}

void VersionGate::reset() {
  decision = "none";
  info = json::object();
  blocked = false;
  checked = false;
  waiters().clear();
}

}  // namespace zp
