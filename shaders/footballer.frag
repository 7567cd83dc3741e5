#version 330 core
// Footballer body: skin from textures, kit regions from the baked masks.
// GLES 3.0: replace the first line by "#version 300 es" + "precision highp float;".
//
// Material parameters:
//   skin_tex     sampler2D  skin colour (sRGB texture, sampled as linear)
//   normal_tex   sampler2D  tangent-space normal map
//   keeper       bool       goalkeeper outfit: long sleeves and gloves
//   skin_tint    vec3       multiplies the skin colour (sRGB, white = as painted)
//   kit_color    vec3       shirt and socks (sRGB)
//   glove_color  vec3       gloves (sRGB), keeper only
// Scene uniforms: u_camera_pos, u_light_dir (towards the light), u_light_color, u_sky_color,
// u_ground_color (linear).
// A region holds where its mask is above 0.5; the masks are linear in distance near each
// boundary, so the edge is cut there sharply and anti-aliased over a pixel. Where two kit
// regions meet (waist, wrist, boot top) the one that takes precedence is grown by that pixel,
// so no hairline of skin shows between them.
#include "scene_out.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in float v_fog;
in vec3 v_mask_a;
in vec3 v_mask_b;

uniform sampler2D skin_tex;
uniform sampler2D normal_tex;
uniform bool keeper;
// The colours decoded from sRGB once a draw by the renderer (NAME_linear for NAME).
uniform vec3 skin_tint_linear;
uniform vec3 kit_color_linear;
uniform vec3 glove_color_linear;

uniform vec3 u_camera_pos;
uniform vec3 u_light_dir;
uniform vec3 u_light_color;
uniform vec3 u_sky_color;
uniform vec3 u_ground_color;
// The stadium's fog, as the rest of the stage takes it (common.glsl); its share comes
// from the vertices.
uniform vec3 u_fog_color;

layout(location = 0) out vec4 frag_color;

vec3 apply_fog(vec3 col) { return mix(col, u_fog_color, v_fog); }

float region(float m) {
  float w = max(fwidth(m), 1e-4);
  return smoothstep(0.5 - w, 0.5 + w, m);
}

float region_over(float m) {
  float w = max(fwidth(m), 1e-4);
  return smoothstep(0.5 - 2.0 * w, 0.5, m);
}

// Normal-map reads with one frame built from screen derivatives (no tangents stored):
// the skin's pore map and, at a finer scale, the cloth's knit from the same map.
struct Frame {
  vec3 t, b, n;
};

Frame uv_frame(vec3 n, vec3 p, vec2 uv) {
  vec3 dp1 = dFdx(p), dp2 = dFdy(p);
  vec2 du1 = dFdx(uv), du2 = dFdy(uv);
  vec3 t = dp2 * du1.x - dp1 * du2.x;
  vec3 b = dp2 * du1.y - dp1 * du2.y;
  t = cross(cross(n, t), n);
  b = cross(n, cross(b, n));
  float s = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-12));
  return Frame(t * s, b * s, n);
}

vec3 perturb(Frame f, vec2 uv, float strength) {
  vec3 m = texture(normal_tex, uv).xyz * 2.0 - 1.0;
  m.xy *= strength;
  vec3 r = normalize(f.t * m.x + f.b * m.y + f.n * m.z);
  return dot(r, r) > 0.0 ? r : f.n;
}

void main() {
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;

  float shirt = region(keeper ? v_mask_a.y : v_mask_a.x);
  float gloves = keeper ? region_over(v_mask_a.z) : 0.0;
  float shorts = region_over(v_mask_b.x);
  float socks = region(v_mask_b.y);
  float boots = region_over(v_mask_b.z);

  vec3 kit = kit_color_linear;
  vec3 skin = texture(skin_tex, v_uv).rgb * skin_tint_linear;
  vec3 shorts_col = mix(kit, vec3(0.010, 0.012, 0.022), 0.9);
  vec3 boots_col = vec3(0.018, 0.02, 0.024);

  // Later regions win, in the order of precedence boots > socks > shorts > gloves > shirt.
  vec3 albedo = skin;
  float cloth = 0.0;
  albedo = mix(albedo, kit, shirt); cloth = mix(cloth, 1.0, shirt);
  albedo = mix(albedo, glove_color_linear, gloves); cloth = mix(cloth, 0.6, gloves);
  albedo = mix(albedo, shorts_col, shorts); cloth = mix(cloth, 1.0, shorts);
  albedo = mix(albedo, kit * 0.9, socks); cloth = mix(cloth, 1.0, socks);
  albedo = mix(albedo, boots_col, boots); cloth = mix(cloth, 0.3, boots);

  // Skin keeps the pore map; cloth gets a faint knit from the same map at a finer scale.
  // The frame is normalised, so the knit's (at six times the coordinates) is the same one.
  Frame f = uv_frame(n, v_world, v_uv);
  vec3 ns = perturb(f, v_uv, 0.5);
  vec3 nc = perturb(f, v_uv * 6.0, 0.35);
  vec3 nn = normalize(mix(ns, nc, cloth));

  vec3 l = normalize(u_light_dir);
  vec3 v = normalize(u_camera_pos - v_world);
  vec3 h = normalize(l + v);
  float ndl = dot(nn, l);
  // Wrapped diffuse for skin (soft terminator), plain Lambert for cloth.
  float wrap = mix(0.35, 0.1, cloth);
  float diff = max((ndl + wrap) / (1.0 + wrap), 0.0);
  float rough = mix(0.5, 0.85, cloth);
  float shin = 2.0 / max(rough * rough * rough * rough, 1e-3) - 2.0;
  float specular = pow(max(dot(nn, h), 0.0), shin) * (shin + 8.0) / 25.0 * mix(0.04, 0.02, cloth) * step(0.0, ndl);
  // Cloth sheen at grazing angles; a little boots gloss.
  float rim = 1.0 - max(dot(nn, v), 0.0);
  float fres = (rim * rim) * (rim * rim);
  vec3 sheen = albedo * fres * 0.25 * cloth;
  vec3 amb = mix(u_ground_color, u_sky_color, nn.y * 0.5 + 0.5);
  vec3 col = albedo * (amb + u_light_color * diff) + u_light_color * specular + sheen * u_light_color;
  frag_color = scene_out(apply_fog(col), 1.0);
}
