// The built-in lit and unlit materials. Variants: UNLIT skips the lighting, TEXTURED
// samples u_tex (a software rasteriser would do both behind a uniform anyway).
#include "common.glsl"
#include "scene_out.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;

uniform vec4 u_albedo;   // linear rgb, alpha
uniform vec3 u_emission; // linear, energy included
uniform float u_roughness;
uniform sampler2D u_tex;

layout(location = 0) out vec4 frag_color;

void main() {
  vec4 base = u_albedo;
#ifdef TEXTURED
  vec4 tex = texture(u_tex, v_uv);
  base *= tex;
#else
  const vec4 tex = vec4(1.0);
#endif
#ifdef UNLIT
  vec3 col = base.rgb;
#else
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 col = shade(base.rgb, n, v_world, u_roughness);
#endif
  col += u_emission * tex.rgb;  // a texture also shapes what glows (the lamp heads)
  float a = base.a;
#ifdef DIRECT
  // Blended over a tone-mapped colour, where light mixes less evenly than in linear light: a
  // light piece over a darker one shows about the square root of its share, a dark one the
  // square root of what it lets through. Its own brightness says which it likely is.
  vec4 o = scene_out(apply_fog(col, v_world), a);
  float light = smoothstep(0.1, 0.5, dot(o.rgb, vec3(0.299, 0.587, 0.114)));
  o.a = mix(1.0 - sqrt(1.0 - a), sqrt(a), light);
  frag_color = o;
#else
  frag_color = scene_out(apply_fog(col, v_world), a);
#endif
}
