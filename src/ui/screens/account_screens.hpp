#pragma once

namespace zp::eng {
class SceneRegistry;
}

namespace zp {

// Registers the login and username screens under their scene paths; call
// before the stand-in screens fill the rest of the table.
void register_account_screens(eng::SceneRegistry& registry);

}  // namespace zp
