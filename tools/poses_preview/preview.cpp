// Draws footballers posed as the pitch poses them (run-up and strike, the keeper's set, dive
// and landing, the goal celebrations) and saves PNG strips, for judging the poses by eye.
// Materials are bound from the Footballer's own records, parameter by parameter.
// Usage: zp_poses_preview <game data folder> <output folder>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "pitch/footballer.hpp"
#include "pitch/players/kick_driver.hpp"

namespace {

using namespace zp;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "poses_preview: %s\n", what.c_str());
  std::exit(1);
}

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  if (!f) fail("cannot read " + path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

GLuint compile(GLenum type, const std::string& src, const std::string& what) {
  const GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    fail(what + ": " + log);
  }
  return s;
}

GLuint link(const std::string& vert, const std::string& frag, const std::string& what) {
  const GLuint p = glCreateProgram();
  glAttachShader(p, compile(GL_VERTEX_SHADER, vert, what + ".vert"));
  glAttachShader(p, compile(GL_FRAGMENT_SHADER, frag, what + ".frag"));
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) fail("link " + what);
  return p;
}

GLuint load_texture(const std::string& path, bool srgb) {
  int w, h, n;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!px) fail("cannot read " + path);
  GLuint t;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  stbi_image_free(px);
  return t;
}

template <class T>
void attribute(GLuint loc, const std::vector<T>& data, int comps) {
  if (data.empty()) {
    glDisableVertexAttribArray(loc);
    glVertexAttrib4f(loc, 0, 0, 0, 0);
    return;
  }
  GLuint b;
  glGenBuffers(1, &b);
  glBindBuffer(GL_ARRAY_BUFFER, b);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(loc);
  glVertexAttribPointer(loc, comps, GL_FLOAT, GL_FALSE, 0, nullptr);
}

struct Gpu {
  GLuint vao = 0;
  GLsizei count = 0;
};

Gpu upload(const eng::MeshData& m) {
  Gpu g;
  glGenVertexArrays(1, &g.vao);
  glBindVertexArray(g.vao);
  attribute(0, m.positions, 3);
  attribute(1, m.normals, 3);
  attribute(2, m.uv0, 2);
  attribute(3, std::vector<glm::vec4>(m.joints.begin(), m.joints.end()), 4);
  attribute(4, m.weights, 4);
  attribute(5, m.kit_mask_a, 3);
  attribute(6, m.kit_mask_b, 3);
  GLuint ib;
  glGenBuffers(1, &ib);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * 4), m.indices.data(), GL_STATIC_DRAW);
  g.count = GLsizei(m.indices.size());
  glBindVertexArray(0);
  return g;
}

// Programs and textures by name, made on first use.
struct Resources {
  std::string data;
  std::map<std::string, GLuint> programs, textures;
  std::map<const eng::MeshData*, Gpu> meshes;

  GLuint program(const std::string& name) {
    auto [it, fresh] = programs.try_emplace(name, 0);
    if (fresh)
      it->second = link(read_text(data + "/shaders/" + name + ".vert"), read_text(data + "/shaders/" + name + ".frag"), name);
    return it->second;
  }
  GLuint texture(const std::string& path, bool srgb) {
    auto [it, fresh] = textures.try_emplace(path, 0);
    if (fresh) it->second = load_texture(data + "/" + path, srgb);
    return it->second;
  }
  const Gpu& mesh(const eng::MeshData* m) {
    auto [it, fresh] = meshes.try_emplace(m);
    if (fresh) it->second = upload(*m);
    return it->second;
  }
};

// What a renderer does with a MaterialParams record: every texture and parameter by name.
void bind(Resources& res, GLuint prog, const MaterialParams& mat) {
  int unit = 0;
  for (const auto& [name, path] : mat.textures) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, res.texture(path, name != "normal_tex"));
    glUniform1i(glGetUniformLocation(prog, name.c_str()), unit++);
  }
  for (const auto& [name, value] : mat.params) {
    const GLint loc = glGetUniformLocation(prog, name.c_str());
    if (const Color* c = std::get_if<Color>(&value)) glUniform3f(loc, c->r, c->g, c->b);
    if (const float* f = std::get_if<float>(&value)) glUniform1f(loc, *f);
    if (const bool* b = std::get_if<bool>(&value)) glUniform1i(loc, *b ? 1 : 0);
  }
}

struct Camera {
  glm::vec3 eye, target;
  float fov = 30.0f;
};

const char* GROUND_VS = R"(#version 330 core
layout(location = 0) in vec3 a_position;
uniform mat4 u_view_proj;
out vec3 v_world;
void main() { v_world = a_position; gl_Position = u_view_proj * vec4(a_position, 1.0); })";
const char* GROUND_FS = R"(#version 330 core
in vec3 v_world;
out vec4 frag;
void main() {
  // Mown stripes every metre and the penalty spot's line marks, enough to read heights.
  float stripe = mod(floor(v_world.z), 2.0);
  vec3 c = mix(vec3(0.08, 0.26, 0.1), vec3(0.1, 0.31, 0.12), stripe);
  float line = step(abs(v_world.x), 0.03) + step(abs(v_world.z - 11.0), 0.03);
  frag = vec4(mix(c, vec3(0.8), clamp(line, 0.0, 1.0) * 0.6), 1.0);
})";

class Preview {
 public:
  static constexpr int PW = 360, PH = 560, PANELS = 4, W = PW * PANELS, H = PH;

  explicit Preview(const std::string& data) {
    res_.data = data;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    win_ = SDL_CreateWindow("poses", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ctx_ = win_ ? SDL_GL_CreateContext(win_) : nullptr;
    if (!ctx_) fail(SDL_GetError());
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    GLuint rb[2];
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_SRGB8_ALPHA8, W, H);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT24, W, H);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    glGenFramebuffers(1, &resolve_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolve_);
    GLuint rc;
    glGenRenderbuffers(1, &rc);
    glBindRenderbuffer(GL_RENDERBUFFER, rc);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, W, H);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rc);
    ground_prog_ = link(GROUND_VS, GROUND_FS, "ground");
    const float s = 40.0f;
    const float quad[] = {-s, 0, -s, s, 0, -s, s, 0, s, -s, 0, -s, s, 0, s, -s, 0, s};
    glGenVertexArrays(1, &ground_vao_);
    glBindVertexArray(ground_vao_);
    GLuint b;
    glGenBuffers(1, &b);
    glBindBuffer(GL_ARRAY_BUFFER, b);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
  }
  ~Preview() {
    SDL_GL_DeleteContext(ctx_);
    SDL_DestroyWindow(win_);
  }

  void begin() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0.03f, 0.05f, 0.11f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // One panel: the ground and every visible footballer, seen from cam.
  void panel(int i, const Camera& cam, const std::vector<const Footballer*>& players) {
    glViewport(i * PW, 0, PW, PH);
    const glm::mat4 vp = glm::perspective(glm::radians(cam.fov), float(PW) / PH, 0.1f, 80.0f) *
                         glm::lookAt(cam.eye, cam.target, glm::vec3(0, 1, 0));
    glDisable(GL_CULL_FACE);
    glUseProgram(ground_prog_);
    glUniformMatrix4fv(glGetUniformLocation(ground_prog_, "u_view_proj"), 1, GL_FALSE, glm::value_ptr(vp));
    glBindVertexArray(ground_vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glEnable(GL_CULL_FACE);
    const glm::vec3 light = glm::normalize(glm::vec3(0.4f, 0.8f, 0.6f));
    for (const Footballer* f : players) {
      for (const FootballerMesh& m : f->meshes()) {
        if (!m.visible) continue;
        const MaterialParams& mat = f->material(m.material);
        const GLuint p = res_.program(mat.shader);
        glUseProgram(p);
        glUniformMatrix4fv(glGetUniformLocation(p, "u_model"), 1, GL_FALSE, glm::value_ptr(f->skeleton().world_transform()));
        glUniformMatrix4fv(glGetUniformLocation(p, "u_view_proj"), 1, GL_FALSE, glm::value_ptr(vp));
        glUniformMatrix4fv(glGetUniformLocation(p, "u_joints"), GLsizei(f->palette().size()), GL_FALSE,
                           glm::value_ptr(f->palette()[0]));
        glUniform3fv(glGetUniformLocation(p, "u_camera_pos"), 1, glm::value_ptr(cam.eye));
        glUniform3fv(glGetUniformLocation(p, "u_light_dir"), 1, glm::value_ptr(light));
        glUniform3f(glGetUniformLocation(p, "u_light_color"), 1.05f, 0.95f, 0.85f);
        glUniform3f(glGetUniformLocation(p, "u_sky_color"), 0.32f, 0.36f, 0.48f);
        glUniform3f(glGetUniformLocation(p, "u_ground_color"), 0.12f, 0.13f, 0.1f);
        bind(res_, p, mat);
        const Gpu& g = res_.mesh(m.data);
        glBindVertexArray(g.vao);
        glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
      }
    }
  }

  void save(const std::string& path) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolve_);
    std::vector<unsigned char> px(std::size_t(W) * H * 4), flipped(px.size());
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < H; ++y)  // GL rows run bottom-up
      std::copy_n(&px[std::size_t(H - 1 - y) * W * 4], W * 4, &flipped[std::size_t(y) * W * 4]);
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) fail("GL error " + std::to_string(e) + " drawing " + path);
    if (!stbi_write_png(path.c_str(), W, H, 4, flipped.data(), W * 4)) fail("cannot write " + path);
    std::printf("poses_preview: %s\n", path.c_str());
  }

 private:
  SDL_Window* win_ = nullptr;
  SDL_GLContext ctx_ = nullptr;
  GLuint fbo_ = 0, resolve_ = 0, ground_prog_ = 0, ground_vao_ = 0;
  Resources res_;
};

// Camera at an offset from a player's pelvis, looking at it.
Camera around(const Footballer& f, glm::vec3 offset, float fov = 30.0f) {
  const glm::vec3 c = f.bone_world(Footballer::Tracked::Pelvis) * glm::vec3(1, 0, 1) + glm::vec3(0, 0.9f, 0);
  return {c + offset, c, fov};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <game data folder> <output folder>\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1], out = argv[2];
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  FootballerAssets::Loaded loaded =
      FootballerAssets::load(data + "/" + std::string(FootballerAssets::MODEL), data + "/" + std::string(FootballerAssets::ANIMS));
  if (!loaded.assets) fail(loaded.error);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(SDL_GetError());
  {
    Preview pv(data);
    Footballer shooter(loaded.assets, false, *Color::parse("#C6FF3D"));
    Kit kit = PlayerKit::default_kit();
    kit.name = "Pellar";
    shooter.set_kit(kit);
    Footballer keeper(loaded.assets, true, *Color::parse("#FF5A4E"), *Color::parse("#1a1310"), *Color::parse("#e9d2c0"));
    test::KickDriver drive;
    const ShotResult goal = test::goal(), parry = test::parry();

    // The strike seen from the shooter's right, then from behind: wind-up, contact,
    // follow-through.
    pv.begin();
    const double kick_phases[] = {-0.28, -0.13, 0.0, 0.22};
    for (int i = 0; i < 4; ++i) {
      const double t = PlayerMotion::RUNUP + kick_phases[i];
      drive.shooter_frame(shooter, goal, t, t);
      pv.panel(i, around(shooter, {4.2f, 0.3f, 1.0f}), {&shooter});
    }
    pv.save(out + "/kick_side.png");
    pv.begin();
    for (int i = 0; i < 4; ++i) {
      const double t = PlayerMotion::RUNUP + kick_phases[i];
      drive.shooter_frame(shooter, goal, t, t);
      pv.panel(i, around(shooter, {1.2f, 0.6f, 4.2f}), {&shooter});
    }
    pv.save(out + "/kick_back.png");

    // The keeper from the spot: ready, set, reaching in the dive, lying after the parry.
    pv.begin();
    const double keeper_times[] = {0.2, 0.52, 0.8, 1.5};
    for (int i = 0; i < 4; ++i) {
      drive.keeper_frame(keeper, parry, keeper_times[i], keeper_times[i]);
      pv.panel(i, Camera{{0.0f, 1.4f, 6.5f}, {-0.9f, 0.8f, 0.3f}, 34.0f}, {&keeper});
    }
    pv.save(out + "/keeper_dive.png");

    // The ready stance from four sides.
    pv.begin();
    const glm::vec3 sides[] = {{0.0f, 0.2f, 4.5f}, {4.5f, 0.2f, 0.0f}, {3.2f, 0.8f, 3.2f}, {0.0f, 0.4f, -4.5f}};
    for (int i = 0; i < 4; ++i) {
      drive.keeper_frame(keeper, parry, 0.2, 0.2);
      pv.panel(i, around(keeper, sides[i]), {&keeper});
    }
    pv.save(out + "/keeper_stance.png");

    // A central high shot: the tucked jump and the star jump, then head down after a goal.
    ShotResult centre = goal;
    centre.ballX = 0.1;
    centre.ballY = 2.1;
    centre.keeperX = 0.0;
    centre.keeperY = 1.8;
    pv.begin();
    const double centre_times[] = {0.65, 0.8, 0.95, 2.2};
    for (int i = 0; i < 4; ++i) {
      drive.keeper_frame(keeper, centre, centre_times[i], centre_times[i]);
      pv.panel(i, Camera{{0.0f, 1.4f, 6.0f}, {0.0f, 1.0f, 0.3f}, 34.0f}, {&keeper});
    }
    pv.save(out + "/keeper_centre.png");

    // The four celebrations after a goal, from the front.
    pv.begin();
    const Celebration cels[] = {Celebration::ArmsUp, Celebration::FistPump, Celebration::KneeSlide, Celebration::Airplane};
    for (int i = 0; i < 4; ++i) {
      drive.celebration = cels[i];
      const double t = 2.0;
      drive.shooter_frame(shooter, goal, t, t);
      pv.panel(i, around(shooter, {0.6f, 0.4f, -4.6f}), {&shooter});
    }
    pv.save(out + "/celebrations.png");
  }
  SDL_Quit();
  return 0;
}
