/*
 * Builds the page for a blocked build in its constructor, with one button for the download page
 * and one for training. Both handlers are tied to the screen's liveness. What the player asked for
 * is recorded in a public field before navigate is looked at, so the request can be read even when
 * nothing is opened or closed.
 */
#include "ui/screens/update_screen.hpp"

#include "diag/crumbs.hpp"
#include "engine/device/device.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "net/version_gate.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/router.hpp"

namespace zp {

UpdateScreen::UpdateScreen() : Screen("scenes/ui/update") {
  UiKit::backdrop(*this);
  eng::VBox* col = UiKit::column(*this, 200, 110, 30);
  col->add(UiKit::label("ZANTO", 200, UiKit::LIME, true));
  col->add(UiKit::spacer(30, false));
  col->add(UiKit::label(tr("update.title"), 76, UiKit::WHITE, true));
  std::string name;
  // The name is optional. When it is absent or not a string, name stays empty and the text without
  // a version is used.
  if (auto it = VersionGate::info.find("latest_name"); it != VersionGate::info.end() && it->is_string())
    name = it->get<std::string>();
  text_ = col->add(UiKit::paragraph(
      name.empty() ? tr("update.block_text") : tr("update.block_text_named", {{"v", name}}), 42, UiKit::WHITE));
  col->add(UiKit::spacer());
  download_ = col->add(UiKit::button(tr("update.download"), 60, UiKit::LIME, UiKit::NIGHT, 140, 36));
  download_->pressed.connect(liveness(), [this] { press_download(); });
  col->add(UiKit::spacer(20, false));
  col->add(UiKit::paragraph(tr("update.offline_hint"), 36, UiKit::MUTED));
  train_ = col->add(UiKit::ghost_button(tr("menu.train"), 40));
  train_->pressed.connect(liveness(), [this] { start_training(); });
}

void UpdateScreen::press_download() {
  opened_url = VersionGate::download_url();
  if (!navigate) return;
  if (open_url) open_url(opened_url);
  else eng::device().open_url(opened_url);
}

void UpdateScreen::start_training() {
  Crumbs::begin("update:train_pressed");
  // Drops a match left pending by an earlier screen before the match scene is opened.
  MatchHandOver::clear_pending();
  route_path("match", Router::scene_path("match"));
}

void UpdateScreen::go_back() {
  quit_requested = true;
  if (navigate && Router::hooks().quit) Router::hooks().quit();
}

}  // namespace zp
