// The shirt-back print's labels: placement on the back, texts, squeeze and hiding.
#include "pitch/players/back_print.hpp"

#include <cmath>

#include "players_fixture.hpp"

namespace zp {
namespace {

using test::near_vec;

TEST(BackPrint, LabelsFaceOutOfTheBackAndReadFromBehind) {
  BackPrint p;
  ASSERT_TRUE(BackPrint::shared_font());
  const float tilt = float(BackPrintRules::NUMBER_TILT);
  const glm::mat3 n = glm::mat3_cast(p.number_label->rotation);
  EXPECT_TRUE(near_vec(n[0], {-1, 0, 0}));                             // text runs towards -x
  EXPECT_TRUE(near_vec(n[1], {0, std::cos(tilt), -std::sin(tilt)}));   // up, tilted back
  EXPECT_TRUE(near_vec(n[2], {0, -std::sin(tilt), -std::cos(tilt)}));  // facing out of the back
  EXPECT_TRUE(near_vec(glm::mat3_cast(p.name_label->rotation)[2], {0, 0, -1}));
  EXPECT_TRUE(near_vec(p.number_label->position, {0.0f, 1.285f, -0.15f}));
  EXPECT_TRUE(near_vec(p.name_label->position, {0.0f, 1.435f, -0.176f}));
  EXPECT_TRUE(p.number_label->material->cull_back);
}

TEST(BackPrint, TextsFitAndHide) {
  BackPrint p;
  const Color ink{0.08f, 0.09f, 0.15f};
  p.set_print("Ana", 7, ink);
  EXPECT_EQ(p.name_label->text(), "ANA");
  EXPECT_EQ(p.number_label->text(), "7");
  EXPECT_TRUE(p.name_label->visible && p.number_label->visible);
  EXPECT_EQ(p.name_label->scale, glm::vec3(1.0f));  // short: natural size
  EXPECT_NEAR(p.name_width(), p.name_label->width(), 1e-6);
  EXPECT_GT(p.number_width(), 0.0f);

  p.set_print("abcdefghijklmnopqrst", 100, ink);  // 20 letters: the first 16, squeezed
  EXPECT_EQ(p.name_label->text(), "ABCDEFGHIJKLMNOP");
  EXPECT_LE(p.name_width(), BackPrintRules::NAME_MAX_W + 1e-5);
  EXPECT_FALSE(p.number_label->visible);
  EXPECT_EQ(p.number_width(), 0.0f);

  p.set_print("    ", 0, ink);
  EXPECT_FALSE(p.name_label->visible);
  p.set_print(std::nullopt, 99, ink);
  EXPECT_FALSE(p.name_label->visible);
  EXPECT_EQ(p.number_label->text(), "99");

  // Without a font nothing shows, and nothing breaks.
  BackPrint bare(nullptr);
  bare.set_print("Ana", 7, ink);
  EXPECT_FALSE(bare.name_label->visible);
  EXPECT_FALSE(bare.number_label->visible);
}

}  // namespace
}  // namespace zp
