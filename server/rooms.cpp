/*
 * Keeps the open rooms of one node in memory, with indexes from host and waiting joiner back to
 * the room's code, all under one mutex. A room starts in create() and ends by a match, by its host
 * leaving or by running out of time in sweep(); the last function also forgets used codes once
 * their time is up. Messages for players are gathered in `notices` rather than sent, and the
 * closing callback runs after the lock is released.
 */
#include "rooms.hpp"

#include <sodium.h>

#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zp::server {

namespace {

std::string random_code() {
  std::string code;
  for (std::size_t i = 0; i < ROOM_CODE_LENGTH; ++i)
    code += ROOM_ALPHABET[randombytes_uniform(static_cast<std::uint32_t>(ROOM_ALPHABET.size()))];
  return code;
}

class LocalRooms final : public Rooms {
 public:
  LocalRooms(int ttl_ms, RoomGone gone) : ttl_ms_(ttl_ms), gone_(std::move(gone)) {}

  std::string create(std::int64_t host, std::int64_t reserved_for, std::int64_t now) override {
    std::lock_guard lock(mu_);
    std::string code;
    // Codes of ended rooms are avoided too, or a player with an old code would walk into a
    // stranger's room.
    do code = random_code();
    while (rooms_.count(code) || expired_.count(code) || filled_.count(code));
    RoomInfo r;
    r.code = code;
    r.host = host;
    r.expires = now + ttl_ms_;
    r.reserved_for = reserved_for;
    rooms_[code] = r;
    of_host_[host] = code;
    return code;
  }

  // Fills `out` for an open room only. Time isn't looked at here: a room past `expires` still
  // answers open until sweep() closes it.
  RoomLookup find(const std::string& code, RoomInfo* out) const override {
    std::lock_guard lock(mu_);
    if (auto it = rooms_.find(code); it != rooms_.end()) {
      if (out) *out = it->second;
      return RoomLookup::open;
    }
    if (filled_.count(code)) return RoomLookup::filled;
    if (expired_.count(code)) return RoomLookup::expired;
    return RoomLookup::unknown;
  }

  void wait_for_host(const std::string& code, std::int64_t joiner, RoomNotices& notices) override {
    std::string closed;
    {
      std::lock_guard lock(mu_);
      auto it = rooms_.find(code);
      if (it == rooms_.end()) return;
      // A player can't wait in one room and host another, so the other is closed. Hosting this
      // very room doesn't count.
      if (auto own = of_host_.find(joiner); own != of_host_.end() && own->second != code) {
        // A copy, because close_locked() erases the entry it came from and the code is needed
        // again after the lock.
        closed = own->second;
        close_locked(closed, "not_found", notices);
      }
      it = rooms_.find(code);
      if (it != rooms_.end()) {
        it->second.joiner = joiner;
        of_joiner_[joiner] = code;
      }
    }
    tell_gone(closed);
  }

  std::optional<RoomInfo> take_for_match(const std::string& code, std::int64_t joiner, std::int64_t now) override {
    std::lock_guard lock(mu_);
    auto it = rooms_.find(code);
    if (it == rooms_.end()) return std::nullopt;
    // Copied first, as closing erases the room. The empty code passed below means that its joiner
    // gets no notice, and tell_gone() isn't called because the code stays taken.
    RoomInfo room = it->second;
    RoomNotices none;
    close_locked(code, "", none);
    filled_[code] = now + ttl_ms_;  // a third player hears "full", not "not_found"
    forget_order_.emplace_back(now + ttl_ms_, code);
    of_joiner_.erase(joiner);
    return room;
  }

  void leave(std::int64_t uid, RoomNotices& notices) override {
    std::string closed;
    {
      std::lock_guard lock(mu_);
      if (auto it = of_host_.find(uid); it != of_host_.end()) {
        closed = it->second;
        close_locked(closed, "not_found", notices);
      }
      leave_as_joiner(uid);
    }
    tell_gone(closed);
  }

  // Unlike leave(), keeps the hosted room open and only marks its host as away, so that
  // host_back() can restore it.
  void dropped(std::int64_t uid, std::int64_t now) override {
    std::lock_guard lock(mu_);
    if (auto r = of_host_.find(uid); r != of_host_.end()) {
      // operator[] creates nothing here: create() and close_locked() change both maps together, so
      // a code in of_host_ has its room.
      RoomInfo& room = rooms_[r->second];
      room.host_connected = false;
      room.host_away_since = now;
    }
    leave_as_joiner(uid);
  }

  void host_back(std::int64_t uid) override {
    std::lock_guard lock(mu_);
    if (auto r = of_host_.find(uid); r != of_host_.end()) rooms_[r->second].host_connected = true;
  }

  bool hosts(std::int64_t uid) const override {
    std::lock_guard lock(mu_);
    return of_host_.count(uid) != 0;
  }
  bool involved(std::int64_t uid) const override {
    std::lock_guard lock(mu_);
    return of_host_.count(uid) || of_joiner_.count(uid);
  }
  std::optional<std::string> code_of_host(std::int64_t uid) const override {
    std::lock_guard lock(mu_);
    auto it = of_host_.find(uid);
    if (it == of_host_.end()) return std::nullopt;
    return it->second;
  }

  std::vector<RoomInfo> sweep(std::int64_t now, int forget_after_ms, RoomNotices& notices) override {
    std::lock_guard lock(mu_);
    // Codes are collected first, since closing a room inside the loop would erase the element
    // being visited. A room made at 1000 with a ttl of 500 is due from 1500 on, that moment
    // included.
    std::vector<std::string> gone;
    std::vector<RoomInfo> waiting;
    for (auto& [code, room] : rooms_) {
      if (now >= room.expires) gone.push_back(code);
      else if (room.joiner) waiting.push_back(room);
    }
    for (auto& code : gone) {
      // Read before closing, which erases the room. The joiner's notice, if any, comes from
      // close_locked().
      const auto host = rooms_[code].host;
      close_locked(code, "expired", notices);
      notices.emplace_back(host, "expired");
      expired_[code] = now + forget_after_ms;
      forget_order_.emplace_back(now + forget_after_ms, code);
    }
    // Codes are forgotten in the order they were noted (all wait the same time): only the
    // due ones are looked at.
    while (!forget_order_.empty() && now >= forget_order_.front().first) {
      const auto& code = forget_order_.front().second;
      // The time is compared again because the map may hold a later deadline than this queue
      // entry.
      if (auto f = filled_.find(code); f != filled_.end() && now >= f->second) filled_.erase(f);
      if (auto e = expired_.find(code); e != expired_.end() && now >= e->second) expired_.erase(e);
      // Comes last, as `code` refers into the front element.
      forget_order_.pop_front();
    }
    return waiting;
  }

  std::size_t size() const override {
    std::lock_guard lock(mu_);
    return rooms_.size();
  }

 private:
  // Removes a room from all three maps; the caller holds mu_. An unknown code is ignored, and an
  // empty `joiner_code` closes without telling the joiner.
  void close_locked(const std::string& code, std::string_view joiner_code, RoomNotices& notices) {
    auto it = rooms_.find(code);
    if (it == rooms_.end()) return;
    if (it->second.joiner) {
      of_joiner_.erase(it->second.joiner);
      if (!joiner_code.empty()) notices.emplace_back(it->second.joiner, std::string(joiner_code));
    }
    of_host_.erase(it->second.host);
    rooms_.erase(it);
  }
  // Must be called without mu_, so that the callback may use the rooms again without a deadlock.
  // An empty code means no room was closed.
  void tell_gone(const std::string& code) const {
    if (!code.empty() && gone_) gone_(code);
  }
  // Clears both sides of the link, the room's `joiner` and the index entry; the caller holds mu_.
  // 0 stands for nobody waiting.
  void leave_as_joiner(std::int64_t uid) {
    if (auto it = of_joiner_.find(uid); it != of_joiner_.end()) {
      if (auto r = rooms_.find(it->second); r != rooms_.end()) r->second.joiner = 0;
      of_joiner_.erase(it);
    }
  }

  int ttl_ms_;
  RoomGone gone_;
  mutable std::mutex mu_;
  std::map<std::string, RoomInfo> rooms_;
  std::unordered_map<std::int64_t, std::string> of_host_;
  std::unordered_map<std::int64_t, std::string> of_joiner_;
  std::unordered_map<std::string, std::int64_t> expired_;          // code -> when to forget it
  std::unordered_map<std::string, std::int64_t> filled_;           // the same for rooms whose match began
  std::deque<std::pair<std::int64_t, std::string>> forget_order_;  // (when, code) of both, in time order
};

}  // namespace

std::unique_ptr<Rooms> make_local_rooms(int ttl_ms, RoomGone gone) {
  return std::make_unique<LocalRooms>(ttl_ms, std::move(gone));
}

}  // namespace zp::server
