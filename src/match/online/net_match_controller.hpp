#pragma once
// The client's model of a match the game server runs: fed the server's match
// messages, ticked every frame like the offline controller, read through the
// same MatchState. It decides nothing about kicks; it keeps the presentation
// going between messages and queues the player's messages in its outbox.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/records.hpp"
#include "core/shootout.hpp"
#include "match/verify/kick_verify.hpp"
#include "match/model/match_driver.hpp"
#include "match/model/match_state.hpp"
#include "net/protocol.hpp"

namespace zp {

class NetMatchController final : public MatchDriver {
 public:
  static constexpr double COIN_TIME = 1.5;
  static constexpr double REACT_TIME = 1.5;
  static constexpr double CHOOSE_TIME = 6.0;
  static constexpr double ANIM_TIMEOUT = 8.0;
  static constexpr double REMATCH_WINDOW = 15.0;

  // Messages waiting to be sent, oldest first; the match screen sends and empties it.
  std::vector<nlohmann::json> outbox;

  // One server message; frames it cannot read change nothing but the clock offset.
  void feed(const nlohmann::json& msg);
  void feed_decoded(const proto::Inbound& msg);

  void tick(double dt) override;
  MatchState state() const override;
  void state_into(MatchState& out) const override;
  std::optional<Role> human_role() const override { return role_; }
  using MatchDriver::submit_human_shot;
  bool submit_human_shot(const ShotChoice& shot) override;
  bool submit_human_keeper(const KeeperChoice& keeper) override;
  bool lock_human() override;
  void anim_done() override;

  bool request_rematch();
  void leave_match();
  void set_elo_change(int delta) { elo_change_ = delta; }
  // Ends the match here without a server message ("replaced", "lost").
  void end_locally(std::string_view reason);

  // False once an online kick failed the fair-play check (see kick_verify.hpp); the
  // final card notes "result not verified" then.
  bool result_verified() const { return !verifier_ || !verifier_->failed(); }
  const KickVerifier* verifier() const { return verifier_.get(); }

  // For tests and the match screen.
  MatchPhase phase() const { return phase_; }
  double clock() const { return clock_; }
  double offset() const { return offset_; }
  Side seat() const { return seat_; }
  bool choosing_open() const;
  double choose_left() const;

 private:
  struct End {
    Winner winner = Winner::None;
    Score score;
    std::string reason;
  };

  void apply_server_now(std::optional<double> ms);
  double to_local(double ms) const { return ms / 1000.0 - offset_; }
  void enter_choosing();
  void enter_reaction();
  void on_match_start(const proto::MatchStart& m);
  void on_kick_start(const proto::KickStart& k);
  void on_kick_result(const proto::KickResult& k);
  void on_match_end(const proto::MatchEnd& e);
  void on_snapshot(const proto::StateObject& s);
  void on_lost();
  void end_now(std::string_view reason);
  void on_error(const std::string& code);
  void finish(const End& e);
  void pause();
  void unpause(std::optional<double> deadline_ms);
  void drop_other_kicks(int kick);
  void drop_kick(int kick);
  bool running() const { return phase_ != MatchPhase::Idle && phase_ != MatchPhase::Finished; }
  Side view(Side s) const { return s == seat_ ? Side::A : Side::B; }

  MatchPhase phase_ = MatchPhase::Idle;
  double time_left_ = 0;
  double clock_ = 0;
  double offset_ = 0;
  Side seat_ = Side::A;
  Side first_ = Side::A;
  std::shared_ptr<const nlohmann::json> opponent_;
  std::string kind_, match_id_;
  std::optional<Role> role_;
  int kick_ = 0;
  std::vector<KickRecord> kicks_;
  Score score_;
  double local_deadline_ = 0;
  bool paused_ = false;
  double paused_left_ = 0;
  Choice choice_;
  bool locked_ = false;
  std::optional<ShotResult> last_result_;
  Choice last_human_choice_;
  bool kick_loaded_ = false;
  double playback_ = 0;
  std::optional<proto::MatchEnd> pending_end_;
  std::optional<End> end_;
  bool away_ = false;
  double away_left_ = 0;
  std::optional<int> elo_change_;
  std::string rematch_;
  double rematch_expiry_ = 0;
  double end_clock_ = 0;
  std::string error_;
  bool resumed_ = false;
  std::shared_ptr<KickVerifier> verifier_;  // made at the first committed kick
};

}  // namespace zp
