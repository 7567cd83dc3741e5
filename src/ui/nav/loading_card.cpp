#include "ui/nav/loading_card.hpp"

#include "i18n/tr.hpp"

namespace zp {

LoadingCard::LoadingCard() : eng::Node("loading_card") {
  set_process_mode(eng::ProcessMode::Always);
  text_ = tr("common.loading");
  tr_listener_ = Tr::instance().changed.add([this] { text_ = tr("common.loading"); });
}

LoadingCard::~LoadingCard() { Tr::instance().changed.remove(tr_listener_); }

void LoadingCard::raise() {
  if (eng::Node* p = parent()) p->move_child(this, p->child_count() - 1);
}

}  // namespace zp
