// Precompiled for the libraries and programs that use nlohmann-json: the standard
// headers (std.hpp) and json.
#include "std.hpp"

#include <nlohmann/json.hpp>
