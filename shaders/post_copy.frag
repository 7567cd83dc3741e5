// The tone-mapped picture onto the window; bilinear filtering upscales a reduced target.
// ALPHA: premultiplied with its coverage in alpha, written straight; FLIP: top row first;
// DECODE: finished on the way (post_finish.glsl).
#include "post_finish.glsl"
in vec2 v_uv;
uniform sampler2D u_src;
layout(location = 0) out vec4 frag_color;
void main() {
#ifdef FLIP
  vec4 c = texture(u_src, vec2(v_uv.x, 1.0 - v_uv.y));
#else
  vec4 c = texture(u_src, v_uv);
#endif
#ifdef ALPHA
  frag_color = vec4(c.rgb / max(c.a, 1.0 / 255.0), c.a);
#else
  frag_color = vec4(finish(c.rgb, v_uv), 1.0);
#endif
}
