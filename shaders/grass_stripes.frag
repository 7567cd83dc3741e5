// Floodlit grass: mowing stripes across the pitch, blade noise, a lit pool where
// the floodlights meet and a soft sheen towards the camera.
#include "common.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in float v_fog;

uniform vec4 u_albedo;
uniform float stripe_width;  // metres between stripe edges
uniform vec3 pool_center;    // where the lights are brightest
uniform sampler2D noise_tex; // tileable noise: r blades (a 4 m tile), g patches (64 m)

layout(location = 0) out vec4 frag_color;

void main() {
  vec2 p = v_world.xz;
  float w = stripe_width > 0.0 ? stripe_width : 5.5;
  // Stripes run parallel to the goal line; their edge is softened over a few pixels.
  float s = p.y / w;
  float fw = max(fwidth(s), 1e-4);
  float stripe = smoothstep(0.5 - fw, 0.5 + fw, abs(fract(s) - 0.5) * 2.0);
  vec3 base = vec3(0.050, 0.175, 0.040);
  vec3 col = mix(base * 0.78, base * 1.18, stripe);
  // Blade-scale and patch-scale noise, faded out in the distance to keep it calm.
  vec3 to_eye = u_camera_pos - v_world;
  float d = length(to_eye);
  float fine = texture(noise_tex, p * 0.25).r;
  float patchy = texture(noise_tex, p * (1.0 / 64.0)).g;
  col *= mix(1.0, 0.86 + 0.28 * fine, clamp(1.4 - d / 25.0, 0.0, 1.0));
  col *= 0.88 + 0.24 * patchy;
  // The ground is flat and faces up, and rough: the lighting of shade() for an up normal,
  // its highlight lobe (an exponent of 1.05 at this roughness) taken as linear, which is
  // within a thousandth of the grass's light and saves a power per light and pixel.
  vec3 v = to_eye / max(d, 1e-4);
  const float SHIN = 2.0 / (0.9 * 0.9 * 0.9 * 0.9) - 2.0;
  const float SHEEN = (SHIN + 8.0) / 25.0 * 0.04;
  vec3 lit = col * u_ambient;
  for (int i = 0; i < 2; ++i) {
    vec3 l = normalize(u_light_dirs[i]);
    float hy = max(normalize(l + v).y, 0.0) * SHEEN * step(0.0, l.y);
    lit += u_light_colors[i] * (col * max(l.y, 0.0) + hy);
  }
  // The floodlights overlap over the penalty area and fall off towards the stands.
  float r = length(p - pool_center.xz);
  lit *= 0.62 + 0.55 * exp(-r * r / 900.0);
  // Grazing sheen of the blades towards the viewer.
  float graze = 1.0 - max(v.y, 0.0);
  lit += col * (graze * graze * graze) * 0.35 * (0.6 + 0.4 * stripe);
  frag_color = vec4(mix(lit, u_fog_color, v_fog), 1.0);
}
