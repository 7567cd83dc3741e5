/*
 * Turns clip names and times into local bone rotations and positions on a skeleton. The
 * constructor saves the rest pose, resolves tracks to bone indices and sets the fingers, so that
 * posing later looks up only clip names. pose() stores a request and hands it to apply(), which
 * samples one or two clips for each posed bone; repose() sends the stored request down the same
 * path. Posed bones have a compact numbering of their own, shared by posed_, has_position_ and the
 * ClipMap vectors, while the rest arrays go by skeleton bone.
 */
#include "pitch/players/clip_poser.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zp {

ClipPoser::ClipPoser(eng::Skeleton& skeleton, std::span<const eng::Clip> library)
    : skeleton_(skeleton), library_(library) {
  const int n = skeleton_.bone_count();
  rest_rotation_.resize(static_cast<std::size_t>(n));
  rest_position_.resize(static_cast<std::size_t>(n));
  std::vector<int> slot(static_cast<std::size_t>(n), -1);  // bone -> posed index
  for (int i = 0; i < n; ++i) {
    rest_rotation_[static_cast<std::size_t>(i)] = skeleton_.bone_rest(i).rotation;
    rest_position_[static_cast<std::size_t>(i)] = skeleton_.bone_rest(i).position;
    if (!is_finger(skeleton_.bone_name(i))) {
      slot[static_cast<std::size_t>(i)] = static_cast<int>(posed_.size());
      posed_.push_back(i);
    }
  }
  has_position_.assign(posed_.size(), 0);
  maps_.reserve(library_.size());
  for (const eng::Clip& clip : library_) {
    ClipMap m;
    m.clip = &clip;
    m.rotation.assign(posed_.size(), -1);
    m.position.assign(posed_.size(), -1);
    for (std::size_t t = 0; t < clip.rotations.size(); ++t) {
      const int b = skeleton_.find_bone(clip.rotations[t].bone);
      // Tracks of unknown bones and of fingers are dropped here. When two tracks name the same
      // bone, the later one wins.
      if (b >= 0 && slot[static_cast<std::size_t>(b)] >= 0)
        m.rotation[static_cast<std::size_t>(slot[static_cast<std::size_t>(b)])] = static_cast<int>(t);
    }
    for (std::size_t t = 0; t < clip.positions.size(); ++t) {
      const int b = skeleton_.find_bone(clip.positions[t].bone);
      if (b < 0 || slot[static_cast<std::size_t>(b)] < 0) continue;
      const auto k = static_cast<std::size_t>(slot[static_cast<std::size_t>(b)]);
      m.position[k] = static_cast<int>(t);
      // One clip with a position track is enough for apply() to write this bone's position in each
      // pose. A clip without that track then puts the bone back at rest instead of keeping the
      // last clip's offset.
      has_position_[k] = 1;
    }
    maps_.push_back(std::move(m));
  }
  // Relaxed hands, once: the fingers keep this for good.
  for (const eng::Clip& clip : library_) {
    if (clip.name != RELAXED_CLIP) continue;
    for (const eng::RotationTrack& tr : clip.rotations) {
      if (!is_finger(tr.bone)) continue;
      if (const int b = skeleton_.find_bone(tr.bone); b >= 0) skeleton_.set_bone_rotation(b, eng::sample(tr, 0.0f));
    }
    break;
  }
}

double ClipPoser::clip_time(const eng::Clip& clip, double t) {
  const double len = clip.length;
  // The negated test also turns away a NaN length; a time that is not finite would make fmod
  // return NaN.
  if (!(len > 0.0) || !std::isfinite(t)) return 0.0;
  if (!clip.loop) return std::clamp(t, 0.0, len);
  double r = std::fmod(t, len);
  // fmod keeps the sign of t: with length 2, t = -0.5 gives -0.5, and adding the length makes it
  // 1.5.
  if (r < 0.0) r += len;
  return r >= len ? 0.0 : r;  // -tiny + len can round up to len
}

bool ClipPoser::is_finger(std::string_view name) {
  static constexpr std::array<std::string_view, 5> prefixes = {"index", "middle", "ring", "pinky", "thumb"};
  for (std::string_view p : prefixes)
    if (name.substr(0, p.size()) == p) return true;
  return false;
}

const ClipMap* ClipPoser::find(std::string_view name) const {
  for (const ClipMap& m : maps_)
    if (m.clip->name == name) return &m;
  return nullptr;
}

std::optional<double> ClipPoser::clip_length(std::string_view name) const {
  if (const ClipMap* m = find(name)) return m->clip->length;
  return std::nullopt;
}

glm::quat ClipPoser::rotation_of(const ClipMap* m, std::size_t k, float t) const {
  const int tr = m ? m->rotation[k] : -1;
  if (tr < 0) return rest_rotation_[static_cast<std::size_t>(posed_[k])];
  return eng::sample(m->clip->rotations[static_cast<std::size_t>(tr)], t);
}

glm::vec3 ClipPoser::position_of(const ClipMap* m, std::size_t k, float t) const {
  const int tr = m ? m->position[k] : -1;
  if (tr < 0) return rest_position_[static_cast<std::size_t>(posed_[k])];
  return eng::sample(m->clip->positions[static_cast<std::size_t>(tr)], t);
}

bool ClipPoser::pose(std::string_view a, double ta, std::string_view b, double tb, double wb) {
  Request r;
  r.a = find(a);
  r.ta = ta;
  bool ok = r.a != nullptr;
  // At or below this weight b is not even looked up, so an unknown b does not make the result
  // false.
  if (wb > 0.0001) {
    r.b = find(b);
    ok = ok && r.b != nullptr;
    r.tb = tb;
    r.wb = wb;
  }
  last_ = r;
  // The pose is written even when ok is false, with the rest pose standing in for the unknown
  // clip.
  apply(r);
  return ok;
}

void ClipPoser::repose() { apply(last_); }

void ClipPoser::apply(const Request& r) {
  const ClipMap* a = r.a;
  float ta = a ? float(clip_time(*a->clip, r.ta)) : 0.0f;
  const ClipMap* b = nullptr;
  float tb = 0.0f;
  float wb = 0.0f;
  if (r.wb >= 0.9999) {  // clip b alone
    // Clip b takes the place of a, so each bone is sampled once and a has no influence.
    a = r.b;
    ta = a ? float(clip_time(*a->clip, r.tb)) : 0.0f;
  } else if (r.wb > 0.0001) {
    // A null b keeps its weight: the blend then goes towards the rest pose.
    b = r.b;
    tb = b ? float(clip_time(*b->clip, r.tb)) : 0.0f;
    wb = float(r.wb);
  }
  for (std::size_t k = 0; k < posed_.size(); ++k) {
    const int bone = posed_[k];
    glm::quat q = rotation_of(a, k, ta);
    if (wb > 0.0f) q = glm::normalize(glm::slerp(q, rotation_of(b, k, tb), wb));
    skeleton_.set_bone_rotation(bone, q);
    if (!has_position_[k]) continue;
    glm::vec3 p = position_of(a, k, ta);
    if (wb > 0.0f) p = glm::mix(p, position_of(b, k, tb), wb);
    skeleton_.set_bone_position(bone, p);
  }
}

}  // namespace zp
