#include "ui/profile/kit_preview.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/backend/backend.hpp"
#include "engine/gfx/renderer3d.hpp"
#include "engine/ui/ui_context.hpp"
#include "pitch/players/footballer.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {
namespace {

KitPreview* g_live = nullptr;

// Blank images, one per size, that give the view its texture. They live for
// the whole run: the UI keeps a texture per image for as long as it lives.
const eng::Image& blank(int w, int h) {
  static std::map<std::pair<int, int>, std::unique_ptr<eng::Image>> images;
  auto& slot = images[{w, h}];
  if (!slot) {
    slot = std::make_unique<eng::Image>();
    slot->width = w;
    slot->height = h;
    slot->rgba.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
  }
  return *slot;
}

}  // namespace

// The GL side: the view's texture as the UI's texture store made it, and a framebuffer
// over it that the renderer draws the figure into, its background left see-through.
struct KitPreview::Gl {
  int w = 0, h = 0;
  eng::TextureId view_tex = 0;
  GLuint view_name = 0, fbo = 0;
  bool failed = false;

  ~Gl() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
  }

  // The view's texture and its framebuffer for a size in pixels.
  bool ensure(eng::UiContext& ui, int nw, int nh) {
    if (nw == w && nh == h && view_name) return true;
    w = nw;
    h = nh;
    view_tex = ui.image_texture(blank(w, h));
    // The store made (and bound) the texture just now, or earlier for this size.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    static std::map<std::pair<int, int>, GLuint> names;
    auto it = names.find({w, h});
    if (it == names.end()) it = names.emplace(std::make_pair(w, h), GLuint(bound)).first;
    view_name = it->second;
    if (!fbo) glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, view_name, 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) failed = true;
    return ok;
  }
};

KitPreview::KitPreview() : eng::Node3D("kit_preview") {
  environment.background = Color{0, 0, 0, 1};
  environment.ambient = *Color::parse("#3a4a78");
  environment.ambient_energy = 0.7f;
  environment.tonemap = eng::ToneMap::Filmic;
  camera_ = make_child<eng::Camera3D>("camera");
  camera_->position = {0.0f, 1.0f, 3.7f};
  camera_->look_at({0.0f, 0.93f, 0.0f});
  auto* key = make_child<eng::DirectionalLight3D>("key");
  key->color = *Color::parse("#ffe2b8");
  key->energy = 1.2f;
  key->set_rotation_deg({-35, 25, 0});
  auto* fill = make_child<eng::DirectionalLight3D>("fill");
  fill->color = *Color::parse("#9fb4ff");
  fill->energy = 0.5f;
  fill->set_rotation_deg({-30, 200, 0});
  make_child<eng::MeshInstance3D>("disc", eng::prim::disc(0.75f, 48), eng::Material::unlit(UiKit::NIGHT_2))
      ->position.y = 0.002f;
  if (auto assets = FootballerAssets::shared()) {
    footballer_ = make_child<Footballer>(assets, false, Kit{});
    footballer_->rotation = glm::angleAxis(FIRST_TURN, glm::vec3(0, 1, 0));
    // The player looks at this figure closely, small as it is: always the full meshes.
    footballer_->keep_full_detail();
  }
}

KitPreview::~KitPreview() {
  if (g_live == this) g_live = nullptr;
}

KitPreview* KitPreview::live() { return g_live; }

void KitPreview::on_enter_tree() { g_live = this; }
void KitPreview::on_exit_tree() {
  if (g_live == this) g_live = nullptr;
}

std::unique_ptr<eng::TextureRect> KitPreview::make_view() {
  auto v = std::make_unique<eng::TextureRect>(eng::WHITE_TEXTURE, eng::Size2{});
  v->set_name("preview");
  v->set_stretch(eng::Stretch::Scale);
  v->set_color({1, 1, 1, 0});  // nothing until the first figure is drawn
  v->set_mouse_filter(eng::MouseFilter::Ignore);
  view_ = v.get();
  return v;
}

void KitPreview::draw() {
  if (!view_ || !view_->visible_in_tree()) return;
  eng::UiContext* ui = view_->ui();
  if (!ui) return;
  const eng::Rect r = view_->screen_rect();
  const int w = std::max(1, static_cast<int>(std::lround(r.w)));
  const int h = std::max(1, static_cast<int>(std::lround(r.h)));
  if (!gl_) gl_ = std::make_unique<Gl>();
  Gl& g = *gl_;
  if (g.failed || !g.ensure(*ui, w, h)) return;
  if (!renderer_) {
    renderer_ = std::make_unique<eng::Renderer3D>();
    renderer_->settings.transparent = true;
    renderer_->settings.top_row_first = true;  // as the UI's textures are stored
  }
  renderer_->settings.target = g.fbo;
  // The camera's field of view is horizontal: the one that gives the vertical angle here.
  const float aspect = float(w) / float(h);
  camera_->fov_deg = glm::degrees(2.0f * std::atan(std::tan(glm::radians(FOV_V_DEG) / 2.0f) * aspect));

  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  renderer_->render(*this, *camera_, environment, w, h);
  glViewport(vp[0], vp[1], vp[2], vp[3]);

  view_->set_texture(g.view_tex, {float(w), float(h)});
  view_->set_color({1, 1, 1, 1});
  ++frames_;
}

}  // namespace zp
