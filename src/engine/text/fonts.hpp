#pragma once
// The game's two font families as data files. The body font is Nunito with
// a weight axis; npm ships no variable Nunito, so the static 800 and 900
// weights stand for it: weights up to 850 take 800, heavier ones 900.
#include <string_view>

namespace zp::eng {

inline constexpr std::string_view kDisplayFontFile = "fonts/Anton-Regular.ttf";
inline constexpr std::string_view kBody800File = "fonts/Nunito-800.ttf";
inline constexpr std::string_view kBody900File = "fonts/Nunito-900.ttf";

constexpr std::string_view body_font_file(int weight) { return weight > 850 ? kBody900File : kBody800File; }

}  // namespace zp::eng
