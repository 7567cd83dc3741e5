#pragma once
#include <string>

#include "build_settings/web_host.hpp"

namespace zp::server {

// Timings and rules of the lobby and of every match it runs (milliseconds).
struct LobbyConfig {
  int coin_ms = 1500;         // the coin toss the clients show before the first kick
  int choose_ms = 6000;       // how long choosing lasts (the deadline the clients see)
  int late_ms = 400;          // choices that arrive this much after the deadline still count
  int result_ms = 4000;       // playback of a resolved kick before the next one opens
  int resume_min_ms = 3000;   // choosing left after a resume, at least
  int grace_ms = 20000;       // how long a dropped player may come back
  int rematch_ms = 15000;     // how long after the end a rematch can be asked for
  int robot_offer_ms = 8000;  // wait in the queue before a robot is offered
  int room_ttl_ms = 10 * 60 * 1000;
  int chat_gap_ms = 2000;     // phrases closer together than this are dropped
  int housekeeping_ms = 100;  // how often queue offers and room expiry are looked at
  int elo_k = 32;
  int room_join_fails_per_account_per_min = 10;  // failed room joins (a guessed code) allowed
  int room_join_fails_per_ip_per_min = 30;
  std::string transcripts_dir;  // when set, one JSON-lines transcript per match
  // The game accepts links on the same build setting (see DeepLink).
  std::string room_link_base = std::string("https://") + build_settings::WEB_HOST + build_settings::ROOM_PAGE;
};

}  // namespace zp::server
