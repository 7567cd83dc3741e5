#pragma once
// The game's two font families as data files. The body font is Nunito with
// a weight axis; npm ships no variable Nunito, so the static 800 and 900
// weights stand for it: weights up to 850 take 800, heavier ones 900.
#include <string_view>

namespace zp::eng {

inline constexpr std::string_view DISPLAY_FONT_FILE = "fonts/Anton-Regular.ttf";
inline constexpr std::string_view BODY800_FILE = "fonts/Nunito-800.ttf";
inline constexpr std::string_view BODY900_FILE = "fonts/Nunito-900.ttf";

constexpr std::string_view body_font_file(int weight) { return weight > 850 ? BODY900_FILE : BODY800_FILE; }

}  // namespace zp::eng
