// Raw bytes as one line of the rules tool's eval mode.
#include "eval_ops.hpp"

#include "core/balance.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

// Whatever the line holds, malformed JSON included, the answer must be an object; dumping it then
// exercises the serialiser, with invalid UTF-8 replaced instead of throwing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input, then reused.
  static const zp::eval::Table table = zp::eval::default_table();
  static const zp::eval::Context ctx{zp::Balance::load_default()};
  const auto answer = zp::eval::answer_line(table, ctx, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer.is_object()) __builtin_trap();
  (void)answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
