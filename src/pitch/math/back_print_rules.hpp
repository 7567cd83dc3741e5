#pragma once
// Text and fitting rules of the name and number printed on the shirt back.
// The 3-D BackPrint (labels on the model) builds on these.
#include <optional>
#include <string>
#include <string_view>

#include "core/records.hpp"
#include "pitch/math/vec3.hpp"

namespace zp {

class BackPrintRules {
 public:
  static constexpr std::size_t MAX_NAME_CHARS = 16;
  static constexpr double MIN_CONDENSE = 0.7;
  static constexpr double NAME_CAP = 0.062;
  static constexpr double NAME_MAX_W = 0.3;
  static constexpr int NAME_FONT_SIZE = 64;
  static constexpr double NUMBER_CAP = 0.165;
  static constexpr double NUMBER_MAX_W = 0.26;
  static constexpr int NUMBER_FONT_SIZE = 128;
  static constexpr double CAP_PER_EM = 0.86;
  static constexpr Vec3 NUMBER_CENTER{0.0, 1.285, -0.15};
  static constexpr double NUMBER_TILT = 0.3;
  static constexpr Vec3 NAME_CENTER{0.0, 1.435, -0.176};

  // Scale (x, y) that fits a text of natural width w into max: sideways squeeze
  // down to MIN_CONDENSE, then shrink as a whole.
  static Point2 fit(double w, double max);
  // Trimmed, in capitals, at most 16 characters (UTF-8 aware); "" for none.
  static std::string name_text(std::optional<std::string_view> name);
  // "1".."99"; "" outside that range.
  static std::string number_text(int number);
  // Metres per font pixel that make the capitals exactly cap high.
  static constexpr double pixel_size(double cap, int font_size) { return cap / CAP_PER_EM / font_size; }
};

}  // namespace zp
