// The challenge popup drawn by the headless rasteriser over a screen, driven
// by its lobby.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <filesystem>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/text/font.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "lobby/lobby.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "ui/challenge/challenge_popup_view.hpp"
#include "ui/kit/ui_kit.hpp"
#include "support/shot_dir.hpp"

using namespace zp;
using namespace zp::eng;

namespace {

// Searches depth first and returns the first button whose text matches exactly, or null.
// Visibility is not looked at, so a hidden button is found as well. The tree keeps ownership.
Button* find_button(Node& n, const std::string& text) {
  if (auto* b = dynamic_cast<Button*>(&n); b && b->text() == text) return b;
  for (auto& ch : n.children())
    if (auto* f = find_button(*ch, text)) return f;
  return nullptr;
}
// The same search for labels; a changed countdown text therefore counts as a different label.
Label* find_label(Node& n, const std::string& text) {
  if (auto* l = dynamic_cast<Label*>(&n); l && l->text() == text) return l;
  for (auto& ch : n.children())
    if (auto* f = find_label(*ch, text)) return f;
  return nullptr;
}
// Four bytes per pixel, row by row: in a 540 px wide image, (2, 958) starts at byte (958 × 540 +
// 2) × 4. The point must lie inside the image.
std::array<int, 3> px(const Image& img, int x, int y) {
  const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST(ChallengePopupView, OffersJoinsFailsAndCloses) {
  Tr::instance().reload();
  Tr::instance().set_lang("en");
  HeadlessBackend backend(540, 960);
  FontCache fonts(backend);
  FontCacheSource source(fonts);
  App app(backend, &source);
  auto* screen = app.tree().root().make_child<Control>("screen");
  screen->set_preset(Preset::FullRect);
  UiKit::backdrop(*screen);

  Session session;
  Socket socket(session);
  Lobby lobby(socket, session);
  lobby.challenge_popups = true;
  lobby.enter();
  auto* layer = screen->add(std::make_unique<ChallengePopupLayer>(lobby));
  app.run(2);
  EXPECT_EQ(layer->view(), nullptr);

  // Stands in for a message from the server. The view must exist as soon as emit returns, before
  // any frame is run.
  socket.message.emit({{"t", "challenge"}, {"from", "ana"}, {"code", "ABC234"}});
  ASSERT_NE(layer->view(), nullptr);
  app.run(3);
  Image img;
  ASSERT_TRUE(backend.read_pixels(img));
  stbi_write_png((zp::test::shot_dir() / "challenge_popup.png").string().c_str(), img.width, img.height, 4,
                 img.rgba.data(), img.width * 4);
  const std::string accept_text = Tr::instance().t("challenge.accept");
  Button* accept = find_button(*layer, accept_text);
  ASSERT_NE(accept, nullptr);
  const Rect ar = accept->screen_rect();
  const auto lime = UiKit::LIME.to_rgba8();
  // Samples 6 px in from the left edge at mid height, on the button's fill and away from its
  // centred text.
  const auto a = px(img, int(ar.x + 6), int(ar.y + ar.h / 2));
  // The packed colour holds red in the lowest byte and green in the next one.
  EXPECT_NEAR(a[0], int(lime & 0xFF), 12);
  EXPECT_NEAR(a[1], int((lime >> 8) & 0xFF), 12);
  // Dimmed backdrop at the corner: darker than the screen's own night.
  const auto corner = px(img, 2, 958);
  // Dark means that the three channels add up to less than 90, or under 30 on average.
  EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 30);
  EXPECT_NE(find_label(*layer, Tr::instance().t("challenge.expires", {{"s", 60}})), nullptr);

  // Frames tick the countdown.
  app.run(70);  // about a second of frames at the headless rate
  EXPECT_LT(lobby.popup()->time_left, 60.0);

  // Accepting without a connection ends in the error view with a close link.
  accept->pressed.emit();
  app.run(2);
  ASSERT_TRUE(lobby.popup_visible());
  // The pointer is still good here because the view hides the button and does not remove it.
  EXPECT_FALSE(accept->visible());
  EXPECT_NE(find_label(*layer, Tr::instance().err("offline")), nullptr);
  Button* close = find_button(*layer, Tr::instance().t("challenge.close"));
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(backend.read_pixels(img));
  stbi_write_png((zp::test::shot_dir() / "challenge_popup_failed.png").string().c_str(), img.width, img.height, 4,
                 img.rgba.data(), img.width * 4);
  close->pressed.emit();
  EXPECT_FALSE(lobby.popup_visible());
  // The view goes away together with the popup, so accept and close must not be used from here on.
  EXPECT_EQ(layer->view(), nullptr);
  // Further frames must run without the view.
  app.run(2);
}

}  // namespace
