#include "handover.hpp"

#include <hiredis/hiredis.h>
#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zp::server {

namespace {

constexpr const char* kNodeKey = "zp:ho:node:";
constexpr const char* kOwnedKey = "zp:ho:owned:";
constexpr const char* kNodesKey = "zp:ho:nodes";
constexpr const char* kMatchKey = "zp:ho:match:";
constexpr const char* kPlayerKey = "zp:ho:player:";

// KEYS: match, owned set of the writer, nodes set, player pointers. ARGV: node, version,
// state, keep_ms, match id. A record that is gone may only be begun again at version 1:
// a node that lost a match which then ended elsewhere must not bring it back.
constexpr const char* kWriteScript = R"lua(
local o = redis.call('HGET', KEYS[1], 'o')
if o and o ~= ARGV[1] then return -1 end
if not o and tonumber(ARGV[2]) ~= 1 then return -1 end
local v = tonumber(redis.call('HGET', KEYS[1], 'v') or '0')
if tonumber(ARGV[2]) <= v then return 0 end
redis.call('HSET', KEYS[1], 'o', ARGV[1], 'v', ARGV[2], 's', ARGV[3])
redis.call('PEXPIRE', KEYS[1], ARGV[4])
if not o then
  redis.call('SADD', KEYS[2], ARGV[5])
  redis.call('SADD', KEYS[3], ARGV[1])
  for i = 4, #KEYS do redis.call('SET', KEYS[i], ARGV[5], 'PX', ARGV[4]) end
end
return 1
)lua";

// KEYS: match. ARGV: node, node key prefix, owned prefix, match id, nodes set.
// Answers {0} gone, {1, v, '', owner} held by a live node, {2, v, s} already ours,
// {3, v, s} taken over now.
constexpr const char* kClaimScript = R"lua(
local o = redis.call('HGET', KEYS[1], 'o')
if not o then return {0} end
local v = redis.call('HGET', KEYS[1], 'v')
if o == ARGV[1] then return {2, v, redis.call('HGET', KEYS[1], 's')} end
if redis.call('EXISTS', ARGV[2] .. o) == 1 then return {1, v, '', o} end
redis.call('HSET', KEYS[1], 'o', ARGV[1])
redis.call('SREM', ARGV[3] .. o, ARGV[4])
redis.call('SADD', ARGV[3] .. ARGV[1], ARGV[4])
redis.call('SADD', ARGV[5], ARGV[1])
return {3, v, redis.call('HGET', KEYS[1], 's')}
)lua";

// KEYS: match, owned set, player pointers. ARGV: node, match id.
constexpr const char* kFinishScript = R"lua(
if redis.call('HGET', KEYS[1], 'o') ~= ARGV[1] then return 0 end
redis.call('DEL', KEYS[1])
redis.call('SREM', KEYS[2], ARGV[2])
for i = 3, #KEYS do
  if redis.call('GET', KEYS[i]) == ARGV[2] then redis.call('DEL', KEYS[i]) end
end
return 1
)lua";

using ReplyPtr = std::unique_ptr<redisReply, void (*)(void*)>;

ReplyPtr wrap(void* r) { return ReplyPtr(static_cast<redisReply*>(r), freeReplyObject); }

std::string random_node() {
  unsigned char b[6];
  randombytes_buf(b, sizeof b);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// One synchronous connection; reconnects on the next call after a failure.
class Conn {
 public:
  Conn(RedisAddress addr, std::string password, int timeout_ms)
      : addr_(std::move(addr)), password_(std::move(password)), timeout_ms_(timeout_ms) {}
  ~Conn() { drop(); }

  bool ensure() {
    if (ctx_) return true;
    const timeval tv{timeout_ms_ / 1000, (timeout_ms_ % 1000) * 1000};
    ctx_ = redisConnectWithTimeout(addr_.host.c_str(), addr_.port, tv);
    if (!ctx_ || ctx_->err) {
      drop();
      return false;
    }
    redisSetTimeout(ctx_, tv);
    if (!password_.empty()) {
      auto r = command({"AUTH", password_});
      if (!r || r->type == REDIS_REPLY_ERROR) return drop(), false;
    }
    if (addr_.db != 0) {
      auto r = command({"SELECT", std::to_string(addr_.db)});
      if (!r || r->type == REDIS_REPLY_ERROR) return drop(), false;
    }
    return true;
  }

  ReplyPtr command(const std::vector<std::string>& args) {
    if (!ctx_ && !ensure()) return wrap(nullptr);
    std::vector<const char*> argv;
    std::vector<std::size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    auto r = wrap(redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data()));
    if (!r) drop();
    return r;
  }

  // Several commands in one round trip; a null reply where the connection failed.
  std::vector<ReplyPtr> pipeline(const std::vector<std::vector<std::string>>& cmds) {
    std::vector<ReplyPtr> out;
    if (!ctx_ && !ensure()) {
      for (std::size_t i = 0; i < cmds.size(); ++i) out.push_back(wrap(nullptr));
      return out;
    }
    for (const auto& args : cmds) {
      std::vector<const char*> argv;
      std::vector<std::size_t> lens;
      for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
      }
      redisAppendCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data());
    }
    for (std::size_t i = 0; i < cmds.size(); ++i) {
      void* r = nullptr;
      if (ctx_ && redisGetReply(ctx_, &r) == REDIS_OK) {
        out.push_back(wrap(r));
      } else {
        drop();
        out.push_back(wrap(nullptr));
      }
    }
    return out;
  }

 private:
  void drop() {
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
  }
  RedisAddress addr_;
  std::string password_;
  int timeout_ms_;
  redisContext* ctx_ = nullptr;
};

std::string str_of(const redisReply* r) {
  if (!r) return {};
  if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) return std::string(r->str, r->len);
  if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
  return {};
}

std::int64_t int_of(const redisReply* r) {
  if (!r) return 0;
  if (r->type == REDIS_REPLY_INTEGER) return r->integer;
  try {
    return std::stoll(str_of(r));
  } catch (const std::exception&) {
    return 0;
  }
}

std::string password_of(const std::string& url) {
  const auto scheme = url.find("://");
  const auto at = url.find('@', scheme == std::string::npos ? 0 : scheme + 3);
  if (scheme == std::string::npos || at == std::string::npos) return {};
  const std::string info = url.substr(scheme + 3, at - scheme - 3);
  const auto colon = info.find(':');
  return colon == std::string::npos ? info : info.substr(colon + 1);
}

}  // namespace

RedisAddress parse_redis_url(const std::string& url) {
  const std::string scheme = "redis://";
  if (url.rfind(scheme, 0) != 0) throw std::invalid_argument("a Redis address starts with redis://");
  std::string rest = url.substr(scheme.size());
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  RedisAddress a;
  std::string hostport = rest;
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    hostport = rest.substr(0, slash);
    const std::string db = rest.substr(slash + 1);
    if (!db.empty()) {
      if (db.find_first_not_of("0123456789") != std::string::npos || db.size() > 4)
        throw std::invalid_argument("the Redis database is a number");
      a.db = std::stoi(db);
    }
  }
  if (hostport.empty()) throw std::invalid_argument("the Redis address has no host");
  std::string host = hostport;
  if (hostport.front() == '[') {
    const auto close = hostport.find(']');
    if (close == std::string::npos) throw std::invalid_argument("bad Redis host");
    host = hostport.substr(1, close - 1);
    hostport = hostport.substr(close + 1);
    if (!hostport.empty() && hostport.front() == ':') {
      const std::string port = hostport.substr(1);
      if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("bad Redis port");
      a.port = std::stoi(port);
    }
  } else if (auto colon = hostport.rfind(':'); colon != std::string::npos) {
    host = hostport.substr(0, colon);
    const std::string port = hostport.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      throw std::invalid_argument("bad Redis port");
    a.port = std::stoi(port);
  }
  if (host.empty()) throw std::invalid_argument("the Redis address has no host");
  if (a.port < 1 || a.port > 65535) throw std::invalid_argument("bad Redis port");
  a.host = host;
  return a;
}

struct Handover::Impl {
  HandoverConfig cfg;
  RedisAddress addr;
  std::string password;

  // The worker's connection writes steps and renews the lease; the other serves the
  // blocking calls of the worker pools.
  Conn worker_conn;
  std::mutex query_mu;
  Conn query_conn;

  struct Job {
    std::vector<std::string> cmd;
    std::function<void(const redisReply*)> done;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable idle_cv;
  std::deque<Job> jobs;
  bool busy = false;
  bool stopping = false;
  bool renewing = true;
  std::thread worker;

  explicit Impl(HandoverConfig c)
      : cfg(std::move(c)),
        addr(parse_redis_url(cfg.url)),
        password(password_of(cfg.url)),
        worker_conn(addr, password, cfg.connect_timeout_ms),
        query_conn(addr, password, cfg.connect_timeout_ms) {
    if (cfg.node.empty()) cfg.node = random_node();
    if (cfg.lease_ms < 300) throw std::invalid_argument("the lease is at least 300 ms");
  }

  std::vector<std::string> renew_cmd() const {
    return {"SET", kNodeKey + cfg.node, "1", "PX", std::to_string(cfg.lease_ms)};
  }

  void run() {
    const auto period = std::chrono::milliseconds(std::max(100, cfg.lease_ms / 3));
    auto next_renew = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(mu);
    while (true) {
      cv.wait_until(lock, next_renew, [&] { return stopping || !jobs.empty(); });
      if (stopping && jobs.empty()) break;
      std::vector<Job> batch(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
      jobs.clear();
      const bool renew_now = renewing && std::chrono::steady_clock::now() >= next_renew;
      busy = true;
      lock.unlock();
      std::vector<std::vector<std::string>> cmds;
      cmds.reserve(batch.size() + 1);
      if (renew_now) cmds.push_back(renew_cmd());
      for (auto& j : batch) cmds.push_back(std::move(j.cmd));
      auto replies = worker_conn.pipeline(cmds);
      const std::size_t first = renew_now ? 1 : 0;
      for (std::size_t i = 0; i < batch.size(); ++i)
        if (batch[i].done) batch[i].done(replies[first + i].get());
      if (renew_now) next_renew = std::chrono::steady_clock::now() + period;
      lock.lock();
      busy = false;
      idle_cv.notify_all();
    }
  }

  void enqueue(std::vector<std::string> cmd, std::function<void(const redisReply*)> done) {
    {
      std::lock_guard lock(mu);
      jobs.push_back(Job{std::move(cmd), std::move(done)});
    }
    cv.notify_one();
  }

  ReplyPtr query(const std::vector<std::string>& args) {
    std::lock_guard lock(query_mu);
    return query_conn.command(args);
  }
};

Handover::Handover(HandoverConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  // The lease is taken before anything is written: a node is alive from its first step.
  auto r = impl_->worker_conn.command(impl_->renew_cmd());
  if (!r || r->type == REDIS_REPLY_ERROR)
    throw std::runtime_error("cannot reach Redis at " + impl_->addr.host + ":" + std::to_string(impl_->addr.port) +
                             (r ? ": " + str_of(r.get()) : std::string()));
  impl_->worker = std::thread([I = impl_.get()] { I->run(); });
}

Handover::~Handover() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  if (impl_->worker.joinable()) impl_->worker.join();
}

const std::string& Handover::node() const { return impl_->cfg.node; }
int Handover::lease_ms() const { return impl_->cfg.lease_ms; }

void Handover::write(HandoverStep step, std::function<void(WriteResult)> done) {
  const auto& c = impl_->cfg;
  std::vector<std::string> cmd{"EVAL", kWriteScript, std::to_string(3 + step.players.size()),
                               kMatchKey + step.match_id, kOwnedKey + c.node, kNodesKey};
  for (auto uid : step.players) cmd.push_back(kPlayerKey + std::to_string(uid));
  cmd.push_back(c.node);
  cmd.push_back(std::to_string(step.version));
  cmd.push_back(std::move(step.state));
  cmd.push_back(std::to_string(c.keep_ms));
  cmd.push_back(step.match_id);
  impl_->enqueue(std::move(cmd), [done = std::move(done), id = step.match_id](const redisReply* r) {
    WriteResult res = WriteResult::failed;
    if (r && r->type == REDIS_REPLY_INTEGER)
      res = r->integer == 1 ? WriteResult::written : (r->integer == 0 ? WriteResult::stale : WriteResult::not_owner);
    else
      std::cerr << "match step " << id << " not written: " << (r ? str_of(r) : std::string("no answer from Redis")) << "\n";
    if (done) done(res);
  });
}

void Handover::finish(const std::string& match_id, std::vector<std::int64_t> players) {
  const auto& c = impl_->cfg;
  std::vector<std::string> cmd{"EVAL", kFinishScript, std::to_string(2 + players.size()), kMatchKey + match_id,
                               kOwnedKey + c.node};
  for (auto uid : players) cmd.push_back(kPlayerKey + std::to_string(uid));
  cmd.push_back(c.node);
  cmd.push_back(match_id);
  impl_->enqueue(std::move(cmd), {});
}

void Handover::flush() {
  std::unique_lock lock(impl_->mu);
  impl_->idle_cv.wait(lock, [&] { return impl_->jobs.empty() && !impl_->busy; });
}

Claim Handover::claim(const std::string& match_id) {
  const auto& c = impl_->cfg;
  auto r = impl_->query({"EVAL", kClaimScript, "1", kMatchKey + match_id, c.node, kNodeKey, kOwnedKey, match_id,
                         kNodesKey});
  Claim out;
  if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 1) {
    if (r && r->type == REDIS_REPLY_ERROR) std::cerr << "match claim failed: " << str_of(r.get()) << "\n";
    out.kind = Claim::Kind::held;  // unknown: not ours to run
    return out;
  }
  const auto code = int_of(r->element[0]);
  if (code == 0) return out;
  out.version = r->elements > 1 ? int_of(r->element[1]) : 0;
  if (code == 1) {
    out.kind = Claim::Kind::held;
    if (r->elements > 3) out.owner = str_of(r->element[3]);
    return out;
  }
  out.kind = code == 2 ? Claim::Kind::mine : Claim::Kind::taken;
  if (r->elements > 2) out.state = str_of(r->element[2]);
  return out;
}

std::optional<std::string> Handover::match_of(std::int64_t user_id) {
  auto r = impl_->query({"GET", kPlayerKey + std::to_string(user_id)});
  if (!r || r->type != REDIS_REPLY_STRING) return std::nullopt;
  return str_of(r.get());
}

std::optional<std::int64_t> Handover::lease_left_ms(const std::string& node) {
  auto r = impl_->query({"PTTL", kNodeKey + node});
  if (!r || r->type != REDIS_REPLY_INTEGER || r->integer < 0) return std::nullopt;
  return r->integer;
}

bool Handover::owner_alive(const std::string& node) {
  // A live node renews every third of a lease: its time left rises within that period.
  const auto period = std::max(100, impl_->cfg.lease_ms / 3);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(impl_->cfg.lease_ms + 200);
  auto last = lease_left_ms(node);
  auto renewal_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(period + 150);
  while (last && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto now_left = lease_left_ms(node);
    if (!now_left) return false;
    if (*now_left > *last) return true;
    last = now_left;
    // Not renewed within a period and a little more: it is not coming back.
    if (std::chrono::steady_clock::now() > renewal_by && *now_left < impl_->cfg.lease_ms / 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(*now_left + 20));
      return lease_left_ms(node).has_value();
    }
  }
  return last.has_value();
}

std::vector<std::string> Handover::orphans(std::size_t limit) {
  std::vector<std::string> out;
  auto nodes = impl_->query({"SMEMBERS", kNodesKey});
  if (!nodes || nodes->type != REDIS_REPLY_ARRAY) return out;
  for (std::size_t i = 0; i < nodes->elements && out.size() < limit; ++i) {
    const std::string n = str_of(nodes->element[i]);
    if (n == impl_->cfg.node) continue;
    auto alive = impl_->query({"EXISTS", kNodeKey + n});
    if (!alive || int_of(alive.get()) != 0) continue;
    auto ids = impl_->query({"SRANDMEMBER", kOwnedKey + n, std::to_string(limit - out.size())});
    if (!ids || ids->type != REDIS_REPLY_ARRAY) continue;
    if (ids->elements == 0) {
      // A dead node that owns nothing any more is forgotten.
      impl_->query({"SREM", kNodesKey, n});
      continue;
    }
    for (std::size_t k = 0; k < ids->elements; ++k) out.push_back(str_of(ids->element[k]));
  }
  return out;
}

bool Handover::renew() {
  auto r = impl_->query(impl_->renew_cmd());
  return r && r->type != REDIS_REPLY_ERROR;
}

void Handover::stop_renewing() {
  std::lock_guard lock(impl_->mu);
  impl_->renewing = false;
}

}  // namespace zp::server
