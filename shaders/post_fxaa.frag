// Edge smoothing of the tone-mapped picture (luma in alpha) on its way to the window, the
// classic fast approximate anti-aliasing: the four diagonal neighbours give the edge's
// direction, two bilinear taps along it blend the edge, flat areas keep their pixel. No
// branch: a software rasteriser runs both sides of one anyway. At the window's size the
// neighbours are fetched unfiltered; SCALED reads a reduced picture with filtering,
// which also upscales it.
in vec2 v_uv;
uniform sampler2D u_src;
uniform vec2 u_texel;  // one pixel of the source
layout(location = 0) out vec4 frag_color;

void main() {
#ifdef SCALED
  vec4 m = texture(u_src, v_uv);
  float lnw = texture(u_src, v_uv + vec2(-1.0, -1.0) * u_texel).a;
  float lne = texture(u_src, v_uv + vec2(1.0, -1.0) * u_texel).a;
  float lsw = texture(u_src, v_uv + vec2(-1.0, 1.0) * u_texel).a;
  float lse = texture(u_src, v_uv + vec2(1.0, 1.0) * u_texel).a;
#else
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 top = textureSize(u_src, 0) - 1;
  vec4 m = texelFetch(u_src, p, 0);
  float lnw = texelFetch(u_src, clamp(p + ivec2(-1, -1), ivec2(0), top), 0).a;
  float lne = texelFetch(u_src, clamp(p + ivec2(1, -1), ivec2(0), top), 0).a;
  float lsw = texelFetch(u_src, clamp(p + ivec2(-1, 1), ivec2(0), top), 0).a;
  float lse = texelFetch(u_src, clamp(p + ivec2(1, 1), ivec2(0), top), 0).a;
#endif
  float lo = min(m.a, min(min(lnw, lne), min(lsw, lse)));
  float hi = max(m.a, max(max(lnw, lne), max(lsw, lse)));
  vec2 dir = vec2(-((lnw + lne) - (lsw + lse)), (lnw + lsw) - (lne + lse));
  float reduce = max((lnw + lne + lsw + lse) * 0.03125, 1.0 / 128.0);
  float rcp = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
  dir = clamp(dir * rcp, vec2(-8.0), vec2(8.0)) * u_texel;
  vec4 a = 0.5 * (texture(u_src, v_uv + dir * (1.0 / 3.0 - 0.5)) + texture(u_src, v_uv + dir * (2.0 / 3.0 - 0.5)));
  // Only real edges: a contrast under the threshold keeps the pixel as it is.
  float edge = step(max(0.04, hi * 0.125), hi - lo);
  frag_color = vec4(mix(m.rgb, a.rgb, edge), 1.0);
}
