/*
 * Runs the kit editor as one loop around two kits: the one on show and the last one confirmed by
 * the server. The pick, number and flag handlers pass through edit(), which validates a single
 * field, updates the session user in memory, redraws and restarts a short save timer. When
 * process() sees that timer run out, save_now() sends the kit and run_save() either adopts the
 * reply or rolls back. Leaving the tree or going to the background skips the timer through
 * flush(). A language change rebuilds the widgets from the shown kit, so unsaved choices survive
 * it.
 */
#include "ui/profile/profile_screen.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "audio/audio.hpp"
#include "engine/device/device.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "net/session.hpp"
#include "pitch/math/celebration_pose.hpp"
#include "pitch/players/footballer.hpp"
#include "pitch/math/vec3.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"
#include "ui/profile/kit_preview.hpp"
#include "ui/social/flag_view.hpp"
#include "ui/social/row_list.hpp"
#include "lobby/lobby.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "common/json_text.hpp"

namespace zp {

using nlohmann::json;

namespace {

constexpr float FLAG_ROW_H = 104;

// Shifts only the bytes a to z, by 32 ('a' 97 becomes 'A' 65). The bytes of multi-byte UTF-8
// letters fall outside that range and pass through unchanged, so the text stays valid.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks must return here, because npos would be an invalid start for
  // substr.
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Walks the whole subtree but leaves n itself alone, so a button given here still takes the press
// while its labels and boxes let it through. Nodes that are not controls are skipped, yet their
// children are still visited.
void ignore_all(eng::Node& n) {
  for (auto& ch : n.children()) {
    if (auto* c = eng::as_control(ch.get())) c->set_mouse_filter(eng::MouseFilter::Ignore);
    ignore_all(*ch);
  }
}

// Works on a copy without the name: show_kit() puts the username on the shirt for display only,
// and it should not travel as part of the kit.
json kit_json(const Kit& k) {
  Kit plain = k;
  plain.name.reset();
  return json(plain);
}

eng::ButtonStyle swatch_style(Color fill, bool selected) {
  eng::ButtonStyle st;
  st.background = fill;
  // Half the side length as radius turns the square button into a disc: 84 / 2 = 42.
  st.radius = ProfileScreen::SWATCH / 2;
  st.border = selected ? UiKit::WHITE : UiKit::WHITE.with_alpha(0.22f);
  st.border_width = selected ? 6 : 2;
  return st;
}

// Stores a returned user record: with the session file, or only in memory.
void store(const json& user, bool persist) {
  Session& s = Session::instance();
  // The current token is handed back in unchanged, since only the user record is new.
  if (persist) s.set_login(s.token, user);
  else s.user = user;
}

}  // namespace

std::string ProfileScreen::celebration_text(std::string_view id) {
  if (id == "fist_pump" || id == "knee_slide" || id == "airplane") return tr("celebration." + std::string(id));
  // An id outside the three above, unknown ones included, gets the arms-up text.
  return tr("celebration.arms_up");
}

// The shown and the confirmed kit start out equal, so nothing counts as unsaved. build() comes
// last because the widgets read username_ and kit_.
ProfileScreen::ProfileScreen() : Screen("scenes/ui/profile") {
  patch_call = [](const json& fields) { return Api::patch_me(fields); };
  const json& user = Session::instance().user;
  kit_ = PlayerKit::of_user(user);
  confirmed_ = kit_;
  if (user.is_object() && user.contains("username") && user["username"].is_string())
    username_ = user["username"].get<std::string>();
  turn_ = KitPreview::FIRST_TURN;
  build();
}

// Covers a screen destroyed while still registered. Both listeners hold a bare this, so they must
// not outlive it; after on_exit_tree() the flag is already false and nothing is removed twice.
ProfileScreen::~ProfileScreen() {
  if (listening_) {
    Tr::instance().changed.remove(tr_listener_);
    eng::device().remove_backgrounded(bg_listener_);
  }
}

Lobby& ProfileScreen::lobby() { return *lobby_; }

void ProfileScreen::build() {
  UiKit::backdrop(*this);
  if (Audio* a = Audio::instance()) a->music(true);
  // Must exist before build_content(), which asks it for a view.
  preview_ = make_child<KitPreview>();
  build_content();
  build_picker();
  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = true});
}

// Builds the editor column off to the side, then adds it or swaps it for the existing one. The
// three button lists are emptied first because they hold raw pointers into the column being
// replaced. No widget state is carried over; show_kit() fills everything in from kit_ at the end.
void ProfileScreen::build_content() {
  shirts_.clear();
  gloves_.clear();
  celebrations_.clear();
  auto holder = std::make_unique<eng::Control>("content");
  holder->set_preset(eng::Preset::FullRect);
  holder->set_mouse_filter(eng::MouseFilter::Ignore);
  eng::VBox* col = UiKit::column(*holder, 80, 40, 14);
  const eng::Liveness me = liveness();

  auto* head = col->make_child<eng::HBox>("header");
  auto* title = head->add(UiKit::label(tr("profile.title"), 72, UiKit::LIME, true));
  title->set_align(eng::HAlign::Left);
  title->set_h_flags(eng::EXPAND_FILL);
  head->add(UiKit::label(upper_ascii(username_), 44, UiKit::WHITE, true))->set_align(eng::HAlign::Right);

  // Each rebuild takes a fresh view while the preview itself stays, so the footballer and its turn
  // carry on through a language change.
  std::unique_ptr<eng::TextureRect> view = preview_->make_view();
  view->set_min_size({0, PREVIEW_H});
  col->add(std::move(view));

  scroll_ = col->make_child<eng::ScrollContainer>("sections");
  scroll_->set_v_flags(eng::EXPAND_FILL);
  auto* list = scroll_->make_child<eng::VBox>();
  list->set_spacing(16);
  auto header = [&](const char* key) {
    list->add(UiKit::spacer(10, false));
    auto* h = list->add(UiKit::label(tr(key), 38, UiKit::MUTED, true));
    h->set_align(eng::HAlign::Left);
  };

  header("profile.shirt");
  swatch_row(*list, "shirt", false);

  header("profile.number");
  auto* nrow = list->make_child<eng::HBox>("number_row");
  nrow->set_spacing(24);
  nrow->set_align(eng::BoxAlign::Center);
  eng::Button* minus = nrow->add(UiKit::ghost_button("\xE2\x88\x92", 56, UiKit::WHITE, 96, 48));
  minus->set_min_size({120, 96});
  minus->pressed.connect(me, [this] { step_number(-1); });
  number_ = nrow->add(UiKit::line_edit("", false, 2));
  number_->set_min_size({170, 96});
  number_->set_font(UiKit::display_font(), 56);
  number_->set_keyboard(eng::KeyboardKind::number);
  number_->look.padding = 50;  // two digits sit in the middle
  number_->submitted.connect(me, [this](const std::string& t) { number_typed(t); });
  // Leaving the field commits the number as submitting does. If both fire for one entry, the
  // second finds the kit unchanged in edit() and starts no save.
  number_->focus_exited.connect(me, [this] { number_typed(number_->text()); });
  eng::Button* plus = nrow->add(UiKit::ghost_button("+", 56, UiKit::WHITE, 96, 48));
  plus->set_min_size({120, 96});
  plus->pressed.connect(me, [this] { step_number(+1); });

  header("profile.flag");
  eng::Button* flag_btn = list->add(UiKit::ghost_button("", 40, UiKit::WHITE, 110, 32));
  flag_btn->set_name("flag_row");
  auto* frow = flag_btn->make_child<eng::HBox>();
  frow->set_preset(eng::Preset::FullRect);
  frow->set_offsets(28, 0, -28, 0);
  frow->set_spacing(22);
  flag_slot_ = frow->make_child<eng::Control>("flag_slot");
  flag_slot_->set_min_size({84, 56});
  flag_slot_->set_v_flags(eng::SHRINK_CENTER);
  flag_name_ = frow->add(UiKit::label("", 38, UiKit::WHITE));
  flag_name_->set_align(eng::HAlign::Left);
  flag_name_->set_h_flags(eng::EXPAND_FILL);
  flag_name_->set_clip_text(true);
  frow->add(UiKit::label(tr("profile.change"), 32, UiKit::LIME));
  // Has to come after the row's children are added, as it only reaches those present now.
  ignore_all(*flag_btn);
  flag_btn->pressed.connect(me, [this] { open_flags(); });

  header("profile.gloves");
  swatch_row(*list, "gloves", true);

  header("profile.celebration");
  auto* grid = list->make_child<eng::Grid>(2);
  grid->set_spacing(16, 16);
  celeb_group_ = std::make_shared<eng::ButtonGroup>();
  for (std::string_view id : PlayerKit::CELEBRATIONS) {
    const std::string s(id);
    eng::Button* c = grid->add(UiKit::chip(celebration_text(s), kit_.celebration == s));
    c->set_h_flags(eng::EXPAND_FILL);
    c->set_group(celeb_group_);
    c->pressed.connect(me, [this, s] { pick_celebration(s); });
    celebrations_.emplace_back(s, c);
  }
  list->add(UiKit::paragraph(tr("profile.celebration_hint"), 30));
  list->add(UiKit::spacer(20, false));

  status_ = col->add(UiKit::paragraph("", 32, UiKit::CORAL));
  col->add(UiKit::link_button(tr("common.back"), 36))->pressed.connect(me, [this] { leave(); });

  // On a rebuild the new column takes the old one's index, which keeps its order relative to the
  // picker and the lobby. The old column is only queued for freeing, so it is hidden at once to
  // avoid showing both.
  if (content_) {
    for (std::size_t i = 0; i < child_count(); ++i)
      if (child(i) == content_) {
        content_->hide();
        content_->queue_free();
        insert_child(i, std::move(holder));
        content_ = eng::as_control(child(i));
        show_kit();
        return;
      }
  }
  content_ = eng::as_control(add_child(std::move(holder)));
  show_kit();
}

// Fills shirts_ or gloves_ with pairs of colour text and button. The buttons get no style here;
// show_kit() paints them and marks the selected one. Each handler owns a copy of its colour.
void ProfileScreen::swatch_row(eng::VBox& list, const char* name, bool gloves) {
  auto* grid = list.make_child<eng::Grid>(6);
  grid->set_name(name);
  grid->set_spacing(22, 22);
  const eng::Liveness me = liveness();
  auto& out = gloves ? gloves_ : shirts_;
  auto add = [&](std::string_view hex) {
    const std::string c(hex);
    auto b = std::make_unique<eng::Button>();
    b->set_min_size({SWATCH, SWATCH});
    b->set_h_flags(eng::SHRINK_CENTER);
    b->pressed.connect(me, [this, c, gloves] {
      UiKit::play_click();
      if (gloves) pick_gloves(c);
      else pick_shirt(c);
    });
    out.emplace_back(c, grid->add(std::move(b)));
  };
  if (gloves)
    for (auto h : PlayerKit::GLOVES) add(h);
  else
    for (auto h : PlayerKit::SHIRTS) add(h);
}

// Makes the flag overlay with an empty list; the country rows wait until the picker is first
// opened or filtered. flag_rows_ and entries_ are cleared together because filter_flags() pairs
// them by index, and the old rows point into the overlay being replaced.
void ProfileScreen::build_picker() {
  flag_rows_.clear();
  entries_.clear();
  // Opaque: the backdrop covers the whole screen under it.
  auto overlay = std::make_unique<eng::Control>("flag_picker");
  overlay->set_preset(eng::Preset::FullRect);
  overlay->set_mouse_filter(eng::MouseFilter::Stop);
  UiKit::backdrop(*overlay);
  eng::VBox* col = UiKit::column(*overlay, 90, 40, 18);
  col->add(UiKit::label(tr("profile.flag"), 72, UiKit::LIME, true));
  search_ = col->add(UiKit::line_edit(tr("profile.search")));
  search_->text_changed.connect(liveness(), [this](const std::string& t) { filter_flags(t); });
  flag_scroll_ = col->make_child<eng::ScrollContainer>("flags");
  flag_scroll_->set_v_flags(eng::EXPAND_FILL);
  flag_list_ = flag_scroll_->make_child<RowList>("flag_rows");
  flag_list_->set_spacing(10);
  col->add(UiKit::link_button(tr("common.back"), 36))->pressed.connect(liveness(), [this] { close_flags(); });
  overlay->hide();

  if (picker_) {
    const bool was_open = picker_->visible();
    for (std::size_t i = 0; i < child_count(); ++i)
      if (child(i) == picker_) {
        picker_->hide();
        picker_->queue_free();
        insert_child(i, std::move(overlay));
        picker_ = eng::as_control(child(i));
        // Opening again refills the new, empty list, so a language change leaves an open picker
        // open, though with its search text cleared.
        if (was_open) open_flags();
        return;
      }
  }
  picker_ = eng::as_control(add_child(std::move(overlay)));
}

// Fills entries_ with country names in the current language and makes one row for each, in the
// same order. The row for no flag is left out of flag_rows_, so the two lists stay index for index
// and a search never hides it.
void ProfileScreen::build_flag_rows() {
  const Tr& t = Tr::instance();
  entries_ = FlagSearch::entries([&t](std::string_view code) { return t.country(code); });
  const eng::Liveness me = liveness();
  auto make_row = [&](const std::string& text, const std::string* code) {
    auto b = std::make_unique<eng::Button>();
    eng::ButtonStyle rs;
    rs.background = UiKit::NIGHT_2.with_alpha(0.8f);
    rs.radius = 24;
    b->set_all_styles(rs);
    eng::ButtonStyle pressed = rs;
    pressed.background = UiKit::darken(UiKit::NIGHT_2, 0.15f);
    b->set_style(eng::ButtonState::Pressed, pressed);
    auto* h = b->make_child<eng::HBox>();
    h->set_preset(eng::Preset::FullRect);
    h->set_offsets(26, 0, -26, 0);
    h->set_spacing(24);
    auto flag = flag_or_space(code, {84, 56});
    flag->set_v_flags(eng::SHRINK_CENTER);
    h->add_child(std::move(flag));
    auto* l = h->add(UiKit::label(text, 38, UiKit::WHITE));
    l->set_align(eng::HAlign::Left);
    l->set_h_flags(eng::EXPAND_FILL);
    l->set_clip_text(true);
    ignore_all(*b);
    // An owned copy, because code points into entries_, which a later rebuild clears.
    std::optional<std::string> pick = code ? std::optional<std::string>(*code) : std::nullopt;
    b->pressed.connect(me, [this, pick] {
      UiKit::play_click();
      pick_flag(pick);
    });
    return b;
  };
  flag_list_->add_row(make_row(tr("profile.no_flag"), nullptr), FLAG_ROW_H);
  for (const auto& e : entries_) {
    eng::Button* row = flag_list_->add_row(make_row(e.name, &e.code), FLAG_ROW_H);
    flag_rows_.push_back({e.code, row});
  }
}

bool ProfileScreen::flags_open() const { return picker_ && picker_->visible(); }

void ProfileScreen::open_flags() {
  if (flag_rows_.empty()) build_flag_rows();
  search_->set_text("");
  // Called directly so that the list is reset whether or not set_text() reports a change.
  filter_flags("");
  flag_scroll_->set_scroll(0);
  picker_->show();
}

void ProfileScreen::close_flags() {
  // Focus is given up before hiding, so the search field does not keep it while out of sight.
  if (search_->has_focus()) search_->release_focus();
  picker_->hide();
}

// Shows the matching country rows, hides the others and returns the matching codes in list order.
// The result never includes the no-flag row. Scrolling back to the top keeps a short result from
// sitting above the visible part.
std::vector<std::string> ProfileScreen::filter_flags(const std::string& text) {
  if (flag_rows_.empty()) build_flag_rows();
  const std::string q = FlagSearch::query(text);
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < flag_rows_.size(); ++i) {
    const bool on = FlagSearch::matches(entries_[i], q);
    // Switches the row's parent, not the button alone, and touches only those whose state really
    // changes.
    if (auto* slot = eng::as_control(flag_rows_[i].row->parent()); slot && slot->visible() != on) slot->set_visible(on);
    if (on) shown.push_back(flag_rows_[i].code);
  }
  flag_scroll_->set_scroll(0);
  return shown;
}

void ProfileScreen::on_ready() {
  // A screen that enters the tree again must not register twice; on_exit_tree() clears the flag so
  // that a real return does register.
  if (!listening_) {
    tr_listener_ = Tr::instance().changed.add([this] { rebuild(); });
    bg_listener_ = eng::device().on_backgrounded([this] { app_backgrounded(); });
    listening_ = true;
  }
  apply_debug_args();
}

// Applies start arguments for showing the screen in a chosen state. The kit argument is a shirt
// colour if it starts with '#', otherwise JSON with kit fields. Each part is validated on top of
// the previous result, and a rejected part leaves that result as it was. Setting both kits alike
// leaves no difference for a save to send.
void ProfileScreen::apply_debug_args() {
  const std::string profile = UiKit::debug_arg("profile");
  const std::string kit = UiKit::debug_arg("kit");
  const std::string flag = UiKit::debug_arg("flag");
  if (!profile.empty() || !kit.empty() || !flag.empty()) {
    if (!profile.empty()) username_ = profile;
    Kit k = kit_;
    if (!kit.empty()) {
      if (kit[0] == '#') {
        if (auto v = PlayerKit::validate(json{{"shirt", kit}}, k)) k = *v;
      } else {
        const json j = zp::parse_json(kit);
        if (auto v = PlayerKit::validate(j, k)) k = *v;
      }
    }
    if (!flag.empty())
      if (auto v = PlayerKit::validate(json{{"flag", flag}}, k)) k = *v;
    // A sample, shown and never saved.
    kit_ = confirmed_ = k;
    rebuild();
  }
  if (UiKit::debug_arg("keeper") == "1") keeper_look_ = true;
  if (std::string t = UiKit::debug_arg("turn"); !t.empty()) {
    turn_ = std::strtod(t.c_str(), nullptr);
    frozen_turn_ = true;
  }
  if (std::string c = UiKit::debug_arg("celebrate"); !c.empty()) {
    // Kept just under the end, since pose_preview() ends a celebration at CELEB_LEN: an argument
    // of 5 becomes 2.59, and the freeze holds it there.
    celeb_t_ = std::clamp(std::strtod(c.c_str(), nullptr), 0.0, CELEB_LEN - 0.01);
    frozen_celeb_ = true;
  }
  if (std::string s = UiKit::debug_arg("scroll"); !s.empty())
    scroll_->set_scroll(float(std::strtod(s.c_str(), nullptr)));
  if (UiKit::has_arg("flags") || !UiKit::debug_arg("flags").empty()) {
    open_flags();
    const std::string q = UiKit::debug_arg("flags");
    // A value of "1" just opens the picker; other text is also used as the search.
    if (!q.empty() && q != "1") {
      search_->set_text(q);
      filter_flags(q);
    }
  }
}

void ProfileScreen::rebuild() {
  // Read before build_content() points scroll_ at a new container, whose offset would no longer be
  // the player's.
  const float y = scroll_->scroll();
  build_content();
  build_picker();
  ++rebuilds_;
  UiKit::keep_scroll(*scroll_, y);
}

std::string ProfileScreen::status() const { return status_->text(); }
std::string ProfileScreen::number_field() const { return number_->text(); }
std::string ProfileScreen::flag_row_text() const { return flag_name_->text(); }

// Brings the preview and every editor widget in line with kit_. It changes no kit and starts no
// save, so it may be called at any time after the column is built.
void ProfileScreen::show_kit() {
  if (preview_ && preview_->footballer()) {
    Kit k = kit_;
    k.name = username_.empty() ? std::nullopt : std::optional<std::string>(username_);
    preview_->footballer()->set_kit(k);
    preview_->footballer()->celebration.set_id(k.celebration);
    preview_->footballer()->set_keeper_look(keeper_look_);
  }
  // Selection compares colour text, so a shirt colour outside the table leaves no swatch marked.
  // Every table entry must parse as a colour, as the result is dereferenced directly.
  for (auto& [c, b] : shirts_) b->set_all_styles(swatch_style(*Color::parse(c), c == kit_.shirt));
  for (auto& [c, b] : gloves_) b->set_all_styles(swatch_style(*Color::parse(c), c == kit_.gloves));
  for (auto& [id, b] : celebrations_)
    if (id == kit_.celebration && !b->selected()) celeb_group_->select(b);
  // While the player is typing, the field is left alone; otherwise a redraw, such as one after a
  // finished save, would overwrite a half-typed number.
  if (!number_->has_focus()) number_->set_text(std::to_string(kit_.number));
  // Old flags are queued for freeing so the list is not altered during the walk, and hidden so
  // they do not show behind the new one.
  for (auto& ch : flag_slot_->children()) {
    if (auto* c = eng::as_control(ch.get())) c->hide();
    ch->queue_free();
  }
  if (kit_.flag) {
    auto f = std::make_unique<FlagView>(*kit_.flag, eng::Size2{84, 56});
    f->set_preset(eng::Preset::FullRect);
    flag_slot_->add_child(std::move(f));
    flag_name_->set_text(Tr::instance().country(*kit_.flag));
  } else {
    flag_name_->set_text(tr("profile.no_flag"));
  }
}

// The one way to change the kit. validate() lays a single field over kit_; if it refuses, the
// result is false and nothing has changed. A value equal to the current one returns true without
// starting a save. A real change goes into the session user right away, in memory only, ahead of
// the server's answer.
bool ProfileScreen::edit(const char* field, const json& value) {
  auto next = PlayerKit::validate(json{{field, value}}, kit_);
  if (!next) return false;
  status_->set_text("");
  if (*next == kit_) {
    show_kit();  // the keeper look may have changed
    return true;
  }
  kit_ = *next;
  Session& s = Session::instance();
  json u = s.user.is_object() ? s.user : json::object();
  u["kit"] = kit_json(kit_);
  s.user = u;
  show_kit();
  // Each change restarts the wait. With the default 0.8 s, edits at 0 s and 0.5 s lead to one
  // request at about 1.3 s.
  if (save_delay >= 0) save_timer_ = save_delay;
  return true;
}

bool ProfileScreen::pick_shirt(const std::string& color) {
  // Set before edit(), whose redraw passes it to the footballer. Picking the same shirt again
  // therefore still ends the keeper look.
  keeper_look_ = false;
  return edit("shirt", color);
}

bool ProfileScreen::pick_gloves(const std::string& color) {
  keeper_look_ = true;
  return edit("gloves", color);
}

bool ProfileScreen::pick_celebration(const std::string& id) {
  // Checked up front so that an unknown id leaves the keeper look and a running celebration
  // untouched.
  if (std::find(PlayerKit::CELEBRATIONS.begin(), PlayerKit::CELEBRATIONS.end(), id) == PlayerKit::CELEBRATIONS.end())
    return false;
  keeper_look_ = false;
  if (!edit("celebration", id)) return false;
  // Also reached when the id was already chosen, so tapping the same celebration plays it again.
  celeb_t_ = 0;
  frozen_celeb_ = false;
  return true;
}

bool ProfileScreen::set_number(int n) { return edit("number", n); }

bool ProfileScreen::step_number(int step) {
  // At either limit the clamp gives back the current number, which edit() treats as no change.
  return set_number(std::clamp(kit_.number + step, PlayerKit::NUMBER_MIN, PlayerKit::NUMBER_MAX));
}

// Accepts one to three ASCII digits after trimming, which keeps stoi() from throwing or
// overflowing; validate() then judges the range. "07" becomes 7. Anything refused puts the current
// number back into the field, even if it has focus.
bool ProfileScreen::number_typed(const std::string& text) {
  const std::string t = trim(text);
  bool ok = !t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (ok) ok = set_number(std::stoi(t));
  if (!ok) number_->set_text(std::to_string(kit_.number));
  return ok;
}

bool ProfileScreen::pick_flag(const std::optional<std::string>& code) {
  close_flags();
  // JSON null stands for no flag, as opposed to leaving the field out, which would keep the old
  // one.
  return edit("flag", code ? json(*code) : json(nullptr));
}

void ProfileScreen::store_user(const json& user) const { store(user, persist); }

// Keeps at most one timed request running. A call during a save only notes that another round is
// wanted, and a call with nothing unsaved just completes a pending leave. The kit is copied into
// sent and in_flight_ because kit_ may change before the reply comes.
void ProfileScreen::save_now() {
  save_timer_ = -1;
  if (saving_) {
    again_ = true;
    return;
  }
  if (kit_ == confirmed_) {
    if (leave_after_save_) {
      leave_after_save_ = false;
      route("menu");
    }
    return;
  }
  saving_ = true;
  Kit sent = kit_;
  in_flight_ = sent;
  Api::Call call = patch_call(json{{"kit", kit_json(sent)}});
  if (eng::SceneTree* t = tree()) t->start(run_save(std::move(call), std::move(sent)));
}

// Waits for the reply and settles the two kits. The screen may be destroyed meanwhile, so persist
// is copied beforehand and no member is touched until alive has been checked. Even then a good
// reply still reaches the session.
eng::Task ProfileScreen::run_save(Api::Call call, Kit sent) {
  const eng::Liveness alive = liveness();
  const bool keep = persist;
  ApiResponse r = co_await call;
  const auto u = r.data.find("user");
  const bool with_user = r.ok && u != r.data.end() && u->is_object();
  if (!alive) {
    if (with_user) store(*u, keep);
    co_return;
  }
  saving_ = false;
  in_flight_.reset();
  if (with_user) {
    confirmed_ = PlayerKit::of_user(*u);
    // Edits made during the wait win over the reply. If 7 was sent and the player has since picked
    // 9, confirmed_ becomes 7, kit_ stays 9, the stored user carries 9 and save_now() sends it.
    // Without newer edits, the server's version of the kit is adopted.
    const bool newer = !(kit_ == sent);
    if (!newer) kit_ = confirmed_;
    json stored = *u;
    stored["kit"] = kit_json(kit_);
    store_user(stored);
    if (log) log("profile: saved " + zp::dump_json(kit_json(confirmed_)));
    show_kit();
    if (newer || again_) {
      again_ = false;
      save_now();
      // A pending leave stays set here, so the screen is left only after the follow-up save.
      co_return;
    }
    if (leave_after_save_) {
      leave_after_save_ = false;
      route("menu");
    }
    co_return;
  }
  again_ = false;
  // A failed save cancels the wish to leave, so the player stays and can read the message.
  leave_after_save_ = false;
  if (r.status == 401 && navigate) {
    routed_to = "login";
    Router::session_invalid();
    co_return;
  }
  // Drops everything since the last confirmed save, including edits made during the wait:
  // confirmed 5, sent 7, now 9 goes back to 5. A timer still running then finds nothing to send.
  kit_ = confirmed_;
  Session& s = Session::instance();
  json user = s.user.is_object() ? s.user : json::object();
  user["kit"] = kit_json(kit_);
  s.user = user;
  show_kit();
  status_->set_text(r.status == 0 ? tr("profile.offline") : Tr::instance().err(r.error("generic")));
}

void ProfileScreen::leave() {
  // Set before the check for a running save, because run_save() reads it to route to the menu when
  // done. With unsaved edits the save starts at once instead of waiting for the timer.
  leave_after_save_ = true;
  if (saving_) return;
  if (kit_ == confirmed_) {
    leave_after_save_ = false;
    route("menu");
    return;
  }
  save_now();
}

// Closes one layer per call, the topmost first: a lobby popup, then the flag picker, then the
// screen.
void ProfileScreen::go_back() {
  if (lobby_->close_popup()) return;
  if (flags_open()) return close_flags();
  leave();
}

// Sends unsaved changes without waiting for the outcome. Marking the kit confirmed beforehand
// stops a second flush, say backgrounding followed by leaving, from sending it again; a kit
// already on its way is skipped too. The callback captures only a flag, never this, as the screen
// may be gone by then.
void ProfileScreen::flush() {
  save_timer_ = -1;
  if (kit_ == confirmed_) return;
  if (saving_ && in_flight_ && *in_flight_ == kit_) return;
  confirmed_ = kit_;
  const bool keep = persist;
  Api::Call call = patch_call(json{{"kit", kit_json(kit_)}});
  call.then([keep](const ApiResponse& r) {
    auto u = r.data.find("user");
    if (r.ok && u != r.data.end() && u->is_object()) store(*u, keep);
  });
}

void ProfileScreen::app_backgrounded() { flush(); }

void ProfileScreen::on_exit_tree() {
  flush();
  Screen::on_exit_tree();
  if (listening_) {
    Tr::instance().changed.remove(tr_listener_);
    eng::device().remove_backgrounded(bg_listener_);
  }
  listening_ = false;
}

void ProfileScreen::pose_preview(double dt) {
  clock_ += dt;
  if (!frozen_turn_) {
    // A full turn takes about 11.4 s (2 * PI / 0.55); wrapping keeps the angle between -PI and PI.
    turn_ += TURN_SPEED * dt;
    while (turn_ > PI) turn_ -= 2 * PI;
    while (turn_ < -PI) turn_ += 2 * PI;
  }
  double w = 0;
  if (celeb_t_ >= 0) {
    if (!frozen_celeb_) celeb_t_ += dt;
    if (celeb_t_ >= CELEB_LEN) {
      celeb_t_ = -1;
    } else {
      // Fades in over the first 0.3 s and out over the last 0.4 s. The second term starts at 2.6 -
      // 0.4 = 2.2 s, so at 2.4 s its input is 0.5. Between the fades the inputs lie outside 0 to
      // 1, where smooth() has to hold its end values.
      w = smooth(celeb_t_ / 0.3) * (1 - smooth((celeb_t_ - CELEB_LEN + 0.4) / 0.4));
    }
  }
  celeb_w_ = w;
  Footballer* f = preview_ ? preview_->footballer() : nullptr;
  if (!f) return;
  // The -1 that marks no celebration must not reach the pose functions as a time.
  const double ct = std::max(celeb_t_, 0.0);
  f->rotation = glm::angleAxis(float(turn_), glm::vec3(0, 1, 0));
  f->body.clear_weights();
  f->pose_clips("Idle_Loop", clock_, "Jog_Fwd_Loop", clock_ * 1.5, w * CelebrationPose::jog(kit_.celebration, ct));
  f->celebration.set_id(kit_.celebration);
  f->celebration.t = ct;
  f->celebration.weight = w;
  f->position = {0.0f, float(w * CelebrationPose::hop(kit_.celebration, ct)), 0.0f};
  // The keeper stance gives way while a celebration plays and returns when it ends.
  f->body.stance = keeper_look_ && celeb_t_ < 0 ? 1.0 : 0.0;
}

void ProfileScreen::process(double dt) {
  // Negative means no save is due, so a delay of 0 still counts and fires on the next frame that
  // advances time.
  if (save_timer_ >= 0) {
    save_timer_ -= dt;
    if (save_timer_ < 0) save_now();
  }
  pose_preview(dt);
}

}  // namespace zp
