#include "cluster.hpp"

#include "crypto.hpp"
#include "log.hpp"
#include "redis.hpp"
#include "common/json_text.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace zp::server {

namespace net = boost::asio;
using nlohmann::json;

namespace keys {
std::string presence(std::int64_t uid) { return "zp:presence:" + std::to_string(uid); }
std::string home(std::int64_t uid) { return "zp:home:" + std::to_string(uid); }
std::string match(std::int64_t uid) { return "zp:match:" + std::to_string(uid); }
std::string room(const std::string& code) { return "zp:room:" + code; }
std::string hosting(std::int64_t uid) { return "zp:hosting:" + std::to_string(uid); }
std::string alive(const std::string& node) { return "zp:alive:" + node; }
std::string channel(const std::string& node) { return "zp:node:" + node; }
}  // namespace keys

namespace {

// Pairs the caller with the first waiting player of a live node, or puts the caller in
// line. Entries are "uid|node"; the caller's own old entries and dead nodes' go.
constexpr const char* PAIR_SCRIPT = R"lua(
local n = redis.call('LLEN', KEYS[1])
for i = 1, n do
  local e = redis.call('LPOP', KEYS[1])
  if not e then break end
  local uid, node = string.match(e, '^(%d+)|(.+)$')
  if uid and uid ~= ARGV[1] and redis.call('EXISTS', 'zp:alive:' .. node) == 1 then return e end
end
local mine = ARGV[1] .. '|' .. ARGV[2]
redis.call('RPUSH', KEYS[1], mine)
return {mine}
)lua";

// Deletes a key only while it still holds the value this node put there.
constexpr const char* DELETE_IF_SCRIPT = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)lua";

// A token bucket of `ARGV[1]` a minute on Redis's own clock; ARGV[2] "1" takes one.
constexpr const char* BUCKET_SCRIPT = R"lua(
local cap = tonumber(ARGV[1])
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local b = redis.call('HMGET', KEYS[1], 't', 'at')
local tokens = tonumber(b[1]) or cap
local at = tonumber(b[2]) or now
tokens = math.min(cap, tokens + (now - at) * cap / 60000)
if tokens < 1 then return 0 end
if ARGV[2] == '1' then
  redis.call('HSET', KEYS[1], 't', tostring(tokens - 1), 'at', tostring(now))
  redis.call('PEXPIRE', KEYS[1], 60000)
end
return 1
)lua";

// Node-to-node frames: "kind|uid|gen|from|payload", the payload last and as it is.
std::string frame(std::string_view kind, std::int64_t uid, std::uint64_t gen, const std::string& from,
                  std::string_view payload = {}) {
  std::string f;
  f.reserve(kind.size() + from.size() + payload.size() + 32);
  f.append(kind).push_back('|');
  f.append(std::to_string(uid)).push_back('|');
  f.append(std::to_string(gen)).push_back('|');
  f.append(from).push_back('|');
  f.append(payload);
  return f;
}

struct Frame {
  std::string kind;
  std::int64_t uid = 0;
  std::uint64_t gen = 0;
  std::string from;
  std::string payload;
};

std::optional<Frame> parse_frame(const std::string& s) {
  std::size_t at[4];
  std::size_t pos = 0;
  for (auto& a : at) {
    a = s.find('|', pos);
    if (a == std::string::npos) return std::nullopt;
    pos = a + 1;
  }
  Frame f;
  f.kind = s.substr(0, at[0]);
  auto num = [&](std::size_t b, std::size_t e, auto& out) {
    auto [p, ec] = std::from_chars(s.data() + b, s.data() + e, out);
    return ec == std::errc{} && p == s.data() + e;
  };
  if (!num(at[0] + 1, at[1], f.uid) || !num(at[1] + 1, at[2], f.gen)) return std::nullopt;
  f.from = s.substr(at[2] + 1, at[3] - at[2] - 1);
  f.payload = s.substr(at[3] + 1);
  return f;
}

// Messages of one socket waiting while its home moves (the message budget allows 40 at once).
constexpr std::size_t MAX_HELD = 64;

bool has_type(const std::string& text, std::string_view t) {
  // Server messages are dumped with sorted keys: "t" is a plain "t":"..." pair.
  std::string needle = "\"t\":\"";
  needle.append(t).push_back('"');
  return text.find(needle) != std::string::npos;
}

std::optional<std::string> room_code(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string c = v.get<std::string>();
  if (c.empty() || c.size() > 16) return std::nullopt;
  for (char& ch : c) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return std::nullopt;
  }
  return c;
}

}  // namespace

std::string SharedLimits::redis_key(const std::string& key) {
  // Keys carry e-mail addresses and player addresses: only their hash goes to Redis.
  unsigned char h[16];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr, 0);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "zp:rl:";
  for (unsigned char c : h) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

std::optional<bool> SharedLimits::attempt(const std::string& key, int per_minute, bool take) {
  auto r = redis_.call({"EVAL", BUCKET_SCRIPT, "1", redis_key(key), std::to_string(per_minute), take ? "1" : "0"},
                       std::chrono::milliseconds(300));
  if (r.type != redis::Reply::Type::integer) return std::nullopt;
  return r.integer == 1;
}

void SharedLimits::attempt_async(const std::string& key, int per_minute, bool take,
                                 std::function<void(std::optional<bool>)> done) {
  redis_.command({"EVAL", BUCKET_SCRIPT, "1", redis_key(key), std::to_string(per_minute), take ? "1" : "0"},
                 [done = std::move(done)](const redis::Reply& r) {
                   if (r.type != redis::Reply::Type::integer) return done(std::nullopt);
                   done(r.integer == 1);
                 });
}

struct Cluster::Impl : std::enable_shared_from_this<Cluster::Impl> {
  Hub& hub;
  redis::Client& redis;
  ClusterConfig cfg;
  std::function<std::optional<json>(std::int64_t)> load_user;
  std::string node;
  std::string my_channel;

  net::io_context io;  // inbound frames and the move deadlines, in order
  net::executor_work_guard<net::io_context::executor_type> guard{io.get_executor()};
  std::thread io_thread;
  std::thread renewer;
  std::mutex renew_mu;
  std::condition_variable renew_cv;
  bool stopping = false;

  class LocalMember;
  struct Sock {
    Hub::ConnPtr real;
    std::uint64_t gen = 0;
    json user;
    std::string home;  // empty until known
    bool busy = true;  // opening or moving home: messages wait in `held`
    bool pumping = false;
    bool in_match = false;
    bool greeted = false;     // the home's hello reached the socket
    std::string queue_entry;  // this player's place in the shared queue
    std::deque<json> held;
    std::shared_ptr<LocalMember> member;  // while the home is here
    // A move waiting for the old home to let go.
    std::uint64_t move_id = 0;
    std::function<void()> on_released;
  };
  // The lobby's view of a player whose socket is on this node.
  class LocalMember final : public Connection {
   public:
    LocalMember(std::weak_ptr<Impl> owner, std::shared_ptr<Sock> sock)
        : Connection(sock->real->user_id(), sock->real->token_digest(), sock->real->remote_ip()),
          owner_(std::move(owner)),
          sock_(std::move(sock)) {}
    void send_text(std::string text) override {
      auto s = sock_.lock();
      if (!s) return;
      if (auto o = owner_.lock())
        if (o->tap(*s, text)) return;
      s->real->send_text(std::move(text));
    }
    void close(std::uint16_t code) override {
      if (auto s = sock_.lock()) s->real->close(code);
    }

   private:
    std::weak_ptr<Impl> owner_;
    std::weak_ptr<Sock> sock_;
  };

  // The lobby's view of a player whose home is here and whose socket is on `node`.
  class RemoteMember final : public Connection {
   public:
    RemoteMember(std::weak_ptr<Impl> owner, std::int64_t uid, std::string digest, std::string ip, std::string node,
                 std::uint64_t sgen)
        : Connection(uid, std::move(digest), std::move(ip)),
          owner_(std::move(owner)),
          node(std::move(node)),
          sgen(sgen) {}
    void send_text(std::string text) override {
      if (auto o = owner_.lock()) o->publish(node, frame("out", user_id(), sgen, o->node, text));
    }
    void close(std::uint16_t code) override {
      if (auto o = owner_.lock()) o->publish(node, frame("close", user_id(), sgen, o->node, std::to_string(code)));
    }
    std::weak_ptr<Impl> owner_;
    const std::string node;
    const std::uint64_t sgen;
    // Until the lobby has greeted the player, their messages wait (under the owner's lock).
    bool ready = false;
    std::deque<json> pending;
  };

  void greeted(const std::shared_ptr<RemoteMember>& m) {
    std::deque<json> waiting;
    {
      std::lock_guard lock(mu);
      m->ready = true;
      waiting.swap(m->pending);
    }
    for (auto& msg : waiting) hub.handle(m, msg);
  }

  mutable std::mutex mu;
  std::unordered_map<std::int64_t, std::shared_ptr<Sock>> socks;
  std::unordered_map<std::int64_t, std::shared_ptr<RemoteMember>> remotes;
  std::uint64_t next_gen = 0;
  std::uint64_t next_move = 0;

  SharedLimits limits;

  Impl(Hub& h, redis::Client& r, ClusterConfig c, std::function<std::optional<json>(std::int64_t)> lu)
      : hub(h), redis(r), cfg(std::move(c)), load_user(std::move(lu)), limits(r) {
    node = cfg.node_id.empty() ? random_hex(6) : cfg.node_id;
    my_channel = keys::channel(node);
  }

  // ---- redis helpers ----------------------------------------------------------------

  void publish(const std::string& to, std::string f) { redis.command({"PUBLISH", keys::channel(to), std::move(f)}); }
  void set_px(const std::string& key, const std::string& value, int ms) {
    redis.command({"SET", key, value, "PX", std::to_string(ms)});
  }
  void delete_if(const std::string& key, const std::string& value) {
    redis.command({"EVAL", DELETE_IF_SCRIPT, "1", key, value});
  }
  void drop_queue_entry(Sock& s) {
    std::string entry;
    {
      std::lock_guard lock(mu);
      entry.swap(s.queue_entry);
    }
    if (!entry.empty()) redis.command({"LREM", keys::QUEUE, "0", entry});
  }
  // Work for the cluster's own thread (off the Redis connection thread).
  template <class F>
  void later(F&& f) {
    net::post(io, std::forward<F>(f));
  }

  // ---- what the lobby sends to local sockets ------------------------------------------

  // A few messages change where the player is to be found.
  // True when the tap sends `text` on itself (later).
  bool tap(Sock& s, const std::string& text) {
    if (text.size() < 8) return false;
    const auto uid = s.real->user_id();
    if (has_type(text, "error") && text.find("\"code\":\"no_username\"") != std::string::npos) {
      drop_queue_entry(s);  // a nameless player is in no queue
    } else if (has_type(text, "queued")) {
      // Whoever takes this player from the shared queue comes to where the player waits.
      std::lock_guard lock(mu);
      if (!s.in_match) s.queue_entry = std::to_string(uid) + "|" + s.home;
    } else if (has_type(text, "match_start")) {
      std::string home;
      {
        std::lock_guard lock(mu);
        s.in_match = true;
        home = s.home;
      }
      drop_queue_entry(s);
      set_px(keys::match(uid), home, 2 * 3600 * 1000);
      delete_if(keys::hosting(uid), home);  // a room's match closes the room
    } else if (has_type(text, "match_end")) {
      std::string home;
      {
        std::lock_guard lock(mu);
        s.in_match = false;
        home = s.home;
      }
      delete_if(keys::match(uid), home);
    } else if (has_type(text, "room_created")) {
      auto j = zp::parse_json(text);
      if (!j.is_object() || !j.contains("code") || !j["code"].is_string()) return false;
      std::string home;
      {
        std::lock_guard lock(mu);
        home = s.home;
      }
      // A host whose socket drops comes back to the lobby holding the room, on any node;
      // the key lapses with the room ("expired" also answers failed joins: no cue to drop it).
      set_px(keys::hosting(uid), home, cfg.room_ttl_ms);
      // The host hears the code once every node can find it: a partner told at once
      // must not be answered "not_found".
      redis.command({"SET", keys::room(j["code"].get<std::string>()), home, "PX", std::to_string(2 * cfg.room_ttl_ms)},
                    [real = s.real, text](const redis::Reply&) { real->send_text(text); });
      return true;
    } else if (has_type(text, "hello")) {
      auto j = zp::parse_json(text);
      const bool running = j.is_object() && j.contains("resume") && j["resume"].value("phase", "") != "ended";
      std::lock_guard lock(mu);
      s.in_match = running;
      s.greeted = true;
    }
    return false;
  }

  // ---- sockets of this node -------------------------------------------------------------

  std::shared_ptr<Sock> sock_of(std::int64_t uid, const Connection* real) {
    std::lock_guard lock(mu);
    auto it = socks.find(uid);
    if (it == socks.end() || (real && it->second->real.get() != real)) return nullptr;
    return it->second;
  }
  bool current(const std::shared_ptr<Sock>& s) {
    std::lock_guard lock(mu);
    auto it = socks.find(s->real->user_id());
    return it != socks.end() && it->second == s;
  }

  void opened(const Hub::ConnPtr& real, json hello) {
    const auto uid = real->user_id();
    auto s = std::make_shared<Sock>();
    s->real = real;
    s->user = hello["user"];
    std::shared_ptr<Sock> old;
    {
      std::lock_guard lock(mu);
      s->gen = ++next_gen;
      auto& slot = socks[uid];
      old = std::move(slot);
      slot = s;
    }
    if (old) old->real->close(CLOSE_REPLACED);
    auto self = shared_from_this();
    // The player's socket is here now: a node that held it before closes its own.
    redis.command({"SET", keys::presence(uid), node, "PX", std::to_string(cfg.presence_ttl_ms), "GET"},
                  [self, uid](const redis::Reply& r) {
                    if (r.type == redis::Reply::Type::string && r.str != self->node)
                      self->publish(r.str, frame("replaced", uid, 0, self->node));
                  });
    // A running match elsewhere keeps the player's home there, and so does a room the
    // player hosts; otherwise home is here.
    redis.command({"MGET", keys::match(uid), keys::hosting(uid)}, [self, s, hello = std::move(hello)](
                                                                      const redis::Reply& r) mutable {
      std::string where = self->node;
      if (r.type == redis::Reply::Type::array)
        for (const auto& e : r.elements)
          if (e.type == redis::Reply::Type::string) {
            where = e.str;
            break;
          }
      if (where == self->node)
        return self->later(
            [self, s, hello = std::move(hello)]() mutable { self->settle(s, self->node, std::move(hello)); });
      self->redis.command({"EXISTS", keys::alive(where)}, [self, s, where,
                                                           hello = std::move(hello)](const redis::Reply& a) mutable {
        const std::string home = a.integer == 1 ? where : self->node;
        self->later([self, s, home, hello = std::move(hello)]() mutable { self->settle(s, home, std::move(hello)); });
      });
    });
  }

  // The first home of a new socket; the greeting comes from there.
  void settle(const std::shared_ptr<Sock>& s, const std::string& home, json hello) {
    if (!current(s)) return;
    const auto uid = s->real->user_id();
    {
      std::lock_guard lock(mu);
      s->home = home;
    }
    set_px(keys::home(uid), home, cfg.presence_ttl_ms);
    if (home == node) {
      attach_local(s);
      // The lobby knows the player once greeted: only then do held messages go on.
      hub.fill_greeting(uid, std::move(hello), [self = shared_from_this(), s, member = s->member](json done) {
        done["serverNow"] = now_ms();
        member->send_text(zp::dump_json(done));
        self->later([self, s] { self->finish_busy(s); });
      });
    } else {
      attach_remote(s, home, true);
      finish_busy(s);
      // A home that died just now never answers: then the player starts over here.
      auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(cfg.greet_timeout_ms));
      timer->async_wait([self = shared_from_this(), s, home, hello = std::move(hello),
                         timer](const boost::system::error_code&) mutable {
        {
          std::lock_guard lock(self->mu);
          if (s->greeted || s->home != home) return;
          s->busy = true;
        }
        if (!self->current(s)) return;
        log::write(log::Level::warn, "home_silent", {{"node", home}, {"user", s->real->user_id()}},
                   "node " + home + " did not greet user " + std::to_string(s->real->user_id()) + ": greeted here");
        self->publish(home, frame("drop", s->real->user_id(), s->gen, self->node));
        self->settle(s, self->node, std::move(hello));
      });
    }
  }

  json user_of(const Sock& s) {
    std::lock_guard lock(mu);
    return s.user;
  }

  void attach_local(const std::shared_ptr<Sock>& s) {
    auto m = std::make_shared<LocalMember>(weak_from_this(), s);
    {
      std::lock_guard lock(mu);
      s->member = m;
    }
    hub.attach(m);
  }

  void attach_remote(const std::shared_ptr<Sock>& s, const std::string& home, bool greet) {
    json a{{"user", user_of(*s)}, {"digest", s->real->token_digest()}, {"ip", s->real->remote_ip()}, {"greet", greet}};
    publish(home, frame("attach", s->real->user_id(), s->gen, node, zp::dump_json(a)));
  }

  void closed(const Connection& real) {
    const auto uid = real.user_id();
    std::shared_ptr<Sock> s;
    {
      std::lock_guard lock(mu);
      auto it = socks.find(uid);
      if (it == socks.end() || it->second->real.get() != &real) return;
      s = it->second;
      socks.erase(it);
    }
    std::shared_ptr<LocalMember> member;
    std::string home;
    {
      std::lock_guard lock(mu);
      member = std::move(s->member);
      home = s->home;
      s->held.clear();
    }
    if (member) hub.detach(member.get());
    else if (!home.empty() && home != node) publish(home, frame("drop", uid, s->gen, node));
    drop_queue_entry(*s);
    delete_if(keys::presence(uid), node);
    if (!home.empty()) delete_if(keys::home(uid), home);
  }

  void message(const Hub::ConnPtr& real, const json& msg) {
    auto s = sock_of(real->user_id(), real.get());
    if (!s) return;
    {
      std::lock_guard lock(mu);
      if (s->busy || s->pumping || !s->held.empty()) {
        // A home that takes long to answer does not make a socket's line grow without end.
        if (s->held.size() < MAX_HELD) s->held.push_back(msg);
        return;
      }
      s->pumping = true;
    }
    route(s, msg);
    pump(s);
  }

  // Handles held messages in order until none is left or a move starts.
  void pump(const std::shared_ptr<Sock>& s) {
    for (;;) {
      json m;
      {
        std::lock_guard lock(mu);
        if (s->busy || s->held.empty()) {
          s->pumping = false;
          return;
        }
        m = std::move(s->held.front());
        s->held.pop_front();
      }
      route(s, m);
    }
  }

  void finish_busy(const std::shared_ptr<Sock>& s) {
    {
      std::lock_guard lock(mu);
      s->busy = false;
      if (s->pumping) return;
      s->pumping = true;
    }
    pump(s);
  }

  void forward(const std::shared_ptr<Sock>& s, const json& msg) {
    std::shared_ptr<LocalMember> member;
    std::string home;
    {
      std::lock_guard lock(mu);
      member = s->member;
      home = s->home;
    }
    if (member) hub.handle(member, msg);
    else if (!home.empty()) publish(home, frame("msg", s->real->user_id(), s->gen, node, zp::dump_json(msg)));
  }

  void route(const std::shared_ptr<Sock>& s, const json& msg) {
    const std::string& t = msg["t"].get_ref<const std::string&>();
    bool in_match;
    {
      std::lock_guard lock(mu);
      in_match = s->in_match;
    }
    if (t == "cancel_queue" || t == "robot_accept" || t == "room_create") drop_queue_entry(*s);
    if (t == "room_leave") {
      std::string home;
      {
        std::lock_guard lock(mu);
        home = s->home;
      }
      delete_if(keys::hosting(s->real->user_id()), home);
    }
    if (in_match || (t != "queue" && t != "room_join" && t != "challenge")) return forward(s, msg);
    {
      std::lock_guard lock(mu);
      s->busy = true;
    }
    auto self = shared_from_this();
    const auto uid = s->real->user_id();
    if (t == "queue") {
      drop_queue_entry(*s);
      std::string home;
      {
        std::lock_guard lock(mu);
        home = s->home;
      }
      redis.command({"EVAL", PAIR_SCRIPT, "1", keys::QUEUE, std::to_string(uid), home},
                    [self, s, msg](const redis::Reply& r) {
                      self->later([self, s, msg, r] {
                        if (r.type == redis::Reply::Type::array && !r.elements.empty()) {
                          std::lock_guard lock(self->mu);
                          s->queue_entry = r.elements[0].str;
                        } else if (r.type == redis::Reply::Type::string) {
                          const auto bar = r.str.find('|');
                          // Should the partner be gone by then, the player waits there, and
                          // the queue's healing puts them back in line.
                          if (bar != std::string::npos) return self->move(s, r.str.substr(bar + 1), msg);
                        }
                        self->forward(s, msg);
                        self->finish_busy(s);
                      });
                    });
      return;
    }
    drop_queue_entry(*s);
    if (t == "room_join") {
      auto code = room_code(msg.contains("code") ? msg["code"] : json(nullptr));
      const std::string acct = "room_join_account:" + std::to_string(uid), ip = "room_join_ip:" + s->real->remote_ip();
      // Guessing codes is limited across the cluster: a miss anywhere counts everywhere.
      limits.attempt_async(
          acct, cfg.room_join_fails_per_account_per_min, false, [self, s, msg, code, acct, ip](std::optional<bool> a) {
            self->limits.attempt_async(
                ip, self->cfg.room_join_fails_per_ip_per_min, false,
                [self, s, msg, code, acct, ip, a](std::optional<bool> b) {
                  if (a == false || b == false) {
                    return self->later([self, s] {
                      s->real->send_text(
                          zp::dump_json(json{{"t", "room_error"}, {"code", "rate_limited"}, {"serverNow", now_ms()}}));
                      self->finish_busy(s);
                    });
                  }
                  if (!code)
                    return self->later([self, s, msg] {
                      self->forward(s, msg);
                      self->finish_busy(s);
                    });
                  self->redis.command({"GET", keys::room(*code)}, [self, s, msg, acct, ip](const redis::Reply& r) {
                    if (r.type == redis::Reply::Type::nil) {
                      self->limits.attempt_async(acct, self->cfg.room_join_fails_per_account_per_min, true,
                                                 [](std::optional<bool>) {});
                      self->limits.attempt_async(ip, self->cfg.room_join_fails_per_ip_per_min, true,
                                                 [](std::optional<bool>) {});
                    }
                    self->later([self, s, msg, r] {
                      if (r.type == redis::Reply::Type::string) return self->move(s, r.str, msg);
                      self->forward(s, msg);
                      self->finish_busy(s);
                    });
                  });
                });
          });
      return;
    }
    // A challenge: the lobby that holds the friend runs it.
    auto name = msg.find("username");
    if (name == msg.end() || !name->is_string() || name->get<std::string>().empty() ||
        name->get<std::string>().size() > 64) {
      forward(s, msg);
      return finish_busy(s);
    }
    hub.run_blocking([self, s, msg, name = name->get<std::string>()] {
      std::optional<std::int64_t> target;
      try {
        if (self->find_user) target = self->find_user(name);
      } catch (const std::exception& e) {
        log::write(log::Level::warn, "challenge_lookup_failed", {{"error", e.what()}},
                   std::string("challenge lookup failed: ") + e.what());
      }
      if (!target) {
        self->forward(s, msg);
        return self->finish_busy(s);
      }
      self->redis.command({"GET", keys::home(*target)}, [self, s, msg](const redis::Reply& r) {
        self->later([self, s, msg, r] {
          if (r.type == redis::Reply::Type::string) return self->move(s, r.str, msg);
          self->forward(s, msg);
          self->finish_busy(s);
        });
      });
    });
  }
  std::function<std::optional<std::int64_t>(const std::string&)> find_user;

  // Moves the player's home to `target`, then hands it `msg`. The old home lets go first,
  // so the player is never in two lobbies at once.
  void move(const std::shared_ptr<Sock>& s, const std::string& target, const json& msg, bool alive_checked = false) {
    std::string old;
    std::shared_ptr<LocalMember> member;
    {
      std::lock_guard lock(mu);
      old = s->home;
      if (old != target) member = std::move(s->member);
    }
    if (old == target || !current(s)) {
      if (member) {
        std::lock_guard lock(mu);
        s->member = std::move(member);
      }
      forward(s, msg);
      return finish_busy(s);
    }
    auto self = shared_from_this();
    if (target != node && !alive_checked) {
      // A room or a partner on a node that is gone: the player stays where they are.
      if (member) {
        std::lock_guard lock(mu);
        s->member = std::move(member);
      }
      redis.command({"EXISTS", keys::alive(target)}, [self, s, target, msg](const redis::Reply& r) {
        self->later([self, s, target, msg, up = r.type == redis::Reply::Type::integer && r.integer == 1] {
          if (up) return self->move(s, target, msg, true);
          self->forward(s, msg);
          self->finish_busy(s);
        });
      });
      return;
    }
    const auto uid = s->real->user_id();
    auto then = [self, s, target, msg] {
      // The account as it is now: a match on the old home may have moved the rating.
      self->hub.run_blocking([self, s, target, msg] {
        std::optional<json> user;
        try {
          if (self->load_user) user = self->load_user(s->real->user_id());
        } catch (const std::exception&) {
        }
        self->later([self, s, target, msg, user = std::move(user)] {
          if (!self->current(s)) return;
          {
            std::lock_guard lock(self->mu);
            if (user) s->user = *user;
            s->home = target;
          }
          self->set_px(keys::home(s->real->user_id()), target, self->cfg.presence_ttl_ms);
          if (target == self->node) {
            self->attach_local(s);
            json hello{{"t", "hello"}, {"user", self->user_of(*s)}};
            self->hub.fill_greeting(s->real->user_id(), std::move(hello), [self, s, msg](json) {
              self->later([self, s, msg] {
                self->forward(s, msg);
                self->finish_busy(s);
              });
            });
            return;
          }
          self->attach_remote(s, target, false);
          // A socket that closed meanwhile may have sent its drop to the old home.
          if (!self->current(s)) return self->publish(target, frame("drop", s->real->user_id(), s->gen, self->node));
          self->forward(s, msg);
          self->finish_busy(s);
        });
      });
    };
    // Leaving the old lobby closes any room the player hosts there.
    delete_if(keys::hosting(uid), old);
    if (member) {
      release_here(member);
      return then();
    }
    std::uint64_t id;
    {
      std::lock_guard lock(mu);
      id = ++next_move;
      s->move_id = id;
      s->on_released = then;
    }
    publish(old, frame("release", uid, s->gen, node));
    auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(cfg.move_timeout_ms));
    timer->async_wait([self, s, id, timer](const boost::system::error_code&) { self->released(s, id); });
  }

  void released(const std::shared_ptr<Sock>& s, std::uint64_t id) {
    std::function<void()> f;
    {
      std::lock_guard lock(mu);
      if (s->move_id != id || !s->on_released) return;
      f = std::move(s->on_released);
      s->on_released = nullptr;
    }
    f();
  }

  // The player leaves this lobby for another: out of the queue and rooms, then gone.
  void release_here(const Hub::ConnPtr& member) {
    hub.handle(member, json{{"t", "cancel_queue"}});
    hub.handle(member, json{{"t", "room_leave"}});
    hub.detach(member.get());
  }

  // ---- frames from other nodes ----------------------------------------------------------

  std::shared_ptr<RemoteMember> remote_of(const Frame& f, bool take = false) {
    std::lock_guard lock(mu);
    auto it = remotes.find(f.uid);
    if (it == remotes.end() || it->second->node != f.from || it->second->sgen != f.gen) return nullptr;
    auto m = it->second;
    if (take) remotes.erase(it);
    return m;
  }

  void on_frame(const std::string& payload) {
    auto f = parse_frame(payload);
    if (!f) return;
    if (f->kind == "msg") {
      auto m = remote_of(*f);
      if (!m) return;
      auto msg = zp::parse_json(f->payload);
      if (!msg.is_object()) return;
      {
        std::lock_guard lock(mu);
        if (!m->ready) return m->pending.push_back(std::move(msg));
      }
      hub.handle(m, msg);
    } else if (f->kind == "out") {
      auto s = sock_of(f->uid, nullptr);
      if (!s || s->gen != f->gen) return;
      if (tap(*s, f->payload)) return;
      s->real->send_text(std::move(f->payload));
    } else if (f->kind == "attach") {
      auto a = zp::parse_json(f->payload);
      if (!a.is_object()) return;
      auto m = std::make_shared<RemoteMember>(weak_from_this(), f->uid, a.value("digest", ""), a.value("ip", ""),
                                              f->from, f->gen);
      {
        std::lock_guard lock(mu);
        remotes[f->uid] = m;
      }
      hub.attach(m);
      json hello{{"t", "hello"}, {"user", a.contains("user") ? a["user"] : json::object()}};
      hub.fill_greeting(f->uid, std::move(hello),
                        [self = shared_from_this(), m, greet = a.value("greet", false)](json done) {
                          if (greet) {
                            done["serverNow"] = now_ms();
                            m->send_text(zp::dump_json(done));
                          }
                          self->later([self, m] { self->greeted(m); });
                        });
    } else if (f->kind == "drop") {
      if (auto m = remote_of(*f, true)) hub.detach(m.get());
    } else if (f->kind == "release") {
      if (auto m = remote_of(*f, true)) release_here(m);
      publish(f->from, frame("released", f->uid, f->gen, node));
    } else if (f->kind == "released") {
      auto s = sock_of(f->uid, nullptr);
      if (!s || s->gen != f->gen) return;
      std::uint64_t id;
      {
        std::lock_guard lock(mu);
        id = s->move_id;
      }
      released(s, id);
    } else if (f->kind == "close") {
      auto s = sock_of(f->uid, nullptr);
      int code = 0;
      std::from_chars(f->payload.data(), f->payload.data() + f->payload.size(), code);
      if (s && s->gen == f->gen && code > 0) s->real->close(static_cast<std::uint16_t>(code));
    } else if (f->kind == "replaced" || f->kind == "kick") {
      auto s = sock_of(f->uid, nullptr);
      int code = CLOSE_REPLACED;
      if (f->kind == "kick") std::from_chars(f->payload.data(), f->payload.data() + f->payload.size(), code);
      if (s) s->real->close(static_cast<std::uint16_t>(code));
    }
  }

  // ---- keeping the shared state fresh ---------------------------------------------------

  void renew() {
    const std::string ttl = std::to_string(cfg.presence_ttl_ms);
    std::vector<std::int64_t> here;
    {
      std::lock_guard lock(mu);
      here.reserve(socks.size());
      for (auto& [uid, s] : socks) here.push_back(uid);
    }
    for (auto uid : here) {
      redis.command({"PEXPIRE", keys::presence(uid), ttl});
      redis.command({"PEXPIRE", keys::home(uid), ttl});
    }
  }

  // Every second: the nodes this one relays for or to, still there?
  void watch_nodes() {
    std::set<std::string> far_nodes;
    {
      std::lock_guard lock(mu);
      for (auto& [uid, m] : remotes) far_nodes.insert(m->node);
    }
    // Sockets here whose home node died: their lobby is gone with it. Closed as a
    // restart, the client comes back and finds its match wherever it went on.
    std::set<std::string> homes;
    {
      std::lock_guard lock(mu);
      for (auto& [uid, s] : socks)
        if (!s->home.empty() && s->home != node) homes.insert(s->home);
    }
    for (const auto& h : homes)
      redis.command({"EXISTS", keys::alive(h)}, [self = shared_from_this(), h](const redis::Reply& r) {
        if (r.type != redis::Reply::Type::integer || r.integer != 0) return;
        std::vector<Hub::ConnPtr> cut;
        {
          std::lock_guard lock(self->mu);
          for (auto& [uid, s] : self->socks)
            if (s->home == h) cut.push_back(s->real);
        }
        for (auto& c : cut) c->close(CLOSE_RESTART);
      });
    // Players whose socket was on a node that died are away: the lobby's grace runs.
    auto self = shared_from_this();
    for (const auto& n : far_nodes)
      redis.command({"EXISTS", keys::alive(n)}, [self, n](const redis::Reply& r) {
        if (r.type != redis::Reply::Type::integer || r.integer != 0) return;
        self->later([self, n] {
          std::vector<std::shared_ptr<RemoteMember>> lost;
          {
            std::lock_guard lock(self->mu);
            for (auto it = self->remotes.begin(); it != self->remotes.end();)
              if (it->second->node == n) {
                lost.push_back(it->second);
                it = self->remotes.erase(it);
              } else {
                ++it;
              }
          }
          for (auto& m : lost) self->hub.detach(m.get());
        });
      });
  }

  // A player meant to wait in the shared queue whose entry is gone (taken by a partner
  // who then met someone else): back in line, unless a match started meanwhile.
  void heal_queue() {
    std::vector<std::pair<std::shared_ptr<Sock>, std::string>> waiting;
    {
      std::lock_guard lock(mu);
      for (auto& [uid, s] : socks)
        if (!s->queue_entry.empty() && !s->in_match && !s->busy) waiting.emplace_back(s, s->queue_entry);
    }
    for (auto& [s, entry] : waiting)
      redis.command({"LPOS", keys::QUEUE, entry},
                    [self = shared_from_this(), s = s, entry = entry](const redis::Reply& r) {
                      if (!r.is_nil()) return;
                      {
                        std::lock_guard lock(self->mu);
                        if (s->queue_entry != entry || s->in_match) return;
                      }
                      self->redis.command({"RPUSH", keys::QUEUE, entry});
                    });
  }

  void heartbeat() { set_px(keys::alive(node), "1", cfg.alive_ttl_ms); }

  // An account edited or gone over REST on one node: every lobby and socket follows.
  void account_changed(std::int64_t uid, const json* user) {
    publish_all(frame("account", uid, 0, node, user ? zp::dump_json(*user) : std::string("null")));
    if (auto s = sock_of(uid, nullptr); s && user) {
      std::lock_guard lock(mu);
      s->user = *user;
    }
  }
  void publish_all(std::string f) { redis.command({"PUBLISH", "zp:all", std::move(f)}); }

  void on_broadcast(const std::string& payload) {
    auto f = parse_frame(payload);
    if (!f || f->from == node) return;
    if (f->kind == "close_token") {
      // The payload is "CODE DIGEST"; every player has one lobby member somewhere, and
      // the node holding it closes it.
      const auto sp = f->payload.find(' ');
      if (sp == std::string::npos) return;
      int code = 0;
      std::from_chars(f->payload.data(), f->payload.data() + sp, code);
      if (code > 0) hub.close_token_here(f->payload.substr(sp + 1), static_cast<std::uint16_t>(code));
    } else if (f->kind == "account") {
      auto user = zp::parse_json(f->payload);
      if (user.is_discarded()) return;
      if (auto s = sock_of(f->uid, nullptr); s && user.is_object()) {
        std::lock_guard lock(mu);
        s->user = user;
      }
      hub.apply_account_change(f->uid, user.is_object() ? &user : nullptr);
    }
  }

  void start() {
    auto self = shared_from_this();
    redis.subscribe("zp:all", [w = weak_from_this()](const std::string&, const std::string& payload) {
      if (auto self = w.lock()) self->later([self, payload] { self->on_broadcast(payload); });
    });
    redis.subscribe(my_channel, [w = weak_from_this()](const std::string&, const std::string& payload) {
      if (auto self = w.lock()) self->later([self, payload] { self->on_frame(payload); });
    });
    // Until this node's channel is subscribed, frames to it would be lost.
    for (int i = 0; i < 100; ++i) {
      auto r = redis.call({"PUBSUB", "NUMSUB", my_channel});
      if (r.type == redis::Reply::Type::array && r.elements.size() == 2 && r.elements[1].integer >= 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    io_thread = std::thread([self] { self->io.run(); });
    heartbeat();
    renew();
    renewer = std::thread([self] {
      std::unique_lock lock(self->renew_mu);
      auto next_renew = std::chrono::steady_clock::now() + std::chrono::milliseconds(self->cfg.renew_ms);
      while (!self->stopping) {
        self->renew_cv.wait_for(lock, std::chrono::milliseconds(std::min(1000, self->cfg.renew_ms)));
        if (self->stopping) break;
        lock.unlock();
        if (std::chrono::steady_clock::now() >= next_renew) {
          self->renew();
          next_renew = std::chrono::steady_clock::now() + std::chrono::milliseconds(self->cfg.renew_ms);
        }
        self->heartbeat();
        self->watch_nodes();
        self->heal_queue();
        lock.lock();
      }
    });
  }

  void stop() {
    {
      std::lock_guard lock(renew_mu);
      stopping = true;
    }
    renew_cv.notify_all();
    if (renewer.joinable()) renewer.join();
    guard.reset();
    io.stop();
    if (io_thread.joinable()) io_thread.join();
    // A node going away on purpose says so at once.
    redis.call({"DEL", keys::alive(node)}, std::chrono::milliseconds(500));
  }
};

Cluster::Cluster(Hub& hub, redis::Client& redis, ClusterConfig config,
                 std::function<std::optional<json>(std::int64_t)> load_user)
    : impl_(std::make_shared<Impl>(hub, redis, std::move(config), std::move(load_user))) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  impl_->start();
  hub.set_router(this);
  log::notice("cluster", {{"node", impl_->node}}, "cluster node " + impl_->node);
}

Cluster::~Cluster() {
  impl_->hub.set_router(nullptr);
  impl_->stop();
}

void Cluster::drain(std::uint16_t code) {
  std::vector<std::shared_ptr<Impl::RemoteMember>> far;
  {
    std::lock_guard lock(impl_->mu);
    for (auto& [uid, m] : impl_->remotes) far.push_back(m);
  }
  for (auto& m : far) m->close(code);
  // Nothing new comes here: the node is no longer a place to move to.
  impl_->redis.call({"DEL", keys::alive(impl_->node)}, std::chrono::milliseconds(500));
}

void Cluster::set_user_finder(std::function<std::optional<std::int64_t>(const std::string&)> find) {
  impl_->find_user = std::move(find);
}

std::function<void(const std::string&)> Cluster::room_gone() const {
  return [w = std::weak_ptr<Impl>(impl_)](const std::string& code) {
    if (auto i = w.lock()) i->delete_if(keys::room(code), i->node);
  };
}

const std::string& Cluster::node_id() const { return impl_->node; }

std::size_t Cluster::sockets() const {
  std::lock_guard lock(impl_->mu);
  return impl_->socks.size();
}

std::size_t Cluster::remote_players() const {
  std::lock_guard lock(impl_->mu);
  return impl_->remotes.size();
}

void Cluster::opened(const Hub::ConnPtr& socket, json hello, std::function<void()> greeted) {
  impl_->opened(socket, std::move(hello));
  // Messages wait in the socket's line until its home is known and has greeted it.
  if (greeted) greeted();
}
void Cluster::message(const Hub::ConnPtr& socket, const json& msg) { impl_->message(socket, msg); }
void Cluster::account_changed(std::int64_t user_id, const json* user) { impl_->account_changed(user_id, user); }
void Cluster::close_token(const std::string& digest, std::uint16_t code) {
  impl_->publish_all(frame("close_token", 0, 0, impl_->node, std::to_string(code) + " " + digest));
}
void Cluster::closed(const Connection& socket) { impl_->closed(socket); }

bool Cluster::online(std::int64_t user_id) {
  if (impl_->sock_of(user_id, nullptr)) return true;
  auto r = impl_->redis.call({"EXISTS", keys::presence(user_id)}, std::chrono::milliseconds(500));
  return r.type == redis::Reply::Type::integer && r.integer == 1;
}

void Cluster::close_user(std::int64_t user_id, std::uint16_t code) {
  if (auto s = impl_->sock_of(user_id, nullptr)) return s->real->close(code);
  auto self = impl_;
  impl_->redis.command({"GET", keys::presence(user_id)}, [self, user_id, code](const redis::Reply& r) {
    if (r.type == redis::Reply::Type::string && r.str != self->node)
      self->publish(r.str, frame("kick", user_id, 0, self->node, std::to_string(code)));
  });
}

}  // namespace zp::server
