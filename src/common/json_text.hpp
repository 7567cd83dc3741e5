#pragma once
// JSON text to and from documents, compiled once here: nlohmann-json's parser
// and serializer are large templates that every file calling json::parse or
// dump() would otherwise generate and optimise again.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace zp {

// A text that is not JSON gives a discarded value (is_discarded()), never an exception.
nlohmann::json parse_json(std::string_view text);
// Throws nlohmann::json::parse_error on a text that is not JSON.
nlohmann::json parse_json_or_throw(std::string_view text);

// Compact text (or indented by `indent` spaces); throws nlohmann::json::type_error
// on a string that is not UTF-8.
std::string dump_json(const nlohmann::json& doc, int indent = -1);
// Compact text with invalid UTF-8 replaced by U+FFFD: for text that must go out whatever it holds.
std::string dump_json_lossy(const nlohmann::json& doc);

}  // namespace zp
