#pragma once
// Rooms with six-character codes, and friend challenges (a room only one player may join).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zp::server {

// A room's code: six characters from an alphabet without look-alikes.
inline constexpr std::string_view ROOM_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t ROOM_CODE_LENGTH = 6;

struct RoomInfo {
  std::string code;
  std::int64_t host = 0;
  bool host_connected = true;
  std::int64_t host_away_since = 0;
  std::int64_t expires = 0;
  std::int64_t reserved_for = 0;  // a friend challenge: only this player may join
  std::int64_t joiner = 0;        // waiting for an away host
};

// `room_error` codes the caller sends once the call returns: (player, code).
using RoomNotices = std::vector<std::pair<std::int64_t, std::string>>;

enum class RoomLookup { open, filled, expired, unknown };

class Rooms {
 public:
  virtual ~Rooms() = default;
  // A new room of `host` under a code no room uses or used lately.
  virtual std::string create(std::int64_t host, std::int64_t reserved_for, std::int64_t now) = 0;
  virtual RoomLookup find(const std::string& code, RoomInfo* out) const = 0;
  // `joiner` waits in the room for its host to come back; a room the joiner hosted closes.
  virtual void wait_for_host(const std::string& code, std::int64_t joiner, RoomNotices& notices) = 0;
  // Closes the room for the match between its host and `joiner`; its code then answers
  // "full" for a while. Nullopt when the room is gone meanwhile.
  virtual std::optional<RoomInfo> take_for_match(const std::string& code, std::int64_t joiner, std::int64_t now) = 0;
  // `uid` closes the room it hosts (a waiting joiner hears "not_found") and leaves the
  // one it waits in.
  virtual void leave(std::int64_t uid, RoomNotices& notices) = 0;
  // The player's socket dropped: its room waits for it, a room it waited in forgets it.
  virtual void dropped(std::int64_t uid, std::int64_t now) = 0;
  virtual void host_back(std::int64_t uid) = 0;
  virtual bool hosts(std::int64_t uid) const = 0;
  virtual bool involved(std::int64_t uid) const = 0;  // hosts or waits in a room
  virtual std::optional<std::string> code_of_host(std::int64_t uid) const = 0;
  // Closes rooms past their time (host and joiner hear "expired") and returns the rooms
  // where a joiner waits, for the caller to see whether their host is back.
  virtual std::vector<RoomInfo> sweep(std::int64_t now, int forget_after_ms, RoomNotices& notices) = 0;
  virtual std::size_t size() const = 0;
};

// Called with the code of a room its host closed (left it, or went to play elsewhere):
// the code is free again, unlike one whose match began or that ran out of time.
using RoomGone = std::function<void(const std::string& code)>;

// This node's rooms, behind one small lock of their own. `ttl_ms`: how long a room stays
// open; `gone` runs outside that lock.
std::unique_ptr<Rooms> make_local_rooms(int ttl_ms, RoomGone gone = {});

}  // namespace zp::server
