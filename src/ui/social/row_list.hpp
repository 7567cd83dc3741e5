#pragma once
// The content of a scrolling list whose rows are drawn only while they show:
// each row sits in a slot of fixed height that keeps the layout, and the
// row inside is hidden while its slot lies outside the scroll view. Long
// lists (every country, a hundred players) then cost what is on screen.
#include <memory>

#include "engine/ui/containers.hpp"

namespace zp {

class RowList : public eng::VBox {
 public:
  explicit RowList(std::string name = {});
  // A row of the given height; returns the row. Rows past the first screen
  // start hidden until the list has been laid out once.
  template <class T>
  T* add_row(std::unique_ptr<T> row, float height) {
    T* raw = row.get();
    add_slot(std::move(row), height);
    return raw;
  }
  // Any other child (titles, notes), always drawn.
  template <class T>
  T* add_fixed(std::unique_ptr<T> c) {
    return add(std::move(c));
  }
  void clear_rows();
  // Rows drawn in the last frame.
  int shown_rows() const { return shown_; }
  // Updates which rows show, from the scroll view's position.
  void cull();

 protected:
  void process(double dt) override;

 private:
  void add_slot(std::unique_ptr<eng::Control> row, float height);
  float height_so_far_ = 0;
  int shown_ = 0;
};

}  // namespace zp
