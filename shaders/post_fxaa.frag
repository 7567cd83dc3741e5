// Edge smoothing of the tone-mapped picture (luma in alpha) on its way to the window, the
// classic fast approximate anti-aliasing: the four diagonal neighbours give the edge's
// direction, two bilinear taps along it blend the edge, flat areas keep their pixel. No
// branch: a software rasteriser runs both sides of one anyway. At the window's size the
// neighbours are fetched unfiltered, and so are the two taps: they are weighed from the
// 3x3 pixels around, which costs less than two filtered reads on a software rasteriser
// (a tap's offset is kept within one pixel). SCALED reads a reduced picture with
// filtering, which also upscales it. ALPHA: the picture is premultiplied with its coverage in alpha
// (a see-through background): the luma comes from the colour and the result is straight.
// FLIP: written top row first, for a texture of the 2-D pass. LUMA_RGB: a picture the scene
// shaders tone-mapped, without the luma in alpha; DECODE finishes it (post_finish.glsl).
#include "post_finish.glsl"
in vec2 v_uv;
uniform sampler2D u_src;
uniform vec2 u_texel;  // one pixel of the source
layout(location = 0) out vec4 frag_color;

#if defined(ALPHA) || defined(LUMA_RGB)
float luma(vec4 c) { return dot(c.rgb, vec3(0.299, 0.587, 0.114)); }
#else
float luma(vec4 c) { return c.a; }
#endif

void main() {
#ifdef FLIP
  vec2 uv = vec2(v_uv.x, 1.0 - v_uv.y);
#else
  vec2 uv = v_uv;
#endif
#ifdef SCALED
  vec4 m = texture(u_src, uv);
  float lnw = luma(texture(u_src, uv + vec2(-1.0, -1.0) * u_texel));
  float lne = luma(texture(u_src, uv + vec2(1.0, -1.0) * u_texel));
  float lsw = luma(texture(u_src, uv + vec2(-1.0, 1.0) * u_texel));
  float lse = luma(texture(u_src, uv + vec2(1.0, 1.0) * u_texel));
#else
  ivec2 top = textureSize(u_src, 0) - 1;
  ivec2 p = ivec2(gl_FragCoord.xy);
#ifdef FLIP
  p.y = top.y - p.y;
#endif
  vec4 m = texelFetch(u_src, p, 0);
  // The neighbours' rows and columns, kept inside the picture, clamped once.
  ivec2 p0 = max(p - 1, ivec2(0)), p1 = min(p + 1, top);
  vec4 cnw = texelFetch(u_src, p0, 0), cne = texelFetch(u_src, ivec2(p1.x, p0.y), 0);
  vec4 csw = texelFetch(u_src, ivec2(p0.x, p1.y), 0), cse = texelFetch(u_src, p1, 0);
  float lnw = luma(cnw), lne = luma(cne), lsw = luma(csw), lse = luma(cse);
#endif
  float lm = luma(m);
  float lo = min(lm, min(min(lnw, lne), min(lsw, lse)));
  float hi = max(lm, max(max(lnw, lne), max(lsw, lse)));
  vec2 dir = vec2(-((lnw + lne) - (lsw + lse)), (lnw + lsw) - (lne + lse));
  float reduce = max((lnw + lne + lsw + lse) * 0.03125, 1.0 / 128.0);
  float rcp = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
  dir = clamp(dir * rcp, vec2(-8.0), vec2(8.0)) * u_texel;
#ifdef SCALED
  vec4 a = 0.5 * (texture(u_src, uv + dir * (1.0 / 3.0 - 0.5)) + texture(u_src, uv + dir * (2.0 / 3.0 - 0.5)));
#else
  // The mean of the bilinear reads at +-dir/6: the centre, the row and column neighbours and
  // the diagonal pair on the taps' side, each by its bilinear weight.
  vec2 f = min(abs(dir / u_texel) * (1.0 / 6.0), vec2(1.0));
  vec4 cw = texelFetch(u_src, ivec2(p0.x, p.y), 0), ce = texelFetch(u_src, ivec2(p1.x, p.y), 0);
  vec4 cn = texelFetch(u_src, ivec2(p.x, p0.y), 0), cs = texelFetch(u_src, ivec2(p.x, p1.y), 0);
  vec4 diag = dir.x * dir.y >= 0.0 ? cnw + cse : cne + csw;
  vec4 a = m * ((1.0 - f.x) * (1.0 - f.y)) + (cw + ce) * (0.5 * f.x * (1.0 - f.y)) +
           (cn + cs) * (0.5 * (1.0 - f.x) * f.y) + diag * (0.5 * f.x * f.y);
#endif
  // Only real edges: a contrast under the threshold keeps the pixel as it is.
  float edge = step(max(0.04, hi * 0.125), hi - lo);
#ifdef ALPHA
  vec4 r = mix(m, a, edge);
  frag_color = vec4(r.rgb / max(r.a, 1.0 / 255.0), r.a);
#else
  frag_color = vec4(finish(mix(m.rgb, a.rgb, edge), v_uv), 1.0);
#endif
}
