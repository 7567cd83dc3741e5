#pragma once
#include "common/color.hpp"

namespace zp::nav {

// The few colours and fonts the shell draws with; the same values as the
// UI kit's palette, kept here so the loading card and the stand-in screens
// do not depend on the screens' layer.
inline Color night() { return *Color::parse("#0B1630"); }
inline Color lime() { return *Color::parse("#C6FF3D"); }
inline Color white() { return *Color::parse("#FFF8EC"); }
inline Color muted() { return *Color::parse("#9AA6C8"); }
inline constexpr const char* kDisplayFont = "fonts/Anton-Regular.ttf";
inline constexpr const char* kBodyFont = "fonts/Nunito-800.ttf";

}  // namespace zp::nav
