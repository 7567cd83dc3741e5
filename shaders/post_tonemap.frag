// Scene plus glow, filmic tone curve, then the display's gamma. Reading the scene
// with bilinear filtering is what upscales a reduced 3-D resolution.
in vec2 v_uv;
uniform sampler2D u_src;
uniform sampler2D u_bloom_a;  // wide
uniform sampler2D u_bloom_b;  // narrow
uniform float u_glow;         // 0: no glow
uniform float u_exposure;
uniform int u_filmic;
layout(location = 0) out vec4 frag_color;

vec3 hable(vec3 x) {
  const float A = 0.22, B = 0.30, C = 0.10, D = 0.20, E = 0.01, F = 0.30;
  return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

void main() {
  vec3 c = texture(u_src, v_uv).rgb;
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
