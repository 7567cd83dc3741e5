#include "ui/social/row_list.hpp"

namespace zp {

namespace {
// Rows of this many reference pixels from the top show before the first layout.
constexpr float FIRST_SCREEN = 1920;

class Slot : public eng::Control {
 public:
  Slot() : eng::Control("slot") { set_mouse_filter(eng::MouseFilter::Ignore); }

 protected:
  void layout_children() override {
    for (auto& ch : children())
      if (auto* c = eng::as_control(ch.get())) place(*c, local_rect());
  }
};
}  // namespace

RowList::RowList(std::string name) : eng::VBox(std::move(name)) { set_mouse_filter(eng::MouseFilter::Ignore); }

void RowList::add_slot(std::unique_ptr<eng::Control> row, float height) {
  auto slot = std::make_unique<Slot>();
  slot->set_min_size({0, height});
  row->set_visible(height_so_far_ < FIRST_SCREEN);
  height_so_far_ += height + spacing();
  slot->add_child(std::move(row));
  add(std::move(slot));
}

void RowList::clear_rows() {
  // Hidden now (out of the layout), freed at the end of the frame: the
  // button whose press redraws the list may still be running its handler.
  for (std::size_t i = child_count(); i-- > 0;) {
    if (auto* c = eng::as_control(child(i))) c->hide();
    child(i)->queue_free();
  }
  height_so_far_ = 0;
  shown_ = 0;
}

void RowList::cull() {
  auto* view = eng::as_control(parent());
  if (!view) return;
  const float top = -rect().y, bottom = top + view->size().h;
  int shown = 0;
  for (std::size_t i = 0; i < child_count(); ++i) {
    auto* slot = dynamic_cast<Slot*>(child(i));
    if (!slot || !slot->visible() || slot->child_count() == 0) continue;
    auto* row = eng::as_control(slot->child(0));
    const eng::Rect& r = slot->rect();
    const bool on = r.y + r.h >= top && r.y <= bottom;
    if (row->visible() != on) row->set_visible(on);
    shown += on;
  }
  shown_ = shown;
}

void RowList::process(double) { cull(); }

}  // namespace zp
