/*
 * Counts each back request and passes it to Router::back; the event counts as handled even when
 * the router ignores it.
 */
#include "ui/nav/back_key.hpp"

#include "ui/nav/router.hpp"

namespace zp {

bool BackKey::on_event(const eng::InputEvent& e) {
  if (e.type != eng::EventType::Back) return false;
  on_back_request();
  return true;
}

void BackKey::on_back_request() {
  ++handled_;
  Router::back();
}

}  // namespace zp
