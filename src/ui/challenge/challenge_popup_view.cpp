/*
 * Shows a lobby's challenge as a card over the screen and passes the player's answer back. The
 * layer creates and drops a PopupView as the lobby signals that a popup opened or closed. The view
 * takes its contents from the ChallengePopup, refreshes them when that emits changed, and its two
 * buttons do no more than emit accepted or dismissed on it. The layer also ticks the popup every
 * frame, whether or not a view is on show.
 */
#include "ui/challenge/challenge_popup_view.hpp"

#include "engine/gfx/canvas.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "lobby/lobby.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Button;
using eng::Canvas;
using eng::Control;
using eng::Label;
using eng::MouseFilter;
using eng::Panel;
using eng::PanelStyle;
using eng::Preset;
using eng::Rect;
using eng::ScopedConnection;
using eng::VBox;

namespace {

class PopupView : public Control {
 public:
  explicit PopupView(ChallengePopup& p) : Control("challenge_popup"), popup_(p) {
    set_preset(Preset::FullRect);
    // The dim backdrop swallows every touch meant for the screen below.
    set_mouse_filter(MouseFilter::Stop);
    on_draw = [](Canvas& c, const Rect& r) { c.rect(r, UiKit::NIGHT.with_alpha(0.82f)); };

    PanelStyle st;
    st.background = UiKit::NIGHT_2;
    st.radius = 36;
    st.border = UiKit::LIME;
    st.border_width = 4;
    for (float& pad : st.padding) pad = 44;
    auto* panel = make_child<Panel>(st, "panel");
    panel->set_anchors(0.08f, 0.5f, 0.92f, 0.5f);
    panel->set_offsets(0, -260, 0, 260);
    auto* col = panel->make_child<VBox>("column");
    col->set_spacing(22);

    title_ = col->add(
        UiKit::label(Tr::instance().t("challenge.title", {{"from", popup_.from}}), 46, UiKit::WHITE, true));
    title_->set_wrap(true);
    countdown_ = col->add(UiKit::label("", 32, UiKit::MUTED));
    info_ = col->add(UiKit::paragraph("", 32, UiKit::WHITE));
    col->add(UiKit::spacer(10));
    accept_ = col->add(UiKit::button(Tr::instance().t("challenge.accept"), 44, UiKit::LIME, UiKit::NIGHT));
    accept_->pressed.connect([this] {
      UiKit::play_click();
      popup_.accepted.emit();
    });
    refuse_ = col->add(UiKit::link_button(Tr::instance().t(popup_.refuse_key)));
    refuse_->pressed.connect([this] {
      UiKit::play_click();
      popup_.dismissed.emit();
    });
    // Connected after the widgets exist, because refresh() uses them all; the first call fills the
    // texts created empty above.
    changed_ = popup_.changed.connect([this] { refresh(); });
    refresh();
  }

  // Rewrites every part that can change, so it may run at any time and any number of times. The
  // title is not among them: the sender's name is set once, when the view is built.
  void refresh() {
    countdown_->set_text(Tr::instance().t("challenge.expires", {{"s", popup_.seconds_shown}}));
    countdown_->set_visible(popup_.countdown_visible());
    info_->set_visible(popup_.info_visible);
    info_->set_text(popup_.info_text);
    info_->set_color(popup_.info_is_error ? UiKit::CORAL : UiKit::WHITE);
    accept_->set_visible(popup_.accept_visible);
    UiKit::set_enabled(*accept_, popup_.accept_enabled);
    refuse_->set_text(Tr::instance().t(popup_.refuse_key));
  }

 private:
  // Borrowed: the popup has to be alive whenever refresh() or a button handler runs.
  ChallengePopup& popup_;
  Label* title_ = nullptr;
  Label* countdown_ = nullptr;
  Label* info_ = nullptr;
  Button* accept_ = nullptr;
  Button* refuse_ = nullptr;
  ScopedConnection changed_;
};

}  // namespace

ChallengePopupLayer::ChallengePopupLayer(Lobby& lobby) : Control("challenge_layer"), lobby_(lobby) {
  set_preset(Preset::FullRect);
  // The layer covers the whole screen, so it must let touches through while no popup is open; the
  // view does the blocking.
  set_mouse_filter(MouseFilter::Ignore);
  set_layer(LAYER);
  lobby_.popup_opened.connect(liveness(), [this](ChallengePopup& p) { open(p); });
  lobby_.popup_closed.connect(liveness(), [this] { close(); });
  // A popup opened before this layer existed has already sent its signal, so it is picked up here.
  if (ChallengePopup* p = lobby_.popup()) open(*p);
}

void ChallengePopupLayer::open(ChallengePopup& popup) {
  if (log) log("challenge: popup from " + popup.from);
  // Drops any earlier view first, so there is one at most.
  close();
  keep_on_top();
  view_ = add(std::make_unique<PopupView>(popup));
}

void ChallengePopupLayer::close() {
  if (!view_) return;
  // Safe from the view's own buttons: removed now, freed at the end of the frame.
  view_->hide();
  // The view lives on until the end of the frame, and must not catch touches in that time.
  view_->set_mouse_filter(MouseFilter::Ignore);
  view_->queue_free();
  view_ = nullptr;
}

// Over everything the screen holds, whatever it added after the layer (a
// screen rebuilt for a new language adds its content again).
void ChallengePopupLayer::keep_on_top() {
  eng::Node* p = parent();
  // The layer is itself a child of p, so the count is at least 1 and the last index is valid.
  if (p && p->child(p->child_count() - 1) != this) p->move_child(this, p->child_count() - 1);
}

void ChallengePopupLayer::process(double dt) {
  if (view_) keep_on_top();
  // Comes last: if the tick closes the popup, close() has cleared view_ by the time it returns.
  lobby_.tick_popup(dt);
}

}  // namespace zp
