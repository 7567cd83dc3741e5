#include "engine/gfx/renderer3d.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <map>
#include <unordered_map>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "common/data_path.hpp"
#include "engine/gfx/particles.hpp"

namespace zp::eng {

namespace {

std::string read_text(const std::string& path, bool* ok) {
  std::ifstream f(path, std::ios::binary);
  *ok = static_cast<bool>(f);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

glm::vec3 lin(Color c) {
  auto l = [](float v) { return std::pow(std::max(v, 0.0f), 2.2f); };
  return {l(c.r), l(c.g), l(c.b)};
}

bool file_exists(const std::string& p) { return static_cast<bool>(std::ifstream(p)); }

}  // namespace

std::string prepare_glsl(const std::string& source, bool gles, const std::string& shader_dir) {
  std::string body = source;
  if (body.rfind("#version", 0) == 0) {
    const auto nl = body.find('\n');
    body = nl == std::string::npos ? std::string() : body.substr(nl + 1);
  }
  std::string out = gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
  std::istringstream in(body);
  std::string line;
  std::vector<std::string> included;
  while (std::getline(in, line)) {
    const auto p = line.find("#include \"");
    if (p != std::string::npos && line.find_first_not_of(" \t") == p) {
      const auto q = line.find('"', p + 10);
      const std::string name = line.substr(p + 10, q == std::string::npos ? std::string::npos : q - p - 10);
      // Only plain names of the shader folder: no way out of it.
      if (name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
          std::find(included.begin(), included.end(), name) == included.end()) {
        included.push_back(name);
        bool ok = false;
        out += read_text(shader_dir + "/" + name, &ok);
        if (!ok) out += "#error missing include " + name + "\n";
        out += "\n";
      }
      continue;
    }
    out += line;
    out += '\n';
  }
  return out;
}

namespace {

struct Program {
  GLuint id = 0;
  bool failed = false;
  std::unordered_map<std::string, GLint> locs;
  // The per-draw ones, looked up once.
  GLint u_model = -1, u_view_proj = -1, u_normal_mat = -1, u_joints = -1, u_skinned = -1;
  std::uint64_t frame = 0;  // the frame whose scene uniforms it holds
  GLint u_albedo = -1, u_emission = -1, u_roughness = -1, u_unlit = -1, u_has_tex = -1, u_tex = -1, u_fog_on = -1,
        u_alpha = -1;

  GLint loc(const std::string& name) {
    auto it = locs.find(name);
    if (it != locs.end()) return it->second;
    const GLint l = glGetUniformLocation(id, name.c_str());
    locs.emplace(name, l);
    return l;
  }
};

struct GpuMesh {
  GLuint vao = 0, vbo[7] = {}, ibo = 0;
  GLsizei count = 0;
  ~GpuMesh() {
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(7, vbo);
    glDeleteBuffers(1, &ibo);
  }
};

struct GpuTexture {
  GLuint id = 0;
  ~GpuTexture() { glDeleteTextures(1, &id); }
};

struct Target {
  GLuint fbo = 0, color_tex = 0, color_rb = 0, depth_rb = 0;
  int w = 0, h = 0, samples = 0;
  void destroy() {
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &color_tex);
    glDeleteRenderbuffers(1, &color_rb);
    glDeleteRenderbuffers(1, &depth_rb);
    *this = {};
  }
};

template <class T>
void upload_attrib(GLuint vbo, GLuint loc, const std::vector<T>& data, int comps) {
  if (data.empty()) {
    glDisableVertexAttribArray(loc);
    return;
  }
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(loc);
  glVertexAttribPointer(loc, comps, GL_FLOAT, GL_FALSE, 0, nullptr);
}

struct DrawItem {
  const MeshInstance3D* node;
  glm::mat4 model;
  float depth;
};

struct ParticleVertex {
  glm::vec3 pos;
  glm::vec4 color;
};

}  // namespace

struct Renderer3D::Impl {
  bool gles = false;
  bool float_targets = true;
  std::string shader_dir;
  std::string error;
  std::unordered_map<std::string, std::unique_ptr<Program>> programs;
  // Per material shader name, the program to draw it with: found without building keys.
  std::map<std::string, Program*, std::less<>> by_shader;
  std::uint64_t frame = 0;
  float pixel_angle = 0.001f;  // radians one target pixel spans, this frame
  Target msaa, scene, bright, blur_a, blur_b, blur_c, blur_d;
  GLuint empty_vao = 0, particle_vao = 0, particle_vbo = 0;
  std::size_t particle_cap = 0;
  std::vector<ParticleVertex> particle_verts;
  std::vector<DrawItem> opaque, blended;
  std::vector<const DirectionalLight3D*> lights;
  std::vector<const Particles3D*> particles;
  RenderStats* stats = nullptr;

  Program* program(const std::string& vert, const std::string& frag);
  void bind_common(Program& p, const Camera3D& cam, const glm::mat4& vp, const Environment& env, double time);
  void collect(const Node& n, const Camera3D& cam, const glm::mat4& view);
  void draw(const DrawItem& it, const Camera3D& cam, const glm::mat4& vp, const Environment& env, double time);
  void draw_particles(const Camera3D& cam, const glm::mat4& vp, const Environment& env, double time);
  GpuMesh* gpu_mesh(const Mesh& m);
  GLuint gpu_texture(const Texture& t);
  void ensure_target(Target& t, int w, int h, int samples, bool with_depth, bool as_texture);
  void fullscreen(Program& p);
  void post(const Environment& env, int width, int height, bool fxaa);
};

Renderer3D::Renderer3D() : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.shader_dir = data_path("shaders");
  const char* ver = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  m.gles = ver && std::string(ver).find("OpenGL ES") != std::string::npos;
  m.float_targets = !m.gles || epoxy_has_gl_extension("GL_EXT_color_buffer_float");
  glGenVertexArrays(1, &m.empty_vao);
  glGenVertexArrays(1, &m.particle_vao);
  glGenBuffers(1, &m.particle_vbo);
  glBindVertexArray(m.particle_vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.particle_vbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex),
                        reinterpret_cast<void*>(offsetof(ParticleVertex, color)));
  glBindVertexArray(0);
}

Renderer3D::~Renderer3D() {
  Impl& m = *impl_;
  for (Target* t : {&m.msaa, &m.scene, &m.bright, &m.blur_a, &m.blur_b, &m.blur_c, &m.blur_d}) t->destroy();
  for (auto& [k, p] : m.programs)
    if (p->id) glDeleteProgram(p->id);
  glDeleteVertexArrays(1, &m.empty_vao);
  glDeleteVertexArrays(1, &m.particle_vao);
  glDeleteBuffers(1, &m.particle_vbo);
}

const std::string& Renderer3D::error() const { return impl_->error; }

Program* Renderer3D::Impl::program(const std::string& vert, const std::string& frag) {
  const std::string key = vert + "|" + frag;
  auto it = programs.find(key);
  if (it != programs.end()) return it->second->failed ? nullptr : it->second.get();
  auto p = std::make_unique<Program>();
  auto fail = [&](const std::string& what) {
    if (error.empty()) error = what;
    std::fprintf(stderr, "renderer3d: %s\n", what.c_str());
    p->failed = true;
    programs.emplace(key, std::move(p));
    return nullptr;
  };
  GLuint shaders[2] = {};
  const std::string names[2] = {vert + ".vert", frag + ".frag"};
  const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  for (int i = 0; i < 2; ++i) {
    bool ok = false;
    const std::string src = read_text(shader_dir + "/" + names[i], &ok);
    if (!ok) return fail("cannot read shader " + names[i]);
    const std::string text = prepare_glsl(src, gles, shader_dir);
    shaders[i] = glCreateShader(types[i]);
    const char* c = text.c_str();
    glShaderSource(shaders[i], 1, &c, nullptr);
    glCompileShader(shaders[i]);
    GLint okc = 0;
    glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &okc);
    if (!okc) {
      char log[2048] = {};
      glGetShaderInfoLog(shaders[i], sizeof log, nullptr, log);
      glDeleteShader(shaders[i]);
      if (i == 1) glDeleteShader(shaders[0]);
      return fail(names[i] + ": " + log);
    }
  }
  p->id = glCreateProgram();
  glAttachShader(p->id, shaders[0]);
  glAttachShader(p->id, shaders[1]);
  glLinkProgram(p->id);
  glDeleteShader(shaders[0]);
  glDeleteShader(shaders[1]);
  GLint linked = 0;
  glGetProgramiv(p->id, GL_LINK_STATUS, &linked);
  if (!linked) {
    char log[2048] = {};
    glGetProgramInfoLog(p->id, sizeof log, nullptr, log);
    glDeleteProgram(p->id);
    p->id = 0;
    return fail("link " + key + ": " + log);
  }
  p->u_model = p->loc("u_model");
  p->u_view_proj = p->loc("u_view_proj");
  p->u_normal_mat = p->loc("u_normal_mat");
  p->u_joints = p->loc("u_joints");
  p->u_skinned = p->loc("u_skinned");
  p->u_albedo = p->loc("u_albedo");
  p->u_emission = p->loc("u_emission");
  p->u_roughness = p->loc("u_roughness");
  p->u_unlit = p->loc("u_unlit");
  p->u_has_tex = p->loc("u_has_tex");
  p->u_tex = p->loc("u_tex");
  p->u_fog_on = p->loc("u_fog_on");
  p->u_alpha = p->loc("u_alpha");
  Program* raw = p.get();
  programs.emplace(key, std::move(p));
  return raw;
}

GpuMesh* Renderer3D::Impl::gpu_mesh(const Mesh& m) {
  if (m.gpu) return static_cast<GpuMesh*>(m.gpu.get());
  auto g = std::make_shared<GpuMesh>();
  glGenVertexArrays(1, &g->vao);
  glGenBuffers(7, g->vbo);
  glGenBuffers(1, &g->ibo);
  glBindVertexArray(g->vao);
  upload_attrib(g->vbo[0], 0, m.positions, 3);
  upload_attrib(g->vbo[1], 1, m.normals, 3);
  upload_attrib(g->vbo[2], 2, m.uvs, 2);
  upload_attrib(g->vbo[3], 3, m.joints, 4);
  upload_attrib(g->vbo[4], 4, m.weights, 4);
  upload_attrib(g->vbo[5], 5, m.extra_a, 3);
  upload_attrib(g->vbo[6], 6, m.extra_b, 3);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * sizeof(std::uint32_t)),
               m.indices.data(), GL_STATIC_DRAW);
  g->count = static_cast<GLsizei>(m.indices.size());
  glBindVertexArray(0);
  GpuMesh* raw = g.get();
  const_cast<Mesh&>(m).gpu = std::move(g);
  return raw;
}

GLuint Renderer3D::Impl::gpu_texture(const Texture& t) {
  if (t.gpu) return static_cast<GpuTexture*>(t.gpu.get())->id;
  auto g = std::make_shared<GpuTexture>();
  glGenTextures(1, &g->id);
  glBindTexture(GL_TEXTURE_2D, g->id);
  if (!t.rgba.empty() && t.width > 0 && t.height > 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, t.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, t.width, t.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, t.rgba.data());
    if (t.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  const GLuint id = g->id;
  const_cast<Texture&>(t).gpu = std::move(g);
  return id;
}

void Renderer3D::Impl::ensure_target(Target& t, int w, int h, int samples, bool with_depth, bool as_texture) {
  if (t.fbo && t.w == w && t.h == h && t.samples == samples) return;
  t.destroy();
  t.w = w;
  t.h = h;
  t.samples = samples;
  const GLenum fmt = float_targets ? GL_RGBA16F : GL_RGBA8;
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  if (as_texture) {
    glGenTextures(1, &t.color_tex);
    glBindTexture(GL_TEXTURE_2D, t.color_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt), w, h, 0, GL_RGBA, float_targets ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color_tex, 0);
  } else {
    glGenRenderbuffers(1, &t.color_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, t.color_rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, fmt, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color_rb);
  }
  if (with_depth) {
    glGenRenderbuffers(1, &t.depth_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth_rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, as_texture ? 0 : samples, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth_rb);
  }
}

void Renderer3D::Impl::collect(const Node& n, const Camera3D& cam, const glm::mat4& view) {
  for (const auto& c : n.children()) {
    const Node* child = c.get();
    if (auto* n3 = dynamic_cast<const Node3D*>(child)) {
      if (!n3->visible) continue;
      if (auto* mi = dynamic_cast<const MeshInstance3D*>(n3)) {
        if (mi->mesh && mi->material && cam.draws(mi->layers) && !mi->mesh->indices.empty()) {
          const glm::mat4 model = mi->global_matrix();
          const float depth = -(view * model[3]).z;
          (mi->material->blend == BlendMode::Opaque ? opaque : blended).push_back({mi, model, depth});
        }
      } else if (auto* l = dynamic_cast<const DirectionalLight3D*>(n3)) {
        lights.push_back(l);
      } else if (auto* p = dynamic_cast<const Particles3D*>(n3)) {
        if (cam.draws(p->layers)) particles.push_back(p);
      }
    }
    collect(*child, cam, view);
  }
}

void Renderer3D::Impl::bind_common(Program& p, const Camera3D& cam, const glm::mat4& vp, const Environment& env,
                                   double time) {
  glUseProgram(p.id);
  if (p.frame == frame) return;  // scene uniforms already set this frame
  p.frame = frame;
  glUniformMatrix4fv(p.u_view_proj, 1, GL_FALSE, glm::value_ptr(vp));
  const glm::vec3 eye = cam.eye();
  glUniform3fv(p.loc("u_camera_pos"), 1, glm::value_ptr(eye));
  glUniform1f(p.loc("u_time"), static_cast<float>(time));
  glm::vec3 dirs[2] = {glm::vec3(0, 1, 0), glm::vec3(0, 1, 0)}, cols[2] = {glm::vec3(0), glm::vec3(0)};
  const int n = std::min<int>(2, static_cast<int>(lights.size()));
  for (int i = 0; i < n; ++i) {
    dirs[i] = -lights[static_cast<std::size_t>(i)]->direction();
    cols[i] = lin(lights[static_cast<std::size_t>(i)]->color) * lights[static_cast<std::size_t>(i)]->energy;
  }
  glUniform3fv(p.loc("u_light_dirs"), 2, glm::value_ptr(dirs[0]));
  glUniform3fv(p.loc("u_light_colors"), 2, glm::value_ptr(cols[0]));
  const glm::vec3 amb = lin(env.ambient) * env.ambient_energy;
  glUniform3fv(p.loc("u_ambient"), 1, glm::value_ptr(amb));
  // The footballer's shaders take one key light and a sky/ground ambient.
  glUniform3fv(p.loc("u_light_dir"), 1, glm::value_ptr(dirs[0]));
  const glm::vec3 key = cols[0] + cols[1] * 0.5f;
  glUniform3fv(p.loc("u_light_color"), 1, glm::value_ptr(key));
  const glm::vec3 sky = amb * 1.4f + cols[1] * 0.4f, ground = amb * 0.5f + glm::vec3(0.01f, 0.025f, 0.01f);
  glUniform3fv(p.loc("u_sky_color"), 1, glm::value_ptr(sky));
  glUniform3fv(p.loc("u_ground_color"), 1, glm::value_ptr(ground));
  const glm::vec3 fog = lin(env.fog_color);
  glUniform3fv(p.loc("u_fog_color"), 1, glm::value_ptr(fog));
  glUniform1f(p.loc("u_fog_density"), env.fog ? env.fog_density : 0.0f);
  const glm::mat4 view = cam.view();
  const glm::vec3 right(view[0][0], view[1][0], view[2][0]), up(view[0][1], view[1][1], view[2][1]);
  glUniform1f(p.loc("u_pixel_angle"), pixel_angle);
  glUniform3fv(p.loc("u_cam_right"), 1, glm::value_ptr(right));
  glUniform3fv(p.loc("u_cam_up"), 1, glm::value_ptr(up));
}

void Renderer3D::Impl::draw(const DrawItem& it, const Camera3D& cam, const glm::mat4& vp, const Environment& env,
                            double time) {
  const Material& mat = *it.node->material;
  const bool custom = mat.shading == Shading::Custom && !mat.shader.empty();
  const std::string_view key = custom ? std::string_view(mat.shader) : std::string_view();
  auto found = by_shader.find(key);
  if (found == by_shader.end()) {
    std::string vert = "standard", frag = "standard";
    if (custom) {
      frag = mat.shader;
      if (file_exists(shader_dir + "/" + mat.shader + ".vert")) vert = mat.shader;
    }
    found = by_shader.emplace(std::string(key), program(vert, frag)).first;
  }
  Program* p = found->second;
  if (!p) return;
  bind_common(*p, cam, vp, env, time);
  glUniformMatrix4fv(p->u_model, 1, GL_FALSE, glm::value_ptr(it.model));
  const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(it.model)));
  glUniformMatrix3fv(p->u_normal_mat, 1, GL_FALSE, glm::value_ptr(nm));
  const bool skinned = it.node->palette && !it.node->palette->empty();
  if (p->u_skinned >= 0) glUniform1i(p->u_skinned, skinned ? 1 : 0);
  if (skinned && p->u_joints >= 0)
    glUniformMatrix4fv(p->u_joints, static_cast<GLsizei>(std::min<std::size_t>(it.node->palette->size(), 64)), GL_FALSE,
                       glm::value_ptr((*it.node->palette)[0]));
  const glm::vec3 alb = lin(mat.albedo);
  glUniform4f(p->u_albedo, alb.x, alb.y, alb.z, mat.albedo.a);
  const glm::vec3 em = lin(mat.emission) * mat.emission_energy;
  glUniform3fv(p->u_emission, 1, glm::value_ptr(em));
  glUniform1f(p->u_roughness, mat.roughness);
  glUniform1i(p->u_unlit, mat.shading == Shading::Unlit ? 1 : 0);
  glUniform1i(p->u_fog_on, mat.fog ? 1 : 0);
  int unit = 0;
  if (mat.texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gpu_texture(*mat.texture));
    glUniform1i(p->u_tex, 0);
    unit = 1;
  }
  glUniform1i(p->u_has_tex, mat.texture ? 1 : 0);
  for (const auto& [name, tex] : mat.textures) {
    if (!tex) continue;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, gpu_texture(*tex));
    glUniform1i(p->loc(name), unit);
    ++unit;
  }
  glActiveTexture(GL_TEXTURE0);
  for (const auto& [name, v] : mat.params) {
    const GLint l = p->loc(name);
    if (l < 0) continue;
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, float>) glUniform1f(l, x);
          else if constexpr (std::is_same_v<T, int>) glUniform1i(l, x);
          else if constexpr (std::is_same_v<T, bool>) glUniform1i(l, x ? 1 : 0);
          else if constexpr (std::is_same_v<T, glm::vec2>) glUniform2fv(l, 1, glm::value_ptr(x));
          else if constexpr (std::is_same_v<T, glm::vec3>) glUniform3fv(l, 1, glm::value_ptr(x));
          else if constexpr (std::is_same_v<T, glm::vec4>) glUniform4fv(l, 1, glm::value_ptr(x));
          else if constexpr (std::is_same_v<T, Color>) glUniform4f(l, x.r, x.g, x.b, x.a);
        },
        v);
  }
  if (mat.cull_back)
    glEnable(GL_CULL_FACE);
  else
    glDisable(GL_CULL_FACE);
  if (mat.depth_test)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  glDepthMask(mat.depth_write ? GL_TRUE : GL_FALSE);
  switch (mat.blend) {
    case BlendMode::Opaque: glDisable(GL_BLEND); break;
    case BlendMode::Alpha:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case BlendMode::Additive:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
  }
  GpuMesh* g = gpu_mesh(*it.node->mesh);
  glBindVertexArray(g->vao);
  if (it.node->mesh->uvs.empty()) glVertexAttrib2f(2, 0, 0);
  if (it.node->mesh->joints.empty()) glVertexAttrib4f(3, 0, 0, 0, 0);
  if (it.node->mesh->weights.empty()) glVertexAttrib4f(4, 1, 0, 0, 0);
  glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
  ++stats->draw_calls;
  ++stats->meshes;
  stats->triangles += g->count / 3;
}

void Renderer3D::Impl::draw_particles(const Camera3D& cam, const glm::mat4& vp, const Environment& env, double time) {
  if (particles.empty()) return;
  Program* p = program("particles", "particles");
  if (!p) return;
  const glm::mat4 view = cam.view();
  const glm::vec3 right(view[0][0], view[1][0], view[2][0]), up(view[0][1], view[1][1], view[2][1]);
  for (const Particles3D* node : particles) {
    particle_verts.clear();
    const ParticleParams& pp = node->system.params;
    for (const Particle& q : node->system.particles()) {
      if (!q.alive) continue;
      const float s = q.size(pp);
      if (s <= 0) continue;
      const float c = std::cos(q.angle), sn = std::sin(q.angle);
      const glm::vec3 ax = (right * c + up * sn) * (pp.quad_size.x * 0.5f * s);
      const glm::vec3 ay = (-right * sn + up * c) * (pp.quad_size.y * 0.5f * s);
      const glm::vec3 lc = lin(q.color);
      // A piece of paper shows its face as it tumbles: the light on it flickers with the spin.
      const float shade = 0.65f + 0.35f * std::abs(std::cos(q.angle * 1.7f + float(q.age) * 3.0f));
      const glm::vec4 col(lc * shade, 1.0f);
      const glm::vec3 a = q.position - ax - ay, b = q.position + ax - ay, cc = q.position + ax + ay, d = q.position - ax + ay;
      particle_verts.insert(particle_verts.end(), {{a, col}, {b, col}, {cc, col}, {a, col}, {cc, col}, {d, col}});
    }
    if (particle_verts.empty()) continue;
    bind_common(*p, cam, vp, env, time);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(particle_vao);
    glBindBuffer(GL_ARRAY_BUFFER, particle_vbo);
    const std::size_t bytes = particle_verts.size() * sizeof(ParticleVertex);
    if (bytes > particle_cap) {
      particle_cap = std::max(bytes, particle_cap * 2);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particle_cap), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), particle_verts.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(particle_verts.size()));
    ++stats->draw_calls;
    stats->triangles += static_cast<int>(particle_verts.size() / 3);
  }
}

void Renderer3D::Impl::fullscreen(Program& p) {
  (void)p;
  glBindVertexArray(empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats->draw_calls;
}

void Renderer3D::Impl::post(const Environment& env, int width, int height, bool fxaa) {
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  GLuint bloom_tex = 0;
  if (env.glow) {
    Program* ex = program("post", "post_bright");
    Program* bl = program("post", "post_blur");
    if (ex && bl) {
      const int hw = std::max(1, scene.w / 2), hh = std::max(1, scene.h / 2);
      const int qw = std::max(1, scene.w / 4), qh = std::max(1, scene.h / 4);
      const int ew = std::max(1, scene.w / 8), eh = std::max(1, scene.h / 8);
      ensure_target(bright, hw, hh, 0, false, true);
      ensure_target(blur_a, qw, qh, 0, false, true);
      ensure_target(blur_b, qw, qh, 0, false, true);
      ensure_target(blur_c, ew, eh, 0, false, true);
      ensure_target(blur_d, ew, eh, 0, false, true);
      // Bright parts at half size.
      glBindFramebuffer(GL_FRAMEBUFFER, bright.fbo);
      glViewport(0, 0, hw, hh);
      glUseProgram(ex->id);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, scene.color_tex);
      glUniform1i(ex->loc("u_src"), 0);
      glUniform1f(ex->loc("u_threshold"), env.glow_hdr_threshold);
      glUniform1f(ex->loc("u_bloom"), env.glow_bloom);
      glUniform2f(ex->loc("u_texel"), 1.0f / float(scene.w), 1.0f / float(scene.h));
      fullscreen(*ex);
      // Blur at a quarter and an eighth; the two widths together give a soft wide halo.
      auto blur = [&](const Target& src, const Target& dst, glm::vec2 dir) {
        glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
        glViewport(0, 0, dst.w, dst.h);
        glUseProgram(bl->id);
        glBindTexture(GL_TEXTURE_2D, src.color_tex);
        glUniform1i(bl->loc("u_src"), 0);
        glUniform2f(bl->loc("u_dir"), dir.x / float(dst.w), dir.y / float(dst.h));
        fullscreen(*bl);
      };
      blur(bright, blur_a, {1, 0});
      blur(blur_a, blur_b, {0, 1});
      blur(blur_b, blur_c, {1, 0});
      blur(blur_c, blur_d, {0, 1});
      bloom_tex = blur_d.color_tex;
    }
  }
  Program* tm = program("post", "post_tonemap");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  if (!tm) return;
  glUseProgram(tm->id);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, scene.color_tex);
  glUniform1i(tm->loc("u_src"), 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, bloom_tex ? bloom_tex : scene.color_tex);
  glUniform1i(tm->loc("u_bloom_a"), 1);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, bloom_tex ? blur_b.color_tex : scene.color_tex);
  glUniform1i(tm->loc("u_bloom_b"), 2);
  glActiveTexture(GL_TEXTURE0);
  glUniform1f(tm->loc("u_glow"), bloom_tex ? env.glow_intensity : 0.0f);
  glUniform1f(tm->loc("u_exposure"), env.exposure);
  glUniform1i(tm->loc("u_filmic"), env.tonemap == ToneMap::Filmic ? 1 : 0);
  glUniform1i(tm->loc("u_fxaa"), fxaa ? 1 : 0);
  glUniform2f(tm->loc("u_texel"), 1.0f / float(scene.w), 1.0f / float(scene.h));
  fullscreen(*tm);
}

void Renderer3D::render(const Node& root, const Camera3D& camera, const Environment& env, int width, int height,
                        double time) {
  Impl& m = *impl_;
  ++m.frame;
  stats_ = {};
  m.stats = &stats_;
  if (width <= 0 || height <= 0) return;
  const float scale = std::clamp(settings.resolution_scale, 0.1f, 1.0f);
  const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
  stats_.target_width = w;
  stats_.target_height = h;
  const int samples = std::max(0, settings.msaa);

  m.opaque.clear();
  m.blended.clear();
  m.lights.clear();
  m.particles.clear();
  const glm::mat4 view = camera.view();
  m.collect(root, camera, view);
  // Opaque front to back by shader (cheap overdraw rejection), blended back to front.
  std::sort(m.opaque.begin(), m.opaque.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.node->material->shader != b.node->material->shader) return a.node->material->shader < b.node->material->shader;
    return a.depth < b.depth;
  });
  std::stable_sort(m.blended.begin(), m.blended.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.node->material->priority != b.node->material->priority)
      return a.node->material->priority < b.node->material->priority;
    return a.depth > b.depth;
  });

  m.ensure_target(m.scene, w, h, 0, samples == 0, true);
  if (samples > 0) {
    m.ensure_target(m.msaa, w, h, samples, true, false);
    glBindFramebuffer(GL_FRAMEBUFFER, m.msaa.fbo);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, m.scene.fbo);
  }
  glViewport(0, 0, w, h);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  const glm::vec3 bg = lin(env.background);
  glClearColor(bg.x, bg.y, bg.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDepthFunc(GL_LEQUAL);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);

  const glm::mat4 vp = camera.view_projection(w, h);
  m.pixel_angle = camera.vertical_fov_rad(float(w) / float(h)) / float(h);
  for (const DrawItem& it : m.opaque) m.draw(it, camera, vp, env, time);
  m.draw_particles(camera, vp, env, time);
  for (const DrawItem& it : m.blended) m.draw(it, camera, vp, env, time);

  if (samples > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m.msaa.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m.scene.fbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  m.post(env, width, height, settings.fxaa);

  // Leave the state the 2-D pass expects.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace zp::eng
