#pragma once
// What the match screen drives, offline or online: the same seven operations.
#include <optional>

#include "core/records.hpp"
#include "match/model/match_state.hpp"

namespace zp {

class MatchDriver {
 public:
  virtual ~MatchDriver() = default;
  // Real seconds since the last frame.
  virtual void tick(double dt) = 0;
  virtual MatchState state() const = 0;
  virtual void state_into(MatchState& out) const = 0;
  virtual std::optional<Role> human_role() const = 0;
  virtual bool submit_human_shot(const ShotChoice& shot) = 0;
  virtual bool submit_human_keeper(const KeeperChoice& keeper) = 0;
  virtual bool lock_human() = 0;
  virtual void anim_done() = 0;

  // An empty shot (a stroke that was no shot) is refused.
  bool submit_human_shot(const std::optional<ShotChoice>& shot) { return shot ? submit_human_shot(*shot) : false; }
};

}  // namespace zp
