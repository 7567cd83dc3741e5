#pragma once
// The ops of `zanto-rules eval`: one JSON request a line in, one JSON answer a line out.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/balance.hpp"
#include "core/records.hpp"

namespace zp::eval {

struct Context {
  BalanceTable balance;  // the committed table; a request's "balance" overrides keys of it
};

// A handler reads the request and returns the answer; it throws (std::exception) on
// bad input, which the dispatcher turns into {"error": …}.
using Handler = std::function<nlohmann::json(const nlohmann::json& request, const Context& ctx)>;
using Table = std::map<std::string, Handler, std::less<>>;

void register_core_ops(Table& table);
// Ball flight and keeper reach; filled by the pitch math.
void register_pitch_ops(Table& table);

Table default_table();

// One line in, one answer out; never throws.
nlohmann::json answer_line(const Table& table, const Context& ctx, std::string_view line);

// Helpers for handlers: typed fields with clear errors.
double num(const nlohmann::json& j, const char* key);
double num_or(const nlohmann::json& j, const char* key, double fallback);
std::int64_t whole(const nlohmann::json& j, const char* key, std::int64_t lo, std::int64_t hi);
std::int64_t whole_or(const nlohmann::json& j, const char* key, std::int64_t lo, std::int64_t hi,
                      std::int64_t fallback);
// Any whole number; only its low 32 bits count.
std::uint32_t seed_of(const nlohmann::json& j, const char* key);
const nlohmann::json& obj(const nlohmann::json& j, const char* key);
Point2 point(const nlohmann::json& v, const char* what);
BalanceTable balance_for(const nlohmann::json& request, const Context& ctx);

}  // namespace zp::eval
