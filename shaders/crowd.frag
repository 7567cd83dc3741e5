// Stands full of people at night: tiers of seats, each seat a supporter in a shirt
// of the crowd's colours under the floodlight spill, a few phone lights and flashes.
#include "common.glsl"
#include "scene_out.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;

uniform vec2 stand_size;   // metres, the quad's width and height
uniform float seed;

layout(location = 0) out vec4 frag_color;

vec3 shirt(float h) {
  if (h < 0.22) return vec3(0.78, 1.0, 0.24);   // lime
  if (h < 0.40) return vec3(1.0, 0.35, 0.30);   // coral
  if (h < 0.55) return vec3(0.92, 0.92, 0.95);  // white
  if (h < 0.68) return vec3(0.20, 0.36, 0.85);  // blue
  if (h < 0.80) return vec3(0.95, 0.78, 0.25);  // yellow
  return vec3(0.10, 0.12, 0.20);                // dark jackets
}

void main() {
  vec2 m = vec2(v_uv.x, 1.0 - v_uv.y) * stand_size;  // x along, y down from the top edge
  float from_bottom = stand_size.y - m.y;
  const float row_h = 0.78, seat_w = 0.52;
  float row = floor(from_bottom / row_h);
  float ry = fract(from_bottom / row_h);            // 0 at the row's step, 1 at the next
  float shift = hash12(vec2(row, seed)) * seat_w;
  float sx = (m.x + shift) / seat_w;
  float seat = floor(sx);
  float fx = fract(sx) - 0.5;
  vec2 id = vec2(seat, row + seed * 17.0);
  float h1 = hash12(id), h2 = hash12(id + 13.7), h3 = hash12(id + 91.3);
  // Steps and seats: dark concrete with a lighter nose on each step.
  vec3 col = vec3(0.020, 0.024, 0.040) + vec3(0.03, 0.035, 0.05) * smoothstep(0.9, 1.0, ry);
  // Aisles of steps every 14 m cut the tiers into sections.
  float aisle = 1.0 - step(0.7, abs(fract(m.x / 14.0 + 0.5) - 0.5) * 14.0);
  col = mix(col, vec3(0.05, 0.055, 0.07) * (0.8 + 0.4 * step(0.5, ry)), aisle);
  float occupied = step(0.1, h2) * (1.0 - aisle);
  // A supporter: shoulders and body low in the row, the head above; bobbing a little.
  float bob = sin(u_time * (1.5 + h3 * 2.0) + h1 * 6.28) * 0.025;
  float y = ry - 0.12 - bob;
  float bodyw = 0.30 + 0.08 * h3;
  float body = (1.0 - smoothstep(bodyw - 0.05, bodyw, abs(fx))) * step(0.0, y) * (1.0 - smoothstep(0.50, 0.56, y));
  float head = 1.0 - smoothstep(0.12, 0.16, length(vec2(fx * 1.0, (y - 0.66) * 1.25)));
  vec3 skin = mix(vec3(0.42, 0.26, 0.17), vec3(0.85, 0.64, 0.50), h3);
  vec3 sh = shirt(h1);
  sh = mix(vec3(dot(sh, vec3(0.3, 0.55, 0.15))), sh, 0.7) * (0.45 + 0.55 * h3);
  vec3 person = mix(sh, skin * 0.8, head);
  float cover = max(body, head) * occupied;
  // Where a seat is smaller than a couple of pixels, show the crowd's average instead of
  // a shimmering pattern.
  float tiny = smoothstep(0.25, 0.6, max(fwidth(sx), fwidth(from_bottom / row_h)));
  vec3 avg = mix(col, vec3(0.16, 0.15, 0.15), 0.55);
  col = mix(mix(col, person, cover), avg, tiny);
  // Floodlight spill: the lower tiers catch more light than the back rows.
  float spill = mix(1.0, 0.35, clamp(m.y / stand_size.y, 0.0, 1.0) * clamp(1.0 - from_bottom / 30.0, 0.3, 1.0));
  spill *= 0.85 + 0.3 * noise2(vec2(m.x * 0.04, seed));
  vec3 lit = col * (u_ambient * 1.3 + (u_light_colors[0] + u_light_colors[1]) * 0.26) * spill;
  // Phone lights and camera flashes: rare, short, bright.
  float slot = floor(u_time * 2.0 + h3 * 40.0);
  float flash = step(0.995, hash12(id + slot)) * occupied * (1.0 - smoothstep(0.05, 0.22, length(vec2(fx, y - 0.55))));
  lit += vec3(2.2, 2.1, 1.9) * flash;
  // The back wall and the roof line above the last row.
  lit *= smoothstep(0.0, 0.35, m.y);
  frag_color = scene_out(apply_fog(lit, v_world), 1.0);
}
