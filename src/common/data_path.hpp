#pragma once
#include <string>
#include <string_view>

namespace zp {

// Root of the game data (data/, i18n/, shaders/, assets/, audio/, fonts/).
// ZANTO_DATA_DIR overrides the folder the build filled.
const std::string& data_root();

// data_path("data/balance.json") -> "<root>/data/balance.json".
std::string data_path(std::string_view relative);

}  // namespace zp
