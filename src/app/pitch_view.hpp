#pragma once
// The developer view of the pitch (pitch=1): the night stadium with both
// players at rest, put in a state by the arguments kit_shooter=#RRGGBB,
// kit_keeper=#RRGGBB, view=keeper, cam=..., graphics=economic, confetti=AGE,
// ripple=AGE (the net AGE seconds after an impact), nofps,
// demo=OUTCOME[@SHOT_TIME]: a sample kick played, or frozen at that shot time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app.hpp"

#include "core/records.hpp"

namespace zp {
class Pitch3D;
class Stage;
}  // namespace zp

namespace zp::app {

class PitchView {
 public:
  // nullopt-like: nullptr with *error set for a bad argument.
  static std::unique_ptr<PitchView> create(const std::vector<std::string>& args, std::string* error);
  ~PitchView();

  // Puts the pitch on the app's tree and its drawing into the app's 3-D pass.
  void install(eng::App& app);
  Pitch3D* pitch() const { return pitch_; }
  // The demo kick of an outcome (demo=OUTCOME@T).
  static ShotResult sample_kick(Outcome o);
  int draw_calls_last_frame() const;

 private:
  PitchView() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Pitch3D* pitch_ = nullptr;
};

}  // namespace zp::app
