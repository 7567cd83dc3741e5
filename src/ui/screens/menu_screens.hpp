#pragma once

namespace zp::eng {
class SceneRegistry;
}

namespace zp {

// Registers the main menu, the search, settings and update screens under
// their scene paths; call before the stand-ins fill the rest of the table.
void register_menu_screens(eng::SceneRegistry& registry);

}  // namespace zp
