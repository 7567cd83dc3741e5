/*
 * Wraps JSON parsing and dumping in strict and tolerant forms.
 */
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

namespace zp {

// The false turns exceptions off, so callers must check the result before using it.
nlohmann::json parse_json(std::string_view text) { return nlohmann::json::parse(text, nullptr, false); }

nlohmann::json parse_json_or_throw(std::string_view text) { return nlohmann::json::parse(text); }

std::string dump_json(const nlohmann::json& doc, int indent) { return doc.dump(indent); }

std::string dump_json_lossy(const nlohmann::json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zp
