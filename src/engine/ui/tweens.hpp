#pragma once
// Tween tracks for a control's fades and pops. Create the tween with the
// control as its owner (tree.create_tween(&control)) so that it dies with it.
#include "engine/scene/tween.hpp"
#include "engine/ui/control.hpp"

namespace zp::eng {

inline Tween& tween_opacity(Tween& t, Control& c, float to, double seconds, Ease e = Ease::Linear) {
  return t.to([&c] { return c.opacity(); }, [&c](float v) { c.set_opacity(v); }, to, seconds, e);
}

// Uniform scale about the control's pivot.
inline Tween& tween_scale(Tween& t, Control& c, float to, double seconds, Ease e = Ease::Linear) {
  return t.to([&c] { return c.scale().x; }, [&c](float v) { c.set_scale(v); }, to, seconds, e);
}

}  // namespace zp::eng
