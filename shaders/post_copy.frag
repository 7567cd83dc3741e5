// The tone-mapped picture onto the window; bilinear filtering upscales a reduced target.
in vec2 v_uv;
uniform sampler2D u_src;
layout(location = 0) out vec4 frag_color;
void main() { frag_color = vec4(texture(u_src, v_uv).rgb, 1.0); }
