#include "handover.hpp"

#include "crypto.hpp"
#include "redis.hpp"
#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zp::server {

namespace {

constexpr const char* NODE_KEY = "zp:ho:node:";
constexpr const char* OWNED_KEY = "zp:ho:owned:";
constexpr const char* NODES_KEY = "zp:ho:nodes";
constexpr const char* MATCH_KEY = "zp:ho:match:";
constexpr const char* PLAYER_KEY = "zp:ho:player:";
constexpr const char* DONE_KEY = "zp:ho:done:";

// KEYS: match, owned set of the writer, nodes set, the match's tombstone, player pointers.
// ARGV: node, version, step, keep_ms, match id, the players ("1,2"), whether the match
// has a fixed part ("1"/"0"), the fixed part (sent with the first step only). A match
// that ended and was let go leaves a tombstone: a node that lost it must not bring it
// back. A record missing without one (Redis restarted empty) is written again by the
// node running it: -2 asks for the fixed part with the step.
constexpr const char* WRITE_SCRIPT = R"lua(
local o = redis.call('HGET', KEYS[1], 'o')
if o and o ~= ARGV[1] then return -1 end
if not o and redis.call('EXISTS', KEYS[4]) == 1 then return -1 end
local v = tonumber(redis.call('HGET', KEYS[1], 'v') or '0')
if tonumber(ARGV[2]) <= v then return 0 end
if not o and ARGV[7] == '1' and ARGV[8] == '' then return -2 end
redis.call('HSET', KEYS[1], 'o', ARGV[1], 'v', ARGV[2], 's', ARGV[3])
if ARGV[8] ~= '' then redis.call('HSET', KEYS[1], 'c', ARGV[8]) end
redis.call('PEXPIRE', KEYS[1], ARGV[4])
if not o then
  redis.call('HSET', KEYS[1], 'p', ARGV[6])
  redis.call('SADD', KEYS[2], ARGV[5])
  redis.call('SADD', KEYS[3], ARGV[1])
  for i = 5, #KEYS do redis.call('SET', KEYS[i], ARGV[5], 'PX', ARGV[4]) end
end
return 1
)lua";

// KEYS: match. ARGV: node, node key prefix, owned prefix, match id, nodes set, route
// prefix, keep_ms. Answers {0} gone, {1, v, '', owner} held by a live node, {2, v, s, c}
// already ours, {3, v, s, c} taken over now (c: the fixed part, '' when none). A taker also becomes the node the players'
// sockets are routed to, in the same step, so no node sends them to the dead one after.
constexpr const char* CLAIM_SCRIPT = R"lua(
local o = redis.call('HGET', KEYS[1], 'o')
if not o then return {0} end
local v = redis.call('HGET', KEYS[1], 'v')
if o == ARGV[1] then return {2, v, redis.call('HGET', KEYS[1], 's'), redis.call('HGET', KEYS[1], 'c') or ''} end
if redis.call('EXISTS', ARGV[2] .. o) == 1 then return {1, v, '', o} end
redis.call('HSET', KEYS[1], 'o', ARGV[1])
redis.call('SREM', ARGV[3] .. o, ARGV[4])
redis.call('SADD', ARGV[3] .. ARGV[1], ARGV[4])
redis.call('SADD', ARGV[5], ARGV[1])
if ARGV[6] ~= '' then
  for uid in string.gmatch(redis.call('HGET', KEYS[1], 'p') or '', '%d+') do
    redis.call('SET', ARGV[6] .. uid, ARGV[1], 'PX', ARGV[7])
  end
end
return {3, v, redis.call('HGET', KEYS[1], 's'), redis.call('HGET', KEYS[1], 'c') or ''}
)lua";

// KEYS: match, owned set, the match's tombstone, player pointers. ARGV: node, match id,
// keep_ms.
constexpr const char* FINISH_SCRIPT = R"lua(
if redis.call('HGET', KEYS[1], 'o') ~= ARGV[1] then return 0 end
redis.call('DEL', KEYS[1])
redis.call('SREM', KEYS[2], ARGV[2])
redis.call('SET', KEYS[3], '1', 'PX', ARGV[3])
for i = 4, #KEYS do
  if redis.call('GET', KEYS[i]) == ARGV[2] then redis.call('DEL', KEYS[i]) end
end
return 1
)lua";

using redis::Reply;

std::int64_t int_of(const Reply& r) {
  if (r.type == Reply::Type::integer) return r.integer;
  try {
    return std::stoll(r.str);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

struct Handover::Impl {
  redis::Client& client;
  HandoverConfig cfg;

  std::mutex mu;
  std::condition_variable cv;
  std::size_t in_flight = 0;  // steps and finishes sent, not yet answered
  bool stopping = false;
  bool renewing = true;
  std::thread renewer;

  Impl(redis::Client& c, HandoverConfig config) : client(c), cfg(std::move(config)) {
    if (cfg.node.empty()) cfg.node = random_hex(6);
    if (cfg.lease_ms < 300) throw std::invalid_argument("the lease is at least 300 ms");
  }

  std::vector<std::string> renew_cmd() const {
    return {"SET", NODE_KEY + cfg.node, "1", "PX", std::to_string(cfg.lease_ms)};
  }

  // A third of a lease between renewals: two may be lost before the lease runs out.
  void run() {
    const auto period = std::chrono::milliseconds(std::max(100, cfg.lease_ms / 3));
    std::unique_lock lock(mu);
    while (!cv.wait_for(lock, period, [&] { return stopping; })) {
      if (!renewing) continue;
      lock.unlock();
      client.command(renew_cmd());
      lock.lock();
    }
  }

  // The scripts go by their digest (Redis hashes a script sent whole on every call); one
  // that Redis no longer knows (it restarted) is sent whole once and known again.
  struct Script {
    const char* text;
    std::string sha;
  };
  Script write_script{WRITE_SCRIPT, {}}, claim_script{CLAIM_SCRIPT, {}}, finish_script{FINISH_SCRIPT, {}};

  static bool unknown_script(const Reply& r) { return r.is_error() && r.str.rfind("NOSCRIPT", 0) == 0; }

  std::vector<std::string> eval_cmd(const Script& sc, std::vector<std::string> rest, bool whole) const {
    std::vector<std::string> cmd{whole || sc.sha.empty() ? "EVAL" : "EVALSHA",
                                 whole || sc.sha.empty() ? sc.text : sc.sha};
    cmd.insert(cmd.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return cmd;
  }

  void eval(const Script& sc, std::vector<std::string> rest, std::function<void(const Reply&)> done) {
    {
      std::lock_guard lock(mu);
      ++in_flight;
    }
    auto finish = [this, done = std::move(done)](const Reply& r) {
      if (done) done(r);
      std::lock_guard lock(mu);
      if (--in_flight == 0) cv.notify_all();
    };
    client.command(eval_cmd(sc, rest, false), [this, &sc, rest, finish = std::move(finish)](const Reply& r) mutable {
      if (!unknown_script(r)) return finish(r);
      client.command(eval_cmd(sc, std::move(rest), true), std::move(finish));
    });
  }

  Reply eval_call(const Script& sc, std::vector<std::string> rest) {
    Reply r = client.call(eval_cmd(sc, rest, false));
    if (unknown_script(r)) r = client.call(eval_cmd(sc, std::move(rest), true));
    return r;
  }

  void load_scripts() {
    for (Script* sc : {&write_script, &claim_script, &finish_script}) {
      const Reply r = client.call({"SCRIPT", "LOAD", sc->text});
      if (r.type == Reply::Type::string) sc->sha = r.str;
    }
  }
};

Handover::Handover(redis::Client& client, HandoverConfig config)
    : impl_(std::make_unique<Impl>(client, std::move(config))) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  // The lease is taken before anything is written: a node is alive from its first step.
  const Reply r = client.call(impl_->renew_cmd());
  if (r.is_error()) throw std::runtime_error("cannot take the node's lease in Redis: " + r.str);
  impl_->load_scripts();
  impl_->renewer = std::thread([I = impl_.get()] { I->run(); });
}

Handover::~Handover() {
  flush();
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  if (impl_->renewer.joinable()) impl_->renewer.join();
}

const std::string& Handover::node() const { return impl_->cfg.node; }
int Handover::lease_ms() const { return impl_->cfg.lease_ms; }

void Handover::write(HandoverStep step, std::function<void(WriteResult)> done) {
  const auto& c = impl_->cfg;
  std::vector<std::string> cmd{std::to_string(4 + step.players.size()), MATCH_KEY + step.match_id, OWNED_KEY + c.node,
                               NODES_KEY, DONE_KEY + step.match_id};
  for (auto uid : step.players) cmd.push_back(PLAYER_KEY + std::to_string(uid));
  cmd.push_back(c.node);
  cmd.push_back(std::to_string(step.version));
  cmd.push_back(std::move(step.state));
  cmd.push_back(std::to_string(c.keep_ms));
  cmd.push_back(step.match_id);
  std::string players;
  for (auto uid : step.players) players += (players.empty() ? "" : ",") + std::to_string(uid);
  cmd.push_back(players);
  const bool has_fixed = step.fixed && !step.fixed->empty();
  cmd.push_back(has_fixed ? "1" : "0");
  // The fixed part goes with the first step; later ones send it only when Redis lost it.
  cmd.push_back(has_fixed && step.version == 1 ? *step.fixed : std::string());
  auto finish = [done = std::move(done), id = step.match_id](const Reply& r) {
    WriteResult res = WriteResult::failed;
    if (r.type == Reply::Type::integer)
      res = r.integer == 1 ? WriteResult::written : (r.integer == 0 ? WriteResult::stale : WriteResult::not_owner);
    else std::cerr << "match step " << id << " not written: " << r.str << "\n";
    if (done) done(res);
  };
  if (!has_fixed) return impl_->eval(impl_->write_script, std::move(cmd), std::move(finish));
  // Steps are answered in order, so a step sent again from its answer still lands before
  // the steps after it are answered; the in-flight count holds it for flush().
  impl_->eval(
      impl_->write_script, cmd,
      [I = impl_.get(), cmd, fixed = std::move(step.fixed), finish = std::move(finish)](const Reply& r) mutable {
        if (r.type != Reply::Type::integer || r.integer != -2) return finish(r);
        cmd.back() = *fixed;
        I->eval(I->write_script, std::move(cmd), std::move(finish));
      });
}

void Handover::finish(const std::string& match_id, std::vector<std::int64_t> players) {
  const auto& c = impl_->cfg;
  std::vector<std::string> cmd{std::to_string(3 + players.size()), MATCH_KEY + match_id, OWNED_KEY + c.node,
                               DONE_KEY + match_id};
  for (auto uid : players) cmd.push_back(PLAYER_KEY + std::to_string(uid));
  cmd.push_back(c.node);
  cmd.push_back(match_id);
  cmd.push_back(std::to_string(c.keep_ms));
  impl_->eval(impl_->finish_script, std::move(cmd), {});
}

void Handover::flush() {
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [&] { return impl_->in_flight == 0; });
}

Claim Handover::claim(const std::string& match_id) {
  const auto& c = impl_->cfg;
  const Reply r = impl_->eval_call(
      impl_->claim_script, {"1", MATCH_KEY + match_id, c.node, NODE_KEY, OWNED_KEY, match_id, NODES_KEY, c.route_prefix,
                            std::to_string(c.keep_ms)});
  Claim out;
  if (r.type != Reply::Type::array || r.elements.empty()) {
    if (r.is_error()) std::cerr << "match claim failed: " << r.str << "\n";
    out.kind = Claim::Kind::held;  // unknown: not ours to run
    return out;
  }
  const auto code = int_of(r.elements[0]);
  if (code == 0) return out;
  out.version = r.elements.size() > 1 ? int_of(r.elements[1]) : 0;
  if (code == 1) {
    out.kind = Claim::Kind::held;
    if (r.elements.size() > 3) out.owner = r.elements[3].str;
    return out;
  }
  out.kind = code == 2 ? Claim::Kind::mine : Claim::Kind::taken;
  if (r.elements.size() > 2) out.state = r.elements[2].str;
  if (r.elements.size() > 3) out.fixed = r.elements[3].str;
  return out;
}

std::optional<std::string> Handover::match_of(std::int64_t user_id) {
  const Reply r = impl_->client.call({"GET", PLAYER_KEY + std::to_string(user_id)});
  if (r.type != Reply::Type::string) return std::nullopt;
  return r.str;
}

std::optional<std::int64_t> Handover::lease_left_ms(const std::string& node) {
  const Reply r = impl_->client.call({"PTTL", NODE_KEY + node});
  if (r.type != Reply::Type::integer || r.integer < 0) return std::nullopt;
  return r.integer;
}

bool Handover::owner_alive(const std::string& node) {
  // A live node renews every third of a lease: watch one period (and a little) for the
  // time it has left to rise; if it does not, let the rest of the lease run out. A lease
  // renewed just before its node died looks fresh, so a fresh one alone proves nothing.
  const auto period = std::max(100, impl_->cfg.lease_ms / 3);
  auto last = lease_left_ms(node);
  if (!last) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(period + 150);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto left = lease_left_ms(node);
    if (!left) return false;
    if (*left > *last) return true;
    last = left;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(*last + 20));
  return lease_left_ms(node).has_value();
}

std::vector<std::string> Handover::orphans(std::size_t limit) {
  std::vector<std::string> out;
  auto& client = impl_->client;
  const Reply nodes = client.call({"SMEMBERS", NODES_KEY});
  if (nodes.type != Reply::Type::array) return out;
  for (const auto& n_reply : nodes.elements) {
    if (out.size() >= limit) break;
    const std::string& n = n_reply.str;
    if (n == impl_->cfg.node) continue;
    const Reply alive = client.call({"EXISTS", NODE_KEY + n});
    if (alive.type != Reply::Type::integer || alive.integer != 0) continue;
    const Reply ids = client.call({"SRANDMEMBER", OWNED_KEY + n, std::to_string(limit - out.size())});
    if (ids.type != Reply::Type::array) continue;
    // A dead node that owns nothing any more is forgotten.
    if (ids.elements.empty()) client.call({"SREM", NODES_KEY, n});
    for (const auto& id : ids.elements) out.push_back(id.str);
  }
  return out;
}

bool Handover::renew() { return !impl_->client.call(impl_->renew_cmd()).is_error(); }

void Handover::stop_renewing() {
  std::lock_guard lock(impl_->mu);
  impl_->renewing = false;
}

}  // namespace zp::server
