#pragma once
// The game socket's messages as typed records: decode what the server sends,
// encode what the client sends. A frame that is not a message this client
// knows, or that lacks what it needs, decodes to an ignored result with the
// reason; nothing here throws on outside input.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/records.hpp"
#include "core/shootout.hpp"

namespace zp::proto {

// The match-state object of "snapshot" and of "hello"'s `resume`.
struct StateObject {
  std::optional<double> server_now;
  std::optional<std::string> match_id;
  std::optional<Side> you, first;
  nlohmann::json opponent = nlohmann::json::object();  // always an object
  std::optional<std::string> kind;
  Score score;
  std::vector<KickRecord> kicks;
  std::optional<Role> role;
  int kick = 0;
  std::optional<ShotResult> last_result;
  bool opponent_away = false;
  bool paused = false;
  std::string phase;    // "coin", "ready", "choose", "result", "ended", or anything else
  double deadline = 0;  // with phase "choose"
  Choice choice;        // with phase "choose"
  bool locked = false;
  Winner winner = Winner::None;
  std::string reason = "normal";
};

// Session and lobby messages.
struct Hello {
  std::optional<nlohmann::json> user;  // only when an object
  std::optional<StateObject> resume;   // only when an object that reads as a state
  bool resume_unreadable = false;      // an object was there but could not be read
};
struct Queued {};
struct RobotOffer {
  std::string level;
};  // "" when missing
struct RoomCreated {
  std::string code, link;
};
struct RoomError {
  std::string code;
};
struct RoomWaitingHost {};
struct ChallengeIn {
  std::string from, code;
};  // "" when missing
struct Error {
  std::string code;
};

// Match messages.
struct MatchStart {
  std::string match_id;
  Side you = Side::A;
  Side first = Side::A;
  nlohmann::json opponent = nlohmann::json::object();
  std::string kind;
};
struct KickStart {
  int kick = 0;
  Role role = Role::Shooter;
  double deadline = 0;
};
struct KickResult {
  int kick = 0;
  ShotResult result;
  Score score;
  std::vector<KickRecord> kicks;
};
struct MatchEnd {
  Winner winner = Winner::None;
  Score score;
  std::string reason = "normal";
};
struct Snapshot {
  StateObject state;
};
struct OpponentAway {
  double grace_ms = 0;
};
struct OpponentBack {
  std::optional<double> deadline;
};
struct RematchWaiting {};
struct RematchOffer {
  std::optional<double> expires_at;
};
struct Chat {
  std::string id;
};

using Body = std::variant<std::monostate, Hello, Queued, RobotOffer, RoomCreated, RoomError, RoomWaitingHost,
                          ChallengeIn, Error, MatchStart, KickStart, KickResult, MatchEnd, Snapshot, OpponentAway,
                          OpponentBack, RematchWaiting, RematchOffer, Chat>;

struct Inbound {
  std::string t;                     // the type as sent ("" when none)
  std::optional<double> server_now;  // read even when the body is ignored
  Body body;                         // monostate when ignored
  std::string ignored;               // why, when ignored
  bool ok() const { return !std::holds_alternative<std::monostate>(body); }
};

Inbound decode(const nlohmann::json& msg);
// Parses the text first; text that is not a JSON object is ignored.
Inbound decode_text(std::string_view text);
// The state object alone; nullopt with the reason in why.
std::optional<StateObject> decode_state(const nlohmann::json& obj, std::string& why);

// Client to server.
nlohmann::json queue();
nlohmann::json cancel_queue();
nlohmann::json robot_accept();
nlohmann::json room_create();
nlohmann::json room_join(std::string_view code);
nlohmann::json room_leave();
nlohmann::json challenge(std::string_view username);
nlohmann::json choice(int kick, const ShotChoice& shot);
nlohmann::json choice(int kick, const KeeperChoice& keeper);
nlohmann::json lock(int kick);
nlohmann::json rematch();
nlohmann::json leave_match();
nlohmann::json chat(std::string_view id);

}  // namespace zp::proto
