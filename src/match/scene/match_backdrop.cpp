/*
 * Paints the pitch as flat shapes on the UI canvas, with every world point projected through the
 * pitch's own camera. Painting runs from back to front: sky and grass, stripes and chalk lines,
 * then goal, keeper, ball and shooter sorted by depth, and confetti last. The control keeps only a
 * pointer to the Pitch and reads camera, figures and shot times from it on each draw, so the
 * picture follows the playback without being told of changes.
 */
#include "match/scene/match_backdrop.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/gfx/canvas.hpp"
#include "engine/ui/ui_context.hpp"
#include "pitch/play/pitch.hpp"

namespace zp {

using eng::Vec2;

namespace {

// Text that does not parse as a colour comes out opaque white.
Color hex(const char* h) { return Color::parse(h).value_or(Color(1, 1, 1, 1)); }

}  // namespace

// Stores the address of the pitch, so the pitch must outlive this control.
MatchBackdrop::MatchBackdrop(const Pitch& pitch) : eng::Control("pitch_view"), pitch_(&pitch) {
  set_preset(eng::Preset::FullRect);
  set_mouse_filter(eng::MouseFilter::Ignore);
}

void MatchBackdrop::draw(eng::Canvas& c) {
  const Pitch& p = *pitch_;
  const float s = ui() ? ui()->scale() : 1.0f;
  const eng::Size2 sz = size();
  // Projected points are divided by the UI scale because the canvas draws in UI units: pixel 300
  // at scale 1.5 is drawn at 200. On false, out is left unset and the caller must skip the shape.
  auto proj = [&](Vec3 w, Vec2& out) {
    const auto q = p.project(w);
    if (!q) return false;
    out = {static_cast<float>(q->x) / s, static_cast<float>(q->y) / s};
    return true;
  };
  // Metres at a world point, in this control's units.
  auto scale_at = [&](Vec3 w) {
    // Measures how long one upright metre at this point appears on screen. An unprojectable point
    // gives 0, so sizes then fall to zero or to the minimum their caller sets.
    Vec2 a, b;
    if (!proj(w, a) || !proj(w + Vec3{0, 1, 0}, b)) return 0.0f;
    return std::hypot(b.x - a.x, b.y - a.y);
  };
  // Draws the line in pieces so that one partly outside the projection loses only those pieces,
  // not its whole length.
  auto seg = [&](Vec3 a, Vec3 b, Color col, float width, int pieces = 8) {
    Vec2 pa, pb;
    for (int i = 0; i < pieces; ++i) {
      const Vec3 u = lerp(a, b, static_cast<double>(i) / pieces), v = lerp(a, b, static_cast<double>(i + 1) / pieces);
      if (proj(u, pa) && proj(v, pb)) c.line(pa, pb, col, width);
    }
  };

  // Night sky and stands, then grass below the horizon.
  c.rect({0, 0, sz.w, sz.h}, hex("#0B1630"));
  const CameraState& cam = p.camera();
  // The horizon is taken from a ground point 400 m ahead: the camera's own height is subtracted to
  // reach y = 0. If that point cannot be projected, it sits 40% down the control.
  Vec3 fwd = cam.look_at - cam.position;
  fwd.y = 0;
  Vec2 hz;
  const float horizon = proj(cam.position + normalized(fwd) * 400.0 + Vec3{0, -cam.position.y, 0}, hz) ? hz.y
                                                                                                       : sz.h * 0.4f;
  c.radial_gradient({sz.w * 0.5f, horizon - sz.h * 0.1f}, sz.w * 0.9f, hex("#1B2F66"), hex("#1B2F66").with_alpha(0));
  c.rect({0, horizon - sz.h * 0.06f, sz.w, sz.h * 0.06f}, hex("#142450"));
  c.rect({0, horizon, sz.w, sz.h - horizon}, hex("#2E7A34"));
  // Mowing stripes across the pitch.
  const double dir = cam.look_at.z < cam.position.z ? 1.0 : -1.0;
  // Stepping i by 2 leaves a gap as wide as each stripe: i = -4 covers z from -8 to -6, i = -2
  // from -4 to -2.
  for (int i = -4; i < 16; i += 2) {
    std::array<Vec2, 4> q;
    const double z0 = i * 2.0, z1 = z0 + 2.0;
    if (proj({-30, 0, z0}, q[0]) && proj({30, 0, z0}, q[1]) && proj({30, 0, z1}, q[2]) && proj({-30, 0, z1}, q[3]))
      c.polygon(q, hex("#348A3B"));
  }
  (void)dir;
  const Color chalk(1, 1, 1, 0.75f);
  seg({-20, 0, 0}, {20, 0, 0}, chalk, 3, 16);
  seg({-9.16, 0, 0}, {-9.16, 0, 5.5}, chalk, 3);
  seg({9.16, 0, 0}, {9.16, 0, 5.5}, chalk, 3);
  seg({-9.16, 0, 5.5}, {9.16, 0, 5.5}, chalk, 3);
  Vec2 spot;
  if (proj({0, 0, 11}, spot)) c.disc(spot, std::max(1.5f, 0.05f * scale_at({0, 0, 11})), chalk.with_alpha(0.5f));

  struct Piece {
    double depth;
    int kind;
  };
  // Depth is the distance along the viewing direction, and the farthest piece is painted first so
  // that nearer ones cover it. The goal is measured 0.9 m behind its line, which lets a keeper on
  // the line cover the net when seen from the pitch.
  const Vec3 f = normalized(cam.look_at - cam.position);
  auto depth = [&](Vec3 w) { return dot(w - cam.position, f); };
  const ShooterFrame& sh = p.shooter_frame();
  const KeeperFrame& kp = p.keeper_frame();
  const Vec3 ball = p.ball_world();
  std::array<Piece, 4> pieces{{{depth({0, 1, -0.9}), 0}, {depth(kp.feet), 1}, {depth(ball), 2}, {depth(sh.pos), 3}}};
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.depth > b.depth; });

  const double gw = Pitch::GOAL_W, gh = Pitch::GOAL_H, nd = Pitch::NET_DEPTH;
  for (const Piece& pc : pieces) {
    switch (pc.kind) {
      case 0: {  // goal and net
        const float ripple = static_cast<float>(p.ripple_age());
        // A negative ripple age means no ripple; from 0 on the net is drawn brighter.
        const Color net(1, 1, 1, ripple >= 0 ? 0.35f : 0.18f);
        for (int i = 0; i <= 12; ++i) {
          // GOAL_W serves as half the goal's width here: i = 0 gives -gw, 6 the centre and 12
          // gives +gw.
          const double x = -gw + 2 * gw * i / 12.0;
          seg({x, gh, 0}, {x, gh * 0.8, -nd}, net, 1.5f, 2);
          seg({x, gh * 0.8, -nd}, {x, 0, -nd}, net, 1.5f, 2);
        }
        for (int j = 0; j <= 6; ++j) {
          const double y = gh * 0.8 * j / 6.0;
          seg({-gw, y, -nd}, {gw, y, -nd}, net, 1.5f, 4);
        }
        if (p.camera().net_drawn) {
          seg({-gw, gh * 0.8, -nd}, {-gw, 0, -nd}, net, 2, 2);
          seg({gw, gh * 0.8, -nd}, {gw, 0, -nd}, net, 2, 2);
        }
        const float pw = std::max(3.0f, 0.12f * scale_at({0, gh, 0}));
        const Color post = hex("#F4F4F4");
        seg({-gw, 0, 0}, {-gw, gh, 0}, post, pw, 2);
        seg({gw, 0, 0}, {gw, gh, 0}, post, pw, 2);
        seg({-gw, gh, 0}, {gw, gh, 0}, post, pw, 4);
        break;
      }
      case 1: {  // keeper: a rolled body line with head and gloves
        if (!p.keeper_visible()) break;
        // The body axis follows the roll: 0 stands upright, a quarter turn lies along +x. The
        // hands use the perpendicular axis below, so they turn with the body.
        const Vec3 up{std::sin(kp.rot_z), std::cos(kp.rot_z), 0};
        const Vec3 feet = kp.feet + Vec3{0, 0.05, 0};
        // Full readiness lowers the body to 85%: the head goes from 1.75 m to about 1.49 m.
        const double crouch = 1.0 - 0.15 * kp.ready;
        const Vec3 head = feet + up * (1.75 * crouch);
        Vec2 a, b, hh;
        const float m = scale_at(feet);
        if (proj(feet, a) && proj(feet + up * (1.45 * crouch), b)) c.line(a, b, p.keeper_kit(), 0.42f * m);
        if (proj(head, hh)) c.disc(hh, 0.14f * m, hex("#C58C62"));
        const Color gloves = PlayerKit::gloves_color(p.keeper_kit_data());
        const Vec3 side{up.y, -up.x, 0};
        const double spread = 0.35 + 0.5 * kp.spread + 0.4 * kp.arms_v;
        for (double sgn : {-1.0, 1.0}) {
          Vec2 g, sb;
          const Vec3 hand = feet + up * (1.25 * crouch + 0.55 * kp.arms_v) + side * (sgn * spread);
          if (proj(feet + up * (1.3 * crouch), sb) && proj(hand, g)) {
            c.line(sb, g, p.keeper_kit(), 0.12f * m);
            c.disc(g, 0.09f * m, gloves);
          }
        }
        break;
      }
      case 2: {  // ball and its shadow
        Vec2 bp, sp;
        const float m = scale_at(ball);
        // The shadow loses a fifth of its size per metre of ball height and stops at 40%: at 2 m
        // it is 60%.
        if (proj({ball.x, 0.012, ball.z}, sp))
          c.disc(sp, 0.11f * m * static_cast<float>(std::clamp(1 - 0.2 * ball.y, 0.4, 1.0)), Color(0, 0, 0, 0.3f));
        if (proj(ball, bp)) {
          c.disc(bp, std::max(2.0f, 0.11f * m), hex("#F7F7F7"));
          c.disc({bp.x - 0.03f * m, bp.y + 0.02f * m}, 0.035f * m, hex("#222222"));
        }
        break;
      }
      case 3: {  // shooter: a body line, raised by the hop
        const Vec3 feet = sh.pos + Vec3{0, sh.hop, 0};
        Vec2 a, b, hh;
        const float m = scale_at(feet);
        if (proj(feet + Vec3{0, 0.05, 0}, a) && proj(feet + Vec3{0, 1.45, 0}, b))
          c.line(a, b, p.shooter_kit(), 0.42f * m);
        if (proj(feet + Vec3{0, 1.72, 0}, hh)) c.disc(hh, 0.14f * m, hex("#A8744F"));
        break;
      }
    }
  }

  // Confetti over the crossbar after a goal, in the scorer's colour.
  if (p.confetti_time() >= 0) {
    // Age is scaled by the playback rate, so confetti slows down along with the shot.
    const double age = (p.shot_time() - p.confetti_time()) * p.playback_rate;
    if (age >= 0 && age < 1.5) {
      const Color kitc = p.shooter_kit();
      for (int i = 0; i < 90; ++i) {
        // Fractional parts of irrational multiples scatter the 90 pieces evenly, with the same
        // result every frame and no stored state: i = 1 gives u = 0.618, i = 2 gives 0.236.
        const double u = std::fmod(i * 0.6180339887, 1.0), v = std::fmod(i * 0.7548776662, 1.0);
        // Pieces start up to 0.225 apart. Each rises about 2.3 m above the bar, peaking near a =
        // 0.85, and then falls.
        const double a = std::max(0.0, age - 0.225 * v);
        const Vec3 at{-3.2 + 6.4 * u, gh + 5.5 * a - 3.25 * a * a, 0.4 + 2.0 * a * v};
        Vec2 q;
        if (!proj(at, q)) continue;
        const Color col = i % 4 == 0 ? Color(1, 1, 1, 1) : kitc;
        c.disc(q, std::max(2.0f, 0.06f * scale_at(at)), col);
      }
    }
  }
}

}  // namespace zp
