#pragma once
// Goal celebrations as arm directions, leg angles and body offsets by time.
#include <array>
#include <optional>
#include <string_view>

#include "pitch/math/vec3.hpp"

namespace zp {

enum class Celebration : unsigned char { ArmsUp, FistPump, KneeSlide, Airplane };

// Ids as stored in a kit, in palette order.
inline constexpr std::array<std::string_view, 4> CELEBRATIONS = {"arms_up", "fist_pump", "knee_slide", "airplane"};

std::string_view to_string(Celebration c);
// Exact match (case matters); nullopt for anything else.
std::optional<Celebration> parse_celebration(std::string_view id);
// What the body plays for an id: an unknown one shows the arms-up pose.
inline Celebration celebration_or_arms_up(std::string_view id) {
  return parse_celebration(id).value_or(Celebration::ArmsUp);
}

struct CelebrationFrame {
  Vec3 ua_l, la_l, ua_r, la_r;  // unit directions of upper arms and forearms
  double hip = 0.0, knee = 0.0, ankle = 0.0;
  double legs = 0.0;   // weight of the leg angles
  double kneel = 0.0;  // resting on the knees rather than the feet
  double lean = 0.0;   // positive leans forward
  double roll = 0.0;   // sideways rock about the facing axis
  double head = 0.0;   // negative tilts back
  friend bool operator==(const CelebrationFrame&, const CelebrationFrame&) = default;
};

class CelebrationPose {
 public:
  static constexpr double PUMP_HZ = 2.2;
  static constexpr double PUMPS = 3.0;
  static constexpr double SLIDE_DIST = 1.6;
  static constexpr double SLIDE_TIME = 0.9;
  static constexpr double KNEEL_TIME = 0.3;
  static constexpr double PLANE_HZ = 0.6;
  static constexpr double PLANE_ROLL = 0.32;
  static constexpr double PLANE_RUN = 2.4;
  static constexpr double PLANE_SIDE = 0.7;

  static CelebrationFrame at(Celebration id, double t);
  static void at_into(Celebration id, double t, CelebrationFrame& out);
  static CelebrationFrame at(std::string_view id, double t) { return at(celebration_or_arms_up(id), t); }
  static void at_into(std::string_view id, double t, CelebrationFrame& out) {
    at_into(celebration_or_arms_up(id), t, out);
  }

  // Metres travelled forward, sideways, lifted; weight of the jog clip.
  static double slide(Celebration id, double t);
  static double side(Celebration id, double t);
  static double hop(Celebration id, double t);
  static double jog(Celebration id, double t);
  static double slide(std::string_view id, double t) { return slide(celebration_or_arms_up(id), t); }
  static double side(std::string_view id, double t) { return side(celebration_or_arms_up(id), t); }
  static double hop(std::string_view id, double t) { return hop(celebration_or_arms_up(id), t); }
  static double jog(std::string_view id, double t) { return jog(celebration_or_arms_up(id), t); }
};

}  // namespace zp
