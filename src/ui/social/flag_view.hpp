#pragma once
// A flag image that decodes its PNG the first time it is drawn, so that a
// long list of flags costs only what is on screen. The decoded images are
// kept for the whole run.
#include <memory>
#include <string>
#include <string_view>

#include "engine/ui/widgets.hpp"

namespace zp {

class FlagView : public eng::Control {
 public:
  FlagView(std::string code, eng::Size2 size);
  const std::string& code() const { return code_; }
  // Whether the image has been decoded (it has been drawn once).
  bool loaded() const { return tex_ != 0 || missing_; }
  // Decodes now (tests, or a flag that must show in the first frame).
  void load();

 protected:
  void draw(eng::Canvas& c) override;

 private:
  std::string code_;
  eng::TextureId tex_ = 0;
  bool missing_ = false;
};

// A flag for the code, or an empty space of that size when there is none.
std::unique_ptr<eng::Control> flag_or_space(const std::string* code, eng::Size2 size);

}  // namespace zp
