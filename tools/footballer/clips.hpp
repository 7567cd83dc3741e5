// The footballer's clips, written as curves per bone and sampled into key tracks.
#pragma once

#include <vector>

#include "engine/skel/clip.hpp"

namespace zp::footballer {

// "Idle_Loop", "Jog_Fwd_Loop", "Jump_Loop", all looping, sampled at 30 keys per second.
std::vector<eng::Clip> build_clips();

}  // namespace zp::footballer
