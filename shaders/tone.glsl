// The filmic tone curve, the display's gamma and the open form of a colour, shared by the
// scene shaders that tone-map themselves and by the post passes. FILMIC picks the curve,
// else a clamp. x is the exposed scene colour.

vec3 hable(vec3 x) {
  const float A = 0.22, B = 0.30, C = 0.10, D = 0.20, E = 0.01, F = 0.30;
  return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

vec3 tone_curve(vec3 x) {
#ifdef FILMIC
  const float W = 6.0;
  return hable(x * 2.0) / hable(vec3(W));
#else
  return clamp(x, 0.0, 1.0);
#endif
}

// A picture that is still to take the glow is stored as sqrt(x / (1 + x)): 8 bits hold the
// darks as finely as the display's gamma does, everything above white keeps its size for the
// glow, and it is undone with a division.
vec3 encode_open(vec3 x) { return sqrt(x / (1.0 + x)); }
// Additive light stacked in this form over a bright colour overshoots and saturates: a full
// channel reads as 7, about a lamp head with its halo's core in linear light (screened
// light, as the renderer blends it here, overshoots less).
vec3 decode_open(vec3 s) {
  vec3 u = min(s * s, vec3(0.875));
  return u / (1.0 - u);
}

// x^(1/2.2) on [0, 1] from two square roots: a least-squares fit in x^(1/4), x^(1/2),
// x^(3/4) and x, within 0.11 of an 8-bit step everywhere (the dithering is +-0.5). A power
// is a logarithm and an exponential per channel on a software rasteriser.
vec3 display_gamma(vec3 x) {
  vec3 h = sqrt(x), q = sqrt(h);
  return q * 0.0334569771 + h * 1.2410424851 + (q * h) * -0.4152753054 + x * 0.1412051866;
}

// Half an 8-bit step either way, so that dark gradients show no bands: interleaved
// gradient noise, two multiplies where a sine hash costs a long polynomial on a software
// rasteriser.
float dither() { return (fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715)))) - 0.5) / 255.0; }
