#include "engine/gfx/renderer3d.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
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

// The scene shaders' tone curve and display gamma (tone.glsl), for a colour the renderer
// writes itself: the background a tone-mapped target is cleared to.
float tone_curve(float x, bool filmic) {
  if (!filmic) return std::clamp(x, 0.0f, 1.0f);
  const auto hable = [](float v) {
    const float A = 0.22f, B = 0.30f, C = 0.10f, D = 0.20f, E = 0.01f, F = 0.30f;
    return ((v * (A * v + C * B) + D * E) / (v * (A * v + B) + D * F)) - E / F;
  };
  return hable(std::max(x, 0.0f) * 2.0f) / hable(6.0f);
}

float display_gamma(float x) {
  const float h = std::sqrt(x), q = std::sqrt(h);
  return q * 0.0334569771f + h * 1.2410424851f + (q * h) * -0.4152753054f + x * 0.1412051866f;
}

}  // namespace

std::string prepare_glsl(const std::string& source, bool gles, const std::string& shader_dir) {
  return prepare_glsl(source, gles, shader_dir, {});
}

namespace {

// Appends body to out, each `#include "file"` line replaced by shaders/file the first time
// it is met, its own includes expanded in turn.
void expand_includes(const std::string& body, const std::string& shader_dir, std::vector<std::string>& included,
                     std::string& out) {
  std::istringstream in(body);
  std::string line;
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
        const std::string text = read_text(shader_dir + "/" + name, &ok);
        if (!ok) out += "#error missing include " + name + "\n";
        else expand_includes(text, shader_dir, included, out);
        out += "\n";
      }
      continue;
    }
    out += line;
    out += '\n';
  }
}

}  // namespace

std::string prepare_glsl(const std::string& source, bool gles, const std::string& shader_dir,
                         const std::vector<std::string>& defines) {
  std::string body = source;
  if (body.rfind("#version", 0) == 0) {
    const auto nl = body.find('\n');
    body = nl == std::string::npos ? std::string() : body.substr(nl + 1);
  }
  std::string out = gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
  for (const std::string& d : defines) out += "#define " + d + "\n";
  std::vector<std::string> included;
  expand_includes(body, shader_dir, included, out);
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
  // A colour parameter NAME also goes in as NAME_linear, decoded from sRGB, where the
  // shader asks for it: a uniform's power would otherwise be taken per pixel.
  std::map<std::string, GLint, std::less<>> linear_locs;
  GLint linear_loc(const std::string& name) {
    auto it = linear_locs.find(name);
    if (it != linear_locs.end()) return it->second;
    const GLint l = glGetUniformLocation(id, (name + "_linear").c_str());
    linear_locs.emplace(name, l);
    return l;
  }
};

struct GpuMesh {
  GLuint vao = 0, vbo[7] = {}, ibo = 0;
  GLsizei count = 0;
  glm::vec3 center{0.0f};  // a sphere around the positions, in the mesh's frame
  float radius = 0.0f;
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
  bool ldr = false;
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
  const Mesh* mesh;  // the node's mesh or, small on screen, its far one
  glm::mat4 model;
  float depth;
};

struct ParticleVertex {
  glm::vec3 pos;
  glm::vec4 color;
};

}  // namespace

// ZP_PASS_TIMES=1: the renderer waits for the GPU after every pass and draw and adds up
// where a frame's time goes, printed every 120 frames (a developer's profile: the waits
// make the whole frame slower). It counts the CPU time of the calling thread: with
// LP_NUM_THREADS=0 a software rasteriser does all its work there, so the figures hold on
// a busy machine too.
struct PassTimes {
  bool on = std::getenv("ZP_PASS_TIMES") != nullptr;
  std::map<std::string, double> ms;
  std::map<std::string, long> tris;  // triangles a pass submitted: the main thread sets them up
  int frames = 0;
  double t = 0;
  static double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  }
  void mark(const std::string& what) {
    if (!on) return;
    glFinish();
    const double n = now_ms();
    ms[what] += n - t;
    t = n;
  }
  void start() {
    if (!on) return;
    glFinish();
    t = now_ms();
  }
  void end_frame() {
    if (!on || ++frames < 120) return;
    double total = 0;
    for (auto& [k, v] : ms) total += v;
    std::fprintf(stderr, "renderer3d passes (ms a frame): total=%.2f", total / frames);
    for (auto& [k, v] : ms) std::fprintf(stderr, " %s=%.2f", k.c_str(), v / frames);
    std::fprintf(stderr, "\nrenderer3d triangles a frame:");
    for (auto& [k, v] : tris) std::fprintf(stderr, " %s=%ld", k.c_str(), v / frames);
    std::fprintf(stderr, "\n");
    ms.clear();
    tris.clear();
    frames = 0;
  }
};

struct Renderer3D::Impl {
  PassTimes times;
  bool gles = false;
  bool float_targets = true;
  std::string shader_dir;
  std::string error;
  std::unordered_map<std::string, std::unique_ptr<Program>> programs;
  // How the scene shaders write (Output): linear HDR for the tone-map pass, or tone-mapped
  // into an 8-bit target themselves, as the display's gamma or, with the glow still to add,
  // as a square root. A frame with a see-through background or multisampling takes HDR.
  enum class Output { Hdr, Display, Sqrt };
  Output output = Output::Hdr;
  bool filmic = true;
  // The scene shaders' variant for output and filmic: 0 HDR, 1-4 tone-mapped.
  int variant() const { return output == Output::Hdr ? 0 : (output == Output::Display ? 1 : 2) + (filmic ? 2 : 0); }
  std::vector<std::string> variant_defines() const;
  static constexpr int VARIANTS = 5;
  // Per variant and material shader name, the program to draw it with: found without building keys.
  std::map<std::string, Program*, std::less<>> by_shader[VARIANTS];
  Program* standard[VARIANTS][4] = {};  // the built-in material's: bit 0 unlit, bit 1 textured
  bool standard_tried[VARIANTS][4] = {};
  std::uint64_t frame = 0;
  float pixel_angle = 0.001f;  // radians one target pixel spans, this frame
  Target msaa, scene, bright, blur_a, ldr;
  Program *post_bright = nullptr, *post_blur = nullptr, *post_wide = nullptr;
  Program* post_bright_decoded = nullptr;  // from a scene its shaders tone-mapped
  Program* tonemap[4] = {};                // bit 0 with glow, bit 1 keeping the coverage in alpha
  GLuint empty_vao = 0, particle_vao = 0, particle_vbo = 0;
  std::size_t particle_cap = 0;
  int samples = 0;
  std::vector<ParticleVertex> particle_verts;
  std::vector<DrawItem> opaque, blended;
  std::vector<const DirectionalLight3D*> lights;
  std::vector<const Particles3D*> particles;
  RenderStats* stats = nullptr;

  // A variant is the same sources with #define lines: work a mode does not want is compiled
  // out, since a uniform branch still costs its work on a software rasteriser.
  Program* program(const std::string& vert, const std::string& frag, const std::vector<std::string>& defines = {});
  void bind_common(Program& p, const Camera3D& cam, const glm::mat4& vp, const Environment& env, double time);
  void collect(const Node& n, const Camera3D& cam, const glm::mat4& view);
  bool outside_view(const MeshInstance3D& mi, const glm::mat4& model) const;
  // The pixels across the mesh's bounding sphere on the target (pixel_angle set).
  float on_screen_px(const MeshInstance3D& mi, const glm::mat4& model, const glm::mat4& view) const;
  bool all_lods = false;              // collect() takes every mesh of a node, for the warm-up
  std::array<glm::vec4, 6> planes{};  // the view frustum's, pointing inwards
  void draw(const DrawItem& it, const Camera3D& cam, const glm::mat4& vp, const Environment& env, double time);
  void draw_particles(const Camera3D& cam, const glm::mat4& vp, const Environment& env, double time);
  GpuMesh* gpu_mesh(const Mesh& m);
  GLuint gpu_texture(const Texture& t);
  void ensure_target(Target& t, int w, int h, int samples, bool with_depth, bool as_texture, bool ldr = false);
  void fullscreen(Program& p);
  // Into `out`; `transparent` and `flip` as RenderSettings::transparent and top_row_first.
  void post(const Environment& env, int width, int height, bool fxaa, GLuint out = 0, bool transparent = false,
            bool flip = false);
  // in: the scene's Output (a tone-mapped one is finished here); glow: added before the curve.
  Program* last_pass(bool fxaa, bool scaled, bool transparent, bool flip, Output in, bool glow);
  std::map<int, Program*> last_passes;  // by the arguments' bits
  // The scene's picture on unit 0, the glow on unit 1 (when on) and the exposure, for a post pass.
  void bind_picture(Program& p, const Environment& env, bool glow);
  void begin_scene(int w, int h, const Environment& env, bool transparent = false);
  std::size_t warm_next = 0;  // the next item warm_up draws
  int warm_stage = 0;         // 0 items, 1 glow passes, 3 plain passes, 4 scaled, 2 done
  bool warm_particles = false;
  // Warming the post passes one a call: only the pass of this index draws (-1: all), and
  // post() counts the passes it met.
  int warm_pass_only = -1, passes_met = 0, warm_pass = 0;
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
  for (Target* t : {&m.msaa, &m.scene, &m.bright, &m.blur_a, &m.ldr}) t->destroy();
  for (auto& [k, p] : m.programs)
    if (p->id) glDeleteProgram(p->id);
  glDeleteVertexArrays(1, &m.empty_vao);
  glDeleteVertexArrays(1, &m.particle_vao);
  glDeleteBuffers(1, &m.particle_vbo);
}

const std::string& Renderer3D::error() const { return impl_->error; }

Program* Renderer3D::Impl::program(const std::string& vert, const std::string& frag,
                                   const std::vector<std::string>& defines) {
  std::string key = vert + "|" + frag;
  for (const std::string& d : defines) key += "|" + d;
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
    const std::string text = prepare_glsl(src, gles, shader_dir, defines);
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
  glm::vec3 lo, hi;
  m.bounds(lo, hi);
  g->center = 0.5f * (lo + hi);
  for (const glm::vec3& p : m.positions) g->radius = std::max(g->radius, glm::length(p - g->center));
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
    if (t.mipmaps && t.mip_chain.empty()) const_cast<Texture&>(t).make_mip_chain();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLint fmt = t.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    glTexImage2D(GL_TEXTURE_2D, 0, fmt, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    if (t.mipmaps && !t.mip_chain.empty()) {
      // Levels made ahead on the CPU: generating them here would stall the main loop.
      for (std::size_t i = 0; i < t.mip_chain.size(); ++i) {
        const Texture::Level& l = t.mip_chain[i];
        glTexImage2D(GL_TEXTURE_2D, GLint(i + 1), fmt, l.width, l.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, l.rgba.data());
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.mip_chain.size()));
    }
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  const GLuint id = g->id;
  const_cast<Texture&>(t).gpu = std::move(g);
  return id;
}

void Renderer3D::Impl::ensure_target(Target& t, int w, int h, int samples, bool with_depth, bool as_texture, bool ldr) {
  if (t.fbo && t.w == w && t.h == h && t.samples == samples && t.ldr == ldr) return;
  t.destroy();
  t.w = w;
  t.h = h;
  t.samples = samples;
  t.ldr = ldr;
  const bool half = float_targets && !ldr;
  const GLenum fmt = half ? GL_RGBA16F : GL_RGBA8;
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  if (as_texture) {
    glGenTextures(1, &t.color_tex);
    glBindTexture(GL_TEXTURE_2D, t.color_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt), w, h, 0, GL_RGBA, half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE,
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
          if (outside_view(*mi, model)) continue;
          const float depth = -(view * model[3]).z;
          auto& list = mi->material->blend == BlendMode::Opaque ? opaque : blended;
          const Mesh* mesh = mi->mesh.get();
          if (mi->far_mesh && !mi->far_mesh->indices.empty()) {
            // A warm-up meets both; a frame draws the one that fits the figure's size.
            if (all_lods) list.push_back({mi, mi->far_mesh.get(), model, depth});
            else if (on_screen_px(*mi, model, view) < mi->far_below_px) mesh = mi->far_mesh.get();
          }
          list.push_back({mi, mesh, model, depth});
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

float Renderer3D::Impl::on_screen_px(const MeshInstance3D& mi, const glm::mat4& model, const glm::mat4& view) const {
  const auto* g = static_cast<const GpuMesh*>(mi.mesh->gpu.get());
  if (!g) return 1e30f;  // not drawn yet: its size is not known, the full mesh it is
  const float s = std::max(
      {glm::length(glm::vec3(model[0])), glm::length(glm::vec3(model[1])), glm::length(glm::vec3(model[2]))});
  const float depth = -(view * model * glm::vec4(g->center, 1.0f)).z;
  if (depth <= g->radius * s) return 1e30f;  // the camera is at or inside it
  return 2.0f * g->radius * s / (depth * pixel_angle);
}

// Draws handed to the rasteriser at a time (see render()).
constexpr int FLUSH_EVERY = 4;

// How far a skinned vertex may leave its rest-pose sphere (metres): a diving keeper's reach.
constexpr float SKINNED_SLACK = 2.5f;

bool Renderer3D::Impl::outside_view(const MeshInstance3D& mi, const glm::mat4& model) const {
  // Only meshes already on the GPU carry their sphere; a new one draws once and is tested after.
  const auto* g = static_cast<const GpuMesh*>(mi.mesh->gpu.get());
  if (!g) return false;
  const glm::vec3 c = glm::vec3(model * glm::vec4(g->center, 1.0f));
  const float s = std::max(
      {glm::length(glm::vec3(model[0])), glm::length(glm::vec3(model[1])), glm::length(glm::vec3(model[2]))});
  float r = g->radius * s;
  if (mi.palette && !mi.palette->empty()) r += SKINNED_SLACK * s;
  for (const glm::vec4& p : planes)
    if (glm::dot(glm::vec3(p), c) + p.w < -r) return true;
  return false;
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
  glUniform1f(p.loc("u_exposure"), env.exposure);
  const glm::vec3 bg = lin(env.background);
  glUniform3fv(p.loc("u_background"), 1, glm::value_ptr(bg));
  const glm::mat4 view = cam.view();
  const glm::vec3 right(view[0][0], view[1][0], view[2][0]), up(view[0][1], view[1][1], view[2][1]);
  glUniform1f(p.loc("u_pixel_angle"), pixel_angle);
  glUniform3fv(p.loc("u_cam_right"), 1, glm::value_ptr(right));
  glUniform3fv(p.loc("u_cam_up"), 1, glm::value_ptr(up));
}

std::vector<std::string> Renderer3D::Impl::variant_defines() const {
  std::vector<std::string> defs;
  if (output == Output::Hdr) return defs;
  defs.emplace_back("DIRECT");
  if (output == Output::Sqrt) defs.emplace_back("ENCODE_SQRT");
  if (filmic) defs.emplace_back("FILMIC");
  return defs;
}

void Renderer3D::Impl::draw(const DrawItem& it, const Camera3D& cam, const glm::mat4& vp, const Environment& env,
                            double time) {
  const Material& mat = *it.node->material;
  const bool custom = mat.shading == Shading::Custom && !mat.shader.empty();
  Program* p = nullptr;
  const int var = variant();
  if (custom) {
    auto& shaders = by_shader[var];
    auto found = shaders.find(std::string_view(mat.shader));
    if (found == shaders.end()) {
      const std::string vert = file_exists(shader_dir + "/" + mat.shader + ".vert") ? mat.shader : "standard";
      found = shaders.emplace(mat.shader, program(vert, mat.shader, variant_defines())).first;
    }
    p = found->second;
  } else {
    // The built-in material in four variants, lit or not, textured or not: a software
    // rasteriser would light an unlit mesh and sample a missing texture behind a uniform.
    const int v = (mat.shading == Shading::Unlit ? 1 : 0) | (mat.texture ? 2 : 0);
    Program*& slot = standard[var][v];
    if (!slot && !standard_tried[var][v]) {
      standard_tried[var][v] = true;
      std::vector<std::string> defs = variant_defines();
      if (v & 1) defs.emplace_back("UNLIT");
      if (v & 2) defs.emplace_back("TEXTURED");
      slot = program("standard", "standard", defs);
    }
    p = slot;
  }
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
    if (const auto* c = std::get_if<glm::vec3>(&v)) {
      const GLint ll = p->linear_loc(name);
      if (ll >= 0) glUniform3fv(ll, 1, glm::value_ptr(lin(Color{c->x, c->y, c->z, 1.0f})));
    }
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
  if (mat.cull_back) glEnable(GL_CULL_FACE);
  else glDisable(GL_CULL_FACE);
  if (mat.depth_test) glEnable(GL_DEPTH_TEST);
  else glDisable(GL_DEPTH_TEST);
  glDepthMask(mat.depth_write ? GL_TRUE : GL_FALSE);
  switch (mat.blend) {
    case BlendMode::Opaque: glDisable(GL_BLEND); break;
    // Alpha keeps the coverage (a transparent target shows it): see-through pieces add to
    // it, additive light leaves it.
    case BlendMode::Alpha:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case BlendMode::Additive:
      glEnable(GL_BLEND);
      // Over a tone-mapped colour light is screened: added in full over the dark, less and
      // less towards white, as the curve would have taken the sum.
      if (output == Output::Hdr) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
      else glBlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ZERO, GL_ONE);
      break;
  }
  GpuMesh* g = gpu_mesh(*it.mesh);
  glBindVertexArray(g->vao);
  if (it.mesh->uvs.empty()) glVertexAttrib2f(2, 0, 0);
  if (it.mesh->joints.empty()) glVertexAttrib4f(3, 0, 0, 0, 0);
  if (it.mesh->weights.empty()) glVertexAttrib4f(4, 1, 0, 0, 0);
  glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
  if (times.on) {
    const std::string what = custom ? mat.shader : std::string("standard");
    times.mark(what);
    times.tris[what] += g->count / 3;
  }
  ++stats->draw_calls;
  ++stats->meshes;
  stats->triangles += g->count / 3;
}

void Renderer3D::Impl::draw_particles(const Camera3D& cam, const glm::mat4& vp, const Environment& env, double time) {
  if (particles.empty()) return;
  Program* p = program("particles", "particles", variant_defines());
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
      // Unlit, in the particle's own colour: a white piece stays white.
      const glm::vec4 col(lin(q.color), 1.0f);
      const glm::vec3 a = q.position - ax - ay, b = q.position + ax - ay, cc = q.position + ax + ay,
                      d = q.position - ax + ay;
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
    times.mark("particles");
    ++stats->draw_calls;
    stats->triangles += static_cast<int>(particle_verts.size() / 3);
  }
}

void Renderer3D::Impl::fullscreen(Program& p) {
  (void)p;
  const int pass = passes_met++;
  if (warm_pass_only >= 0 && pass != warm_pass_only) return;
  glBindVertexArray(empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats->draw_calls;
}

Program* Renderer3D::Impl::last_pass(bool fxaa, bool scaled, bool transparent, bool flip, Output in, bool glow) {
  const bool decode = in == Output::Sqrt;
  const int key = (fxaa ? 1 : 0) | (scaled ? 2 : 0) | (transparent ? 4 : 0) | (flip ? 8 : 0) | (int(in) << 4) |
                  (decode && glow ? 64 : 0) | (decode && filmic ? 128 : 0);
  auto it = last_passes.find(key);
  if (it != last_passes.end()) return it->second;
  std::vector<std::string> defs;
  if (fxaa && scaled) defs.emplace_back("SCALED");
  if (transparent) defs.emplace_back("ALPHA");
  if (flip) defs.emplace_back("FLIP");
  if (in != Output::Hdr) defs.emplace_back("LUMA_RGB");
  if (decode) {
    defs.emplace_back("DECODE");
    if (glow) defs.emplace_back("GLOW");
    if (filmic) defs.emplace_back("FILMIC");
  }
  Program* p = program("post", fxaa ? "post_fxaa" : "post_copy", defs);
  last_passes.emplace(key, p);
  return p;
}

void Renderer3D::Impl::bind_picture(Program& p, const Environment& env, bool glow) {
  glUseProgram(p.id);
  glBindTexture(GL_TEXTURE_2D, scene.color_tex);
  glUniform1i(p.loc("u_src"), 0);
  if (glow) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, bright.color_tex);
    glUniform1i(p.loc("u_bloom"), 1);
    glActiveTexture(GL_TEXTURE0);
    glUniform1f(p.loc("u_glow"), env.glow_intensity);
  }
  glUniform1f(p.loc("u_exposure"), env.exposure);
}

void Renderer3D::Impl::post(const Environment& env, int width, int height, bool fxaa, GLuint out, bool transparent,
                            bool flip) {
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  // Glow in three passes at a quarter size: the bright parts, a horizontal blur, then the
  // vertical blur (narrow) with a wide spread added. Few, small passes: each pass on a software rasteriser has a
  // fixed cost, and a small target keeps most of its threads idle.
  bool glow = false;
  if (env.glow) {
    // A tone-mapped scene is undone to linear light on its way into the glow.
    Program* bright_pass = nullptr;
    if (output == Output::Hdr) {
      if (!post_bright) post_bright = program("post", "post_bright");
      bright_pass = post_bright;
    } else {
      if (!post_bright_decoded) post_bright_decoded = program("post", "post_bright", {"DECODE"});
      bright_pass = post_bright_decoded;
    }
    if (!post_blur) post_blur = program("post", "post_blur");
    if (!post_wide) post_wide = program("post", "post_blur_wide");
    if (bright_pass && post_blur && post_wide) {
      glow = true;
      const int qw = std::max(1, scene.w / 4), qh = std::max(1, scene.h / 4);
      ensure_target(bright, qw, qh, 0, false, true);
      ensure_target(blur_a, qw, qh, 0, false, true);
      glBindFramebuffer(GL_FRAMEBUFFER, bright.fbo);
      glViewport(0, 0, qw, qh);
      glUseProgram(bright_pass->id);
      glBindTexture(GL_TEXTURE_2D, scene.color_tex);
      glUniform1i(bright_pass->loc("u_src"), 0);
      glUniform1f(bright_pass->loc("u_threshold"), env.glow_hdr_threshold);
      glUniform1f(bright_pass->loc("u_bloom"), env.glow_bloom);
      glUniform1f(bright_pass->loc("u_exposure"), env.exposure);
      glUniform2f(bright_pass->loc("u_texel"), 1.0f / float(scene.w), 1.0f / float(scene.h));
      fullscreen(*bright_pass);
      times.mark("post_bright");
      auto blur = [&](const Target& src, const Target& dst, glm::vec2 dir) {
        glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
        glViewport(0, 0, dst.w, dst.h);
        glUseProgram(post_blur->id);
        glBindTexture(GL_TEXTURE_2D, src.color_tex);
        glUniform1i(post_blur->loc("u_src"), 0);
        glUniform2f(post_blur->loc("u_dir"), dir.x / float(dst.w), dir.y / float(dst.h));
        fullscreen(*post_blur);
        times.mark("post_blur");
      };
      blur(bright, blur_a, {1, 0});
      // The vertical half of the narrow blur and the wide one in one pass, back into `bright`.
      glBindFramebuffer(GL_FRAMEBUFFER, bright.fbo);
      glViewport(0, 0, qw, qh);
      glUseProgram(post_wide->id);
      glBindTexture(GL_TEXTURE_2D, blur_a.color_tex);
      glUniform1i(post_wide->loc("u_src"), 0);
      glUniform2f(post_wide->loc("u_dir"), 0.0f, 1.0f / float(qh));
      glUniform2f(post_wide->loc("u_step"), 3.5f / float(qw), 3.5f / float(qh));
      fullscreen(*post_wide);
      times.mark("post_wide");
    }
  }
  const bool scaled = scene.w != width || scene.h != height;
  if (output != Output::Hdr) {
    // The scene shaders tone-mapped it already: one pass smooths its edges (or copies it)
    // onto the window, scaling it up, and with the glow squares it back to the curve's
    // output, undoes the curve, adds the glow and takes the curve again.
    Program* last = last_pass(fxaa, scaled, transparent, flip, output, glow);
    glBindFramebuffer(GL_FRAMEBUFFER, out);
    glViewport(0, 0, width, height);
    if (!last) return;
    bind_picture(*last, env, glow);
    if (fxaa) glUniform2f(last->loc("u_texel"), 1.0f / float(scene.w), 1.0f / float(scene.h));
    fullscreen(*last);
    times.mark(fxaa ? "post_fxaa" : "post_copy");
    return;
  }
  // Tone-mapped at the 3-D resolution into an 8-bit picture; the last pass smooths its
  // edges (or only copies it) onto the window, scaling it up. Without smoothing at full
  // size the tone map writes the window itself. (Smoothing inside the tone map costs
  // more than the extra pass: each neighbour would take the tone curve again.)
  // A transparent or upside-down picture always takes the last pass, which turns it.
  const bool direct = !fxaa && !scaled && !transparent && !flip;
  Program*& tm = tonemap[(glow ? 1 : 0) | (transparent ? 2 : 0)];
  if (!tm) {
    std::vector<std::string> defs;
    if (glow) defs.emplace_back("GLOW");
    if (transparent) defs.emplace_back("ALPHA");
    tm = program("post", "post_tonemap", defs);
  }
  Program* last = direct ? nullptr : last_pass(fxaa, scaled, transparent, flip, Output::Hdr, false);
  if (!tm || (!direct && !last)) {
    glBindFramebuffer(GL_FRAMEBUFFER, out);
    glViewport(0, 0, width, height);
    return;
  }
  if (direct) {
    glBindFramebuffer(GL_FRAMEBUFFER, out);
    glViewport(0, 0, width, height);
  } else {
    ensure_target(ldr, scene.w, scene.h, 0, false, true, true);
    glBindFramebuffer(GL_FRAMEBUFFER, ldr.fbo);
    glViewport(0, 0, scene.w, scene.h);
  }
  bind_picture(*tm, env, glow);
  glUniform1i(tm->loc("u_filmic"), env.tonemap == ToneMap::Filmic ? 1 : 0);
  fullscreen(*tm);
  times.mark("post_tonemap");
  if (direct) return;
  glBindFramebuffer(GL_FRAMEBUFFER, out);
  glViewport(0, 0, width, height);
  glUseProgram(last->id);
  glBindTexture(GL_TEXTURE_2D, ldr.color_tex);
  glUniform1i(last->loc("u_src"), 0);
  if (fxaa) glUniform2f(last->loc("u_texel"), 1.0f / float(ldr.w), 1.0f / float(ldr.h));
  fullscreen(*last);
  times.mark(fxaa ? "post_fxaa" : "post_copy");
}

void Renderer3D::Impl::begin_scene(int w, int h, const Environment& env, bool transparent) {
  ensure_target(scene, w, h, 0, samples == 0, true, output != Output::Hdr);
  if (samples > 0) {
    ensure_target(msaa, w, h, samples, true, false);
    glBindFramebuffer(GL_FRAMEBUFFER, msaa.fbo);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, scene.fbo);
  }
  glViewport(0, 0, w, h);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glm::vec3 bg = lin(env.background);
  if (output != Output::Hdr)
    for (int i = 0; i < 3; ++i) {
      const float x = std::max(bg[i], 0.0f) * env.exposure;
      bg[i] = output == Output::Sqrt ? std::sqrt(x / (1.0f + x)) : display_gamma(tone_curve(x, filmic));
    }
  // See-through: nothing at all, so that what is drawn over it stays premultiplied.
  if (transparent) glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  else glClearColor(bg.x, bg.y, bg.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDepthFunc(GL_LEQUAL);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
}

bool Renderer3D::warm_up(const Node& root, const Camera3D& camera, const Environment& env, int width, int height,
                         double budget_ms) {
  Impl& m = *impl_;
  if (m.warm_stage >= 2) return true;
  const auto t0 = std::chrono::steady_clock::now();
  // A software rasteriser compiles a shader's variant and takes uploads in the draw call
  // itself; the drawing it defers is little (nothing is cleared again), finished at the end.
  const auto spent = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  const auto pause = [&] {
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    return false;
  };
  ++m.frame;
  stats_ = {};
  m.stats = &stats_;
  if (width <= 0 || height <= 0) return false;
  const float scale = std::clamp(settings.resolution_scale, 0.1f, 1.0f);
  const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
  m.samples = std::max(0, settings.msaa);
  m.filmic = env.tonemap == ToneMap::Filmic;
  // Both graphics modes' variants of the scene shaders are compiled: switching modes in a
  // match meets nothing new either.
  using Output = Impl::Output;
  const bool direct = !settings.transparent && m.samples == 0;
  const Output first = !direct ? Output::Hdr : env.glow ? Output::Sqrt : Output::Display;
  const Output second = first == Output::Sqrt ? Output::Display : Output::Sqrt;
  m.output = first;
  m.opaque.clear();
  m.blended.clear();
  m.lights.clear();
  m.particles.clear();
  // Every mesh, seen or not: a later view must meet nothing new either.
  for (auto& p : m.planes) p = glm::vec4(0, 0, 0, 1e30f);
  const glm::mat4 view = camera.view();
  m.all_lods = true;
  m.collect(root, camera, view);
  m.all_lods = false;
  const glm::mat4 vp = camera.view_projection(w, h);
  m.pixel_angle = camera.vertical_fov_rad(float(w) / float(h)) / float(h);
  if (m.warm_next == 0 && m.warm_stage == 0) {
    m.begin_scene(w, h, env);
  } else {
    m.ensure_target(m.scene, w, h, 0, m.samples == 0, true, direct);
    glBindFramebuffer(GL_FRAMEBUFFER, m.samples > 0 ? m.msaa.fbo : m.scene.fbo);
    glViewport(0, 0, w, h);
  }
  // Opaque then blended, in one list; a draw of an item whose shader and state were met
  // before costs little, so the walk simply goes on until the budget is spent.
  const std::size_t n = m.opaque.size() + m.blended.size();
  const std::size_t walk = direct ? 2 * n : n;
  if (m.warm_stage == 0) {
    if (m.warm_next > walk) m.warm_next = 0;  // the scene shrank meanwhile
    while (m.warm_next < walk) {
      const std::size_t i = m.warm_next % std::max<std::size_t>(n, 1);
      m.output = m.warm_next < n ? first : second;
      const DrawItem& it = i < m.opaque.size() ? m.opaque[i] : m.blended[i - m.opaque.size()];
      m.draw(it, camera, vp, env, 0.0);
      ++m.warm_next;
      if (spent() >= budget_ms) break;
    }
    m.output = first;
    if (m.warm_next < walk) return pause();
    m.warm_stage = 1;
    if (spent() >= budget_ms) return pause();
  }
  // The particles, then the post passes of both graphics modes one at a time: each one's
  // first draw compiles its program, tens of milliseconds on a software rasteriser.
  const auto post_pieces = [&](const Environment& e, int pw, int ph, bool fxaa) {
    for (;;) {
      m.warm_pass_only = m.warm_pass;
      m.passes_met = 0;
      m.post(e, pw, ph, fxaa);
      m.warm_pass_only = -1;
      if (++m.warm_pass >= m.passes_met) {
        m.warm_pass = 0;
        return true;
      }
      if (spent() >= budget_ms) return false;
    }
  };
  Environment lit = env;
  if (m.warm_stage == 1) {
    if (!m.warm_particles) {
      m.warm_particles = true;
      m.draw_particles(camera, vp, env, 0.0);
      if (direct) {
        m.output = second;
        m.draw_particles(camera, vp, env, 0.0);
      }
      if (spent() >= budget_ms) return pause();
    }
    lit.glow = true;
    if (direct) m.output = Output::Sqrt;
    if (!post_pieces(lit, w, h, true)) return pause();
    m.warm_stage = 3;
    if (spent() >= budget_ms) return pause();
  }
  if (direct) m.output = Output::Display;
  if (m.warm_stage == 3) {
    lit.glow = false;
    if (!post_pieces(lit, w, h, false)) return pause();
    m.warm_stage = 4;
    if (spent() >= budget_ms) return pause();
  }
  if (w != width || h != height) {
    lit.glow = false;
    if (!post_pieces(lit, width, height, false)) return pause();
  }
  glFinish();
  m.warm_stage = 2;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
  glUseProgram(0);
  return true;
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
  m.warm_stage = 2;  // a real frame has met everything it draws
  m.filmic = env.tonemap == ToneMap::Filmic;
  m.output = settings.transparent || samples > 0 ? Impl::Output::Hdr
             : env.glow                          ? Impl::Output::Sqrt
                                                 : Impl::Output::Display;

  m.times.start();
  m.opaque.clear();
  m.blended.clear();
  m.lights.clear();
  m.particles.clear();
  const glm::mat4 view = camera.view();
  const glm::mat4 vp = camera.view_projection(w, h);
  {
    // Gribb-Hartmann: the frustum's planes from the rows of the view-projection matrix.
    const glm::mat4 t = glm::transpose(vp);
    const glm::vec4 r0 = t[0], r1 = t[1], r2 = t[2], r3 = t[3];
    const glm::vec4 ps[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i) m.planes[std::size_t(i)] = ps[i] / glm::length(glm::vec3(ps[i]));
  }
  m.pixel_angle = camera.vertical_fov_rad(float(w) / float(h)) / float(h);
  m.collect(root, camera, view);
  // Opaque front to back by shader (cheap overdraw rejection), blended back to front.
  std::sort(m.opaque.begin(), m.opaque.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.node->material->shader != b.node->material->shader)
      return a.node->material->shader < b.node->material->shader;
    return a.depth < b.depth;
  });
  std::stable_sort(m.blended.begin(), m.blended.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.node->material->priority != b.node->material->priority)
      return a.node->material->priority < b.node->material->priority;
    return a.depth > b.depth;
  });

  m.samples = samples;
  m.begin_scene(w, h, env, settings.transparent);
  m.times.mark("collect_clear");

  // The software rasteriser starts on a batch of draws only when it is flushed, and the
  // draws are prepared (vertices shaded and skinned, triangles binned) on this thread:
  // handing them over a few at a time lets its threads fill the target meanwhile.
  // ZP_FLUSH_EVERY=N changes the batch (0: one batch, as the driver would).
  static const int flush_every = [] {
    const char* e = std::getenv("ZP_FLUSH_EVERY");
    return e ? std::max(0, std::atoi(e)) : FLUSH_EVERY;
  }();
  int drawn = 0;
  const auto one = [&](const DrawItem& it) {
    m.draw(it, camera, vp, env, time);
    if (flush_every > 0 && ++drawn % flush_every == 0) glFlush();
  };
  for (const DrawItem& it : m.opaque) one(it);
  m.draw_particles(camera, vp, env, time);
  for (const DrawItem& it : m.blended) one(it);

  if (samples > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m.msaa.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m.scene.fbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  m.post(env, width, height, settings.fxaa, settings.target, settings.transparent, settings.top_row_first);

  // Leave the state the 2-D pass expects.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
  glUseProgram(0);
  m.times.end_frame();
}

}  // namespace zp::eng
