#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zp::server {

namespace redis {
class Client;
}

// Running matches kept in Redis so that another node can take one over when its node
// dies. Each node holds one lease (a key with a time to live that it renews); a match
// belongs to the node named in its record. Every step is written with a compare-and-set
// in Lua: only the owner, and only a newer version, so a node that lost a match can
// never overwrite the step of the node that took it over.
//
// Keys (one standalone Redis): zp:ho:node:<node> the lease; zp:ho:nodes the nodes that
// ever owned matches; zp:ho:owned:<node> the ids a node owns; zp:ho:match:<id> a hash
// {o owner, v version, s step, c fixed part, p players}; zp:ho:player:<user id> the player's match id;
// zp:ho:done:<id> a match that ended and was let go.
struct HandoverConfig {
  std::string node;       // unique per process; empty: drawn at random
  int lease_ms = 3000;    // a node silent this long is taken as dead
  int keep_ms = 3600000;  // a record nobody finishes is dropped after this long
  // Where the cluster looks up the node that runs a player's match ("<prefix><user id>");
  // a takeover points it at the new owner. Empty: nothing routes by it.
  std::string route_prefix;
};

// One step of a match as written.
struct HandoverStep {
  std::string match_id;
  std::int64_t version = 0;           // grows by one a step; the first step is 1
  std::string state;                  // what the step may change, serialised
  std::vector<std::int64_t> players;  // human seats, pointed at this match
  // What never changes in the match (names, profiles, kits): stored with the first
  // step and kept beside the steps. Null: `state` is the whole match.
  std::shared_ptr<const std::string> fixed;
};

enum class WriteResult { written, stale, not_owner, failed };

// What a claim found.
struct Claim {
  enum class Kind { gone, held, mine, taken } kind = Kind::gone;
  std::int64_t version = 0;
  std::string state;
  std::string fixed;  // the part stored once; empty when `state` is the whole match
  std::string owner;  // the holder, when held
};

class Handover {
 public:
  // Takes this node's lease on `client` (throws std::runtime_error when Redis does not
  // answer) and starts the thread that renews it.
  Handover(redis::Client& client, HandoverConfig config);
  ~Handover();
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  const std::string& node() const;
  int lease_ms() const;

  // Sends a step; `done` runs on the Redis client's thread once Redis answered. Steps
  // are written in the order sent.
  void write(HandoverStep step, std::function<void(WriteResult)> done = {});
  // The match is over and recorded: its keys go (only the owner's call does anything).
  void finish(const std::string& match_id, std::vector<std::int64_t> players);
  // Waits until everything queued so far is written (tests, shutdown).
  void flush();

  // The calls below block on Redis: worker pools only, never a match's executor.
  // Takes the match when its owner's lease ran out; exactly one caller wins.
  Claim claim(const std::string& match_id);
  std::optional<std::string> match_of(std::int64_t user_id);
  // Whether `node`'s lease is alive: the time it has left, nullopt when gone.
  std::optional<std::int64_t> lease_left_ms(const std::string& node);
  // Whether `node` is alive: waits (at most about one lease) until it either renews its
  // lease (true) or lets it run out (false).
  bool owner_alive(const std::string& node);
  // Ids owned by nodes whose lease ran out, at most `limit`.
  std::vector<std::string> orphans(std::size_t limit);

  // Renews the lease now (the renewer does it every third of a lease); false when Redis
  // did not answer.
  bool renew();
  // Stops renewing: the lease runs out as if the node had died (tests).
  void stop_renewing();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zp::server
