/*
 * Opens an SDL window with a GL context, turns 2-D draw lists into batched GL calls and delivers
 * input events. create() tries the core profile, then GLES, and builds the shader program and
 * buffers before it hands out a backend. A frame runs begin_frame, draw_2d as often as needed,
 * then end_frame, which keeps a copy if asked, swaps and deletes retired textures. Impl holds the
 * shared state: textures by id, drawable size, injected events and the clock behind now(). The GL
 * calls act on the current context, so they belong on the thread where create() made it current.
 */
#include "engine/sdl/sdl_backend.hpp"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/sdl/sdl_events.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Mesa's drivers leak a few small blocks and are unloaded before
// LeakSanitizer looks, so their frames cannot be named or suppressed, and
// its stop-the-world pass trips over llvmpipe's threads. Processes that open
// a GL context therefore run ASan without the leak check; every test that
// needs no GPU keeps it.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

namespace zp::eng {

namespace {

// One shader for everything 2-D; the two headers keep it GLES 3.0-clean.
const char* VERTEX_BODY = R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_view;  // drawable size in pixels
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = vec4(a_pos.x / u_view.x * 2.0 - 1.0, 1.0 - a_pos.y / u_view.y * 2.0, 0.0, 1.0);
}
)";

// Coverage textures become white with their red channel as alpha, so the vertex colour tints them.
// A plain fill samples the white texture, which leaves the vertex colour unchanged.
const char* FRAGMENT_BODY = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
uniform int u_alpha_tex;  // 1: the texture holds coverage in .r
out vec4 o_color;
void main() {
  vec4 t = texture(u_tex, v_uv);
  if (u_alpha_tex == 1) t = vec4(1.0, 1.0, 1.0, t.r);
  o_color = v_color * t;
}
)";

struct GlTexture {
  GLuint name = 0;
  int w = 0, h = 0;
  TextureFormat fmt = TextureFormat::RGBA8;
};

// Returns 0 on failure, with the driver's message in *log cut to 1023 characters. The failed
// shader is deleted here, so the caller owns only a non-zero result.
GLuint compile(GLenum type, const std::string& src, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[1024];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    if (log) *log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

// Owns the window, the context and the GL objects. create() makes one only after SDL_InitSubSystem
// has succeeded, because the destructor gives that subsystem reference back even if no window was
// made.
struct SdlBackend::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext ctx = nullptr;
  bool gles = false;
  bool keep_last_frame = false;
  bool finish_frames = false;
  GLuint program = 0, vao = 0, vbo = 0, ibo = 0;
  GLint u_view = -1, u_tex = -1, u_alpha = -1;
  // Bytes allocated in the GL buffers, not bytes in use; draw_2d grows them and they do not
  // shrink.
  size_t vbo_cap = 0, ibo_cap = 0;
  std::unordered_map<TextureId, GlTexture> textures;
  TextureId next_texture = 1;
  std::vector<TextureId> retired;  // deleted after the frame is drawn
  // draw_calls_frame counts while drawing; end_frame copies it to draw_calls, so readers see the
  // total of a finished frame.
  int draw_calls = 0, draw_calls_frame = 0;
  int dw = 0, dh = 0;  // drawable size
  Color clear{0.043f, 0.086f, 0.188f, 1.f};
  SdlEventTranslator events;
  std::deque<InputEvent> injected;
  double perf_to_s = 0;
  Uint64 perf0 = 0;
  Image last_frame;
  bool have_last_frame = false;
  bool in_frame = false;
  // A fixed_step of 0 means now() follows the performance counter; above 0 it returns fixed_now.
  double fixed_step = 0, fixed_now = 0;
  int gl_errors = 0;

  // GL objects go before their context, and the context before its window. Textures still waiting
  // in retired are also in the map, so this loop frees them too.
  ~Impl() {
    if (ctx) {
      for (auto& [id, t] : textures) glDeleteTextures(1, &t.name);
      if (program) glDeleteProgram(program);
      if (vbo) glDeleteBuffers(1, &vbo);
      if (ibo) glDeleteBuffers(1, &ibo);
      if (vao) glDeleteVertexArrays(1, &vao);
      SDL_GL_DeleteContext(ctx);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  // Window units and pixels differ on high-DPI displays: 540 units over 1080 pixels give mouse
  // positions a scale of 2. A zero window size gives 1 instead of a division by zero.
  void update_sizes() {
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    events.set_drawable_size(dw, dh);
    events.set_scale(ww > 0 ? static_cast<float>(dw) / ww : 1.f, wh > 0 ? static_cast<float>(dh) / wh : 1.f);
  }

  // Makes window and context as a pair, since the GL attributes shape the window too and another
  // profile needs a new one. A failed attempt leaves both null, ready for the next.
  bool make_gl(const SdlBackendOptions& o, bool want_gles, std::string* error) {
    // Attributes must be set before SDL_CreateWindow to count; the reset drops what an earlier
    // attempt asked for.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        want_gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, want_gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
    window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height,
                              flags);
    if (!window) {
      if (error) *error = std::string("SDL_CreateWindow: ") + SDL_GetError();
      return false;
    }
    ctx = SDL_GL_CreateContext(window);
    if (!ctx) {
      if (error) *error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
      SDL_DestroyWindow(window);
      window = nullptr;
      return false;
    }
    gles = want_gles;
    return true;
  }

  bool init_renderer(std::string* error) {
    std::string head = gles ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
    std::string log;
    GLuint vs = compile(GL_VERTEX_SHADER, head + VERTEX_BODY, &log);
    // Skipped when the vertex shader failed, so log still holds the first error.
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, head + FRAGMENT_BODY, &log) : 0;
    if (!vs || !fs) {
      if (error) *error = "shader: " + log;
      return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // While attached, the shaders are only marked for deletion; they go away with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      if (error) *error = "shader link failed";
      return false;
    }
    u_view = glGetUniformLocation(program, "u_view");
    u_tex = glGetUniformLocation(program, "u_tex");
    u_alpha = glGetUniformLocation(program, "u_alpha_tex");

    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    // Bound first because it records the index buffer, the attribute layout and the vertex buffer
    // behind each attribute. draw_2d gets all that back with one bind, and growing a buffer keeps
    // its name, so the layout stays valid.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(offsetof(Vertex2D, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(offsetof(Vertex2D, u)));
    // Normalised bytes: 255 reaches the shader as 1.0, so a colour costs four bytes a vertex.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2D),
                          reinterpret_cast<void*>(offsetof(Vertex2D, rgba)));
    glBindVertexArray(0);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    GlTexture t;
    t.w = t.h = 1;
    glGenTextures(1, &t.name);
    glBindTexture(GL_TEXTURE_2D, t.name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // GL's default minifying filter expects mipmaps; with it this single-level texture would be
    // incomplete and would not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    textures[WHITE_TEXTURE] = t;
    return true;
  }

  void read_back(Image& out) {
    out.width = dw;
    out.height = dh;
    out.rgba.resize(static_cast<size_t>(dw) * dh * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    // GL rows run bottom-up; images are top row first.
    const size_t row = static_cast<size_t>(dw) * 4;
    std::vector<std::uint8_t> tmp(row);
    // Rows change places from both ends inward: of 5 rows, 0 swaps with 4 and 1 with 3, while row
    // 2 stays.
    for (int y = 0; y < dh / 2; ++y) {
      std::uint8_t* a = &out.rgba[static_cast<size_t>(y) * row];
      std::uint8_t* b = &out.rgba[static_cast<size_t>(dh - 1 - y) * row];
      std::memcpy(tmp.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, tmp.data(), row);
    }
  }
};

SdlBackend::SdlBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SdlBackend::~SdlBackend() = default;

std::unique_ptr<SdlBackend> SdlBackend::create(const SdlBackendOptions& opts, std::string* error) {
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");  // a touch also moves the mouse, marked as such
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // but a mouse never pretends to be a finger
  // The Android back button then arrives as an SDL key, which the translator turns into a Back
  // event.
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = std::string("SDL_Init: ") + SDL_GetError();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  std::string core_error;
  bool ok = false;
  if (!opts.force_gles) ok = impl->make_gl(opts, false, &core_error);
  // make_gl writes its error only on failure, so a successful GLES fallback leaves the caller's
  // string untouched. If both attempts fail, the two messages are joined below.
  if (!ok) ok = impl->make_gl(opts, true, error);
  if (!ok) {
    if (error && !core_error.empty()) *error = core_error + "; GLES: " + *error;
    return nullptr;  // Impl's destructor releases SDL
  }
  SDL_GL_MakeCurrent(impl->window, impl->ctx);
  if (SDL_GL_SetSwapInterval(opts.vsync ? 1 : 0) != 0 && opts.vsync) SDL_GL_SetSwapInterval(1);
  if (!impl->init_renderer(error)) return nullptr;
  impl->keep_last_frame = opts.keep_last_frame;
  impl->finish_frames = opts.finish_frames;
  impl->perf_to_s = 1.0 / static_cast<double>(SDL_GetPerformanceFrequency());
  impl->perf0 = SDL_GetPerformanceCounter();
  // Event timestamps count SDL ticks (ms since SDL started); line them up with now().
  impl->events.set_time_origin(-static_cast<double>(SDL_GetTicks64()) / 1000.0);
  impl->update_sizes();
  SDL_StopTextInput();  // SDL starts with text input on for desktop windows
  return std::unique_ptr<SdlBackend>(new SdlBackend(std::move(impl)));
}

// Injected events go out first and unchanged, so their time and pixel coordinates must already be
// filled in. SDL events that translate to nothing are consumed by the loop, so false means nothing
// is waiting.
bool SdlBackend::poll_event(InputEvent& out) {
  if (!impl_->injected.empty()) {
    out = std::move(impl_->injected.front());
    impl_->injected.pop_front();
    return true;
  }
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // Must come before translate(), since the Resized event reports the size stored in the
    // translator.
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) impl_->update_sizes();
    if (impl_->events.translate(ev, out)) return true;
  }
  return false;
}

int SdlBackend::width() const { return impl_->dw; }
int SdlBackend::height() const { return impl_->dh; }

// Seconds since create() on the real clock, or the stepped time while a fixed step is set.
double SdlBackend::now() const {
  if (impl_->fixed_step > 0) return impl_->fixed_now;
  return static_cast<double>(SDL_GetPerformanceCounter() - impl_->perf0) * impl_->perf_to_s;
}

void SdlBackend::begin_frame() {
  Impl& m = *impl_;
  m.update_sizes();
  m.draw_calls_frame = 0;
  m.in_frame = true;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, m.dw, m.dh);
  // glClear obeys the scissor box, so one left enabled would clear only part of the window.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(m.clear.r, m.clear.g, m.clear.b, 1.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Uploads the whole list once, then draws its commands in order: there is no depth test, so later
// commands blend over earlier ones.
void SdlBackend::draw_2d(const DrawList& list) {
  Impl& m = *impl_;
  if (list.cmds.empty() || list.vertices.empty()) return;
  glViewport(0, 0, m.dw, m.dh);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Straight alpha in the vertices; the destination alpha accumulates coverage.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(m.program);
  glUniform2f(m.u_view, static_cast<float>(m.dw), static_cast<float>(m.dh));
  glUniform1i(m.u_tex, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(m.vao);

  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  size_t vbytes = list.vertices.size() * sizeof(Vertex2D);
  // Growth at least doubles: from 1000 bytes, a need of 1200 allocates 2000, so slowly growing
  // lists do not reallocate each frame. Reallocating loses the old contents, which is fine because
  // the full list is uploaded next.
  if (vbytes > m.vbo_cap) {
    m.vbo_cap = std::max(vbytes, m.vbo_cap * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.vbo_cap), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), list.vertices.data());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
  size_t ibytes = list.indices.size() * sizeof(std::uint32_t);
  if (ibytes > m.ibo_cap) {
    m.ibo_cap = std::max(ibytes, m.ibo_cap * 2);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.ibo_cap), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), list.indices.data());

  glEnable(GL_SCISSOR_TEST);
  // Start values outside the normal range, so that the first command drawn sets both the texture
  // and the alpha mode.
  TextureId bound = ~TextureId{0};
  int alpha_mode = -1;
  const size_t n = list.cmds.size();
  for (size_t i = 0; i < n;) {
    const DrawCmd& c = list.cmds[i];
    std::uint32_t count = c.index_count;
    // Neighbours with the same state and contiguous indices go in one call.
    size_t j = i + 1;
    while (j < n) {
      const DrawCmd& d = list.cmds[j];
      // A command at index 0 with 6 indices absorbs one that starts at 6 with 12, giving a single
      // call of 18. A gap, another clip or another texture ends the run, which keeps the drawing
      // order.
      if (d.texture != c.texture || d.alpha_texture != c.alpha_texture || d.first_index != c.first_index + count ||
          d.clip.x != c.clip.x || d.clip.y != c.clip.y || d.clip.w != c.clip.w || d.clip.h != c.clip.h)
        break;
      count += d.index_count;
      ++j;
    }
    // Moves on before the checks below, whose continue would otherwise repeat the same command
    // forever.
    i = j;
    if (count == 0) continue;
    if (static_cast<size_t>(c.first_index) + count > list.indices.size()) continue;  // a bad command: skip, not crash

    // Scissor in GL's bottom-up pixels, clamped to the drawable.
    float x0 = std::max(0.f, c.clip.x), y0 = std::max(0.f, c.clip.y);
    float x1 = std::min(static_cast<float>(m.dw), c.clip.x + c.clip.w);
    float y1 = std::min(static_cast<float>(m.dh), c.clip.y + c.clip.h);
    // A clip that is empty or wholly outside the drawable draws nothing, and glScissor never gets
    // a negative size.
    if (x1 <= x0 || y1 <= y0) continue;
    // Rounds outward so that partly covered pixels stay in. With a drawable height of 960, a clip
    // from y 100 to 150.5 gives sy 100, sh 51 and a GL bottom edge of 960 - 151 = 809.
    int sx = static_cast<int>(std::floor(x0)), sy = static_cast<int>(std::floor(y0));
    int sw = static_cast<int>(std::ceil(x1)) - sx, sh = static_cast<int>(std::ceil(y1)) - sy;
    glScissor(sx, m.dh - (sy + sh), sw, sh);

    if (c.texture != bound) {
      auto it = m.textures.find(c.texture);
      // An unknown id, such as a destroyed texture, draws with white instead. bound keeps the
      // requested id, so the next command with it needs no second lookup.
      GLuint name = it != m.textures.end() ? it->second.name : m.textures[WHITE_TEXTURE].name;
      glBindTexture(GL_TEXTURE_2D, name);
      bound = c.texture;
    }
    int want_alpha = c.alpha_texture ? 1 : 0;
    if (want_alpha != alpha_mode) {
      glUniform1i(m.u_alpha, want_alpha);
      alpha_mode = want_alpha;
    }
    // With an index buffer bound, the last argument is a byte offset: first_index 6 becomes 24.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(c.first_index) * sizeof(std::uint32_t)));
    ++m.draw_calls_frame;
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
}

// Moves the stepped clock on for a frame that is not drawn, so scripted time keeps its pace; the
// real clock needs no help.
void SdlBackend::skip_frame() {
  if (impl_->fixed_step > 0) impl_->fixed_now += impl_->fixed_step;
}

void SdlBackend::end_frame() {
  Impl& m = *impl_;
  if (m.keep_last_frame) {
    m.read_back(m.last_frame);
    m.have_last_frame = true;
  }
  m.draw_calls = m.draw_calls_frame;
  m.in_frame = false;
  if (m.fixed_step > 0) m.fixed_now += m.fixed_step;
  // glGetError hands back one recorded error a call, so it is drained here; leftovers would be
  // counted against a later frame.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
    if (m.gl_errors++ == 0) SDL_Log("SdlBackend: OpenGL error 0x%04X", static_cast<unsigned>(e));
  SDL_GL_SwapWindow(m.window);
  if (m.finish_frames) glFinish();
  // By now the frame's draw calls have been issued, so commands naming these ids found their
  // textures. An id retired twice or already destroyed is simply not found.
  for (TextureId id : m.retired) destroy_texture(id);
  m.retired.clear();
}

// Inside a frame this returns what has been drawn so far. Between frames it needs a copy kept by
// end_frame; without one it returns false and leaves out alone.
bool SdlBackend::read_pixels(Image& out) {
  Impl& m = *impl_;
  if (m.in_frame) {
    m.read_back(out);  // the frame being drawn, before its swap
    return true;
  }
  if (!m.have_last_frame) return false;
  out = m.last_frame;
  return true;
}

// SDL 2 has no keyboard layouts to ask for; desktop keyboards need none.
void SdlBackend::start_text_input(KeyboardKind) { SDL_StartTextInput(); }
void SdlBackend::stop_text_input() { SDL_StopTextInput(); }
int SdlBackend::draw_calls_last_frame() const { return impl_->draw_calls; }

// With null pixels GL allocates the storage but leaves its contents undefined, to be filled
// through update_texture.
TextureId SdlBackend::create_texture(int w, int h, TextureFormat fmt, const std::uint8_t* pixels) {
  Impl& m = *impl_;
  GlTexture t;
  t.w = w;
  t.h = h;
  t.fmt = fmt;
  glGenTextures(1, &t.name);
  glBindTexture(GL_TEXTURE_2D, t.name);
  // Rows are tightly packed: an A8 image 5 pixels wide has 5-byte rows, while GL's default
  // alignment of 4 would step 8 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (fmt == TextureFormat::A8) glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  else glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Ids count upwards and are not reused after a destroy, so a stale id cannot hit a newer
  // texture.
  TextureId id = m.next_texture++;
  m.textures[id] = t;
  return id;
}

// Drops the call for an unknown id, the white texture or a rectangle not wholly inside: in a
// texture 64 wide, x 60 with w 4 passes and w 5 does not. pixels must be in the texture's own
// format.
void SdlBackend::update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* pixels) {
  auto it = impl_->textures.find(id);
  if (it == impl_->textures.end() || id == WHITE_TEXTURE) return;
  const GlTexture& t = it->second;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > t.w || y + h > t.h) return;
  glBindTexture(GL_TEXTURE_2D, t.name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, t.fmt == TextureFormat::A8 ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE,
                  pixels);
}

void SdlBackend::destroy_texture(TextureId id) {
  // The white texture must survive, as draw_2d falls back on it for unknown ids.
  if (id == WHITE_TEXTURE) return;
  auto it = impl_->textures.find(id);
  if (it == impl_->textures.end()) return;
  glDeleteTextures(1, &it->second.name);
  impl_->textures.erase(it);
}

// Only queues the id; the texture can still be drawn and updated until end_frame, unlike with
// destroy_texture.
void SdlBackend::retire_texture(TextureId id) {
  if (id != WHITE_TEXTURE) impl_->retired.push_back(id);
}

void SdlBackend::set_clear_color(Color c) { impl_->clear = c; }

// The stored drawable size stays as it is here; it follows with the size event or the next
// begin_frame.
void SdlBackend::set_window_size(int w, int h) {
  if (w <= 0 || h <= 0) return;
  SDL_SetWindowSize(impl_->window, w, h);
}
void SdlBackend::set_keep_last_frame(bool keep) { impl_->keep_last_frame = keep; }
void SdlBackend::set_fixed_step(double step) {
  // Read before the step changes, so the stepped clock carries on from the current time, whichever
  // clock was running.
  impl_->fixed_now = now();
  impl_->fixed_step = step > 0 ? step : 0;
}

void SdlBackend::inject(const InputEvent& ev) { impl_->injected.push_back(ev); }
bool SdlBackend::is_gles() const { return impl_->gles; }
int SdlBackend::gl_errors() const { return impl_->gl_errors; }

std::string SdlBackend::gl_renderer() const {
  // glGetString returns null on failure, for instance without a current context; that becomes an
  // empty string.
  const auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return s ? s : "";
}

std::string SdlBackend::gl_version() const {
  const auto* s = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return s ? s : "";
}

}  // namespace zp::eng
