#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace zp {

// A settings value as it comes from a caller or a file: nothing, a boolean,
// a whole number, a real or a text. Whole and real stay apart so that the
// store can tell 12 from 12.5.
using SettingValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

inline bool is_null(const SettingValue& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace zp
