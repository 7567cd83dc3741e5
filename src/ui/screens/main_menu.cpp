/*
 * Builds the home screen as one column of widgets and keeps it in step with the session, the
 * socket and the player's presses. The constructor installs the default calls and build() creates
 * the widgets; on_ready() then adds a crash report, applies the socket's current state and starts
 * two requests that refresh the rating and the friends badge. Later socket changes arrive through
 * on_connection(). The offline, replaced and quit messages share one panel, so showing one
 * overwrites another, and update_brand() hides the brand while that panel or the dropdown is open.
 */
#include "ui/screens/main_menu.hpp"

#include <algorithm>

#include "audio/audio.hpp"
#include "diag/crumbs.hpp"
#include "engine/device/device.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "net/version_gate.hpp"
#include "pitch/math/player_kit.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/router.hpp"
#include "ui/rank/rank.hpp"
#include "ui/screens/main_menu_flag.hpp"
#include "ui/challenge/lobby_host.hpp"

namespace zp {
namespace {

// Capitals of the Latin letters a name can have (Romanian's ă â î ș ț among them).
char32_t upper_cp(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // The small letters from 0xE0 on sit 32 above their capitals, as â 0xE2 does above Â 0xC2. 0xF7
  // is the division sign and has no capital.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  // The capital of ÿ lies outside this block, so the offset of 32 does not apply.
  if (c == 0xFF) return 0x178;
  // Odd code points step down by one here: ă 0x103 becomes 0x102 and ș 0x219 becomes 0x218.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x218 && c <= 0x21B))
    return (c & 1) ? c - 1 : c;
  // The parity is reversed in these ranges, where capitals are odd: ž 0x17E becomes 0x17D, while
  // 0x17D stays.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  return c;
}

}  // namespace

// Works on code points, not bytes, as a letter like ș takes two bytes. The mappings in upper_cp()
// keep the encoded length, so the reserved size fits well-formed text.
std::string MainMenu::upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) eng::utf8_append(out, upper_cp(eng::utf8_next(s, i)));
  return out;
}

namespace {

// A missing or non-numeric rating counts as 1000, the same start value the card's label and
// elo_value_ have. Reading it as a double accepts fractions too, and the cast cuts them off:
// 1234.7 gives 1234.
int elo_of(const nlohmann::json& user) {
  if (!user.is_object()) return 1000;
  auto it = user.find("elo");
  if (it == user.end() || !it->is_number()) return 1000;
  return static_cast<int>(it->get<double>());
}

std::string name_of(const nlohmann::json& user) {
  if (!user.is_object()) return {};
  auto it = user.find("username");
  return it != user.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Fill and border share one colour and differ only in alpha. All four paddings start at 32;
// callers that need others change the returned style.
eng::PanelStyle tinted(Color c, float fill, float border_alpha, float border_w, float radius = 32) {
  eng::PanelStyle st;
  st.background = c.with_alpha(fill);
  st.border = c.with_alpha(border_alpha);
  st.border_width = border_w;
  st.radius = radius;
  for (float& p : st.padding) p = 32;
  return st;
}

// A sample user record from the developer arguments profile= and flag=.
nlohmann::json sample_user(const std::string& profile, const std::string& flag) {
  nlohmann::json u = nlohmann::json::object();
  std::string name = profile;
  // "Ana:1350" gives the name "Ana" and the rating 1350. If the part after the colon is no number,
  // "elo" stays unset and elo_of() falls back to 1000.
  if (auto colon = profile.find(':'); colon != std::string::npos) {
    name = profile.substr(0, colon);
    try {
      u["elo"] = std::stoi(profile.substr(colon + 1));
    } catch (...) {
    }
  }
  u["username"] = name;
  if (!flag.empty()) u["kit"] = nlohmann::json{{"flag", flag}};
  return u;
}

}  // namespace

// Returns a translation key, not display text; an unknown level gets the key for medium.
std::string_view MainMenu::level_text(std::string_view level) {
  if (level == "easy") return "menu.level_easy";
  if (level == "hard") return "menu.level_hard";
  return "menu.level_medium";
}

std::string MainMenu::badge_text(int n) { return n >= 100 ? std::string("99+") : std::to_string(n); }

// build() wires these calls up but runs none of them itself, so they can still be replaced between
// construction and on_ready().
MainMenu::MainMenu() : Screen("scenes/ui/main_menu") {
  me_call = [] { return Api::me(); };
  friends_call = [] { return Api::friends(); };
  logout_call = [] { Api::logout(); };
  socket_state = [] { return Socket::instance().state; };
  reconnect = [] { Socket::instance().connect_session(); };
  build();
}

MainMenu::~MainMenu() = default;

// The order of the additions to col_ is the order on screen from top to bottom. The crash report
// is the exception: on_ready() adds it last and moves it to the top.
void MainMenu::build() {
  UiKit::backdrop(*this);
  if (Audio* a = Audio::instance()) a->music(true);
  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = true});
  // This reports changes only from now on; on_ready() passes in the state the socket already has.
  lobby_->connection_changed.connect(liveness(), [this](const std::string& s) { on_connection(s); });

  col_ = UiKit::column(*this, 90, 60, 18);
  build_banner(*col_);
  build_profile_card(*col_);

  // Profile dropdown under the card.
  eng::PanelStyle dst = tinted(UiKit::NIGHT_2, 0.98f, 0.0f, 0.0f);
  dst.border = UiKit::darken(UiKit::MUTED, 0.3f);
  dst.border_width = 2;
  dropdown_ = col_->make_child<eng::Panel>(dst, "dropdown");
  auto* dcol = dropdown_->make_child<eng::VBox>();
  dcol->set_spacing(16);
  dcol->add(UiKit::ghost_button(tr("menu.quit_game"), 38))->pressed.connect(liveness(), [this] {
    // Closed first, so that the brand can return when the player chooses to stay: update_brand()
    // needs both the dropdown and the notice hidden.
    dropdown_->hide();
    ask_quit();
  });
  dcol->add(UiKit::ghost_button(tr("menu.logout"), 38, UiKit::CORAL))->pressed.connect(liveness(), [this] {
    logout();
  });
  dropdown_->hide();

  auto* brand = col_->make_child<eng::VBox>("brand");
  brand->set_spacing(-30);
  brand->add(UiKit::label("ZANTO", 200, UiKit::LIME, true));
  brand->add(UiKit::label("PELLAR", 96, UiKit::WHITE, true));
  brand_ = brand;

  col_->add(UiKit::spacer());

  // One panel for every notice. Its title, text and action stay empty until show_notice() fills
  // them.
  notice_ = col_->add(std::make_unique<eng::Panel>(tinted(UiKit::CORAL, 0.16f, 0.6f, 2), "notice"));
  auto* ncol = notice_->make_child<eng::VBox>();
  ncol->set_spacing(14);
  notice_title_ = ncol->add(UiKit::label("", 56, UiKit::CORAL, true));
  notice_text_ = ncol->add(UiKit::paragraph("", 36, UiKit::WHITE));
  auto* nrow = ncol->make_child<eng::HBox>();
  nrow->set_spacing(18);
  notice_action_ = nrow->add(UiKit::ghost_button("", 36));
  notice_action_->set_h_flags(eng::EXPAND_FILL);
  notice_action_->pressed.connect(liveness(), [this] {
    // Calls a copy, because an action that leads back to show_notice() replaces notice_fn_ while
    // it is still running.
    if (auto fn = notice_fn_) fn();
  });
  stay_btn_ = nrow->add(UiKit::button(tr("menu.stay"), 40, UiKit::LIME, UiKit::NIGHT));
  stay_btn_->set_h_flags(eng::EXPAND_FILL);
  stay_btn_->pressed.connect(liveness(), [this] { stay(); });
  notice_->hide();

  play_ = col_->add(UiKit::button(tr("menu.play"), 72, UiKit::LIME, UiKit::NIGHT, 150, 36));
  play_->pressed.connect(liveness(), [this] { press_quick_play(); });
  col_->add(UiKit::ghost_button(tr("menu.friends"), 40))->pressed.connect(liveness(), [this] { press_friends(); });

  auto* row = col_->make_child<eng::HBox>("social");
  row->set_spacing(16);
  auto add_third = [&](const char* key, std::function<void()> fn) {
    eng::Button* b = row->add(UiKit::ghost_button(tr(key), 34));
    b->set_h_flags(eng::EXPAND_FILL);
    b->set_padding(8, 16);
    b->set_min_size({280, 0});  // equal thirds whatever the text
    b->pressed.connect(liveness(), std::move(fn));
    return b;
  };
  add_third("menu.leaderboard", [this] { press_leaderboard(); });
  eng::Button* friends = add_third("menu.friend_list", [this] { press_friend_list(); });
  add_third("menu.stats", [this] { press_stats(); });
  eng::PanelStyle pill;
  pill.background = UiKit::CORAL;
  pill.radius = 26;
  pill.padding[0] = pill.padding[2] = 14;
  badge_pill_ = friends->add(std::make_unique<eng::Panel>(pill, "badge"));
  badge_pill_->set_anchors(1, 0, 1, 0);
  // Measured from the button's top right corner: 64 wide and 52 high, sticking out 6 to the right
  // and 14 above. The radius of 26 is half the height, which makes the ends round.
  badge_pill_->set_offsets(-58, -14, 6, 38);
  // Lets a press on the badge reach the friends button beneath it.
  badge_pill_->set_mouse_filter(eng::MouseFilter::Ignore);
  badge_label_ = badge_pill_->add(UiKit::label("0", 30, UiKit::WHITE));
  badge_pill_->hide();

  col_->add(UiKit::spacer(4, false));
  col_->add(UiKit::label(tr("menu.training"), 32, UiKit::MUTED));
  auto* chips = col_->make_child<eng::HBox>("levels");
  chips->set_spacing(16);
  level_group_ = std::make_shared<eng::ButtonGroup>();
  for (std::size_t i = 0; i < LEVELS.size(); ++i) {
    const std::string level(LEVELS[i]);
    // MatchHandOver::level outlives this screen, so a menu built later selects the level chosen
    // last.
    eng::Button* c = chips->add(UiKit::chip(tr(level_text(level)), MatchHandOver::level == level));
    c->set_h_flags(eng::EXPAND_FILL);
    c->set_group(level_group_);
    c->pressed.connect(liveness(), [level] { MatchHandOver::level = level; });
    // chips_ uses the same indexes as LEVELS, and both hold three entries; a new level needs both
    // arrays to grow.
    chips_[i] = c;
  }
  col_->add(UiKit::ghost_button(tr("menu.train"), 40))->pressed.connect(liveness(), [this] { start_training(); });

  auto* links = col_->make_child<eng::HBox>("links");
  links->set_spacing(16);
  eng::Button* how = links->add(UiKit::link_button(tr("menu.how_to_play"), 32));
  how->set_h_flags(eng::EXPAND_FILL);
  how->pressed.connect(liveness(), [this] { press_how_to_play(); });
  eng::Button* set = links->add(UiKit::link_button(tr("menu.settings"), 32));
  set->set_h_flags(eng::EXPAND_FILL);
  set->pressed.connect(liveness(), [this] { press_settings(); });
}

// Without a recorded step crash_ stays null, which is what has_crash_report() tests.
void MainMenu::build_crash_report(eng::VBox& col) {
  const std::string step = Crumbs::crashed_at();
  if (step.empty()) return;
  eng::Device& d = eng::device();
  crash_ = col.add(std::make_unique<eng::Panel>(tinted(UiKit::CORAL, 0.18f, 0, 0, 28), "crash"));
  // The column is already filled by the time this runs, so the panel has to be moved above the
  // banner and the profile card.
  col.move_child(crash_, 0);
  crash_label_ = crash_->add(UiKit::paragraph(
      tr("menu.crash", {{"step", step}, {"model", d.model()}, {"os", d.os_version()}, {"gpu", d.gpu_name()}}), 28,
      UiKit::WHITE));
  // Shown once: the next visit finds no file.
  Crumbs::clear();
}

void MainMenu::build_banner(eng::VBox& col) {
  // With no banner due, the banner pointers stay null, so callers of banner_get() and
  // banner_later() must allow for that.
  if (!VersionGate::banner_pending()) return;
  banner_ = col.add(std::make_unique<eng::Panel>(tinted(UiKit::LIME, 0.14f, 0.6f, 2, 28), "banner"));
  auto* row = banner_->make_child<eng::HBox>();
  row->set_spacing(14);
  std::string name;
  if (auto it = VersionGate::info.find("latest_name"); it != VersionGate::info.end() && it->is_string())
    name = it->get<std::string>();
  // A missing or non-text version name leaves name empty and selects the generic wording.
  banner_label_ = row->add(
      UiKit::label(name.empty() ? tr("update.banner_generic") : tr("update.banner", {{"v", name}}), 32, UiKit::WHITE));
  banner_label_->set_h_flags(eng::EXPAND_FILL);
  banner_label_->set_align(eng::HAlign::Left);
  banner_get_ = row->add(UiKit::button(tr("update.banner_get"), 32, UiKit::LIME, UiKit::NIGHT, 76, 24));
  banner_get_->pressed.connect(liveness(), [this] {
    const std::string url = VersionGate::download_url();
    if (open_url) open_url(url);
    else eng::device().open_url(url);
  });
  banner_later_ = row->add(UiKit::ghost_button(tr("update.later"), 30, UiKit::WHITE, 76, 24));
  banner_later_->pressed.connect(liveness(), [this] {
    VersionGate::dismiss_banner();
    // The pressed button is a child of this banner, so the removal is queued instead of destroying
    // the button inside its own handler.
    if (banner_) banner_->queue_free();
    banner_ = nullptr;
  });
}

void MainMenu::build_profile_card(eng::VBox& col) {
  eng::PanelStyle st = tinted(UiKit::NIGHT_2, 0.92f, 0, 0, 36);
  st.padding[0] = st.padding[2] = 28;
  st.padding[1] = st.padding[3] = 24;
  card_ = col.add(std::make_unique<eng::Panel>(st, "profile"));
  // The whole card opens the kit editor; the "⋮" on top of it opens the dropdown.
  auto* hit = card_->add(std::make_unique<eng::Button>());
  hit->set_all_styles({});
  hit->set_name("profile_hit");
  hit->pressed.connect(liveness(), [this] {
    UiKit::play_click();
    press_profile();
  });
  auto* row = card_->make_child<eng::HBox>("card_row");
  row->set_spacing(22);
  // The row covers the hit button, so it and its boxes ignore the mouse and let presses through;
  // the button with the dots still takes its own.
  row->set_mouse_filter(eng::MouseFilter::Ignore);
  flag_slot_ = row->make_child<eng::Control>("flag_slot");
  flag_slot_->set_v_flags(eng::SHRINK_CENTER);
  flag_slot_->set_mouse_filter(eng::MouseFilter::Ignore);
  auto* who = row->make_child<eng::VBox>("who");
  who->set_h_flags(eng::EXPAND_FILL);
  who->set_spacing(0);
  who->set_mouse_filter(eng::MouseFilter::Ignore);
  // A long name is clipped in its box instead of widening the card.
  auto* name_box = who->make_child<eng::Control>("name_box");
  name_box->set_clip_contents(true);
  // The small minimum width lets a narrow card shrink the box, and the clipping above cuts off
  // what no longer fits.
  name_box->set_min_size({10, 80});
  name_box->set_mouse_filter(eng::MouseFilter::Ignore);
  name_ = name_box->add(UiKit::label("", 56, UiKit::WHITE, true));
  name_->set_preset(eng::Preset::FullRect);
  name_->set_align(eng::HAlign::Left);
  rank_ = who->add(UiKit::label("", 32, UiKit::WHITE));
  rank_->set_align(eng::HAlign::Left);
  auto* pts = row->make_child<eng::VBox>("points");
  pts->set_spacing(-8);
  pts->set_mouse_filter(eng::MouseFilter::Ignore);
  elo_ = pts->add(UiKit::label("1000", 64, UiKit::LIME, true));
  pts->add(UiKit::label(tr("menu.points"), 26, UiKit::MUTED));
  // The "⋮" drawn as three dots: the fonts have no such glyph.
  eng::Button* more = row->add(UiKit::link_button("", 56, UiKit::WHITE));
  more->set_name("more");
  more->set_min_size({64, 100});
  more->on_draw = [](eng::Canvas& c, const eng::Rect& r) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // Three discs of radius 7, at 22 above the centre, on it and 22 below.
    for (int i = -1; i <= 1; ++i) c.disc({cx, cy + float(i) * 22}, 7, UiKit::WHITE);
  };
  more->pressed.connect(liveness(), [this] { toggle_profile_menu(); });
  // Must come last: show_user() writes to the name, flag, rating and rank widgets created above.
  show_user(Session::instance().user);
}

void MainMenu::show_user(const nlohmann::json& user) {
  name_->set_text(upper(name_of(user)));
  for (auto& ch : flag_slot_->children()) ch->queue_free();
  // Shrinks the slot to nothing, so a player without a flag leaves no empty 96 by 64 box.
  flag_slot_->set_min_size({0, 0});
  const Kit kit = PlayerKit::of_user(user);
  if (kit.flag) {
    if (auto f = make_flag(*kit.flag, {96, 64})) {
      flag_slot_->set_min_size({96, 64});
      f->set_preset(eng::Preset::FullRect);
      flag_slot_->add_child(std::move(f));
    }
  }
  show_elo(elo_of(user));
}

// The one place that writes the rating, so the number, the rank's name and its colour always come
// from the same value.
void MainMenu::show_elo(int elo) {
  elo_value_ = elo;
  elo_->set_text(std::to_string(elo));
  if (log) log("menu: elo " + elo_->text());
  rank_->set_text(Rank::name_for(elo));
  rank_->set_color(Rank::color_for(elo));
}

void MainMenu::on_ready() {
  // Read only now: the screen this menu replaces closes its breadcrumbs as it
  // leaves, after this menu was built.
  build_crash_report(*col_);
  on_connection(socket_state());
  // Runs before refresh(), whose answer can replace a sample rating when a session is logged in.
  apply_debug_args();
  refresh();
}

void MainMenu::apply_debug_args() {
  if (std::string p = UiKit::debug_arg("profile"); !p.empty()) show_user(sample_user(p, UiKit::debug_arg("flag")));
  if (std::string b = UiKit::debug_arg("badge"); !b.empty()) {
    try {
      set_badge(std::stoi(b));
    } catch (...) {
    }
  }
  // The offline notice and the quit question use the same panel, so with both arguments set the
  // quit question is the one left showing.
  if (UiKit::debug_arg("offline") == "1") show_offline_notice();
  if (UiKit::debug_arg("quit") == "1") ask_quit();
  if (UiKit::debug_arg("dropdown") == "1") toggle_profile_menu();
  // A friend's challenge as it arrives, for a screenshot of the popup.
  if (std::string from = UiKit::debug_arg("challenge"); !from.empty())
    lobby_->handle({{"t", "challenge"}, {"from", from}, {"code", "K7XQ2M"}});
}

void MainMenu::refresh() {
  if (!Session::instance().is_logged_in()) return;
  eng::SceneTree* t = tree();
  if (!t) return;
  // Two separate tasks: neither waits for the other, and one failing does not hold back the other.
  t->start(refresh_user(me_call()), this);
  t->start(refresh_badge(friends_call()), this);
}

eng::Task MainMenu::refresh_user(Api::Call call) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  if (!alive) co_return;
  // Tested before the general failure check, because only a 401 ends the session; other failures
  // leave the card as it was.
  if (r.status == 401) {
    routed_to = "login";
    Router::session_invalid();
    co_return;
  }
  auto u = r.data.find("user");
  if (!r.ok || u == r.data.end() || !u->is_object()) co_return;
  Session& s = Session::instance();
  // The current token is passed back in, as only the user record is taken from this answer. The
  // card then redraws the rating and rank, not the name or flag.
  s.set_login(s.token, *u);
  show_elo(elo_of(*u));
}

eng::Task MainMenu::refresh_badge(Api::Call call) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  // A failed request keeps the old badge, while a good answer without an "incoming" list sets it
  // to 0 and hides it.
  if (!alive || !r.ok) co_return;
  auto in = r.data.find("incoming");
  set_badge(in != r.data.end() && in->is_array() ? static_cast<int>(in->size()) : 0);
  if (log) log("menu: badge " + std::to_string(badge_));
}

void MainMenu::set_badge(int n) {
  // Negative counts become 0, so -3 hides the pill just as 0 does.
  badge_ = std::max(n, 0);
  badge_label_->set_text(badge_text(badge_));
  badge_pill_->set_visible(badge_ > 0);
}

eng::Control& MainMenu::profile_card() { return *card_; }
bool MainMenu::badge_visible() const { return badge_pill_->visible(); }
std::string MainMenu::badge_label() const { return badge_label_->text(); }
std::string MainMenu::elo_text() const { return elo_->text(); }
std::string MainMenu::name_text() const { return name_->text(); }
std::string MainMenu::rank_text() const { return rank_->text(); }
Color MainMenu::rank_color() const { return rank_->color(); }
std::string MainMenu::crash_text() const { return crash_label_ ? crash_label_->text() : std::string(); }
// Tests banner_ as well, since dismissing the banner resets that pointer but not banner_label_.
std::string MainMenu::banner_text() const { return banner_label_ && banner_ ? banner_label_->text() : std::string(); }
bool MainMenu::dropdown_open() const { return dropdown_->visible(); }
bool MainMenu::brand_visible() const { return brand_->visible(); }
// The panel's visibility decides first; the stored kind counts only while the panel is shown.
MainMenu::Notice MainMenu::notice() const { return notice_->visible() ? notice_kind_ : Notice::Hidden; }

// Has to be called after each change to the visibility of the notice or the dropdown, as nothing
// else shows or hides the brand.
void MainMenu::update_brand() { brand_->set_visible(!notice_->visible() && !dropdown_->visible()); }

// The first three arguments are translation keys. This resets the quit state, so callers set
// notice_kind_, and ask_quit() its own flags, after the call.
void MainMenu::show_notice(std::string_view title, std::string_view text, std::string_view action_text,
                           std::function<void()> action) {
  quit_asked_ = false;
  stay_btn_->hide();
  notice_title_->set_text(tr(title));
  notice_text_->set_text(tr(text));
  notice_action_->set_text(tr(action_text));
  notice_fn_ = std::move(action);
  notice_->show();
  update_brand();
}

void MainMenu::hide_notice() {
  quit_asked_ = false;
  notice_->hide();
  notice_kind_ = Notice::Hidden;
  update_brand();
}

void MainMenu::show_offline_notice() {
  // A replaced connection is offered a reconnect; in the other states the action is training,
  // which does not ask for the socket.
  if (socket_state() == "replaced") {
    show_notice("common.offline", "menu.replaced", "menu.reconnect", [this] { reconnect(); });
    notice_kind_ = Notice::Replaced;
  } else {
    show_notice("common.offline", "menu.offline_hint", "menu.train", [this] { start_training(); });
    notice_kind_ = Notice::Offline;
  }
}

void MainMenu::on_connection(const std::string& state) {
  // Scripted runs wait for "menu: socket online" before PLAY: until then it only
  // shows the offline notice.
  if (log) log("menu: socket " + state);
  // States other than these two leave the panel unchanged; the offline notice then waits until the
  // player presses something that needs the socket.
  if (state == "online") {
    hide_notice();
  } else if (state == "replaced") {
    show_offline_notice();
  }
}

void MainMenu::press_quick_play() {
  if (socket_state() != "online") return show_offline_notice();
  route("search");
}

void MainMenu::press_friends() {
  if (socket_state() != "online") return show_offline_notice();
  route("room");
}

void MainMenu::press_friend_list() { route("friends"); }
void MainMenu::press_leaderboard() { route("leaderboard"); }

void MainMenu::press_stats() {
  // The hand-over fields are static and outlive a screen, so a name left by an earlier visit must
  // be cleared before routing.
  StatsHandOver::username.clear();
  StatsHandOver::return_to = "menu";
  route("stats");
}

void MainMenu::press_profile() { route("profile"); }
void MainMenu::press_settings() { route("settings"); }

void MainMenu::press_how_to_play() {
  TutorialHandOver::return_to = "menu";
  route("tutorial");
}

// Unlike quick play this has no socket check, which is why the offline notice can use it as its
// action.
void MainMenu::start_training() {
  Crumbs::begin("menu:play_pressed");
  MatchHandOver::clear_pending();
  // Straight to the loader: offline training stays open to a blocked build.
  route_path("match", Router::scene_path("match"));
}

void MainMenu::logout() {
  // Built with the bearer token before the session is cleared.
  logout_call();
  // Set by hand, because Router::session_invalid() is called here instead of route().
  routed_to = "login";
  Router::session_invalid();
}

void MainMenu::toggle_profile_menu() {
  dropdown_->set_visible(!dropdown_->visible());
  update_brand();
}

// Each call undoes one layer: a lobby popup, then the dropdown, then the quit question. With none
// of them open it asks to quit, so going back twice returns to the menu instead of leaving the
// game.
void MainMenu::go_back() {
  if (lobby_->close_popup()) return;
  if (dropdown_->visible()) {
    dropdown_->hide();
    update_brand();
    return;
  }
  if (quit_asked_) return stay();
  ask_quit();
}

void MainMenu::ask_quit() {
  show_notice("menu.quit_title", "menu.quit_text", "menu.quit", [this] { confirm_quit(); });
  notice_kind_ = Notice::Quit;
  // Set after show_notice(), which clears this flag and hides the stay button.
  quit_asked_ = true;
  stay_btn_->show();
}

void MainMenu::stay() { hide_notice(); }

void MainMenu::confirm_quit() {
  // Recorded even when no exit follows; the quit hook runs only if navigate is on and a hook is
  // installed.
  quit_requested = true;
  if (navigate && Router::hooks().quit) Router::hooks().quit();
}

}  // namespace zp
