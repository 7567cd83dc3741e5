#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lobby_config.hpp"
#include "queue.hpp"
#include "rooms.hpp"
#include "router.hpp"

namespace zp {
struct BalanceTable;
}

namespace zp::server {

class Handover;
class Hub;
class Scheduler;
class Store;
struct MatchState;

// The lobby's shared state, each part behind its own small lock (or elsewhere, with
// several nodes). Parts left empty are this node's own.
struct LobbyParts {
  std::unique_ptr<QuickQueue> queue;
  std::unique_ptr<Rooms> rooms;
  std::unique_ptr<Router> router;
  // Several nodes: every step of every match is kept there before it is announced, and
  // the matches of a dead node are taken over from there.
  Handover* handover = nullptr;
  // Called on a match's strand after every step it takes, with its whole state.
  std::function<void(const MatchState&)> match_changed;
};

// Quick-play queue, robot offers, rooms, friend challenges and the matches themselves.
// Registers its handlers and hooks on the hub. Each match runs on a strand of
// `scheduler` with its own timer; the queue and rooms are looked after on another.
// Destroy the lobby before the scheduler, after the network has stopped.
class Lobby {
 public:
  Lobby(Hub& hub, Store& store, const BalanceTable& balance, Scheduler& scheduler, LobbyConfig config = {},
        LobbyParts parts = {});
  ~Lobby();
  Lobby(const Lobby&) = delete;
  Lobby& operator=(const Lobby&) = delete;

  // Carries on a match from a copy of its state (one another node ran): its players are
  // bound to it and its next deadline is armed; nothing is announced.
  void adopt(const MatchState& state);

  std::size_t running_matches() const;
  std::size_t finished_matches() const;  // robot and human matches ended so far
  std::size_t queue_length() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Elo after one game: `score` 1 win, 0.5 draw, 0 loss.
int elo_after(int mine, int theirs, double score, int k);

}  // namespace zp::server
