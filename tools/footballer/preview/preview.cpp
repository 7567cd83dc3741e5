// Renders the generated footballer from the front, left, back and right with its own
// shaders and saves PNG strips, for looking at the model.
// Usage: zp_footballer_preview <game data folder> <output folder> [--es]
// --es renders through an OpenGL ES 3.0 context with the shaders' ES header, as on phones.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "engine/gfx/renderer3d.hpp"
#include "engine/skel/gltf.hpp"

#if defined(__SANITIZE_ADDRESS__)
// As in the SDL backend: Mesa's drivers leak a few blocks and are unloaded
// before LeakSanitizer looks, so this GL process runs without the leak check.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

using namespace zp::eng;

// A file that cannot be opened yields an empty string; no error is raised here.
std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Set once in main before the context and shaders are made. It selects the context type, the
// shader header and the output file prefix.
bool g_es = false;

std::string g_dir;  // the shader folder, for the sources' includes

// The game's own preparation: the version line for the context, and the includes.
std::string for_context(const std::string& src) { return prepare_glsl(src, g_es, g_dir); }

// A compile error prints the log and ends the process, so callers need not check the returned
// shader.
GLuint compile(GLenum type, const std::string& text, const std::string& what) {
  GLuint s = glCreateShader(type);
  // Kept in a named variable because glShaderSource takes a pointer into it; GL copies the text
  // during that call.
  const std::string src = for_context(text);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "preview: %s: %s\n", what.c_str(), log);
    std::exit(1);
  }
  return s;
}

GLuint program(const std::string& dir, const std::string& name) {
  // Has to precede compile(), which reaches g_dir through for_context().
  g_dir = dir;
  GLuint p = glCreateProgram();
  glAttachShader(p, compile(GL_VERTEX_SHADER, read_text(dir + "/" + name + ".vert"), name + ".vert"));
  glAttachShader(p, compile(GL_FRAGMENT_SHADER, read_text(dir + "/" + name + ".frag"), name + ".frag"));
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::fprintf(stderr, "preview: link %s: %s\n", name.c_str(), log);
    std::exit(1);
  }
  return p;
}

// The last argument of stbi_load forces four channels, matching GL_RGBA whatever the file holds.
// With srgb set, sampling decodes colours to linear; data such as normals must pass false, or its
// values would be bent by the decoding.
GLuint texture(const std::string& path, bool srgb) {
  int w, h, n;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!px) {
    std::fprintf(stderr, "preview: cannot read %s\n", path.c_str());
    std::exit(1);
  }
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

// `count` is the number of indices, as glDrawElements expects, not triangles.
struct GpuMesh {
  std::string name;
  GLuint vao = 0;
  GLsizei count = 0;
};

// Puts one array in its own buffer and ties it to a shader location. The binding is recorded in
// the current vertex array, so upload() binds that first.
template <class T>
void attrib(GLuint loc, const std::vector<T>& data, int comps, GLenum type = GL_FLOAT) {
  // A mesh without this data, such as one with no kit masks, reads a constant zero instead. That
  // constant belongs to the context, not to the vertex array.
  if (data.empty()) {
    glDisableVertexAttribArray(loc);
    glVertexAttrib4f(loc, 0, 0, 0, 0);
    return;
  }
  GLuint b;
  glGenBuffers(1, &b);
  glBindBuffer(GL_ARRAY_BUFFER, b);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(loc);
  glVertexAttribPointer(loc, comps, type, GL_FALSE, 0, nullptr);
}

// Locations 0 to 6 are fixed here and have to agree with the vertex shaders' inputs.
GpuMesh upload(const MeshData& m) {
  GpuMesh g;
  g.name = m.name;
  glGenVertexArrays(1, &g.vao);
  glBindVertexArray(g.vao);
  attrib(0, m.positions, 3);
  attrib(1, m.normals, 3);
  attrib(2, m.uv0, 2);
  // Converted to floats because attrib() uses glVertexAttribPointer, which feeds floating-point
  // shader inputs.
  std::vector<glm::vec4> joints(m.joints.begin(), m.joints.end());
  attrib(3, joints, 4);
  attrib(4, m.weights, 4);
  attrib(5, m.kit_mask_a, 3);
  attrib(6, m.kit_mask_b, 3);
  GLuint ib;
  glGenBuffers(1, &ib);
  // The index buffer binding is stored in the vertex array, so it must happen before the unbind
  // below.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * 4), m.indices.data(),
               GL_STATIC_DRAW);
  g.count = static_cast<GLsizei>(m.indices.size());
  glBindVertexArray(0);
  return g;
}

// Expects '#' and six hex digits: "#FF5A4E" splits into 255, 90, 78 and returns about (1.0, 0.35,
// 0.31). No sRGB to linear conversion takes place here.
glm::vec3 hex(const char* s) {
  unsigned v = 0;
  std::sscanf(s + 1, "%x", &v);
  return glm::vec3((v >> 16) & 255, (v >> 8) & 255, v & 255) / 255.0f;
}

// The reset matters because all shots share one skeleton: bones without a track would otherwise
// keep the previous shot's pose. A null clip leaves the rest pose, and tracks for bones the
// skeleton lacks are skipped.
void pose(Skeleton& sk, const Clip* clip, float t) {
  sk.reset_pose();
  if (!clip) return;
  for (const RotationTrack& tr : clip->rotations)
    if (int b = sk.find_bone(tr.bone); b >= 0) sk.set_bone_rotation(b, sample(tr, t));
  for (const PositionTrack& tr : clip->positions)
    if (int b = sk.find_bone(tr.bone); b >= 0) sk.set_bone_position(b, sample(tr, t));
}

// Turns a bone on top of its current local rotation.
void turn(Skeleton& sk, const char* bone, const glm::quat& q) {
  const int b = sk.find_bone(bone);
  // Multiplying from the left applies q after the bone's own rotation, so it turns about the
  // parent's axes. The bone has to exist, since its index is used directly.
  sk.set_bone_rotation(b, q * sk.bone_pose(b).rotation);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--es")) {
    std::fprintf(stderr, "usage: %s <game data folder> <output folder> [--es]\n", argv[0]);
    return 2;
  }
  g_es = argc == 4;
  const std::string data = argv[1], out = argv[2];
  // SDL picks its video driver during SDL_Init, so this comes earlier. The offscreen driver needs
  // no display; a driver chosen in the environment is kept.
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  GltfLoadResult model = load_glb(data + "/assets/players/footballer.glb");
  GltfLoadResult anims = load_glb(data + "/assets/players/footballer_anims.glb");
  if (!model.ok || !anims.ok) {
    std::fprintf(stderr, "preview: %s%s\n", model.error.c_str(), anims.error.c_str());
    return 1;
  }
  // Four panels side by side make a strip of 1440 x 640 pixels.
  const int panel_w = 360, panel_h = 640, W = panel_w * 4, H = panel_h;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "preview: %s\n", SDL_GetError());
    return 1;
  }
  // These attributes only affect windows and contexts created afterwards. The request is OpenGL
  // 3.3 core, or ES 3.0 with --es.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, g_es ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, g_es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_Window* win = SDL_CreateWindow("footballer", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  // A failed window leaves ctx null too, so one check covers both failures.
  SDL_GLContext ctx = win ? SDL_GL_CreateContext(win) : nullptr;
  if (!ctx) {
    std::fprintf(stderr, "preview: %s\n", SDL_GetError());
    return 1;
  }
  // Render into a multisampled buffer, resolve, read back.
  GLuint fbo, rb_c, rb_d, fbo2, rb2;
  // fbo has 4x colour and depth and receives the drawing. fbo2 has one sample per pixel, because
  // glReadPixels cannot read a multisampled buffer.
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, &rb_c);
  glBindRenderbuffer(GL_RENDERBUFFER, rb_c);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_SRGB8_ALPHA8, W, H);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_c);
  glGenRenderbuffers(1, &rb_d);
  glBindRenderbuffer(GL_RENDERBUFFER, rb_d);
  // Sample count and size equal those of the colour buffer; differing sample counts would make the
  // framebuffer incomplete.
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT24, W, H);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb_d);
  glGenFramebuffers(1, &fbo2);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo2);
  glGenRenderbuffers(1, &rb2);
  glBindRenderbuffer(GL_RENDERBUFFER, rb2);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, W, H);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb2);

  const GLuint body = program(data + "/shaders", "footballer");
  const GLuint hair = program(data + "/shaders", "footballer_hair");
  const std::string tex = data + "/assets/players/";
  // The albedo maps hold sRGB colours, while the normal map holds vectors and is loaded without
  // decoding.
  const GLuint skin_tex = texture(tex + "skin_albedo.png", true), normal_tex = texture(tex + "skin_normal.png", false);
  const GLuint hair_tex = texture(tex + "hair_albedo.png", true), eye_tex = texture(tex + "eye_albedo.png", true);
  std::vector<GpuMesh> meshes;
  for (const MeshData& m : model.scene.meshes) meshes.push_back(upload(m));

  // One output strip. A null clip means the rest pose, and t is the time at which the clip's
  // tracks are sampled. `keeper` picks the hair mesh, the skin and hair tints and the shader's
  // keeper switch.
  struct Shot {
    const char* file;
    const char* clip;
    float t;
    bool keeper;
    const char* kit;
    void (*extra)(Skeleton&) = nullptr;  // a hand-set pose on top, as the pose modifiers would
  };
  const Shot shots[] = {{"rest_shooter.png", nullptr, 0, false, "#C6FF3D"},
                        {"rest_keeper.png", nullptr, 0, true, "#FF5A4E"},
                        {"idle_shooter.png", "Idle_Loop", 0.0f, false, "#C6FF3D"},
                        {"jog_shooter.png", "Jog_Fwd_Loop", 0.2f, false, "#3DA5FF"},
                        {"jump_keeper.png", "Jump_Loop", 0.4f, true, "#FF5A4E"},
                        {"jump_air_keeper.png", "Jump_Loop", 0.62f, true, "#1B1F2E"},
                        // Follow-through of a kick: right thigh high in front, knee nearly straight.
                        {"kick_shooter.png", "Idle_Loop", 0.0f, false, "#FFD23D",
                         [](Skeleton& sk) {
                           // Angles are in radians: -1.2 is about -69 degrees around x.
                           turn(sk, "thigh_r", glm::angleAxis(-1.2f, glm::vec3(1, 0, 0)));
                           turn(sk, "calf_r", glm::angleAxis(0.3f, glm::vec3(1, 0, 0)));
                           turn(sk, "upperarm_l", glm::angleAxis(0.9f, glm::vec3(0, 0, 1)));
                           turn(sk, "spine_02", glm::angleAxis(-0.15f, glm::vec3(1, 0, 0)));
                         }},
                        // Arms raised in a V over the head.
                        {"arms_up_keeper.png", "Idle_Loop", 0.0f, true, "#9B5DE5", [](Skeleton& sk) {
                           // About 137 degrees around z, with opposite signs so that the two arms
                           // mirror each other.
                           turn(sk, "upperarm_l", glm::angleAxis(2.4f, glm::vec3(0, 0, 1)));
                           turn(sk, "upperarm_r", glm::angleAxis(-2.4f, glm::vec3(0, 0, 1)));
                         }}};
  const char* only = std::getenv("PREVIEW_ZOOM");  // "head": close-up of the head
  std::vector<glm::mat4> palette;
  std::vector<unsigned char> px(static_cast<std::size_t>(W) * H * 4), flipped(px.size());
  for (const Shot& s : shots) {
    Skeleton& sk = model.scene.skeleton;
    // Order matters from here to the palette: pose() resets the skeleton, so the extra turns come
    // after it, and the palette is read only once both are in place.
    pose(sk, s.clip ? anims.scene.find_clip(s.clip) : nullptr, s.t);
    if (s.extra) s.extra(sk);
    sk.finish_pose();
    sk.skinning_palette_into(palette);
    // The previous shot ended with fbo2 bound, so the multisampled target is bound again.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (!g_es) glEnable(GL_FRAMEBUFFER_SRGB);  // ES always encodes into sRGB attachments
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glViewport(0, 0, W, H);
    glClearColor(0.03f, 0.05f, 0.11f, 1);
    // One clear serves all four panels. Clearing inside the view loop would wipe the earlier ones,
    // as glClear ignores the viewport.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int view = 0; view < 4; ++view) {
      glViewport(view * panel_w, 0, panel_w, panel_h);
      // The camera circles the model: view 0 looks from +z, view 1 from +x, view 2 from -z and
      // view 3 from -x.
      const float a = glm::radians(90.0f * view);  // front, left, back, right
      const bool head = only && std::string(only) == "head";
      // PREVIEW_Y and PREVIEW_DIST override target height and distance independently of the zoom,
      // which still sets the field of view and the eye's height offset.
      const glm::vec3 target = getenv("PREVIEW_Y") ? glm::vec3(0, std::atof(getenv("PREVIEW_Y")), 0)
                               : head              ? glm::vec3(0, 1.68f, 0)
                                                   : glm::vec3(0, 1.0f, 0);
      const float dist = getenv("PREVIEW_DIST") ? std::atof(getenv("PREVIEW_DIST")) : head ? 0.75f : 5.2f;
      const glm::vec3 eye = target + glm::vec3(std::sin(a) * dist, head ? 0.05f : 0.25f, std::cos(a) * dist);
      // The angle is vertical. At distance 5.2, 27 degrees cover about 2.5 units of height; the
      // head view at 0.75 with 24 degrees covers about 0.32.
      const glm::mat4 vp = glm::perspective(glm::radians(head ? 24.0f : 27.0f), float(panel_w) / panel_h, 0.1f, 50.0f) *
                           glm::lookAt(eye, target, glm::vec3(0, 1, 0));
      const glm::vec3 light = glm::normalize(glm::vec3(0.4f, 0.8f, 0.6f));
      for (const GpuMesh& g : meshes) {
        // Leaves out the other role's hair: a keeper is drawn without HairParted, a shooter
        // without HairBuzzed.
        if (g.name == (s.keeper ? "HairParted" : "HairBuzzed")) continue;
        const bool is_body = g.name == "Body";
        // Only the mesh named exactly "Body" uses the body program; the rest go through the hair
        // program, eyes included.
        const GLuint p = is_body ? body : hair;
        glUseProgram(p);
        glUniformMatrix4fv(glGetUniformLocation(p, "u_model"), 1, GL_FALSE, glm::value_ptr(glm::mat4(1.0f)));
        glUniformMatrix4fv(glGetUniformLocation(p, "u_view_proj"), 1, GL_FALSE, glm::value_ptr(vp));
        // Uploads the whole palette in one call from its first matrix, so it must not be empty,
        // and u_joints must have room for it.
        glUniformMatrix4fv(glGetUniformLocation(p, "u_joints"), static_cast<GLsizei>(palette.size()), GL_FALSE,
                           glm::value_ptr(palette[0]));
        glUniform3fv(glGetUniformLocation(p, "u_camera_pos"), 1, glm::value_ptr(eye));
        glUniform3fv(glGetUniformLocation(p, "u_light_dir"), 1, glm::value_ptr(light));
        glUniform3f(glGetUniformLocation(p, "u_light_color"), 1.05f, 0.95f, 0.85f);
        glUniform3f(glGetUniformLocation(p, "u_sky_color"), 0.32f, 0.36f, 0.48f);
        glUniform3f(glGetUniformLocation(p, "u_ground_color"), 0.12f, 0.13f, 0.1f);
        glActiveTexture(GL_TEXTURE0);
        if (is_body) {
          glBindTexture(GL_TEXTURE_2D, skin_tex);
          glUniform1i(glGetUniformLocation(p, "skin_tex"), 0);
          // The body needs two textures at once, so the normal map goes to unit 1 and its sampler
          // is told so.
          glActiveTexture(GL_TEXTURE1);
          glBindTexture(GL_TEXTURE_2D, normal_tex);
          glUniform1i(glGetUniformLocation(p, "normal_tex"), 1);
          glUniform1i(glGetUniformLocation(p, "keeper"), s.keeper ? 1 : 0);
          const glm::vec3 tint = s.keeper ? hex("#e9d2c0") : glm::vec3(1);
          glUniform3fv(glGetUniformLocation(p, "skin_tint"), 1, glm::value_ptr(tint));
          glUniform3fv(glGetUniformLocation(p, "kit_color"), 1, glm::value_ptr(hex(s.kit)));
          glUniform3fv(glGetUniformLocation(p, "glove_color"), 1, glm::value_ptr(hex("#F5F5F5")));
        } else {
          const bool eyes = g.name == "Eyes";
          glBindTexture(GL_TEXTURE_2D, eyes ? eye_tex : hair_tex);
          glUniform1i(glGetUniformLocation(p, "tex"), 0);
          const glm::vec3 tint = eyes ? glm::vec3(1) : hex(s.keeper ? "#1a1310" : "#2b1d14");
          glUniform3fv(glGetUniformLocation(p, "tint"), 1, glm::value_ptr(tint));
          glUniform1f(glGetUniformLocation(p, "roughness"), eyes ? 0.3f : 0.8f);
        }
        glBindVertexArray(g.vao);
        glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
      }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo2);
    // Resolves the samples into fbo2. Source and destination rectangles have equal size, as a
    // multisample blit requires.
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo2);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Output row 0 comes from GL row 639, since PNG rows run top-down.
    for (int y = 0; y < H; ++y)  // GL rows run bottom-up
      std::copy_n(&px[static_cast<std::size_t>(H - 1 - y) * W * 4], W * 4,
                  &flipped[static_cast<std::size_t>(y) * W * 4]);
    // A broken shader or skin leaves the frame empty: count pixels off the background.
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
      drawn += std::abs(px[i] - px[0]) + std::abs(px[i + 1] - px[1]) + std::abs(px[i + 2] - px[2]) > 24;
    // The limit is a fiftieth of the strip: 921600 pixels / 50 = 18432.
    if (drawn < px.size() / 4 / 50) {
      std::fprintf(stderr, "preview: %s: almost nothing drawn (%zu pixels)\n", s.file, drawn);
      return 1;
    }
    // The prefix lets desktop and ES strips sit side by side in one folder.
    const std::string path = out + "/" + (g_es ? "es_" : "") + s.file;
    if (!stbi_write_png(path.c_str(), W, H, 4, flipped.data(), W * 4)) {
      std::fprintf(stderr, "preview: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("preview: %s\n", path.c_str());
  }
  // The context goes before its window, and SDL_Quit last; the buffers, textures and programs are
  // released with the context.
  SDL_GL_DeleteContext(ctx);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
