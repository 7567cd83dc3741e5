// Floodlit grass: mowing stripes across the pitch, blade noise, a lit pool where
// the floodlights meet and a soft sheen towards the camera (the light is the vertices').
#include "scene_out.glsl"
in vec3 v_world;
in vec3 v_light;
in vec3 v_spec;
in float v_graze;
in float v_fine;
in float v_fog;

uniform float stripe_width;   // metres between stripe edges
uniform sampler2D noise_tex;  // tileable noise: r blades (a 4 m tile), g patches (64 m)
uniform vec3 u_fog_color;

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
  float fine = texture(noise_tex, p * 0.25).r;
  float patchy = texture(noise_tex, p * (1.0 / 64.0)).g;
  col *= mix(1.0, 0.86 + 0.28 * fine, v_fine);
  col *= 0.88 + 0.24 * patchy;
  vec3 lit = col * (v_light + v_graze * (0.6 + 0.4 * stripe)) + v_spec;
  frag_color = scene_out(mix(lit, u_fog_color, v_fog), 1.0);
}
