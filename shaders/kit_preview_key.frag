// The kit preview's figure cut out of its black background, turned top row
// first for the 2-D pass: black (the cleared background) becomes see-through.
in vec2 v_uv;
uniform sampler2D u_src;
layout(location = 0) out vec4 frag_color;

void main() {
  vec3 c = texture(u_src, vec2(v_uv.x, 1.0 - v_uv.y)).rgb;
  float m = max(c.r, max(c.g, c.b));
  // Anything the figure or its disc lit is at least a few levels above black.
  float a = smoothstep(0.0, 3.0 / 255.0, m);
  frag_color = vec4(c / max(a, 1e-3), a);
}
