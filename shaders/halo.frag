// Bright core, wide soft glow and faint streaks, added over the night sky.
#include "scene_out.glsl"
in vec2 v_uv;
in vec3 v_world;
uniform vec3 color_linear;  // the sRGB parameter "color", decoded by the renderer
uniform float energy;
#ifdef DIRECT
uniform vec3 u_background;  // linear: the sky the halos are seen against
#endif
layout(location = 0) out vec4 frag_color;
void main() {
  vec2 p = (v_uv - 0.5) * 2.0;
  float r = length(p);
  float core = exp(-r * r * 60.0) * 2.5;
  float glow = exp(-r * 5.5) * 0.55 + exp(-r * r * 9.0) * 0.35;
  float streak = exp(-abs(p.y) * 70.0 - abs(p.x) * 2.8) * 0.35;
  float a = (core + glow + streak) * (1.0 - smoothstep(0.85, 1.0, r));
  vec3 c = color_linear * (energy > 0.0 ? energy : 1.0);
#ifdef DIRECT
  // Screened over a tone-mapped picture (the renderer's additive blend there): what the light
  // adds to the sky after the curve, scaled so that the screen over the sky gives just that.
  vec3 sky = scene_encode(u_background);
  frag_color = vec4((scene_encode(u_background + c * a) - sky) / (1.0 - sky), 1.0);
#else
  frag_color = vec4(c * a, 1.0);
#endif
}
