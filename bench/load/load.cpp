// zanto-load: many human-like players on loopback against zanto-server, or against the
// same room match written on Colyseus (through a thin adapter for its wire format).
//
//   zanto-load seed --data DIR [--db postgresql://...] --clients N
//       accounts with names and tokens straight into the server's database (a cheap
//       password hash shared by all: nobody logs in, and 40,000 real hashes would take
//       minutes), and DIR/tokens.txt for the run
//   zanto-load run --port P[,P...] --pid PID[,PID...] [--proto zanto|colyseus] --clients N [--tokens FILE]
//       [--lock human|immediate] [--duration S] [--rooms FRACTION] [--threads T] [--label L]
//
// A run connects every client, pairs half of them through rooms (a host creates, its
// partner joins with the code) and half through the queue, plays for --duration seconds
// (rematches keep pairs playing), then reports one JSON line: latency from the last lock
// of a kick to its kick_result, messages per second, the server's CPU and RSS. With several
// ports (nodes of one cluster) client i connects to port i mod n, so the two players of a
// pair always sit on different nodes; CPU and RSS are those of all the PIDs together.
// Raw sockets and one epoll loop per thread: the client must stay lighter than the server.
#include "server/crypto.hpp"
#include "server/store.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Steady time for timers and pacing, unaffected by changes to the system clock. Its values have
// another origin than wall_ns, so the two must not be subtracted from each other.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The clock of the kernel's receive timestamps: latency runs from a lock's send() to the
// arrival of kick_result at the socket, so a busy generator thread does not add its own
// queueing to the server's figure.
std::int64_t wall_ns() {
  timespec ts{};
  // The realtime clock is needed because SO_TIMESTAMPNS stamps received data with it; a steady
  // time here would make the latency subtraction in on_message meaningless.
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ------------------------------------------------------------------ arguments

struct Args {
  std::string cmd;
  std::string data;
  std::string db;  // empty: SQLite in data
  // One token per line; client i logs in with line i, so the file needs at least as many lines as
  // there are clients. Colyseus runs do not read it.
  std::string tokens;
  std::string proto = "zanto";
  // With "immediate" a player sends choice and lock as soon as kick_start arrives; with "human"
  // both wait on random timers.
  std::string lock = "human";
  std::string label;
  std::vector<int> ports;
  std::vector<int> pids;
  int clients = 2000;
  int threads = 4;
  int sources = 8;  // 127.0.0.2.. as source addresses: each has its own port range
  // The rate is for all threads together. With 4 threads and 20000 per second a worker starts one
  // connection per 200,000 ns, which gives 5000 per second on each thread.
  int connect_per_s = 20000;
  double duration_s = 30;
  double rooms = 0.5;    // share of pairs that meet through rooms, the rest queue
  double setup_s = 120;  // connecting and pairing give up after this
};

// For "7001,7002" the first pass takes the text before the comma and moves start to 5, and the
// second finds no comma, takes the rest and returns. An empty piece, as after a trailing comma,
// makes std::stoi throw, which main reports.
std::vector<int> int_list(const std::string& v) {
  std::vector<int> out;
  std::size_t start = 0;
  for (;;) {
    const auto comma = v.find(',', start);
    out.push_back(std::stoi(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Options come strictly as name and value pairs. Several numbers are pulled into range without a
// word, while a bad client count, protocol, lock mode or option name throws.
Args parse(int argc, char** argv) {
  Args a;
  if (argc < 2) throw std::invalid_argument("usage: zanto-load seed|run [options] (see the head of load.cpp)");
  a.cmd = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string k = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(k + " needs a value");
    std::string v = argv[++i];
    if (k == "--data") a.data = v;
    else if (k == "--db") a.db = v;
    else if (k == "--tokens") a.tokens = v;
    else if (k == "--proto") a.proto = v;
    else if (k == "--lock") a.lock = v;
    else if (k == "--label") a.label = v;
    else if (k == "--port") a.ports = int_list(v);
    else if (k == "--pid") a.pids = int_list(v);
    else if (k == "--clients") a.clients = std::stoi(v);
    else if (k == "--threads") a.threads = std::max(1, std::stoi(v));
    else if (k == "--sources") a.sources = std::clamp(std::stoi(v), 1, 250);
    else if (k == "--connect-per-s") a.connect_per_s = std::max(100, std::stoi(v));
    else if (k == "--duration") a.duration_s = std::clamp(std::stod(v), 1.0, 600.0);
    else if (k == "--rooms") a.rooms = std::clamp(std::stod(v), 0.0, 1.0);
    else if (k == "--setup") a.setup_s = std::clamp(std::stod(v), 5.0, 600.0);
    else throw std::invalid_argument("unknown option " + k);
  }
  if (a.clients < 2 || a.clients > 200000) throw std::invalid_argument("--clients wants 2..200000");
  // Players come in pairs, so an odd count loses one: 2001 becomes 2000. The range check ran
  // before this, so the result is still at least 2.
  a.clients -= a.clients % 2;
  if (a.proto != "zanto" && a.proto != "colyseus") throw std::invalid_argument("--proto wants zanto or colyseus");
  if (a.lock != "human" && a.lock != "immediate") throw std::invalid_argument("--lock wants human or immediate");
  return a;
}

// ------------------------------------------------------------------ seeding

int seed(const Args& a) {
  if (a.data.empty()) throw std::invalid_argument("seed needs --data DIR");
  std::filesystem::create_directories(a.data);
  auto store = zp::server::open_store(a.db, a.data, 4);
  zp::server::crypto_init();
  const std::string hash = zp::server::hash_password("load-password-1", zp::server::HashCost{1, 64 * 1024});
  // The order of the lines matters: line i belongs to account i, and run() hands it to the client
  // with the same number.
  std::ofstream out(std::filesystem::path(a.data) / "tokens.txt");
  const auto t0 = Clock::now();
  // Stamped now: tokens unused for long are void.
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  for (int i = 0; i < a.clients; ++i) {
    char name[16];
    // Account 42 becomes load000042. The largest number allowed has six digits, so the name takes
    // 10 characters and its terminator fits in the buffer.
    std::snprintf(name, sizeof name, "load%06d", i);
    std::int64_t id = 0;
    if (store->create_user(std::string(name) + "@load.example", hash, now_ms, id) != zp::server::StoreResult::ok)
      throw std::runtime_error("account " + std::string(name) + " exists: seed a fresh folder");
    store->set_username(id, name, now_ms);
    const auto token = zp::server::new_token();
    // The store receives just the digest of the token; the token itself goes to tokens.txt, the
    // one place a run can read it from.
    store->add_token(zp::server::token_digest(token), id, now_ms);
    out << token << "\n";
  }
  std::cerr << "seeded " << a.clients << " accounts in " << std::chrono::duration<double>(Clock::now() - t0).count()
            << " s\n";
  return 0;
}

// ------------------------------------------------------------------ server figures

struct ProcFigures {
  double cpu_s = 0;  // user + system
  long rss_kb = 0;
};

// Reads a process's CPU time and resident memory from Linux's /proc. A pid of 0 or less, or a
// process that has gone, leaves the figures at zero instead of failing the run.
ProcFigures proc_figures_of(int pid) {
  ProcFigures f;
  if (pid <= 0) return f;
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(st)), {});
  // The process name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the search runs from the end; splitting the whole line at spaces could shift the fields.
  auto close = s.rfind(')');
  if (close != std::string::npos) {
    std::vector<std::string> fields;
    std::string cur;
    // Starting two characters on skips the parenthesis and the space, so field n of the line lands
    // at index n - 3: 14 at 11 and 15 at 12.
    for (std::size_t i = close + 2; i < s.size(); ++i) {
      if (s[i] == ' ') {
        fields.push_back(cur);
        cur.clear();
      } else {
        cur += s[i];
      }
    }
    // Fields after the name start at "state" (3): utime is 14, stime 15.
    if (fields.size() > 13)
      f.cpu_s = (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // The VmRSS value is in kB; substr(6) cuts the label and std::stol skips the padding and stops
  // before the unit.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) f.rss_kb = std::stol(line.substr(6));
  return f;
}

// Every server process of the run together.
ProcFigures proc_figures(const std::vector<int>& pids) {
  // Resident sizes are simply added, so memory pages shared between the processes count once for
  // each of them.
  ProcFigures all;
  for (int pid : pids) {
    const auto f = proc_figures_of(pid);
    all.cpu_s += f.cpu_s;
    all.rss_kb += f.rss_kb;
  }
  return all;
}

// ------------------------------------------------------------------ clients

struct Pair {
  // The last kick each side has locked, indexed by Client::side, with -1 for none yet. Two players
  // matched by the queue may live on different worker threads, hence the atomics.
  std::atomic<int> kick[2] = {-1, -1};
  // The realtime moment of that lock. send_lock writes it before the kick number, so a reader that
  // finds the expected kick also finds the time that belongs to it.
  std::atomic<std::int64_t> lock_ns[2] = {0, 0};
};

// What the workers and the reporting thread have in common. The arguments and tokens are filled in
// before the threads start and only read afterwards, so they need no lock; the maps have a mutex
// each and the rest is atomic.
struct Shared {
  Args a;
  std::vector<std::string> tokens;
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<Pair>> pairs;
  // The first two are current levels that also go down when a client fails or a match ends, while
  // failed and server_closed only grow.
  std::atomic<int> open{0}, in_match{0}, failed{0}, server_closed{0};
  // Signals from run() to the workers. pair_now and stopping go from false to true once; measuring
  // is switched on and off again around the timed part.
  std::atomic<bool> pair_now{false}, measuring{false}, stopping{false};
  std::atomic<std::uint64_t> matches{0}, kicks{0};
  std::mutex err_mu;
  std::unordered_map<std::string, std::uint64_t> errors;

  // Whichever player sees match_start first creates the entry, and the other gets the same object
  // by match id. This is how two clients on different threads find each other's lock times.
  std::shared_ptr<Pair> pair_for(const std::string& match_id) {
    std::lock_guard lock(mu);
    auto& p = pairs[match_id];
    if (!p) p = std::make_shared<Pair>();
    return p;
  }
  // Drops the map's reference when a match ends, so the map does not grow with each rematch. A
  // player still holding the shared_ptr keeps the object alive.
  void forget(const std::string& match_id) {
    std::lock_guard lock(mu);
    pairs.erase(match_id);
  }
  void error(const std::string& code) {
    std::lock_guard lock(err_mu);
    errors[code] += 1;
  }
};

// A zanto client goes from connecting through upgrading to open. A Colyseus client goes through
// connecting and http first, for its reservation, and then runs the same path again on a new
// socket. fail() leads to closed from wherever the client was.
enum class Net { idle, connecting, http, upgrading, open, closed };

// One simulated player, touched by its own worker only and so without locks. Epoll events, timers
// and partner pointers all refer to its place in the worker's vector, which must not grow or be
// reordered once those are in use.
struct Client {
  int id = 0;
  int fd = -1;
  unsigned gen = 0;        // counts the sockets this client opened
  bool counted = false;    // in Shared::open
  std::int64_t rx_ns = 0;  // kernel receive time of the last read of the current batch
  Net net = Net::idle;
  bool matchmaking = false;  // colyseus: this connection is the seat reservation request
  // rbuf keeps an incomplete header or frame until more bytes arrive, and wbuf keeps what the
  // socket has not accepted yet.
  std::string rbuf, wbuf;
  std::string http_body;  // colyseus: the matchmaking request body
  std::string http_path;
  std::string ws_path;
  bool via_room = false, host = false;
  Client* partner = nullptr;  // a room pair lives on one thread
  std::string room_code;
  bool paired = false;  // asked for a match (queue, room or reservation)
  std::shared_ptr<Pair> pair;
  std::string match_id;
  int side = 0;
  // The kick now being played. Timers carry the number they were set for, and fire() compares the
  // two to drop those that come too late.
  int kick = -1;
  bool shooter = false;
  bool in_match = false;
  // Must not be 0, because xorshift would then return 0 for ever. Worker::run replaces it with a
  // value derived from the id, so a client draws the same sequence in each run.
  std::uint32_t rng = 1;

  double uniform() {  // xorshift32
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    // The low 24 bits divided by 2^24 give a value from 0 up to but not including 1: 0x800000
    // gives 0.5. Callers that turn the result into an index rely on 1 being excluded.
    return (rng & 0xFFFFFF) / static_cast<double>(0x1000000);
  }
};

enum class Action { connect, choose, lock, rematch, join_room };

// A step to take at a steady-clock time. client is an index into Worker::clients, and kick stays
// -1 for actions that are not tied to a kick.
struct Timer {
  std::int64_t at;
  int client;
  Action what;
  int kick;
  // Together with std::greater this turns the priority queue into one with the earliest time on
  // top.
  bool operator>(const Timer& o) const { return at > o.at; }
};

class Worker {
 public:
  // A worker is one thread's event loop. Timers start connections and player actions; socket
  // events go through on_event to flush and read_all, then consume cuts out frames, on_frame
  // decodes them and on_message reacts, mostly by sending or by setting further timers.
  explicit Worker(Shared& sh) : sh_(sh) { ep_ = epoll_create1(0); }
  ~Worker() { close(ep_); }

  std::vector<Client> clients;
  // Filled by this worker's thread alone, and merged by run() after the thread has been joined.
  std::vector<std::int64_t> latencies_ns;
  std::uint64_t sent = 0, received = 0;

  void run() {
    const auto& a = sh_.a;
    // Connects are spread over time so the accept queue never overflows.
    const double gap_ns = 1e9 * a.threads / a.connect_per_s;
    const std::int64_t t0 = now_ns();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      clients[i].rng = static_cast<std::uint32_t>(clients[i].id * 2654435761u + 1);
      // Only zanto clients connect at once. Colyseus clients get their sockets in start_pairing,
      // since a socket there needs a seat in a room first.
      if (a.proto == "zanto")
        schedule(t0 + static_cast<std::int64_t>(gap_ns * static_cast<double>(i)), static_cast<int>(i), Action::connect);
    }
    std::vector<epoll_event> evs(1024);
    bool paired_all = false;
    while (!sh_.stopping.load(std::memory_order_relaxed)) {
      // Pairing starts once per worker, on the first pass that sees the flag; clients that come up
      // later are queued when their hello arrives.
      if (!paired_all && sh_.pair_now.load()) {
        paired_all = true;
        start_pairing(t0, gap_ns);
      }
      const std::int64_t now = now_ns();
      while (!timers_.empty() && timers_.top().at <= now) {
        // The timer is copied before pop because top() returns a reference into the heap, and
        // because fire() may push new timers. Those already due by now are handled in this same
        // loop.
        Timer t = timers_.top();
        timers_.pop();
        fire(t);
      }
      // The wait is capped at 20 ms so that pair_now and stopping are noticed on a quiet
      // connection too. The division rounds down, so a timer 0.9 ms away gives a wait of 0 and the
      // loop polls until it is due.
      int wait_ms = 20;
      if (!timers_.empty())
        wait_ms = static_cast<int>(std::clamp<std::int64_t>((timers_.top().at - now_ns()) / 1000000, 0, 20));
      const int n = epoll_wait(ep_, evs.data(), static_cast<int>(evs.size()), wait_ms);
      for (int i = 0; i < n; ++i)
        on_event(clients[evs[static_cast<std::size_t>(i)].data.u32], evs[static_cast<std::size_t>(i)].events);
    }
    for (auto& c : clients)
      if (c.fd >= 0) ::close(c.fd);
  }

 private:
  void schedule(std::int64_t at, int client, Action what, int kick = -1) {
    timers_.push(Timer{at, client, what, kick});
  }

  // Sends the players looking for a match. On zanto this is a message on the open socket, from
  // room guests none yet; on Colyseus it is a paced series of new connections, each beginning with
  // an HTTP reservation.
  void start_pairing(std::int64_t t0, double gap_ns) {
    const std::int64_t now = now_ns();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      if (sh_.a.proto == "colyseus") {
        // Colyseus pairs at the seat reservation, so the sockets open now.
        if (c.via_room && !c.host) continue;  // joins once the host has its room
        c.matchmaking = true;
        c.http_path = c.via_room ? "/matchmake/create/match" : "/matchmake/joinOrCreate/match";
        c.http_body = c.via_room ? R"({"private":true})" : "{}";
        schedule(std::max(now, t0) + static_cast<std::int64_t>(gap_ns * static_cast<double>(i)), static_cast<int>(i),
                 Action::connect);
        continue;
      }
      // A client still connecting keeps paired at false, which lets the hello handler queue it
      // later.
      if (c.net != Net::open) continue;
      c.paired = true;
      if (!c.via_room) send_json(c, json{{"t", "queue"}});
      else if (c.host) send_json(c, json{{"t", "room_create"}});
    }
  }

  void fire(const Timer& t) {
    Client& c = clients[static_cast<std::size_t>(t.client)];
    switch (t.what) {
      case Action::connect: return start_connect(c);
      case Action::choose:
        // A choice planned for kick 3 is worthless once kick 4 has begun or the match is over, so
        // the timer must still match the current kick.
        if (c.in_match && c.kick == t.kick) send_choice(c);
        return;
      case Action::lock:
        if (c.in_match && c.kick == t.kick) send_lock(c);
        return;
      case Action::rematch:
        // A new match may have started during the pause, and then no rematch is asked for.
        if (!c.in_match) send_msg(c, "rematch", json::object());
        return;
      case Action::join_room:
        // On Colyseus the guest needs a reservation for the host's room id and then a new socket;
        // on zanto it sends the room code over the socket it already has.
        if (sh_.a.proto == "colyseus") {
          c.matchmaking = true;
          c.http_path = "/matchmake/joinById/" + t_code(c);
          c.http_body = "{}";
          start_connect(c);
        } else {
          send_json(c, json{{"t", "room_join"}, {"code", t_code(c)}});
        }
        return;
    }
  }
  // Reads the partner's field directly, which needs no lock because both players of a pair are
  // dealt to the same worker.
  static std::string t_code(const Client& c) { return c.partner ? c.partner->room_code : std::string(); }

  // ---- sockets

  void start_connect(Client& c) {
    // Opens a fresh non-blocking socket for the client, for its first connection as well as for
    // the one after a Colyseus reservation. It only begins the connection; on_event finishes it.
    if (sh_.stopping) return;
    if (c.fd >= 0) {
      epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
      ::close(c.fd);
    }
    // Leftover bytes of the previous socket must not be parsed or sent as part of the new
    // connection.
    c.rbuf.clear();
    c.wbuf.clear();
    // read_all compares this number before and after parsing to tell whether the socket it was
    // reading has been replaced meanwhile.
    c.gen += 1;
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) return fail(c, "socket");
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Asks the kernel to attach its arrival time to received data; read_all takes it from the
    // control message as the end of the latency.
    setsockopt(c.fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    // The port is picked at connect time, per destination: more than 28,000 sockets per source.
    setsockopt(c.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    // Clients are spread over the loopback source addresses by id: with 8 sources, client 10 gets
    // the third one. The port is left at 0 for the kernel to choose.
    src.sin_addr.s_addr = htonl(0x7F000002u + static_cast<std::uint32_t>(c.id % sh_.a.sources));
    if (bind(c.fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) return fail(c, "bind");
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<std::uint16_t>(sh_.a.ports[static_cast<std::size_t>(c.id) % sh_.a.ports.size()]));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect normally returns EINPROGRESS; the real outcome comes with the first
    // EPOLLOUT event.
    if (connect(c.fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 && errno != EINPROGRESS)
      return fail(c, "connect");
    c.net = Net::connecting;
    epoll_event ev{};
    // Edge-triggered events report a change once, so flush and read_all must go on until the
    // socket says EAGAIN. Stopping earlier could leave data lying with no further event.
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u32 = static_cast<std::uint32_t>(&c - clients.data());
    epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
  }

  // The one way out for a broken client: closes the socket and takes the client out of the shared
  // levels. The counted and in_match flags make sure it is subtracted only if it was added. The
  // failed count lets the waits in run() finish without this client.
  void fail(Client& c, const char* what) {
    sh_.failed.fetch_add(1);
    sh_.error(std::string("client_") + what);
    if (c.fd >= 0) {
      epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
      ::close(c.fd);
    }
    c.fd = -1;
    if (c.counted) sh_.open.fetch_sub(1);
    c.counted = false;
    if (c.in_match) sh_.in_match.fetch_sub(1);
    c.in_match = false;
    c.net = Net::closed;
  }

  void on_event(Client& c, std::uint32_t events) {
    // An event may arrive for a client that has no socket left, for instance when its last
    // connection attempt failed.
    if (c.fd < 0) return;
    if (c.net == Net::connecting && (events & EPOLLOUT)) {
      int err = 0;
      socklen_t len = sizeof err;
      // Writability alone does not mean success; SO_ERROR holds the result of the connection
      // attempt.
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) return fail(c, "connect");
      if (c.matchmaking) {
        c.net = Net::http;
        c.wbuf = "POST " + c.http_path +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Connection: close\r\nContent-Length: " +
                 std::to_string(c.http_body.size()) + "\r\n\r\n" + c.http_body;
      } else {
        // The upgrade request goes into wbuf and is sent by the flush below. zanto identifies the
        // player by the bearer token, Colyseus by the session id that consume() put into ws_path.
        c.net = Net::upgrading;
        const std::string path = sh_.a.proto == "zanto" ? "/ws?v=1" : c.ws_path;
        c.wbuf = "GET " + path +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (sh_.a.proto == "zanto")
          c.wbuf += "Authorization: Bearer " + sh_.tokens[static_cast<std::size_t>(c.id)] + "\r\n";
        c.wbuf += "\r\n";
      }
    }
    if (events & EPOLLOUT) flush(c);
    if (c.fd < 0) return;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) read_all(c);
  }

  // Sends as much as the socket takes and leaves the rest in wbuf for the next EPOLLOUT event.
  // MSG_NOSIGNAL turns a write to a closed connection into an error code instead of a signal that
  // would end the process.
  void flush(Client& c) {
    while (!c.wbuf.empty() && c.fd >= 0 && c.net != Net::connecting) {
      const ssize_t n = ::send(c.fd, c.wbuf.data(), c.wbuf.size(), MSG_NOSIGNAL);
      if (n > 0) {
        c.wbuf.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        return fail(c, "send");
      }
    }
  }

  // Empties the socket first and parses afterwards, so a server that sends its last frames and
  // closes still has them handled before the end counts as a drop.
  void read_all(Client& c) {
    const unsigned gen = c.gen;  // a finished reservation replaces the socket: its end is no drop
    char buf[16384];
    alignas(cmsghdr) char ctl[256];
    bool eof = false;
    c.rx_ns = 0;
    while (c.fd >= 0) {
      iovec iov{buf, sizeof buf};
      msghdr mh{};
      mh.msg_iov = &iov;
      mh.msg_iovlen = 1;
      mh.msg_control = ctl;
      mh.msg_controllen = sizeof ctl;
      const ssize_t n = ::recvmsg(c.fd, &mh, 0);
      if (n > 0) {
        // The last read's stamp: frames in this batch arrived by then (errs towards later).
        for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm))
          if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(cm), sizeof ts);
            c.rx_ns = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
          }
        c.rbuf.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) eof = true;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) eof = true;
      break;
    }
    if (c.fd >= 0) consume(c);
    if (eof && c.gen == gen) {
      // A reservation reply may be ended by the close itself, so it is parsed once more without
      // waiting for the announced length. On success this opens a new socket, and the changed gen
      // skips the failure below.
      if (c.net == Net::http) consume(c, true);
      if (c.gen == gen && c.fd >= 0 && !sh_.stopping) {
        sh_.server_closed.fetch_add(1);
        fail(c, "eof");
      }
    }
  }

  // Works through rbuf according to the connection's stage. After a successful upgrade it goes
  // straight on to the frames, because the server's first ones may have arrived together with the
  // response header.
  void consume(Client& c, bool at_eof = false) {
    if (c.net == Net::http) {
      const auto head = c.rbuf.find("\r\n\r\n");
      if (head == std::string::npos) return;
      // Leaving out the first letter matches "Content" and "content" alike. The pattern is 15
      // characters long, hence cl + 15, and a match beyond the header's end is ignored.
      auto cl = c.rbuf.find("ontent-Length: ");
      if (cl == std::string::npos) cl = c.rbuf.find("ontent-length: ");
      const std::size_t len = cl != std::string::npos && cl < head ? std::stoul(c.rbuf.substr(cl + 15)) : 0;
      if (c.rbuf.size() < head + 4 + len && !at_eof) return;
      auto res = zp::parse_json(c.rbuf.substr(head + 4, len));
      if (!res.is_object() || !res.contains("sessionId")) return fail(c, "reservation");
      c.ws_path = "/" + res.value("processId", std::string()) + "/" + res.value("roomId", std::string()) +
                  "?sessionId=" + res.value("sessionId", std::string());
      // The partner joins by this id, which t_code() reads when its join timer fires.
      if (c.host) c.room_code = res.value("roomId", std::string());
      c.matchmaking = false;
      epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
      ::close(c.fd);
      c.fd = -1;
      return start_connect(c);
    }
    if (c.net == Net::upgrading) {
      const auto head = c.rbuf.find("\r\n\r\n");
      if (head == std::string::npos) return;
      if (c.rbuf.compare(0, 12, "HTTP/1.1 101") != 0) return fail(c, "upgrade");
      c.rbuf.erase(0, head + 4);
      c.net = Net::open;
      // Colyseus clients count as open from here, zanto clients from their hello.
      if (sh_.a.proto == "colyseus") {
        sh_.open.fetch_add(1);
        c.counted = true;
      }
    }
    if (c.net != Net::open) return;
    std::size_t off = 0;
    // Takes complete frames off the buffer one after the other and removes them all at the end in
    // a single erase. An incomplete frame stops the loop and stays for the next read.
    while (c.rbuf.size() - off >= 2) {
      const auto* p = reinterpret_cast<const unsigned char*>(c.rbuf.data() + off);
      const int opcode = p[0] & 0x0F;
      std::uint64_t len = p[1] & 0x7F;
      std::size_t hdr = 2;
      // Lengths below 126 sit in the second byte. 126 means two more bytes, high one first, so 1
      // and 4 give 260; 127 means eight more. Frames from a server carry no mask, so the payload
      // follows directly.
      if (len == 126) {
        if (c.rbuf.size() - off < 4) break;
        len = (static_cast<std::uint64_t>(p[2]) << 8) | p[3];
        hdr = 4;
      } else if (len == 127) {
        if (c.rbuf.size() - off < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
        hdr = 10;
      }
      if (c.rbuf.size() - off < hdr + len) break;
      // The payload is a view into rbuf, so handlers must not change that buffer while they run.
      // Joining a room, which on Colyseus clears it through start_connect, therefore goes through
      // a timer.
      std::string_view payload(c.rbuf.data() + off + hdr, static_cast<std::size_t>(len));
      off += hdr + static_cast<std::size_t>(len);
      // A ping is answered with a pong that carries the same payload.
      if (opcode == 9) {
        frame(c, 10, payload);
      } else if (opcode == 8) {
        // The close code is two bytes, high one first: 3 and 232 make 1000. For an empty close
        // frame 1005 is recorded, the WebSocket standard's number for no status given.
        const int code = payload.size() >= 2
                             ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])
                             : 1005;
        sh_.error("close_" + std::to_string(code));
        c.rbuf.clear();
        sh_.server_closed.fetch_add(1);
        return fail(c, "closed");
      } else if (opcode == 1 || opcode == 2) {
        on_frame(c, payload);
        if (c.fd < 0) return;
      }
    }
    c.rbuf.erase(0, off);
  }

  // Builds one final frame with the mask that WebSocket requires from clients. Only the 7-bit and
  // 16-bit lengths are written, so a payload must stay below 65536 bytes.
  void frame(Client& c, int opcode, std::string_view payload) {
    std::string f;
    f.reserve(payload.size() + 14);
    f += static_cast<char>(0x80 | opcode);
    if (payload.size() < 126) {
      f += static_cast<char>(0x80 | payload.size());
    } else {
      f += static_cast<char>(0x80 | 126);
      f += static_cast<char>((payload.size() >> 8) & 0xFF);
      f += static_cast<char>(payload.size() & 0xFF);
    }
    const std::uint32_t mask = static_cast<std::uint32_t>(c.uniform() * 4294967295.0);
    char m[4] = {static_cast<char>(mask >> 24), static_cast<char>(mask >> 16), static_cast<char>(mask >> 8),
                 static_cast<char>(mask)};
    f.append(m, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ m[i & 3]);
    // When older bytes are still waiting, the frame just queues behind them and the next EPOLLOUT
    // event sends both in order.
    const bool idle = c.wbuf.empty();
    c.wbuf += f;
    if (idle) flush(c);
  }

  // ---- the two wire formats

  void send_json(Client& c, const json& msg) {
    // On a connection that is not open the message is dropped and not counted as sent.
    if (c.net != Net::open) return;
    sent += 1;
    frame(c, 1, zp::dump_json(msg));
  }

  // Colyseus: [ROOM_DATA=13][type as msgpack str][payload as msgpack].
  void send_msg(Client& c, const std::string& type, json payload) {
    // Callers give type and payload separately and need not know the protocol: for zanto the type
    // becomes the "t" field of one JSON object.
    if (sh_.a.proto == "zanto") {
      payload["t"] = type;
      return send_json(c, payload);
    }
    if (c.net != Net::open) return;
    sent += 1;
    std::string f(1, static_cast<char>(13));
    // The short msgpack string form holds the length in the low five bits, so a type may have at
    // most 31 characters; "lock" gives 0xA4.
    f += static_cast<char>(0xA0 | type.size());
    f += type;
    const auto packed = json::to_msgpack(payload);
    f.append(packed.begin(), packed.end());
    frame(c, 2, f);
  }

  // Turns either wire format into a type and a JSON object for on_message, so the player logic
  // exists once. Frames that cannot be read are skipped and not counted as received.
  void on_frame(Client& c, std::string_view payload) {
    if (sh_.a.proto == "zanto") {
      auto msg = zp::parse_json(payload);
      if (!msg.is_object()) return;
      received += 1;
      const std::string t = msg.value("t", std::string());
      return on_message(c, t, msg);
    }
    if (payload.empty()) return;
    const auto code = static_cast<unsigned char>(payload[0]);
    if (code == 10) {  // JOIN_ROOM: confirm it, then the room talks
      frame(c, 2, std::string_view("\x0a", 1));
      return;
    }
    if (code != 13 || payload.size() < 2) return;
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    std::size_t off = 1, len = 0;
    // Accepts the short string form, where 0xAA means 10 characters as in "kick_start", and the
    // form with a separate length byte.
    if ((p[1] & 0xE0) == 0xA0) {
      len = p[1] & 0x1F;
      off = 2;
    } else if (p[1] == 0xD9 && payload.size() > 2) {
      len = p[2];
      off = 3;
    } else {
      return;
    }
    if (payload.size() < off + len) return;
    const std::string t(payload.substr(off, len));
    json msg = json::object();
    if (payload.size() > off + len) {
      // The last argument turns parse errors into a discarded value instead of an exception, which
      // then becomes an empty object so that the lookups in on_message fall back to their
      // defaults.
      msg = json::from_msgpack(payload.begin() + static_cast<std::ptrdiff_t>(off + len), payload.end(), true, false);
      if (msg.is_discarded()) msg = json::object();
    }
    received += 1;
    on_message(c, t, msg);
  }

  // ---- the player

  void on_message(Client& c, const std::string& t, const json& msg) {
    const std::int64_t now = now_ns();
    if (t == "hello") {
      if (!c.counted) sh_.open.fetch_add(1);
      c.counted = true;
      if (sh_.pair_now && !c.paired) {
        // A reconnect after a drop: pair again at once.
        c.paired = true;
        if (!c.via_room) send_json(c, json{{"t", "queue"}});
      }
    } else if (t == "room_created") {
      // The code is stored before the partner's timer is set, because the partner reads it from
      // here. A timer due now fires on the worker's next pass.
      c.room_code = msg.value("code", std::string());
      if (c.partner) schedule(now, static_cast<int>(c.partner - clients.data()), Action::join_room);
    } else if (t == "room_ready") {
      // Colyseus: the host is in its private room; its partner may join by the room's id.
      if (c.partner) schedule(now, static_cast<int>(c.partner - clients.data()), Action::join_room);
    } else if (t == "match_start") {
      // The flag keeps in_match right if a second match_start comes without a match_end between
      // them.
      if (!c.in_match) sh_.in_match.fetch_add(1);
      c.in_match = true;
      c.match_id = msg.value("matchId", std::string());
      c.side = msg.value("you", std::string("A")) == "A" ? 0 : 1;
      c.pair = sh_.pair_for(c.match_id);
      // Until the first kick_start no kick is current, so timers left over from the previous match
      // find no matching number.
      c.kick = -1;
      // Both players get this message; counting on side 0 alone gives one per match.
      if (c.side == 0) sh_.matches.fetch_add(1);
    } else if (t == "kick_start") {
      c.kick = msg.value("kick", -1);
      c.shooter = msg.value("role", std::string()) == "shooter";
      if (sh_.a.lock == "immediate") {
        send_choice(c);
        send_lock(c);
      } else {
        // The choice comes 0.3 to 3 s after the kick starts and the lock 0.2 to 1.5 s after that.
        // A draw of 0.5 for both means a choice at 1650 ms and a lock at 2500 ms.
        const std::int64_t choose_at = now + static_cast<std::int64_t>((300 + 2700 * c.uniform()) * 1e6);
        schedule(choose_at, static_cast<int>(&c - clients.data()), Action::choose, c.kick);
        schedule(choose_at + static_cast<std::int64_t>((200 + 1300 * c.uniform()) * 1e6),
                 static_cast<int>(&c - clients.data()), Action::lock, c.kick);
      }
    } else if (t == "kick_result") {
      const int k = msg.value("kick", -1);
      // One player reports for the pair, and only if both sides have locked this very kick. A kick
      // that ends without both locks has no moment to measure from and gives no sample.
      if (c.side == 0 && c.pair && c.pair->kick[0].load() == k && c.pair->kick[1].load() == k) {
        // The server can resolve the kick only when the second lock is in, so the later of the two
        // times is the start of the latency.
        const std::int64_t last = std::max(c.pair->lock_ns[0].load(), c.pair->lock_ns[1].load());
        const std::int64_t arrived = c.rx_ns > 0 ? c.rx_ns : wall_ns();
        if (sh_.measuring.load(std::memory_order_relaxed))
          latencies_ns.push_back(std::max<std::int64_t>(0, arrived - last));
        // Counted outside the measured time as well; run() subtracts the count it noted at the
        // start.
        sh_.kicks.fetch_add(1, std::memory_order_relaxed);
      }
    } else if (t == "match_end") {
      if (c.in_match) sh_.in_match.fetch_sub(1);
      c.in_match = false;
      if (c.side == 0) sh_.forget(c.match_id);
      c.pair.reset();
      // Like people who liked the game: another one, after a short look at the score.
      const double pause_ms = sh_.a.lock == "immediate" ? 50 : 500 + 1500 * c.uniform();
      schedule(now + static_cast<std::int64_t>(pause_ms * 1e6), static_cast<int>(&c - clients.data()), Action::rematch);
    } else if (t == "error" || t == "room_error") {
      sh_.error(t + ":" + msg.value("code", std::string("?")));
    }
  }

  void send_choice(Client& c) {
    // The role from the last kick_start decides what is sent: a shot with aimX from -3.2 to 3.2,
    // aimY from 0.2 to 2.2, power from 0.3 to 1 and curve from -1 to 1, or a keeper's zone and
    // intensity.
    if (c.shooter) {
      send_msg(c, "choice",
               json{{"kick", c.kick},
                    {"shot",
                     {{"aimX", -3.2 + 6.4 * c.uniform()},
                      {"aimY", 0.2 + 2.0 * c.uniform()},
                      {"power", 0.3 + 0.7 * c.uniform()},
                      {"curve", -1 + 2 * c.uniform()}}}});
    } else {
      static const char* ZONES[] = {"stay", "left_low", "left_high", "right_low", "right_high", "center_high"};
      send_msg(c, "choice",
               json{{"kick", c.kick},
                    {"keeper", {{"zone", ZONES[static_cast<int>(c.uniform() * 6) % 6]}, {"intensity", c.uniform()}}}});
    }
  }

  void send_lock(Client& c) {
    if (c.pair) {
      // The stamp is taken before the message is built and sent, so the client's own sending time
      // is part of the latency. It must be stored before the kick number, which is what tells the
      // reader that the time is valid.
      c.pair->lock_ns[c.side].store(wall_ns());
      c.pair->kick[c.side].store(c.kick);
    }
    send_msg(c, "lock", json{{"kick", c.kick}});
  }

  Shared& sh_;
  int ep_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
};

// ------------------------------------------------------------------ run

double pct(std::vector<std::int64_t>& v, double p) {
  // Takes the sample at rank ceil(p * n): for 5 samples and p = 0.5 that is index 2, the third
  // smallest. nth_element finds it without a full sort but reorders v. The result is in
  // milliseconds, or 0 with no samples.
  if (v.empty()) return 0;
  const auto i = static_cast<std::size_t>(
      std::min<double>(static_cast<double>(v.size() - 1), std::ceil(p * static_cast<double>(v.size())) - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return static_cast<double>(v[i]) / 1e6;
}

// Checks every 50 ms and once more at the deadline, so a condition that comes true during the last
// sleep still counts.
bool wait_for(const std::function<bool()>& pred, double secs) {
  const auto until = Clock::now() + std::chrono::duration<double>(secs);
  while (Clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

int run(const Args& a) {
  if (a.ports.empty() || *std::min_element(a.ports.begin(), a.ports.end()) <= 0)
    throw std::invalid_argument("run needs --port");
  auto sh = std::make_unique<Shared>();
  sh->a = a;
  if (a.proto == "zanto") {
    if (a.tokens.empty()) throw std::invalid_argument("zanto runs need --tokens FILE (from seed)");
    std::ifstream in(a.tokens);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) sh->tokens.push_back(line);
    if (static_cast<int>(sh->tokens.size()) < a.clients)
      throw std::invalid_argument("only " + std::to_string(sh->tokens.size()) + " tokens for " +
                                  std::to_string(a.clients) + " clients");
  }
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  // Each client holds one socket at a time; the 1000 on top leave room for the process's other
  // files. Checking here beats failing halfway through the connections.
  if (rl.rlim_cur < static_cast<rlim_t>(a.clients + 1000))
    throw std::runtime_error("open-file limit " + std::to_string(rl.rlim_cur) +
                             " is below the client count: raise ulimit -n");

  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < a.threads; ++t) workers.push_back(std::make_unique<Worker>(*sh));
  const int pairs = a.clients / 2;
  const int room_pairs = static_cast<int>(std::lround(pairs * a.rooms));
  for (int p = 0; p < pairs; ++p) {
    // Both players of a pair go to the same worker, which lets room partners read each other
    // without locks. With 4 threads, pair 5 goes to worker 1 as clients 10 and 11.
    auto& w = *workers[static_cast<std::size_t>(p % a.threads)];
    for (int s = 0; s < 2; ++s) {
      Client c;
      c.id = 2 * p + s;
      c.via_room = p < room_pairs;
      c.host = s == 0;
      w.clients.push_back(std::move(c));
    }
  }
  // Partners point at each other once the vectors no longer move.
  for (auto& w : workers)
    for (std::size_t i = 0; i + 1 < w->clients.size(); i += 2) {
      w->clients[i].partner = &w->clients[i + 1];
      w->clients[i + 1].partner = &w->clients[i];
    }

  // The baseline for the memory figures, so it must be read before the first worker connects.
  const auto idle = proc_figures(a.pids);
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&w] { w->run(); });
  const auto t_setup = Clock::now();
  json out{{"label", a.label}, {"proto", a.proto},        {"clients", a.clients},
           {"lock", a.lock},   {"nodes", a.ports.size()}, {"server_rss_idle_mb", idle.rss_kb / 1024.0}};

  // Connect (zanto holds sockets before pairing; Colyseus only has sockets inside rooms).
  if (a.proto == "zanto") {
    // A failed client counts as settled too, so the wait ends early once nobody is left to
    // connect.
    wait_for([&] { return sh->open.load() + sh->failed.load() >= a.clients; }, a.setup_s);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto held = proc_figures(a.pids);
    out["held_sockets"] = sh->open.load();
    out["server_rss_held_mb"] = held.rss_kb / 1024.0;
    // Growth in kB over 1048576 gives GB. If 10,000 open sockets added 524288 kB, that is 0.5 GB
    // and 20,000 sockets per GB.
    const double gb = static_cast<double>(held.rss_kb - idle.rss_kb) / (1024.0 * 1024.0);
    out["held_sockets_per_gb"] = gb > 0 ? std::lround(sh->open.load() / gb) : 0;
  }
  sh->pair_now = true;
  // Failed clients are left out, and one more may be missing, since an odd number of survivors
  // leaves someone without an opponent. On a timeout the run goes on and reports all_paired as
  // false.
  const bool all_in = wait_for([&] { return sh->in_match.load() >= a.clients - sh->failed.load() - 1; }, a.setup_s);
  out["setup_s"] = std::chrono::duration<double>(Clock::now() - t_setup).count();
  out["in_match_at_start"] = sh->in_match.load();
  out["all_paired"] = all_in;
  const auto playing = proc_figures(a.pids);
  out["server_rss_play_mb"] = playing.rss_kb / 1024.0;
  // Memory growth per 1000 players in a match: 50 MB more with 2000 players gives 25. The lower
  // bound of 1 avoids dividing by zero when nobody got in.
  out["server_rss_per_1000_mb"] = (playing.rss_kb - idle.rss_kb) / 1024.0 / (std::max(1, sh->in_match.load()) / 1000.0);

  // Measure only the steady part: every pair in a match.
  std::uint64_t sent0 = 0, recv0 = 0;
  for (auto& w : workers) sent0 += w->sent, recv0 += w->received;  // racy reads are fine for a start mark
  const auto cpu0 = proc_figures(a.pids);
  const std::uint64_t kicks0 = sh->kicks.load();
  sh->measuring = true;
  const auto m0 = Clock::now();
  std::cerr << "measuring" << std::endl;  // run.sh starts its counters here
  std::int64_t peak_match = 0;
  while (Clock::now() - m0 < std::chrono::duration<double>(a.duration_s)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Matches end and restart all the time, so the level is sampled every 200 ms and the highest
    // one is reported.
    peak_match = std::max<std::int64_t>(peak_match, sh->in_match.load());
  }
  sh->measuring = false;
  const double secs = std::chrono::duration<double>(Clock::now() - m0).count();
  const auto cpu1 = proc_figures(a.pids);
  std::uint64_t sent1 = 0, recv1 = 0;
  for (auto& w : workers) sent1 += w->sent, recv1 += w->received;
  // Workers look at this flag on each pass and wait at most 20 ms between passes. Their latency
  // lists may be read only after the joins below.
  sh->stopping = true;
  for (auto& t : threads) t.join();

  std::vector<std::int64_t> lat;
  for (auto& w : workers) lat.insert(lat.end(), w->latencies_ns.begin(), w->latencies_ns.end());
  const double msgs = static_cast<double>((sent1 - sent0) + (recv1 - recv0));
  // CPU seconds per second of real time, over all server processes: 45 s used in 30 s is 1.5
  // cores.
  const double cores = (cpu1.cpu_s - cpu0.cpu_s) / secs;
  out["measure_s"] = secs;
  // in_match counts players, and a match has two.
  out["matches_concurrent"] = peak_match / 2;
  out["kicks"] = sh->kicks.load() - kicks0;
  out["samples"] = lat.size();
  out["p50_ms"] = pct(lat, 0.50);
  out["p99_ms"] = pct(lat, 0.99);
  out["max_ms"] = lat.empty() ? 0.0 : static_cast<double>(*std::max_element(lat.begin(), lat.end())) / 1e6;
  out["msgs_per_s"] = msgs / secs;
  out["server_cores"] = cores;
  out["msgs_per_s_per_core"] = cores > 0 ? msgs / secs / cores : 0;
  out["server_rss_end_mb"] = cpu1.rss_kb / 1024.0;
  out["failed"] = sh->failed.load();
  out["server_closed"] = sh->server_closed.load();
  json errs = json::object();
  // The map is read without its mutex because the workers have ended by now.
  for (auto& [k, v] : sh->errors) errs[k] = v;
  out["errors"] = errs;
  // The result is the only thing written to standard output by a run; progress and errors go to
  // standard error, so a script can take the line as it is.
  std::cout << zp::dump_json(out) << std::endl;
  return 0;
}

}  // namespace

// Wrong arguments and failed runs both arrive here as exceptions and end with one line on standard
// error and exit code 2.
int main(int argc, char** argv) {
  try {
    const Args a = parse(argc, argv);
    if (a.cmd == "seed") return seed(a);
    if (a.cmd == "run") return run(a);
    throw std::invalid_argument("unknown command " + a.cmd + " (seed or run)");
  } catch (const std::exception& e) {
    std::cerr << "zanto-load: " << e.what() << "\n";
    return 2;
  }
}
