// Friends, leaderboard and statistics over REST.
#include "api.hpp"

#include "hub.hpp"
#include "rules.hpp"
#include "store.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zp::server {

using nlohmann::json;

namespace {

// Picks the flag out of the stored kit text. Anything short of a non-empty string under "flag"
// gives JSON null, so callers can put the result straight into a reply.
json flag_of(const std::optional<std::string>& kit_json) {
  if (!kit_json) return nullptr;
  auto kit = zp::parse_json(*kit_json);
  if (!kit.is_object()) return nullptr;
  auto f = kit.find("flag");
  if (f == kit.end() || !f->is_string() || f->get<std::string>().empty()) return nullptr;
  return *f;
}

// Each bound belongs to the higher rank: 999 is still the first name, 1000 already the second, and
// 1500 the last.
const char* rank_name(int elo) {
  if (elo < 1000) return "Bronz";
  if (elo < 1150) return "Argint";
  if (elo < 1300) return "Aur";
  if (elo < 1500) return "Platină";
  return "Legendă";
}

// Percentage with one decimal: 2 of 3 gives round(666.67) / 10 = 66.7. The 1000.0 keeps the
// division out of integers. With nothing to count the result is null, not 0.
json percent(int part, int whole) {
  if (whole <= 0) return nullptr;
  return std::round(1000.0 * part / whole) / 10.0;
}

// Zones are stored as x * 2 + y, so index 3 is center and high. On a tie max_element takes the
// first, thus the lowest index; with no positive count in any zone the answer is null.
json favourite_zone(const StatsRow& s) {
  static constexpr const char* X[] = {"left", "center", "right"};
  static constexpr const char* Y[] = {"low", "high"};
  const auto best = std::max_element(s.zones.begin(), s.zones.end());
  if (*best <= 0) return nullptr;
  const auto i = static_cast<std::size_t>(best - s.zones.begin());
  return json{{"x", X[i / 2]}, {"y", Y[i % 2]}};
}

// "/api/friends/<name>[/<tail>]" -> name (decoded) and tail.
bool split_name(const std::string& path, std::string_view prefix, std::string& name, std::string& tail) {
  if (!path.starts_with(prefix)) return false;
  std::string_view rest = std::string_view(path).substr(prefix.size());
  const auto slash = rest.find('/');
  // Cut at the first slash before decoding, so an encoded slash in the name cannot shift the cut.
  // Without a slash `substr` takes the whole rest.
  auto raw = rest.substr(0, slash);
  tail = slash == std::string_view::npos ? "" : std::string(rest.substr(slash + 1));
  auto decoded = percent_decode(raw);
  if (!decoded || decoded->empty() || decoded->size() > 64) return false;
  name = *decoded;
  return true;
}

}  // namespace

// Without a hub everybody counts as offline.
bool Api::online(std::int64_t uid) const { return hub_ && hub_->online(uid); }

// Answers the paths it knows and returns nullopt for others, so the caller can tell an unknown
// path from an error reply. The user row is loaded first, as the branches below share it.
std::optional<HttpOut> Api::social(std::int64_t uid, const std::string& m, const std::string& path,
                                   const std::string& query, const json& body) {
  auto me = store_.user_by_id(uid);
  if (!me) return json_error(401, "unauthorized");

  auto stats_json = [&](const UserRow& u) {
    const StatsRow s = store_.stats(u.id);
    return json{{"username", u.username.value_or("")},
                {"elo", u.elo},
                {"rank_name", rank_name(u.elo)},
                {"flag", flag_of(u.kit_json)},
                {"played", s.played},
                {"wins", s.wins},
                {"quick_played", s.quick_played},
                {"quick_wins", s.quick_wins},
                {"best_streak", s.best_streak},
                {"goal_pct", percent(s.goals, s.shots)},
                {"save_pct", percent(s.saves, s.keeps)},
                {"favourite_zone", favourite_zone(s)}};
  };

  if (path == "/api/me/stats") {
    if (m != "GET") return json_error(405, "method_not_allowed");
    return json_reply(200, stats_json(*me));
  }

  std::string name, tail;
  if (path.starts_with("/api/users/")) {
    // Path faults are answered before method faults: a wrong tail gives 404 whatever the method.
    if (!split_name(path, "/api/users/", name, tail) || tail != "stats") return json_error(404, "not_found");
    if (m != "GET") return json_error(405, "method_not_allowed");
    auto id = store_.user_by_username(name);
    auto row = id ? store_.user_by_id(*id) : std::nullopt;
    // A banned user gets the same answer as a name nobody has.
    if (!row || row->banned) return json_error(404, "not_found");
    return json_reply(200, stats_json(*row));
  }

  if (path == "/api/leaderboard") {
    if (m != "GET") return json_error(405, "method_not_allowed");
    const std::string scope = query_value(query, "scope").value_or("global");
    if (scope != "global" && scope != "friends") return json_error(400, "invalid");
    json rows = json::array();
    json mine = nullptr;
    if (scope == "global") {
      int rank = 0;
      for (const auto& r : store_.top_players(cfg_.leaderboard_rows))
        rows.push_back(json{{"rank", ++rank}, {"username", r.username}, {"elo", r.elo}, {"flag", flag_of(r.kit_json)}});
      // Asked for separately, since the caller may stand below the last row shown; without a
      // username there is no place and the rank is null.
      auto place = store_.global_rank(uid);
      mine = json{
          {"rank", place ? json(*place) : json(nullptr)}, {"username", me->username.value_or("")}, {"elo", me->elo}};
    } else {
      // The friends list does not hold the caller, who is added here to be ranked among them.
      // Without a username no row is added and `my_rank` stays null.
      auto list = store_.friends_of(uid).friends;
      if (me->username) list.push_back(RankRow{me->id, *me->username, me->elo, me->kit_json});
      // Same order as the global board, higher elo first and then lower id; needed because the
      // caller was appended at the end.
      std::sort(list.begin(), list.end(),
                [](const RankRow& a, const RankRow& b) { return a.elo != b.elo ? a.elo > b.elo : a.id < b.id; });
      int rank = 0;
      json my_rank = nullptr;
      for (const auto& r : list) {
        rows.push_back(json{{"rank", ++rank}, {"username", r.username}, {"elo", r.elo}, {"flag", flag_of(r.kit_json)}});
        if (r.id == uid) my_rank = rank;
      }
      mine = json{{"rank", my_rank}, {"username", me->username.value_or("")}, {"elo", me->elo}};
    }
    return json_reply(200, json{{"rows", rows}, {"me", mine}});
  }

  if (path == "/api/friends") {
    if (m == "GET") {
      const FriendLists lists = store_.friends_of(uid);
      json friends = json::array(), incoming = json::array(), outgoing = json::array();
      for (const auto& f : lists.friends)
        friends.push_back(
            json{{"username", f.username}, {"online", online(f.id)}, {"elo", f.elo}, {"flag", flag_of(f.kit_json)}});
      for (const auto& f : lists.incoming) incoming.push_back(json{{"username", f.username}});
      for (const auto& f : lists.outgoing) outgoing.push_back(json{{"username", f.username}});
      return json_reply(200, json{{"friends", friends}, {"incoming", incoming}, {"outgoing", outgoing}});
    }
    if (m != "POST") return json_error(405, "method_not_allowed");
    if (!me->username) return json_error(403, "no_username");
    auto it = body.find("username");
    if (it == body.end() || !it->is_string()) return json_error(404, "not_found");
    auto other = store_.user_by_username(it->get<std::string>());
    if (!other) return json_error(404, "not_found");
    if (*other == uid) return json_error(400, "self");
    // `accepted` means the other side had already asked. Repeating a request answers "pending"
    // like the first one, so a client may resend it.
    switch (store_.friend_request(uid, *other, cfg_.max_friend_links)) {
      case FriendResult::accepted: return json_reply(200, json{{"status", "accepted"}});
      case FriendResult::requested:
      case FriendResult::already_requested: return json_reply(200, json{{"status", "pending"}});
      case FriendResult::already_friends: return json_error(409, "already_friends");
      case FriendResult::too_many: return json_error(409, "too_many");
    }
    return json_error(500, "generic");
  }

  if (path.starts_with("/api/friends/")) {
    if (!split_name(path, "/api/friends/", name, tail)) return json_error(404, "not_found");
    // Looked up once for both branches, but a missing user is reported only after tail and method
    // have been checked.
    auto other = store_.user_by_username(name);
    if (tail == "accept") {
      if (m != "POST") return json_error(405, "method_not_allowed");
      if (!other) return json_error(404, "not_found");
      if (*other == uid) return json_error(400, "self");
      // `friend_accept` returns false both for no request and for one already accepted; this check
      // gives the second its own answer.
      if (store_.are_friends(uid, *other)) return json_error(409, "already_friends");
      if (!store_.friend_accept(uid, *other)) return json_error(404, "not_found");
      return json_reply(200, json::object());
    }
    if (!tail.empty()) return json_error(404, "not_found");
    if (m != "DELETE") return json_error(405, "method_not_allowed");
    if (!other) return json_error(404, "not_found");
    // Works on pending links too, so DELETE also withdraws or declines a request.
    if (!store_.friend_remove(uid, *other)) return json_error(404, "not_friend");
    return json_reply(200, json::object());
  }
  return std::nullopt;
}

}  // namespace zp::server
