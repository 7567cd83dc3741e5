/*
 * Loads one player's figures and draws them as a card, tiles and a small goal with the favourite
 * zone lit. The constructor takes the name and the way back from the hand-over values and builds
 * the frame; on_ready() then shows sample data or calls reload(). run_load() waits for the answer,
 * sends errors to the status line and passes good data to show_stats(), which rebuilds everything
 * under body_. The labels with figures are kept in figures_ under a key, from which figure() and
 * the log line read back what is shown.
 */
#include "ui/social/stats_screen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "audio/audio.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "pitch/math/player_kit.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/router.hpp"
#include "ui/rank/rank.hpp"
#include "ui/social/flag_view.hpp"
#include "lobby/lobby.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "ui/social/social_common.hpp"

namespace zp {

using nlohmann::json;

namespace {

// Capitals of the Latin letters a name can have, diacritics included.
std::string upper(const std::string& s) {
  // Works on UTF-8 bytes and keeps the length: a two-byte letter is changed as a pair, its second
  // byte taken by ++i so the loop does not meet it again. The i + 1 tests keep a name cut after a
  // lead byte from being read past its end.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 32);
    } else if (c == 0xC4 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 1)) {  // ă ą ć č ď ę ě …
      // ă is C4 83 and Ă is C4 82, so one less gives the capital.
      out += s[i];
      out += static_cast<char>(s[++i] - 1);
    } else if (c == 0xC8 && i + 1 < s.size() &&
               (static_cast<unsigned char>(s[i + 1]) == 0x99 || static_cast<unsigned char>(s[i + 1]) == 0x9B)) {  // ș ț
      out += s[i];
      out += static_cast<char>(s[++i] - 1);
    } else if (c == 0xC3 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0 &&
               static_cast<unsigned char>(s[i + 1]) != 0xB7 &&
               static_cast<unsigned char>(s[i + 1]) != 0xBF) {  // â î é …
      // Capitals lie 0x20 lower: â is C3 A2, Â is C3 82. B7 is the division sign and BF is ÿ,
      // whose capital lies in another block, so both are left alone.
      out += s[i];
      out += static_cast<char>(s[++i] - 0x20);
    } else {
      out += s[i];
    }
  }
  return out;
}

// An empty name gets a default one. The 33.333 exercises rounding: pct_text() makes it 33.3%, or
// 33,3% in Romanian.
json sample_stats(const std::string& name) {
  return {{"username", name.empty() ? "ioana.gol" : name},
          {"elo", 1342},
          {"rank_name", "Platin\xC4\x83"},
          {"flag", "RO"},
          {"played", 48},
          {"wins", 29},
          {"quick_played", 40},
          {"quick_wins", 25},
          {"best_streak", 7},
          {"goal_pct", 71.4},
          {"save_pct", 33.333},
          {"favourite_zone", {{"x", "right"}, {"y", "high"}}}};
}

}  // namespace

GoalZones::GoalZones() : eng::Control("goal_zones") {
  set_min_size({0, 150});
  set_mouse_filter(eng::MouseFilter::Ignore);
}

// Fits the largest 3:1 goal into the rectangle, centred and resting on the bottom edge. In 900 by
// 150 it is 450 by 150 from x 225; in 300 by 150 it is 300 by 100 from y 50.
void GoalZones::draw(eng::Canvas& c) {
  const eng::Rect r = local_rect();
  const float w = std::min(r.w, 3 * r.h), h = w / 3;
  const float x0 = r.x + (r.w - w) / 2, y0 = r.y + r.h - h;
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 2; ++row) {
      const eng::Rect cellr{x0 + col * w / 3 + 4, y0 + row * h / 2 + 4, w / 3 - 8, h / 2 - 8};
      // Row 0 is the upper one, as in zone_cell(); its {-1, -1} matches no cell, so nothing is
      // lit.
      const bool lit = cell.first == col && cell.second == row;
      c.rect(cellr, lit ? UiKit::LIME.with_alpha(0.85f) : UiKit::MUTED.with_alpha(0.12f));
    }
  const std::array<eng::Vec2, 4> frame{{{x0, y0 + h}, {x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}}};
  c.polyline(frame, UiKit::WHITE, 6);
}

// Expects a percentage, not a fraction, and shows a dash for a value that is missing, not a number
// or not finite. Whole values lose their decimals: 71.0 gives 71%, while 71.4 gives 71.4%.
std::string StatsScreen::pct_text(const json& v) {
  if (!v.is_number()) return "\xE2\x80\x94";  // —
  const double x = v.get<double>();
  if (!std::isfinite(x)) return "\xE2\x80\x94";
  char buf[32];
  if (std::fabs(x - std::round(x)) < 1e-9) {
    std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(std::lround(x)));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.1f", x);
  std::string s = buf;
  if (Tr::instance().lang() == "ro") std::replace(s.begin(), s.end(), '.', ',');
  return s + "%";
}

// Joins the two parts into a key, so right and high give stats.zone_right_high. The list check
// keeps a missing or unknown part from reaching tr() as a key; it gives a dash instead.
std::string StatsScreen::zone_text(const json& z) {
  static constexpr std::array<std::string_view, 6> SHOT_ZONES{"left_low",  "center_low",  "right_low",
                                                              "left_high", "center_high", "right_high"};
  if (!z.is_object()) return "\xE2\x80\x94";
  const std::string k = text_at(z, "x") + "_" + text_at(z, "y");
  if (std::find(SHOT_ZONES.begin(), SHOT_ZONES.end(), k) == SHOT_ZONES.end()) return "\xE2\x80\x94";
  return tr("stats.zone_" + k);
}

// Column from the left and row from the top: right and high give {2, 0}, left and low give {0, 1}.
// The order of X and Y must match how GoalZones draws.
std::pair<int, int> StatsScreen::zone_cell(const json& z) {
  static constexpr std::array<std::string_view, 3> X{"left", "center", "right"};
  static constexpr std::array<std::string_view, 2> Y{"high", "low"};
  if (!z.is_object()) return {-1, -1};
  const std::string x = text_at(z, "x"), y = text_at(z, "y");
  const auto ix = std::find(X.begin(), X.end(), x), iy = std::find(Y.begin(), Y.end(), y);
  if (ix == X.end() || iy == Y.end()) return {-1, -1};
  return {static_cast<int>(ix - X.begin()), static_cast<int>(iy - Y.begin())};
}

// The tier name is expected in Romanian, matched byte for byte and translated by key. A missing or
// unknown name falls back to the tier that the rating gives.
std::string StatsScreen::rank_text(const json& rank_name, int elo) {
  static const std::pair<const char*, const char*> NAMES[] = {{"Bronz", "rank.bronze"},
                                                              {"Argint", "rank.silver"},
                                                              {"Aur", "rank.gold"},
                                                              {"Platin\xC4\x83", "rank.platinum"},
                                                              {"Legend\xC4\x83", "rank.legend"}};
  if (rank_name.is_string())
    for (const auto& [ro, key] : NAMES)
      if (rank_name.get<std::string>() == ro) return tr(key);
  return Rank::name_for(elo);
}

// StatsHandOver is read here, so whoever opens the screen must fill it before the screen is built.
// An empty name means the player's own statistics.
StatsScreen::StatsScreen()
    : Screen("scenes/ui/stats"), username_(StatsHandOver::username), return_to_(StatsHandOver::return_to) {
  load_call = [](const std::string& name) { return name.empty() ? Api::my_stats() : Api::user_stats(name); };
  UiKit::backdrop(*this);
  if (Audio* a = Audio::instance()) a->music(true);
  eng::VBox* col = UiKit::column(*this, 100, 50, 22);
  col->add(UiKit::label(tr("stats.title"), 96, UiKit::LIME, true));
  status_ = col->add(UiKit::paragraph(tr("common.loading"), 34, UiKit::MUTED));
  body_ = col->make_child<eng::VBox>("body");
  body_->set_spacing(22);
  body_->set_v_flags(eng::EXPAND_FILL);
  col->add(UiKit::link_button(tr("common.back"), 36))->pressed.connect(liveness(), [this] { go_back(); });
  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = true});
}

StatsScreen::~StatsScreen() = default;

Lobby& StatsScreen::lobby() { return *lobby_; }

void StatsScreen::on_ready() {
  if (UiKit::debug_arg("fake") == "1") {
    fake_ = true;
    status_->hide();
    show_stats(sample_stats(UiKit::debug_arg("stats_user")));
    return;
  }
  reload();
}

void StatsScreen::set_status(const std::string& text, Color color) {
  status_->set_text(text);
  status_->set_color(color);
  status_->show();
}

bool StatsScreen::status_visible() const { return status_->visible(); }
std::string StatsScreen::status() const { return status_->text(); }
Color StatsScreen::status_color() const { return status_->color(); }

void StatsScreen::reload() {
  set_status(tr("common.loading"), UiKit::MUTED);
  if (eng::SceneTree* t = tree()) t->start(run_load(load_call(username_)), this);
}

eng::Task StatsScreen::run_load(Api::Call call) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  // The screen may have been destroyed during the wait; alive is a local of the coroutine, so it
  // can be tested without touching the screen.
  if (!alive) co_return;
  if (r.status == 401) {
    routed_to = "login";
    if (navigate) Router::session_invalid();
    co_return;
  }
  if (!r.ok) {
    if (r.status == 404) set_status(tr("stats.not_found"), UiKit::CORAL);
    else set_status(Tr::instance().err(r.status == 0 ? std::string("network") : r.error("network")), UiKit::CORAL);
    co_return;
  }
  status_->hide();
  show_stats(r.data);
  // Comes after show_stats(), because figure() reads the labels it has just made.
  if (log)
    log("stats: " + figure("name") + " played " + figure("stats.played") + " wins " + figure("stats.wins") + " goals " +
        figure("stats.goal_pct") + " saves " + figure("stats.save_pct"));
}

// Gives an empty string for a key not drawn, as before the first answer.
std::string StatsScreen::figure(const std::string& key) const {
  for (const auto& [k, l] : figures_)
    if (k == key) return l->text();
  return {};
}

Color StatsScreen::figure_color(const std::string& key) const {
  for (const auto& [k, l] : figures_)
    if (k == key) return l->color();
  return {};
}

void StatsScreen::show_stats(const json& data) {
  // Freeing is only queued, so the old nodes are hidden at once; left visible they would share the
  // layout with the new ones.
  for (auto& ch : body_->children())
    if (auto* c = eng::as_control(ch.get())) c->hide();
  for (std::size_t i = body_->child_count(); i-- > 0;) body_->child(i)->queue_free();
  // figures_ and zones_ hold plain pointers into the nodes queued above and must not outlive them.
  figures_.clear();
  zones_ = nullptr;
  // A missing rating counts as 1000, which then also decides the tier colour and the fallback tier
  // name.
  const int elo = int_at(data, "elo", 1000);
  auto tile_style = [] {
    eng::PanelStyle st;
    st.background = UiKit::NIGHT_2.with_alpha(0.92f);
    st.radius = 32;
    for (float& p : st.padding) p = 26;
    return st;
  };

  // Header card: flag, name, tier, rating.
  auto* head = body_->add(std::make_unique<eng::Panel>(tile_style(), "header"));
  auto* hrow = head->make_child<eng::HBox>();
  hrow->set_spacing(24);
  const std::string flag = text_at(data, "flag");
  if (PlayerKit::is_flag(flag)) {
    auto f = std::make_unique<FlagView>(flag, eng::Size2{108, 72});
    f->set_v_flags(eng::SHRINK_CENTER);
    hrow->add_child(std::move(f));
  }
  auto* who = hrow->make_child<eng::VBox>();
  who->set_h_flags(eng::EXPAND_FILL);
  who->set_spacing(0);
  auto* name = who->add(UiKit::label(upper(text_at(data, "username")), 56, UiKit::WHITE, true));
  name->set_align(eng::HAlign::Left);
  name->set_clip_text(true);
  auto* rank = who->add(
      UiKit::label(rank_text(data.is_object() && data.contains("rank_name") ? data["rank_name"] : json(), elo), 34,
                   Rank::color_for(elo)));
  rank->set_align(eng::HAlign::Left);
  auto* pts = hrow->make_child<eng::VBox>();
  pts->set_spacing(-8);
  auto* elo_l = pts->add(UiKit::label(std::to_string(elo), 80, UiKit::LIME, true));
  pts->add(UiKit::label(tr("menu.points"), 26, UiKit::MUTED));
  figures_.emplace_back("name", name);
  figures_.emplace_back("rank", rank);
  figures_.emplace_back("elo", elo_l);

  // Four tiles in two columns.
  auto* grid = body_->make_child<eng::Grid>(2);
  grid->set_spacing(22, 22);
  // The key serves twice, as the caption's translation and as the name under which figure() finds
  // the big label.
  auto tile = [&](eng::Node& parent, const std::string& figure, Color color, const char* key) {
    auto* p = parent.add_child(std::make_unique<eng::Panel>(tile_style(), "tile"));
    auto* pc = eng::as_control(p);
    pc->set_h_flags(eng::EXPAND_FILL);
    auto* v = p->make_child<eng::VBox>();
    v->set_spacing(0);
    auto* big = v->add(UiKit::label(figure, 84, color, true));
    v->add(UiKit::label(tr(key), 30, UiKit::MUTED));
    figures_.emplace_back(key, big);
    return big;
  };
  tile(*grid, std::to_string(int_at(data, "played")), UiKit::WHITE, "stats.played");
  tile(*grid, std::to_string(int_at(data, "wins")), UiKit::LIME, "stats.wins");
  // The const operator[] of nlohmann::json needs the key to exist, hence the contains() test; the
  // null used otherwise shows a dash.
  tile(*grid, pct_text(data.is_object() && data.contains("goal_pct") ? data["goal_pct"] : json()), UiKit::WHITE,
       "stats.goal_pct");
  tile(*grid, pct_text(data.is_object() && data.contains("save_pct") ? data["save_pct"] : json()), UiKit::WHITE,
       "stats.save_pct");

  auto* quick = body_->add(
      UiKit::label(tr("stats.quick", {{"played", int_at(data, "quick_played")}, {"wins", int_at(data, "quick_wins")}}),
                   32, UiKit::MUTED));
  figures_.emplace_back("quick", quick);

  auto* streak = body_->add(std::make_unique<eng::Panel>(tile_style(), "streak"));
  auto* srow = streak->make_child<eng::HBox>();
  auto* sc = srow->add(UiKit::label(tr("stats.best_streak"), 36, UiKit::WHITE));
  sc->set_h_flags(eng::EXPAND_FILL);
  sc->set_align(eng::HAlign::Left);
  figures_.emplace_back("stats.best_streak",
                        srow->add(UiKit::label(std::to_string(int_at(data, "best_streak")), 64, UiKit::LIME, true)));

  // One value feeds both the text and the lit cell, so the two cannot disagree.
  const json zone = data.is_object() && data.contains("favourite_zone") ? data["favourite_zone"] : json();
  auto* zt = body_->add(std::make_unique<eng::Panel>(tile_style(), "zone"));
  auto* zv = zt->make_child<eng::VBox>();
  zv->set_spacing(12);
  auto* zrow = zv->make_child<eng::HBox>();
  auto* zc = zrow->add(UiKit::label(tr("stats.zone"), 36, UiKit::WHITE));
  zc->set_h_flags(eng::EXPAND_FILL);
  zc->set_align(eng::HAlign::Left);
  figures_.emplace_back("zone", zrow->add(UiKit::label(zone_text(zone), 36, UiKit::LIME)));
  zones_ = zv->add(std::make_unique<GoalZones>());
  zones_->cell = zone_cell(zone);
}

void StatsScreen::go_back() {
  // An open popup takes the first Back. With no return screen handed over, the menu is next.
  if (lobby_->close_popup()) return;
  route(return_to_.empty() ? std::string("menu") : return_to_);
}

}  // namespace zp
