/*
 * Runs a Redis client on a single thread of its own, with hiredis handling the protocol and asio
 * waiting on the sockets. Two connections are kept, one for commands and one for channel messages.
 * Public calls post their work to that thread, which alone touches the hiredis contexts; replies
 * come back there as callbacks, and call() turns one into a blocking wait. A failed or lost
 * connection is reopened after a growing delay, and signs in, picks its database and resubscribes
 * again. Construction ends once a PING is answered; destruction closes both connections and joins
 * the thread.
 */
#include "redis.hpp"

#include "log.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <atomic>
#include <charconv>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zp::server::redis {

namespace net = boost::asio;

// Leaves out the user name as well as the password.
std::string Url::shown() const { return "redis://" + host + ":" + std::to_string(port) + "/" + std::to_string(db); }

namespace {

// Accepts only a text that is a number from end to end: "6379x" stops early, "" and an overflowing
// number set ec, and each returns false. `out` is written on success alone, so a caller's default
// survives a failure.
bool to_int(std::string_view s, int lo, int hi, int& out) {
  int n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || p != s.data() + s.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

// Copies the whole reply, recursing into arrays, because hiredis frees its own after the callback
// returns. A server's error and a local failure both end up as Type::error, so callers need one
// check for both.
Reply convert(const redisReply* r) {
  Reply out;
  if (!r) return Reply::failure("redis: no reply");
  switch (r->type) {
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::integer;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_STRING:
      out.type = Reply::Type::string;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = Reply::Type::status;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = Reply::Type::error;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::array;
      out.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(convert(r->element[i]));
      break;
    // Nil lands here, and so does a reply type not listed above.
    default: out.type = Reply::Type::nil;
  }
  return out;
}

}  // namespace

std::optional<Url> parse_url(const std::string& text) {
  constexpr std::string_view scheme = "redis://";
  if (text.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = text.substr(scheme.size());
  Url u;
  // The last '@' is the divider, so a password may contain one itself.
  if (auto at = rest.rfind('@'); at != std::string::npos) {
    const std::string cred = rest.substr(0, at);
    rest = rest.substr(at + 1);
    if (auto colon = cred.find(':'); colon != std::string::npos) {
      u.user = cred.substr(0, colon);
      u.password = cred.substr(colon + 1);
    } else {
      // Without a colon the whole credential is the password, and AUTH is later sent without a
      // user.
      u.password = cred;
    }
  }
  std::string hostport = rest;
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    hostport = rest.substr(0, slash);
    const std::string db = rest.substr(slash + 1);
    if (!db.empty() && !to_int(db, 0, 15, u.db)) return std::nullopt;
  }
  // An IPv6 address has colons of its own, so brackets mark where it ends: "[::1]:6380" gives host
  // "::1" and leaves ":6380" as the tail.
  if (!hostport.empty() && hostport.front() == '[') {
    auto close = hostport.find(']');
    if (close == std::string::npos) return std::nullopt;
    u.host = hostport.substr(1, close - 1);
    const std::string tail = hostport.substr(close + 1);
    if (!tail.empty() && (tail[0] != ':' || !to_int(tail.substr(1), 1, 65535, u.port))) return std::nullopt;
  } else if (auto colon = hostport.rfind(':'); colon != std::string::npos) {
    u.host = hostport.substr(0, colon);
    if (!to_int(hostport.substr(colon + 1), 1, 65535, u.port)) return std::nullopt;
  } else if (!hostport.empty()) {
    u.host = hostport;
  }
  // Catches a port without a host, as in ":7000", where the default host was overwritten with an
  // empty one.
  if (u.host.empty()) return std::nullopt;
  return u;
}

// Links, timers and backoff belong to the io thread once it runs. Other threads reach them by
// posting to `io`, or read the atomics.
struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  // One hiredis connection, driven by asio readiness waits on its socket.
  struct Link {
    Impl* owner = nullptr;
    bool pubsub = false;
    redisAsyncContext* ac = nullptr;
    std::unique_ptr<net::posix::stream_descriptor> sd;
    // What hiredis currently asks for, kept apart from the armed flags, which tell whether an asio
    // wait is outstanding. Two flags are needed because a wait isn't cancelled when hiredis loses
    // interest.
    bool want_read = false, want_write = false;
    bool read_armed = false, write_armed = false;
    bool up = false;
    // Bumped whenever the hiredis context goes away: waits armed for an older one are void.
    std::uint64_t epoch = 0;
  };

  Url url;
  net::io_context io;
  net::executor_work_guard<net::io_context::executor_type> guard{io.get_executor()};
  std::thread thread;
  Link cmd, sub;
  // One timer per link, so that a retry of one doesn't cancel the other's.
  net::steady_timer retry_cmd{io}, retry_sub{io};
  // Mirrors cmd.up for connected(), which may be asked from other threads.
  std::atomic<bool> cmd_up{false};
  std::atomic<bool> stopping{false};
  // Counts what send() passes on; AUTH, SELECT and SUBSCRIBE go around it.
  std::atomic<std::uint64_t> sent{0};
  std::map<std::string, MessageHandler> channels;  // io thread only
  std::mutex channels_mu;                          // guards `channels` against subscribe()
  // Shared by both links: when both fail in a row, one waits 100 ms and the other 200 ms.
  std::chrono::milliseconds backoff{100};

  // ---- the asio side of hiredis ----------------------------------------------------

  static void arm_read(Link& l) {
    if (!l.sd || l.read_armed || !l.want_read) return;
    l.read_armed = true;
    const auto epoch = l.epoch;
    l.sd->async_wait(net::posix::stream_descriptor::wait_read, [&l, epoch](const boost::system::error_code& ec) {
      // Checked before any flag is touched: after a reconnect, read_armed describes the new
      // connection's wait, not this one.
      if (epoch != l.epoch) return;
      l.read_armed = false;
      if (ec || !l.ac || !l.want_read) return;
      redisAsyncHandleRead(l.ac);  // may free the context (and bump the epoch)
      if (epoch == l.epoch) arm_read(l);
    });
  }
  static void arm_write(Link& l) {
    if (!l.sd || l.write_armed || !l.want_write) return;
    l.write_armed = true;
    const auto epoch = l.epoch;
    l.sd->async_wait(net::posix::stream_descriptor::wait_write, [&l, epoch](const boost::system::error_code& ec) {
      if (epoch != l.epoch) return;
      l.write_armed = false;
      if (ec || !l.ac || !l.want_write) return;
      redisAsyncHandleWrite(l.ac);
      if (epoch == l.epoch) arm_write(l);
    });
  }
  static Link& link_of(void* p) { return *static_cast<Link*>(p); }
  static void ev_add_read(void* p) {
    auto& l = link_of(p);
    l.want_read = true;
    arm_read(l);
  }
  // A wait already armed stays so; its handler finds want_read false and does nothing, or serves a
  // later addRead.
  static void ev_del_read(void* p) { link_of(p).want_read = false; }
  static void ev_add_write(void* p) {
    auto& l = link_of(p);
    l.want_write = true;
    arm_write(l);
  }
  static void ev_del_write(void* p) { link_of(p).want_write = false; }
  // hiredis calls this while freeing a context. Bumping the epoch voids the waits still queued,
  // and release() gives up the descriptor so that destroying `sd` can't close it a second time.
  static void ev_cleanup(void* p) {
    auto& l = link_of(p);
    l.want_read = l.want_write = false;
    l.read_armed = l.write_armed = false;
    ++l.epoch;
    if (l.sd) {
      boost::system::error_code ec;
      l.sd->cancel(ec);
      l.sd->release();  // hiredis closes the descriptor itself
    }
  }

  // ---- connection life -------------------------------------------------------------

  void open(Link& l) {
    if (stopping) return;
    redisAsyncContext* ac = redisAsyncConnect(url.host.c_str(), url.port);
    if (!ac) return schedule_retry(l);
    if (ac->err) {
      log::write(log::Level::warn, "redis_connect_failed", {{"redis", url.shown()}, {"error", ac->errstr}},
                 std::string("redis: cannot connect to ") + url.shown() + ": " + ac->errstr);
      redisAsyncFree(ac);
      return schedule_retry(l);
    }
    ++l.epoch;
    l.ac = ac;
    l.up = false;
    // The descriptor and the hooks must be in place before the connect callback is set, as hiredis
    // asks for a write event at that moment and ev_add_write needs `sd` to arm it.
    l.sd = std::make_unique<net::posix::stream_descriptor>(io, ac->c.fd);
    ac->data = &l;
    ac->ev.data = &l;
    ac->ev.addRead = ev_add_read;
    ac->ev.delRead = ev_del_read;
    ac->ev.addWrite = ev_add_write;
    ac->ev.delWrite = ev_del_write;
    ac->ev.cleanup = ev_cleanup;
    redisAsyncSetConnectCallback(ac, on_connect);
    redisAsyncSetDisconnectCallback(ac, on_disconnect);
    // Sign-in and database go first on the wire: everything after them is pipelined.
    if (!url.password.empty()) {
      // The reply is dropped here; a rejected sign-in shows up as an error on the commands that
      // follow, such as the constructor's PING.
      if (url.user.empty()) send_raw(l, {"AUTH", url.password}, nullptr);
      else send_raw(l, {"AUTH", url.user, url.password}, nullptr);
    }
    if (url.db != 0) send_raw(l, {"SELECT", std::to_string(url.db)}, nullptr);
    if (l.pubsub) {
      std::lock_guard lock(channels_mu);
      // A new connection has no subscriptions on the server, so they are all replayed, including
      // those made while the link was down.
      for (auto& [ch, h] : channels) subscribe_on_wire(ch);
    }
  }

  void schedule_retry(Link& l) {
    if (stopping) return;
    auto& t = &l == &cmd ? retry_cmd : retry_sub;
    t.expires_after(backoff);
    // Doubles up to a ceiling: 100, 200, 400, 800, 1600, then 2000 ms. A successful connect on
    // either link sets it back to 100.
    backoff = std::min(backoff * 2, std::chrono::milliseconds(2000));
    t.async_wait([this, &l](const boost::system::error_code& ec) {
      if (!ec) open(l);
    });
  }

  // Forgets a context that hiredis is about to free and plans the next attempt. After a failed
  // connect it runs before ev_cleanup, which therefore has to cope with an empty `sd`.
  void gone(Link& l) {
    l.ac = nullptr;
    l.up = false;
    ++l.epoch;
    if (l.sd) l.sd->release();  // the descriptor is hiredis's to close
    l.sd.reset();
    if (&l == &cmd) cmd_up = false;
    schedule_retry(l);
  }

  static void on_connect(const redisAsyncContext* ac, int status) {
    auto& l = link_of(ac->data);
    Impl& self = *l.owner;
    if (status != REDIS_OK) {
      log::write(log::Level::warn, "redis_connect_failed", {{"redis", self.url.shown()}, {"error", ac->errstr}},
                 std::string("redis: cannot connect to ") + self.url.shown() + ": " + ac->errstr);
      return self.gone(l);  // hiredis frees the context after this
    }
    l.up = true;
    self.backoff = std::chrono::milliseconds(100);
    if (&l == &self.cmd) self.cmd_up = true;
  }

  static void on_disconnect(const redisAsyncContext* ac, int status) {
    auto& l = link_of(ac->data);
    Impl& self = *l.owner;
    if (!self.stopping)
      log::write(log::Level::warn, "redis_disconnected", {{"redis", self.url.shown()}, {"status", status}},
                 "redis: connection lost to " + self.url.shown());
    self.gone(l);
  }

  // ---- commands -------------------------------------------------------------------

  struct Pending {
    Callback done;
  };

  // Takes back the Pending that send_raw() released to hiredis, so it is freed once the callback
  // has run. A null reply means the context is being torn down with the command unanswered.
  static void on_reply(redisAsyncContext*, void* r, void* priv) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(priv));
    if (p && p->done) p->done(r ? convert(static_cast<redisReply*>(r)) : Reply::failure("redis: connection lost"));
  }

  // Needs a live l.ac. The pointers into `args` only have to last for the call, since hiredis
  // copies the command into its own buffer; explicit lengths let arguments hold zero bytes.
  void send_raw(Link& l, const std::vector<std::string>& args, Callback done) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    argv.reserve(args.size());
    lens.reserve(args.size());
    for (auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    auto* p = new Pending{std::move(done)};
    if (redisAsyncCommandArgv(l.ac, on_reply, p, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK) {
      // A refused command never reaches on_reply, so the Pending is freed and its callback
      // answered here.
      std::unique_ptr<Pending> owned(p);
      if (owned->done) owned->done(Reply::failure("redis: command refused"));
    }
  }

  void send(std::vector<std::string> args, Callback done) {
    // Fails at once while still connecting, though hiredis could queue the command, so callers
    // don't wait on a server that may not come up.
    if (!cmd.ac || !cmd.up) {
      if (done) done(Reply::failure("redis: not connected"));
      return;
    }
    ++sent;
    send_raw(cmd, args, std::move(done));
  }

  static void on_message(redisAsyncContext* ac, void* r, void*) {
    if (!r) return;
    auto& l = link_of(ac->data);
    const auto* rep = static_cast<redisReply*>(r);
    if (rep->type != REDIS_REPLY_ARRAY || rep->elements != 3) return;
    const auto* kind = rep->element[0];
    // Confirmations of SUBSCRIBE also have three elements and arrive here; only the first one
    // tells them from messages.
    if (kind->type != REDIS_REPLY_STRING || std::string_view(kind->str, kind->len) != "message") return;
    const std::string channel(rep->element[1]->str, rep->element[1]->len);
    const std::string payload(rep->element[2]->str, rep->element[2]->len);
    MessageHandler h;
    {
      std::lock_guard lock(l.owner->channels_mu);
      auto it = l.owner->channels.find(channel);
      if (it == l.owner->channels.end()) return;
      // Copied so that the handler runs without the lock: it may call subscribe(), which takes the
      // same mutex.
      h = it->second;
    }
    h(channel, payload);
  }

  void subscribe_on_wire(const std::string& channel) {
    if (!sub.ac) return;
    const char* argv[] = {"SUBSCRIBE", channel.c_str()};
    const size_t lens[] = {9, channel.size()};
    redisAsyncCommandArgv(sub.ac, on_message, nullptr, 2, argv, lens);
  }

  // Runs on the io thread. `stopping` is set first so that nothing below plans another retry.
  void shut() {
    stopping = true;
    retry_cmd.cancel();
    retry_sub.cancel();
    for (Link* l : {&cmd, &sub})
      if (l->ac) {
        redisAsyncContext* ac = l->ac;
        // Cleared before the free, so that commands still queued find no connection and are
        // answered with an error.
        l->ac = nullptr;
        ac->onDisconnect = nullptr;
        redisAsyncFree(ac);  // pending callbacks get a null reply
        if (l->sd) l->sd->release();
        l->sd.reset();
      }
    // With the guard gone, io.run() returns once the remaining handlers are done, which is what
    // lets join() finish.
    guard.reset();
  }
};

Client::Client(const Url& url, std::chrono::milliseconds timeout) : impl_(std::make_shared<Impl>()) {
  impl_->url = url;
  impl_->cmd.owner = impl_.get();
  impl_->sub.owner = impl_.get();
  impl_->sub.pubsub = true;
  Impl* I = impl_.get();
  net::post(I->io, [I] {
    I->open(I->cmd);
    I->open(I->sub);
  });
  I->thread = std::thread([I] { I->io.run(); });
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // At least one PING is tried even with a zero timeout. Early ones usually fail with "not
    // connected" while the connection is being made, hence the short pause and another try.
    Reply r = call({"PING"}, std::chrono::milliseconds(200));
    if (!r.is_error()) break;
    // A rejected password won't improve with time, so this ends the wait early.
    const bool refused = r.str.find("NOAUTH") != std::string::npos || r.str.find("WRONGPASS") != std::string::npos;
    if (refused || std::chrono::steady_clock::now() >= until) {
      net::post(I->io, [I] { I->shut(); });
      // A throwing constructor gets no destructor call, and destroying a joinable std::thread
      // terminates the process, so the thread is joined here.
      I->thread.join();
      throw std::runtime_error("redis at " + url.shown() + (refused ? " refused the password" : " does not answer"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Client::~Client() {
  if (!impl_) return;
  Impl* I = impl_.get();
  if (I->thread.joinable()) {
    net::post(I->io, [I] { I->shut(); });
    I->thread.join();
  }
}

void Client::command(std::vector<std::string> args, Callback done) {
  auto I = impl_;
  net::post(I->io, [I, args = std::move(args), done = std::move(done)]() mutable {
    I->send(std::move(args), std::move(done));
  });
}

Reply Client::call(std::vector<std::string> args, std::chrono::milliseconds timeout) {
  // Waiting on this thread would block the one that has to deliver the reply.
  if (impl_->thread.get_id() == std::this_thread::get_id())
    return Reply::failure("redis: call() on the connection thread");
  // Shared with the callback, since a reply may come after the wait has timed out and still needs
  // a promise to set. A timeout doesn't withdraw the command, which may yet take effect.
  auto result = std::make_shared<std::promise<Reply>>();
  auto fut = result->get_future();
  command(std::move(args), [result](const Reply& r) { result->set_value(r); });
  if (fut.wait_for(timeout) != std::future_status::ready) return Reply::failure("redis: timed out");
  return fut.get();
}

void Client::subscribe(const std::string& channel, MessageHandler handler) {
  {
    std::lock_guard lock(impl_->channels_mu);
    // Stored before the SUBSCRIBE is posted, so the first message finds its handler. A second call
    // for the same channel replaces the handler.
    impl_->channels[channel] = std::move(handler);
  }
  auto I = impl_;
  net::post(I->io, [I, channel] {
    // A context that is still connecting will do, as hiredis queues the command; with none at all,
    // open() subscribes from `channels` later.
    if (I->sub.up || I->sub.ac) I->subscribe_on_wire(channel);
  });
}

bool Client::connected() const { return impl_->cmd_up; }

std::uint64_t Client::commands_sent() const { return impl_->sent; }

}  // namespace zp::server::redis
