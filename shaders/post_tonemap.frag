// Scene plus glow, filmic tone curve, then the display's gamma, drawn at the 3-D
// resolution. The variant GLOW adds the glow target. The luma goes to alpha for the
// edge smoothing after it; the variant ALPHA (a see-through background) writes the colour
// premultiplied by the scene's coverage, and the coverage in alpha instead.
in vec2 v_uv;
uniform sampler2D u_src;
#ifdef GLOW
uniform sampler2D u_bloom;  // the glow, narrow and wide together
uniform float u_glow;
#endif
uniform float u_exposure;
uniform int u_filmic;
layout(location = 0) out vec4 frag_color;

vec3 hable(vec3 x) {
  const float A = 0.22, B = 0.30, C = 0.10, D = 0.20, E = 0.01, F = 0.30;
  return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

// x^(1/2.2) on [0, 1] from two square roots: a least-squares fit in x^(1/4), x^(1/2),
// x^(3/4) and x, within 0.11 of an 8-bit step everywhere (the dithering is +-0.5). A power
// is a logarithm and an exponential per channel on a software rasteriser.
vec3 display_gamma(vec3 x) {
  vec3 h = sqrt(x), q = sqrt(h);
  return q * 0.0334569771 + h * 1.2410424851 + (q * h) * -0.4152753054 + x * 0.1412051866;
}

void main() {
  // Drawn at the scene's own size: its pixel unfiltered.
  vec4 scene = texelFetch(u_src, ivec2(gl_FragCoord.xy), 0);
#ifdef ALPHA
  // Drawn over a cleared see-through background the scene is premultiplied: the curve
  // takes the colour itself.
  float a = clamp(scene.a, 0.0, 1.0);
  vec3 c = scene.rgb / max(a, 1.0 / 255.0);
#else
  vec3 c = scene.rgb;
#endif
#ifdef GLOW
  c += texture(u_bloom, v_uv).rgb * u_glow;
#endif
  c *= u_exposure;
  if (u_filmic != 0) {
    const float W = 6.0;
    c = hable(c * 2.0) / hable(vec3(W));
  }
  c = display_gamma(clamp(c, 0.0, 1.0));
  // Dithering keeps the dark sky free of bands: interleaved gradient noise, which costs
  // two multiplies where a sine hash costs a long polynomial on a software rasteriser.
  float n = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715)))) - 0.5;
  c += n / 255.0;
#ifdef ALPHA
  frag_color = vec4(c * a, a);
#else
  frag_color = vec4(c, dot(c, vec3(0.299, 0.587, 0.114)));
#endif
}
