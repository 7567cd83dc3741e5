#pragma once
// Developer hook: the match overlay alone on a stand-in pitch, put into a
// named state for a screenshot (zanto hud=<state>). Not needed for play.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/ui/control.hpp"

namespace zp {

// The states hud= knows.
const std::vector<std::string_view>& hud_preview_states();
// The scene for a state; null when state is empty. An unknown state shows
// the shooter's view with the list of known states as its message.
std::unique_ptr<eng::Control> make_hud_preview(std::string_view state);

}  // namespace zp
