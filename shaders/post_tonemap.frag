// Scene plus glow, filmic tone curve, then the display's gamma. Reading the scene
// with bilinear filtering is what upscales a reduced 3-D resolution.
in vec2 v_uv;
uniform sampler2D u_src;
uniform sampler2D u_bloom_a;  // wide
uniform sampler2D u_bloom_b;  // narrow
uniform float u_glow;         // 0: no glow
uniform float u_exposure;
uniform int u_filmic;
uniform int u_fxaa;
uniform vec2 u_texel;         // one pixel of the scene target
layout(location = 0) out vec4 frag_color;

vec3 hable(vec3 x) {
  const float A = 0.22, B = 0.30, C = 0.10, D = 0.20, E = 0.01, F = 0.30;
  return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

float luma(vec3 c) {
  c = c / (1.0 + c);  // on the compressed range, so bright edges do not dominate
  return dot(c, vec3(0.299, 0.587, 0.114));
}

// Edge smoothing from the four diagonal neighbours (the classic fast approximate
// anti-aliasing): blends along an edge, leaves flat areas alone.
vec3 fxaa(vec2 uv) {
  vec3 nw = texture(u_src, uv + vec2(-1.0, -1.0) * u_texel).rgb;
  vec3 ne = texture(u_src, uv + vec2(1.0, -1.0) * u_texel).rgb;
  vec3 sw = texture(u_src, uv + vec2(-1.0, 1.0) * u_texel).rgb;
  vec3 se = texture(u_src, uv + vec2(1.0, 1.0) * u_texel).rgb;
  vec3 m = texture(u_src, uv).rgb;
  float lnw = luma(nw), lne = luma(ne), lsw = luma(sw), lse = luma(se), lm = luma(m);
  float lo = min(lm, min(min(lnw, lne), min(lsw, lse)));
  float hi = max(lm, max(max(lnw, lne), max(lsw, lse)));
  if (hi - lo < max(0.03, hi * 0.125)) return m;
  vec2 dir = vec2(-((lnw + lne) - (lsw + lse)), (lnw + lsw) - (lne + lse));
  float reduce = max((lnw + lne + lsw + lse) * 0.03125, 1.0 / 128.0);
  float rcp = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
  dir = clamp(dir * rcp, vec2(-8.0), vec2(8.0)) * u_texel;
  vec3 a = 0.5 * (texture(u_src, uv + dir * (1.0 / 3.0 - 0.5)).rgb + texture(u_src, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
  vec3 b = a * 0.5 + 0.25 * (texture(u_src, uv - dir * 0.5).rgb + texture(u_src, uv + dir * 0.5).rgb);
  float lb = luma(b);
  return (lb < lo || lb > hi) ? a : b;
}

void main() {
  vec3 c = u_fxaa != 0 ? fxaa(v_uv) : texture(u_src, v_uv).rgb;
  if (u_glow > 0.0) c += (texture(u_bloom_a, v_uv).rgb * 0.6 + texture(u_bloom_b, v_uv).rgb * 0.4) * u_glow;
  c *= u_exposure;
  if (u_filmic != 0) {
    const float W = 6.0;
    c = hable(c * 2.0) / hable(vec3(W));
  }
  c = clamp(c, 0.0, 1.0);
  // A touch of grain-free dithering keeps the dark sky free of bands.
  float n = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
  frag_color = vec4(pow(c, vec3(1.0 / 2.2)) + n / 255.0, 1.0);
}
