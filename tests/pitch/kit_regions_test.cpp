/*
 * Checks how points on a footballer's body are assigned to kit regions, and how shirt names and
 * numbers are cleaned and scaled for the back. The kit tests start from one fixed pose, reduce it
 * to landmark heights and distances, then turn a point and its body part into soft masks that are
 * finally named for a shooter or a keeper. The back-print tests need no pose and call the rules
 * directly.
 */
#include "pitch/math/back_print_rules.hpp"
#include "pitch/math/kit_regions.hpp"

#include "pitch_test_util.hpp"

namespace zp {
namespace {

// A plausible rest pose, +x the player's left.
BonePositions rest_pose() {
  // Only left-side limb bones are listed, and they are enough for the landmarks to be found. The
  // neck's z is nonzero so that a lost neck offset would show.
  return {{"pelvis", {0.0, 0.95, 0.0}},     {"spine_01", {0.0, 1.05, 0.0}},   {"neck_01", {0.0, 1.5, -0.02}},
          {"thigh_l", {0.09, 0.92, 0.0}},   {"calf_l", {0.09, 0.5, 0.0}},     {"foot_l", {0.09, 0.08, 0.0}},
          {"upperarm_l", {0.18, 1.4, 0.0}}, {"lowerarm_l", {0.45, 1.4, 0.0}}, {"hand_l", {0.7, 1.4, 0.0}},
          {"Head", {0.0, 1.6, 0.0}}};
}

// Dereferencing is valid only because the pose holds the bones needed; with hand_l erased, for
// instance, the result is empty.
BodyLandmarks lm() { return *KitRegions::landmarks(rest_pose()); }

TEST(KitRegions, Landmarks) {
  BodyLandmarks l = lm();
  // With this pose the waist falls 35% of the way from pelvis to spine_01: 0.95 + 0.35 * 0.10 =
  // 0.985.
  EXPECT_NEAR(l.waist_y, 0.985, 1e-12);
  EXPECT_NEAR(l.neck_y, 1.465, 1e-12);
  EXPECT_NEAR(l.neck_z, -0.02, 1e-12);
  // Midway between upperarm_l and lowerarm_l: (0.18 + 0.45) / 2 = 0.315.
  EXPECT_NEAR(l.sleeve_x, 0.315, 1e-12);
  EXPECT_NEAR(l.wrist_x, 0.675, 1e-12);
  EXPECT_NEAR(l.shorts_y, 0.92 + 0.45 * (0.5 - 0.92), 1e-12);
  EXPECT_NEAR(l.sock_y, 0.41, 1e-12);
  EXPECT_NEAR(l.boot_y, 0.125, 1e-12);
  BonePositions missing = rest_pose();
  missing.erase("hand_l");
  EXPECT_FALSE(KitRegions::landmarks(missing));
}

TEST(KitRegions, PartOfBone) {
  struct Case {
    const char* bone;
    BodyPart part;
  };
  // Matching is case-sensitive: "Head" is the head, while "head" falls to the torso like the
  // clavicle and spine.
  for (const Case& c :
       {Case{"Head", BodyPart::Head}, Case{"neck_01", BodyPart::Head}, Case{"head", BodyPart::Torso},
        Case{"thigh_r", BodyPart::Leg}, Case{"calf_l", BodyPart::Leg}, Case{"foot_l", BodyPart::Leg},
        Case{"ball_r", BodyPart::Leg}, Case{"upperarm_l", BodyPart::Arm}, Case{"lowerarm_r", BodyPart::Arm},
        Case{"hand_l", BodyPart::Arm}, Case{"index_01_l", BodyPart::Arm}, Case{"thumb_02_r", BodyPart::Arm},
        Case{"pinky_03_l", BodyPart::Arm}, Case{"spine_02", BodyPart::Torso}, Case{"pelvis", BodyPart::Torso},
        Case{"clavicle_l", BodyPart::Torso}})
    EXPECT_EQ(KitRegions::part_of(c.bone), c.part) << c.bone;
  EXPECT_EQ(to_string(BodyPart::Leg), "leg");
}

TEST(KitRegions, RegionsOfTypicalPoints) {
  const BodyLandmarks l = lm();
  struct Case {
    Vec3 p;
    BodyPart part;
    const char* shooter;
    const char* keeper;
  };
  // Heights compare with the landmarks: the knee at 0.6 is skin because it lies below the hem at
  // 0.731 and above the sock line at 0.41. On the waist line two masks tie at 0.5, and a half mask
  // is not enough to earn a name.
  const Case cases[] = {
      {{0.0, 1.2, 0.1}, BodyPart::Torso, "shirt", "shirt"},     // chest
      {{0.0, 0.85, 0.1}, BodyPart::Torso, "shorts", "shorts"},  // hips
      {{0.0, 0.985, 0.1}, BodyPart::Torso, "skin", "skin"},     // exactly on the waist line
      {{0.0, 1.55, 0.0}, BodyPart::Head, "skin", "skin"},       // above the collar
      {{0.1, 0.6, 0.0}, BodyPart::Leg, "skin", "skin"},         // knee: between shorts hem and socks
      {{0.1, 0.25, 0.0}, BodyPart::Leg, "socks", "socks"},     {{0.1, 0.0, 0.05}, BodyPart::Leg, "boots", "boots"},
      {{0.2, 1.35, 0.0}, BodyPart::Arm, "shirt", "shirt"},   // short sleeve
      {{0.495, 1.35, 0.0}, BodyPart::Arm, "skin", "shirt"},  // forearm: long sleeve only
      {{0.85, 1.35, 0.0}, BodyPart::Arm, "skin", "gloves"},  // hand
  };
  for (const Case& c : cases) {
    RegionMasks m = KitRegions::masks(c.p, c.part, l);
    EXPECT_EQ(KitRegions::region_name(m), c.shooter) << c.p.x << "," << c.p.y;
    // The same masks serve both roles; the flag alone turns forearm skin into shirt and a bare
    // hand into gloves.
    EXPECT_EQ(KitRegions::region_name(m, true), c.keeper) << c.p.x << "," << c.p.y;
  }
  RegionMasks on_waist = KitRegions::masks({0.0, 0.985, 0.1}, BodyPart::Torso, l);
  EXPECT_NEAR(on_waist.shirt, 0.5, 1e-12);
  EXPECT_NEAR(on_waist.shorts, 0.5, 1e-12);
  RegionMasks chest = KitRegions::masks({0.0, 1.2, 0.1}, BodyPart::Torso, l);
  EXPECT_EQ(chest.shirt, 1.0);
  EXPECT_EQ(chest.gloves, 0.0);
  EXPECT_EQ(chest.socks, 0.0);
}

TEST(KitRegions, CollarRisesOverShouldersAndScoopsAtTheFront) {
  // A height of 1.52 is 0.055 above neck_y, so a flat collar there would leave both points bare.
  // Only the direction from the neck differs: x for the side, +z for the front.
  const BodyLandmarks l = lm();
  // Same height and distance from the neck axis: covered at the side, open at the front.
  const double y = 1.52, r = 0.16;
  EXPECT_EQ(KitRegions::region_name(KitRegions::masks({r, y, l.neck_z}, BodyPart::Torso, l)), "shirt");
  EXPECT_EQ(KitRegions::region_name(KitRegions::masks({0.0, y, l.neck_z + r}, BodyPart::Torso, l)), "skin");
  // Right at the neck opening the collar sits at neck_y.
  EXPECT_NEAR(KitRegions::masks({0.0, l.neck_y, l.neck_z}, BodyPart::Torso, l).shirt, 0.5, 1e-12);
}

TEST(KitRegions, SoftMask) {
  EXPECT_EQ(KitRegions::soft(0.0), 0.5);
  EXPECT_EQ(KitRegions::soft(0.1), 1.0);
  EXPECT_EQ(KitRegions::soft(-0.1), 0.0);
  // The samples fit the ramp 0.5 + 5d, so 0.05 gives 0.75 and the ends are reached at ±0.1.
  EXPECT_NEAR(KitRegions::soft(0.05), 0.75, 1e-12);
}

TEST(BackPrint, NameText) {
  EXPECT_EQ(BackPrintRules::name_text(std::nullopt), "");
  EXPECT_EQ(BackPrintRules::name_text("   "), "");
  EXPECT_EQ(BackPrintRules::name_text("  ana pop \t"), "ANA POP");
  // Twenty letters are cut to sixteen.
  EXPECT_EQ(BackPrintRules::name_text("abcdefghijklmnopqrst"), "ABCDEFGHIJKLMNOP");
  // Romanian letters count as one character each and take their capitals.
  EXPECT_EQ(BackPrintRules::name_text("ștefan țăran îâ"), "ȘTEFAN ȚĂRAN ÎÂ");
  // The limit counts characters, not bytes: each of these letters takes two bytes in UTF-8, so a
  // cut at sixteen bytes would keep only eight.
  EXPECT_EQ(BackPrintRules::name_text("ăăăăăăăăăăăăăăăăăă"), "ĂĂĂĂĂĂĂĂĂĂĂĂĂĂĂĂ");
  EXPECT_EQ(BackPrintRules::name_text("müller_07"), "MÜLLER_07");
  // A broken byte never makes a broken sequence in the print.
  EXPECT_EQ(BackPrintRules::name_text("a\xC3"), "A\xEF\xBF\xBD");
}

TEST(BackPrint, NumberText) {
  // Numbers outside 1 to 99 print nothing; both edges are tested from each side.
  EXPECT_EQ(BackPrintRules::number_text(0), "");
  EXPECT_EQ(BackPrintRules::number_text(100), "");
  EXPECT_EQ(BackPrintRules::number_text(-3), "");
  EXPECT_EQ(BackPrintRules::number_text(1), "1");
  EXPECT_EQ(BackPrintRules::number_text(99), "99");
}

TEST(BackPrint, Fit) {
  // Width is squeezed alone down to a factor of 0.7; beyond that, height shrinks too, keeping sx /
  // sy at 0.7. A width of 0.6 in 0.3 needs 0.5, so sy is 0.5 / 0.7, about 0.714. Text that already
  // fits is not stretched, and zero or negative widths keep scale 1.
  struct Case {
    double w, max, sx, sy;
  };
  for (const Case& c :
       {Case{0.4, 0.3, 0.75, 1.0}, Case{0.6, 0.3, 0.5, 0.5 / 0.7}, Case{0.2, 0.3, 1.0, 1.0}, Case{0.3, 0.3, 1.0, 1.0},
        Case{0.0, 0.3, 1.0, 1.0}, Case{-1.0, 0.3, 1.0, 1.0}, Case{0.3 / 0.7, 0.3, 0.7, 1.0}}) {
    Point2 s = BackPrintRules::fit(c.w, c.max);
    EXPECT_NEAR(s.x, c.sx, 1e-12) << c.w;
    EXPECT_NEAR(s.y, c.sy, 1e-12) << c.w;
    // The squeezed text never exceeds the maximum width.
    if (c.w > 0) {
      EXPECT_LE(c.w * s.x, c.max + 1e-12);
    }
  }
  // Inverts the formula: the size here is 0.062 / (64 * 0.86), about 0.00113.
  EXPECT_NEAR(BackPrintRules::pixel_size(0.062, 64) * 64 * 0.86, 0.062, 1e-12);
}

}  // namespace
}  // namespace zp
