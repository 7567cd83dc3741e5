/*
 * Builds the settings page from the stored values and writes each change straight back to
 * Settings. A language change reaches the Tr listener, which rebuilds the content in place, so
 * build_content() has to work both on the first call and with old content still up. Deleting the
 * account takes two dialogs in a row, then a coroutine that awaits the server's answer. Logout and
 * a finished deletion meet in end_session(), which drops the socket and the session before going
 * to the login.
 */
#include "ui/screens/settings_screen.hpp"

#include "audio/audio.hpp"
#include "engine/device/device.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "settings/settings.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/router.hpp"
#include "ui/screens/login_screen.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "ui/screens/username_screen.hpp"

#ifndef ZP_WEB_HOST
// Only a fallback: a build that defines its own host keeps it.
#define ZP_WEB_HOST "www.zantopellar.example"
#endif

namespace zp {
namespace {

// Searches depth first for the exact text, and the first match wins. Hidden controls are skipped
// with everything under them, so content that a rebuild has hidden but not yet freed is not found.
eng::Button* find_in(const eng::Node& n, std::string_view text) {
  for (const auto& ch : n.children()) {
    if (auto* c = eng::as_control(ch.get()); c && !c->visible()) continue;
    if (auto* b = dynamic_cast<eng::Button*>(ch.get()); b && b->text() == text) return b;
    if (eng::Button* b = find_in(*ch, text)) return b;
  }
  return nullptr;
}

eng::Label* header(eng::VBox& list, const char* key) {
  list.add(UiKit::spacer(26, false));
  eng::Label* h = list.add(UiKit::label(tr(key), 40, UiKit::MUTED, true));
  h->set_align(eng::HAlign::Left);
  return h;
}

// Chips of one choice in a row; `pick` gets the index of the chip pressed.
void chip_row(eng::Node& parent, std::initializer_list<const char*> keys, int selected, std::function<void(int)> pick,
              const eng::Liveness& owner) {
  auto* row = parent.make_child<eng::HBox>();
  row->set_spacing(18);
  row->set_h_flags(eng::EXPAND_FILL);
  // One group per row, so picking a chip here leaves the other rows alone.
  auto group = std::make_shared<eng::ButtonGroup>();
  int i = 0;
  for (const char* key : keys) {
    eng::Button* c = row->add(UiKit::chip(tr(key), i == selected));
    c->set_h_flags(eng::EXPAND_FILL);
    c->set_group(group);
    // Copies pick and the index, since both locals are gone when a chip is pressed.
    c->pressed.connect(owner, [pick, i] { pick(i); });
    ++i;
  }
}

eng::HBox* labelled_row(eng::VBox& list, const char* key) {
  auto* row = list.make_child<eng::HBox>();
  row->set_spacing(24);
  eng::Label* l = row->add(UiKit::label(tr(key), 38, UiKit::WHITE));
  l->set_align(eng::HAlign::Left);
  l->set_min_size({250, 0});
  return row;
}

}  // namespace

// Any language but "en" gets the Romanian page.
std::string SettingsScreen::privacy_url(std::string_view lang) {
  return std::string("https://") + ZP_WEB_HOST +
         (lang == "en" ? "/zantopellar/en/privacy/" : "/zantopellar/confidentialitate/");
}

std::string SettingsScreen::terms_url(std::string_view lang) {
  return std::string("https://") + ZP_WEB_HOST + (lang == "en" ? "/zantopellar/en/terms/" : "/zantopellar/termeni/");
}

SettingsScreen::SettingsScreen() : Screen("scenes/ui/settings") {
  delete_call = [] { return Api::delete_me(); };
  logout_call = [] { Api::logout(); };
  disconnect_socket = [] { Socket::instance().disconnect_session(); };
  UiKit::backdrop(*this);
  if (Audio* a = Audio::instance()) a->music(true);
  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = true});
  build_content();
}

// The listener captures this, so it must not outlive the screen. listening_ prevents a second
// removal when on_exit_tree() has already done it.
SettingsScreen::~SettingsScreen() {
  if (listening_) Tr::instance().changed.remove(tr_listener_);
}

void SettingsScreen::on_ready() {
  // Only one handle is kept for the removal, so a second listener must not be added.
  if (!listening_) {
    tr_listener_ = Tr::instance().changed.add([this] { rebuild(); });
    listening_ = true;
  }
  if (std::string c = UiKit::debug_arg("confirm"); c == "1" || c == "2") open_dialog(c == "1" ? 1 : 2);
}

void SettingsScreen::on_exit_tree() {
  Screen::on_exit_tree();
  if (listening_) Tr::instance().changed.remove(tr_listener_);
  listening_ = false;
}

// Builds a complete new page, then swaps it for the old one or, the first time, adds it. Members
// such as scroll_ and version_ are pointed at the new widgets, so a widget pointer taken before a
// rebuild must not be kept.
void SettingsScreen::build_content() {
  Settings& st = Settings::instance();
  auto holder = std::make_unique<eng::Control>("content");
  holder->set_preset(eng::Preset::FullRect);
  holder->set_mouse_filter(eng::MouseFilter::Ignore);
  eng::VBox* col = UiKit::column(*holder, 100, 50, 18);
  col->add(UiKit::label(tr("settings.title"), 96, UiKit::LIME, true));
  scroll_ = col->make_child<eng::ScrollContainer>("list");
  scroll_->set_v_flags(eng::EXPAND_FILL);
  scroll_->set_clip_contents(true);
  auto* list = scroll_->make_child<eng::VBox>();
  list->set_spacing(18);
  const eng::Liveness me = liveness();

  header(*list, "settings.language");
  chip_row(
      *list, {"settings.lang_ro", "settings.lang_en"}, st.lang() == "en" ? 1 : 0,
      [](int i) {
        Settings& s = Settings::instance();
        // This can rebuild the page while the handler is still running. The handler captures
        // nothing and the old chip is freed later, so the next line still works.
        s.set_value("lang", std::string(i == 0 ? "ro" : "en"));
        s.sync_lang_to_server();
      },
      me);

  header(*list, "settings.sound");
  eng::HBox* sfx_row = labelled_row(*list, "settings.sfx");
  sfx_ = sfx_row->add(UiKit::slider(float(st.sfx_volume())));
  sfx_->set_h_flags(eng::EXPAND_FILL);
  sfx_->value_changed.connect(me, [](float v) { Settings::instance().set_value("sfx_volume", double(v)); });
  eng::HBox* music_row = labelled_row(*list, "settings.music");
  music_ = music_row->add(UiKit::slider(float(st.music_volume())));
  music_->set_h_flags(eng::EXPAND_FILL);
  music_->value_changed.connect(me, [](float v) { Settings::instance().set_value("music_volume", double(v)); });

  list->add(UiKit::spacer(26, false));
  eng::HBox* vib_row = labelled_row(*list, "settings.vibration");
  // Chip 0 means on, so the selected index is the reverse of the boolean: vibration on selects 0,
  // and the handler stores i == 0.
  chip_row(
      *vib_row, {"settings.on", "settings.off"}, st.vibration() ? 0 : 1,
      [](int i) {
        Settings& s = Settings::instance();
        s.set_value("vibration", i == 0);
        s.vibrate(VIBRATE_MS);  // felt only when just switched on
      },
      me);

  header(*list, "settings.graphics");
  chip_row(
      *list, {"settings.graphics_auto", "settings.graphics_economic"}, st.is_economic() ? 1 : 0,
      [](int i) { Settings::instance().set_value("graphics", std::string(i == 0 ? "auto" : "economic")); }, me);
  list->add(UiKit::paragraph(tr("settings.graphics_hint"), 30));

  list->add(UiKit::spacer(26, false));
  list->add(UiKit::ghost_button(tr("settings.tutorial"), 40))->pressed.connect(me, [this] { replay_tutorial(); });

  // Reset first: without a session the section is left out, and the old pointer would lead into
  // content about to be freed.
  account_ = nullptr;
  if (Session::instance().is_logged_in() || !UiKit::debug_arg("profile").empty()) {
    auto* acc = list->make_child<eng::VBox>("account");
    acc->set_spacing(18);
    account_ = acc;
    header(*acc, "settings.account");
    acc->add(UiKit::ghost_button(tr("settings.change_name"), 38))->pressed.connect(me, [this] { change_name(); });
    acc->add(UiKit::paragraph(tr("settings.change_name_hint"), 30));
    acc->add(UiKit::ghost_button(tr("settings.logout"), 38))->pressed.connect(me, [this] { logout(); });
    acc->add(UiKit::ghost_button(tr("settings.delete"), 38, UiKit::CORAL))->pressed.connect(me, [this] {
      open_dialog(1);
    });
  }

  header(*list, "settings.legal");
  // Copied into both link handlers, since this local is gone when they run. They work out the
  // address at the press, from the language in use then.
  auto open = [this](std::string url) {
    if (open_url) open_url(url);
    else eng::device().open_url(url);
  };
  list->add(UiKit::link_button(tr("settings.privacy"), 34))->pressed.connect(me, [open] {
    open(privacy_url(Tr::instance().lang()));
  });
  list->add(UiKit::link_button(tr("settings.terms"), 34))->pressed.connect(me, [open] {
    open(terms_url(Tr::instance().lang()));
  });
  list->add(UiKit::spacer(20, false));
  version_ = list->add(UiKit::label(tr("settings.version", {{"v", Settings::app_version()}}), 30, UiKit::MUTED));
  list->add(UiKit::spacer(30, false));

  col->add(UiKit::link_button(tr("common.back"), 36))->pressed.connect(me, [this] { route("menu"); });

  // Below an open question, which stays on top.
  if (content_) {
    for (std::size_t i = 0; i < child_count(); ++i)
      if (child(i) == content_) {
        // The old content goes at the end of the frame: the chip whose press
        // changed the language is still running its handler.
        content_->hide();
        content_->queue_free();
        // Goes in at the old index, not at the end, to stay under a dialog: with the content at 2
        // and a dialog at 3, the new holder takes 2, the old content moves to 3 and the dialog to
        // 4.
        insert_child(i, std::move(holder));
        content_ = as_control(child(i));
        return;
      }
  }
  content_ = as_control(add_child(std::move(holder)));
}

// The offset is read before build_content(), which points scroll_ at a new list.
void SettingsScreen::rebuild() {
  const float y = scroll_->scroll();
  build_content();
  ++rebuilds_;
  UiKit::keep_scroll(*scroll_, y);
}

std::string SettingsScreen::version_text() const { return version_->text(); }

eng::Button* SettingsScreen::find_button(std::string_view text) const { return find_in(*this, text); }

void SettingsScreen::replay_tutorial() {
  TutorialHandOver::return_to = "settings";
  route("tutorial");
}

void SettingsScreen::change_name() {
  // Set before routing, since the next screen may read it as soon as it is built.
  UsernameScreen::change_mode = true;
  route("username");
}

// The socket goes first, so it is not left running on a session already cleared.
void SettingsScreen::end_session() {
  disconnect_socket();
  Session::instance().clear();
  route("login");
}

void SettingsScreen::logout() {
  // Built with the bearer token before the session is cleared.
  logout_call();
  // The reply is not waited for: the player is logged out here even if the request fails.
  end_session();
}

// Step 1 asks, step 2 asks again, with the same layout and other texts. An earlier dialog is
// closed first, and dialog_ is set after that because close_dialog() puts it back to 0.
void SettingsScreen::open_dialog(int which) {
  close_dialog();
  dialog_ = which;
  eng::PanelStyle dim;
  dim.background = UiKit::NIGHT.with_alpha(0.9f);
  auto d = std::make_unique<eng::Panel>(dim, "dialog");
  d->set_preset(eng::Preset::FullRect);
  // Keeps clicks from reaching the page under the dialog.
  d->set_mouse_filter(eng::MouseFilter::Stop);
  auto* outer = d->make_child<eng::VBox>();
  outer->add(UiKit::spacer());
  eng::PanelStyle box;
  box.background = UiKit::NIGHT_2;
  box.border = UiKit::CORAL;
  box.border_width = 3;
  box.radius = 36;
  for (float& p : box.padding) p = 44;
  auto* m = outer->make_child<eng::Margin>(56.f);
  auto* panel = m->make_child<eng::Panel>(box);
  auto* v = panel->make_child<eng::VBox>();
  v->set_spacing(22);
  const bool first = which == 1;
  v->add(UiKit::label(tr(first ? "settings.delete_title" : "settings.delete_sure_title"), 64, UiKit::CORAL, true));
  v->add(UiKit::paragraph(tr(first ? "settings.delete_text" : "settings.delete_sure_text"), 36, UiKit::WHITE));
  error_ = v->add(UiKit::paragraph("", 32, UiKit::CORAL));
  confirm_ = v->add(UiKit::button(tr(first ? "settings.delete_continue" : "settings.delete_confirm"), 44, UiKit::CORAL,
                                  UiKit::NIGHT));
  confirm_->pressed.connect(liveness(), [this] { confirm_dialog(); });
  v->add(UiKit::link_button(tr("common.cancel"), 34))->pressed.connect(liveness(), [this] { close_dialog(); });
  outer->add(UiKit::spacer());
  dim_ = as_control(add_child(std::move(d)));
}

// The free is queued because the call can come from a button inside the dialog, whose handler is
// still running. The pointers are nulled since dialog_error() and run_delete() test them. A
// deletion already sent goes on.
void SettingsScreen::close_dialog() {
  if (dim_) dim_->queue_free();
  dim_ = nullptr;
  error_ = nullptr;
  confirm_ = nullptr;
  dialog_ = 0;
}

std::string SettingsScreen::dialog_error() const { return error_ ? error_->text() : std::string(); }

// The first confirmation only moves on to the second question. deleting_ allows one request at a
// time, even if the dialog is closed and opened again meanwhile.
void SettingsScreen::confirm_dialog() {
  if (dialog_ == 1) return open_dialog(2);
  if (dialog_ != 2 || deleting_) return;
  deleting_ = true;
  error_->set_text("");
  confirm_->set_text(tr("settings.deleting"));
  UiKit::set_enabled(*confirm_, false);
  // Set before the request, so the notice is ready even if the login comes up before the reply;
  // run_delete() takes it back on failure.
  LoginScreen::pending_notice = "account_deleted";
  Api::Call call = delete_call();
  if (eng::SceneTree* t = tree()) t->start(run_delete(std::move(call)));
}

// The call is taken by value, so it lives in the coroutine's frame across the wait.
eng::Task SettingsScreen::run_delete(Api::Call call) {
  // The screen may be gone when the reply comes, so after the wait no member is touched until this
  // has been checked.
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  // A 401 means the account (or its session) is gone already.
  const bool gone = r.ok || r.status == 401;
  // Comes before the alive check because the notice is static: after a failed deletion it would
  // otherwise remain when the screen is gone.
  if (!gone) LoginScreen::pending_notice.clear();
  if (!alive) co_return;
  deleting_ = false;
  if (gone) {
    end_session();
    co_return;
  }
  // The player may have closed the question or gone back to the first one meanwhile; then no error
  // is shown.
  if (dialog_ != 2 || !confirm_) co_return;
  // Status 0 is shown as a network error; otherwise the code comes from the response.
  error_->set_text(Tr::instance().err(r.status == 0 ? std::string("network") : r.error("network")));
  confirm_->set_text(tr("settings.delete_confirm"));
  UiKit::set_enabled(*confirm_, true);
}

// Closes one layer per call: a lobby popup, then the delete dialog, and only then the screen.
void SettingsScreen::go_back() {
  if (lobby_->close_popup()) return;
  if (dialog_ != 0) return close_dialog();
  route("menu");
}

}  // namespace zp
