#include "ui/nav/loading_card.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/scene/scene_tree.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "ui/nav/palette.hpp"

namespace zp {

LoadingCard::LoadingCard() : eng::Control("loading_card") {
  set_process_mode(eng::ProcessMode::Always);
  set_preset(eng::Preset::FullRect);
  set_layer(LAYER);
  set_mouse_filter(eng::MouseFilter::Stop);
  label_ = make_child<eng::Label>(tr("common.loading"), eng::TextStyle{nav::kBodyFont, 46, nav::white()});
  label_->set_anchors(0, 0.5f, 1, 0.5f);
  label_->set_offsets(40, RING_SIZE / 2 + 30, -40, RING_SIZE / 2 + 110);
  label_->set_align(eng::HAlign::Center);
  label_->set_mouse_filter(eng::MouseFilter::Ignore);
  tr_listener_ = Tr::instance().changed.add([this] { label_->set_text(tr("common.loading")); });
  set_visible(false);
}

LoadingCard::~LoadingCard() { Tr::instance().changed.remove(tr_listener_); }

const std::string& LoadingCard::text() const { return label_->text(); }

void LoadingCard::set_shown(bool on) { set_visible(on); }

void LoadingCard::raise() {
  if (eng::Node* p = parent()) p->move_child(this, p->child_count() - 1);
}

void LoadingCard::process(double dt) {
  if (!visible()) return;
  // Wall time: the card turns at its pace even while a strike slows the game.
  double real = tree() ? tree()->real_delta() : dt;
  angle_ = std::fmod(angle_ + static_cast<float>(real * TURNS_PER_S * 2 * std::numbers::pi), 2 * std::numbers::pi_v<float>);
}

void LoadingCard::draw(eng::Canvas& c) {
  const eng::Rect r = local_rect();
  c.rect(r, nav::night());
  // The kit's loading ring: an open arc of 72 % of a turn.
  const float radius = RING_SIZE * 0.4f;
  const float width = std::max(4.f, RING_SIZE * 0.083f);
  const eng::Vec2 centre{r.w / 2, r.h / 2};
  c.arc(centre, radius, angle_, angle_ + 0.72f * 2 * std::numbers::pi_v<float>, nav::lime(), width, true);
}

}  // namespace zp
