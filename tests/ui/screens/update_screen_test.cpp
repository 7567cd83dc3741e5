/*
 * Checks the screen shown when the installed version is blocked: which text and download address
 * it takes from the version gate, and its ways out into training or quitting. The gate keeps
 * static state, so the fixture resets it before and after each test, and a test fills it before
 * opening the screen.
 */
#include "ui/screens/update_screen.hpp"

#include "net/api.hpp"
#include "account_fixture.hpp"
#include "diag/crumbs.hpp"
#include "net/version_gate.hpp"
#include "ui/nav/handover.hpp"

namespace zp {
namespace {

struct UpdateTest : test::AccountFixture {
  void SetUp() override {
    AccountFixture::SetUp();
    VersionGate::reset();
  }
  void TearDown() override {
    VersionGate::reset();
    AccountFixture::TearDown();
  }
  UpdateScreen* open() { return show(std::make_unique<UpdateScreen>()); }
};

TEST_F(UpdateTest, TextNamesTheVersionWhenKnown) {
  VersionGate::force_block();  // no answer yet: no name, the default page
  UpdateScreen* s = open();
  EXPECT_EQ(s->text_label().text(), tr("update.block_text"));
  s->press_download();
  EXPECT_EQ(s->opened_url, VersionGate::default_url());
  tree.change_scene(nullptr);
  // The address has spaces around it, and the one opened below must come without them. With a name
  // known, the text switches to the version that includes it.
  VersionGate::apply({{"min_code", 99999999}, {"latest_name", "2.0.0"}, {"url", " https://dl.example/z "}});
  s = open();
  EXPECT_EQ(s->text_label().text(), tr("update.block_text_named", {{"v", "2.0.0"}}));
  s->download_button().press();
  EXPECT_EQ(s->opened_url, "https://dl.example/z");
}

TEST_F(UpdateTest, TrainingGoesStraightToTheMatchAndBackQuits) {
  int cleared = 0;
  // The hook is static and captures a local counter by reference, so it must be emptied before
  // this test returns.
  MatchHandOver::clear_pending_controller = [&] { ++cleared; };
  UpdateScreen* s = open();
  s->train_button().press();
  EXPECT_EQ(s->routed_to, "match");
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(Crumbs::crashed_at(), "update:train_pressed");
  s->go_back();
  EXPECT_TRUE(s->quit_requested);
  MatchHandOver::clear_pending_controller = nullptr;
}

}  // namespace
}  // namespace zp
