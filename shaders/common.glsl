// Scene inputs shared by the stage's shaders, and the lighting and fog they all use.
uniform vec3 u_camera_pos;
uniform float u_time;
uniform vec3 u_light_dirs[2];    // towards each light
uniform vec3 u_light_colors[2];  // linear, energy included
uniform vec3 u_ambient;
uniform vec3 u_fog_color;
uniform float u_fog_density;     // 0: no fog
uniform int u_fog_on;

float hash12(vec2 p) {
  vec3 p3 = fract(vec3(p.xyx) * 0.1031);
  p3 += dot(p3, p3.yzx + 33.33);
  return fract((p3.x + p3.y) * p3.z);
}

float noise2(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash12(i), hash12(i + vec2(1, 0)), u.x), mix(hash12(i + vec2(0, 1)), hash12(i + vec2(1, 1)), u.x), u.y);
}

vec3 to_linear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }

// Diffuse and a roughness-driven highlight from the two lights, plus ambient.
vec3 shade(vec3 albedo, vec3 n, vec3 world, float roughness) {
  vec3 v = normalize(u_camera_pos - world);
  vec3 col = albedo * u_ambient * (0.75 + 0.25 * n.y);
  float r = clamp(roughness, 0.05, 1.0);
  float shin = 2.0 / (r * r * r * r) - 2.0;
  for (int i = 0; i < 2; ++i) {
    vec3 l = normalize(u_light_dirs[i]);
    float ndl = max(dot(n, l), 0.0);
    vec3 h = normalize(l + v);
    float spec = pow(max(dot(n, h), 0.0), shin) * (shin + 8.0) / 25.0 * 0.04 * step(0.0, ndl);
    col += u_light_colors[i] * (albedo * ndl + spec);
  }
  return col;
}

vec3 apply_fog(vec3 col, vec3 world) {
  if (u_fog_on == 0 || u_fog_density <= 0.0) return col;
  float d = length(world - u_camera_pos);
  float f = 1.0 - exp(-u_fog_density * d);
  return mix(col, u_fog_color, clamp(f, 0.0, 1.0));
}
