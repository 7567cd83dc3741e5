/*
 * Builds the card hidden, with its ring and label as children, so showing it only flips
 * visibility; the ring turns only while visible in the tree and so starts and stops with it.
 */
#include "ui/nav/loading_card.hpp"

#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "ui/kit/loading_ring.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

LoadingCard::LoadingCard() : eng::Control("loading_card") {
  set_process_mode(eng::ProcessMode::Always);
  set_preset(eng::Preset::FullRect);
  set_layer(LAYER);
  set_mouse_filter(eng::MouseFilter::Stop);

  ring_ = make_child<LoadingRing>();
  ring_->set_anchors(0.5f, 0.5f, 0.5f, 0.5f);
  // All four anchors sit at the centre, so offsets of -80 and 80 keep the ring centred at any
  // screen size.
  ring_->set_offsets(-RING_SIZE / 2, -RING_SIZE / 2, RING_SIZE / 2, RING_SIZE / 2);

  auto label = UiKit::label(tr("common.loading"), 46, UiKit::WHITE);
  label_ = static_cast<eng::Label*>(add_child(std::move(label)));
  label_->set_anchors(0, 0.5f, 1, 0.5f);
  // Spans 110 to 190 below the centre, which starts 30 under the ring's box.
  label_->set_offsets(40, RING_SIZE / 2 + 30, -40, RING_SIZE / 2 + 110);
  label_->set_mouse_filter(eng::MouseFilter::Ignore);

  tr_listener_ = Tr::instance().changed.add([this] { label_->set_text(tr("common.loading")); });
  set_visible(false);
}

// The listener captures this, so it must not outlive the card.
LoadingCard::~LoadingCard() { Tr::instance().changed.remove(tr_listener_); }

const std::string& LoadingCard::text() const { return label_->text(); }

void LoadingCard::set_shown(bool on) { set_visible(on); }

void LoadingCard::raise() {
  if (eng::Node* p = parent()) p->move_child(this, p->child_count() - 1);
}

void LoadingCard::draw(eng::Canvas& c) { c.rect(local_rect(), UiKit::NIGHT); }

}  // namespace zp
