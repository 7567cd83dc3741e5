#include "eval_ops.hpp"

namespace zp::eval {

void register_pitch_ops(Table&) {}

}  // namespace zp::eval
