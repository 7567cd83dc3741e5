/*
 * Shows a ranking for one of two scopes as pressable rows, with the player's own place in a panel
 * below. build() makes the fixed widgets, then on_ready() picks the first scope and show_scope()
 * empties the list and starts a load. run_load() waits for the answer and hands it to
 * show_board(), which draws the rows; sample data takes the same last step without a request. The
 * counter seq_ ties an answer to the scope that asked for it, so a late one is dropped.
 */
#include "ui/social/leaderboard_screen.hpp"

#include <algorithm>
#include <cctype>

#include "audio/audio.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/router.hpp"
#include "ui/rank/rank.hpp"
#include "ui/social/flag_view.hpp"
#include "ui/social/row_list.hpp"
#include "lobby/lobby.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "ui/social/social_common.hpp"

namespace zp {

using nlohmann::json;

namespace {

// Compares byte by byte without regard to case, so names of different byte length never match,
// while "Marco99" equals "marco99". The casts matter because std::tolower is undefined for
// negative char values other than EOF.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Makes the controls below n ignore the mouse, but not n itself, so a press on a label inside a
// row goes to the row's button. Call it after the cells are added, since later ones are not
// reached.
void ignore_all(eng::Node& n) {
  for (auto& ch : n.children()) {
    if (auto* c = eng::as_control(ch.get())) c->set_mouse_filter(eng::MouseFilter::Ignore);
    ignore_all(*ch);
  }
}

}  // namespace

// Gives the unranked text when rank is absent, null or not a number; a missing elo still shows the
// place, with 0 points.
std::string LeaderboardScreen::me_text(const json& me) {
  if (!me.is_object()) return tr("leaderboard.unranked");
  auto it = me.find("rank");
  if (it == me.end() || it->is_null() || !it->is_number()) return tr("leaderboard.unranked");
  return tr("leaderboard.me", {{"rank", int_at(me, "rank")}, {"elo", int_at(me, "elo", 0)}});
}

LeaderboardScreen::LeaderboardScreen() : Screen("scenes/ui/leaderboard") {
  load_call = [](const std::string& scope) { return Api::leaderboard(scope); };
  build();
}

LeaderboardScreen::~LeaderboardScreen() = default;

Lobby& LeaderboardScreen::lobby() { return *lobby_; }

void LeaderboardScreen::build() {
  UiKit::backdrop(*this);
  if (Audio* a = Audio::instance()) a->music(true);
  eng::VBox* col = UiKit::column(*this, 100, 50, 22);
  col->add(UiKit::label(tr("leaderboard.title"), 96, UiKit::LIME, true));

  auto* chips = col->make_child<eng::HBox>("scopes");
  chips->set_spacing(18);
  group_ = std::make_shared<eng::ButtonGroup>();
  for (std::size_t i = 0; i < SCOPES.size(); ++i) {
    // Each handler keeps its own copy of the name, because it runs after this loop has ended.
    const std::string s(SCOPES[i]);
    eng::Button* c = chips->add(UiKit::chip(tr("leaderboard." + s), i == 0));
    c->set_h_flags(eng::EXPAND_FILL);
    c->set_group(group_);
    c->pressed.connect(liveness(), [this, s] { show_scope(s); });
    chips_[i] = c;
  }

  status_ = col->add(UiKit::paragraph("", 34, UiKit::MUTED));
  status_->hide();

  scroll_ = col->make_child<eng::ScrollContainer>("rows");
  scroll_->set_v_flags(eng::EXPAND_FILL);
  list_ = scroll_->make_child<RowList>("list");
  list_->set_spacing(12);

  eng::PanelStyle own;
  own.background = UiKit::LIME.with_alpha(0.14f);
  own.border = UiKit::LIME;
  own.border_width = 3;
  own.radius = 28;
  for (float& p : own.padding) p = 28;
  auto* panel = col->add(std::make_unique<eng::Panel>(own, "own_place"));
  me_ = panel->add(UiKit::label("", 38, UiKit::WHITE));

  col->add(UiKit::link_button(tr("common.back"), 36))->pressed.connect(liveness(), [this] { go_back(); });
  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = true});
}

void LeaderboardScreen::on_ready() {
  // fake_ must be set before show_scope(), which reads it to choose between sample data and a
  // request.
  fake_ = UiKit::debug_arg("fake") == "1";
  const std::string first = UiKit::debug_arg("scope");
  show_scope(first == "friends" ? "friends" : "global");
}

void LeaderboardScreen::set_status(const std::string& text, Color color) {
  status_->set_text(text);
  status_->set_color(color);
  status_->show();
}

bool LeaderboardScreen::status_visible() const { return status_->visible(); }
std::string LeaderboardScreen::status() const { return status_->text(); }
Color LeaderboardScreen::status_color() const { return status_->color(); }
std::string LeaderboardScreen::own_place() const { return me_->text(); }

void LeaderboardScreen::show_scope(const std::string& s) {
  scope_ = s;
  for (std::size_t i = 0; i < SCOPES.size(); ++i)
    if (SCOPES[i] == s && !chips_[i]->selected()) group_->select(chips_[i]);
  // A new number makes a load still under way stale. With global as load 1 and friends as load 2,
  // a global answer arriving last finds 1 != 2 and is not drawn.
  const int seq = ++seq_;
  list_->clear_rows();
  rows_.clear();
  // These point at buttons clear_rows() has queued for freeing, so they must go too.
  row_btns_.clear();
  me_->set_text("");
  set_status(tr("common.loading"), UiKit::MUTED);
  if (fake_) return show_board(sample_board(s));
  // Outside the tree no load starts and the loading text stays.
  if (eng::SceneTree* t = tree()) t->start(run_load(load_call(s), seq), this);
}

eng::Task LeaderboardScreen::run_load(Api::Call call, int seq) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  // The liveness test comes first: the screen may be gone after the wait, and reading seq_ would
  // then touch freed memory.
  if (!alive || seq != seq_) co_return;
  if (r.status == 401) {
    routed_to = "login";
    if (navigate) Router::session_invalid();
    co_return;
  }
  if (!r.ok) {
    set_status(Tr::instance().err(r.status == 0 ? std::string("network") : r.error("network")), UiKit::CORAL);
    co_return;
  }
  show_board(r.data);
}

void LeaderboardScreen::show_board(const json& data) {
  list_->clear_rows();
  rows_.clear();
  row_btns_.clear();
  // The copy falls back to null, from which text_at() gives an empty name; no row is then marked
  // as the player's own.
  const json me = data.is_object() && data.contains("me") ? data["me"] : json();
  const std::string mine = text_at(me, "username");
  const eng::Liveness alive = liveness();
  if (data.is_object() && data.contains("rows") && data["rows"].is_array()) {
    for (const json& e : data["rows"]) {
      if (!e.is_object()) continue;
      const int rank = int_at(e, "rank", 0);
      const std::string name = text_at(e, "username");
      const int elo = int_at(e, "elo", 0);
      const std::string flag = text_at(e, "flag");
      const bool own = !mine.empty() && same_name(name, mine);

      auto row = std::make_unique<eng::Button>();
      eng::ButtonStyle st;
      st.background = UiKit::NIGHT_2.with_alpha(0.85f);
      st.radius = 28;
      st.border = own ? UiKit::LIME : UiKit::NIGHT_2;
      st.border_width = own ? 3 : 0;
      row->set_all_styles(st);
      eng::ButtonStyle pressed = st;
      pressed.background = UiKit::darken(UiKit::NIGHT_2, 0.15f);
      row->set_style(eng::ButtonState::Pressed, pressed);
      row->set_name("row");
      auto* h = row->make_child<eng::HBox>("cells");
      h->set_preset(eng::Preset::FullRect);
      h->set_offsets(28, 0, -28, 0);
      h->set_spacing(22);
      auto* rl = h->add(UiKit::label("#" + std::to_string(rank), 40, rank <= 3 ? UiKit::LIME : UiKit::MUTED, true));
      rl->set_min_size({110, 0});
      rl->set_align(eng::HAlign::Left);
      auto fl = flag_or_space(flag.empty() ? nullptr : &flag, {72, 48});
      fl->set_v_flags(eng::SHRINK_CENTER);
      h->add_child(std::move(fl));
      auto* nl = h->add(UiKit::label(name, 40, UiKit::WHITE));
      nl->set_align(eng::HAlign::Left);
      nl->set_h_flags(eng::EXPAND_FILL);
      nl->set_clip_text(true);
      h->add(UiKit::label(std::to_string(elo), 44, Rank::color_for(elo), true));
      ignore_all(*row);
      row->pressed.connect(alive, [this, name] {
        UiKit::play_click();
        open_row(name);
      });
      // rows_ and row_btns_ grow together, so the same index names one row in both; skipped
      // entries are in neither.
      row_btns_.push_back(list_->add_row(std::move(row), ROW_H));
      rows_.push_back("#" + std::to_string(rank) + " " + name + " " + std::to_string(elo) + (own ? " (me)" : ""));
    }
  }
  // Counts the rows drawn, not those received, so a malformed answer also shows the empty text.
  // With rows, the loading text is hidden.
  if (rows_.empty())
    set_status(tr(scope_ == "friends" ? "leaderboard.empty_friends" : "leaderboard.empty"), UiKit::MUTED);
  else status_->hide();
  me_->set_text(me_text(me));
  scroll_->set_scroll(0);
  if (log) {
    std::string line = "leaderboard: " + scope_ + " " + me_->text();
    for (const auto& r : rows_) line += " | " + r;
    log(line);
  }
}

void LeaderboardScreen::open_row(const std::string& name) {
  // Set both before route(): StatsScreen reads them in its constructor.
  StatsHandOver::username = name;
  StatsHandOver::return_to = "leaderboard";
  route("stats");
}

void LeaderboardScreen::go_back() {
  // Back closes an open challenge popup first and leaves the screen only when there was none.
  if (lobby_->close_popup()) return;
  route("menu");
}

json LeaderboardScreen::sample_board(const std::string& scope) const {
  static const char* names[] = {"ioana.gol", "marco99", "dan_zid", "radu_tunar", "keeper_lena", "stefan_bl",
                                "ana.m",     "vlad_10", "mihai.p", "sorin_k",    "elena_r",     "tudor77"};
  static const char* flags[] = {"RO", "IT", "RO", "RO", nullptr, "MD", "RO", "RO", "ES", "RO", "FR", "DE"};
  const int n = scope == "friends" ? 5 : 100;
  json rows = json::array();
  int elo = 1612;
  for (int i = 0; i < n; ++i) {
    const std::string name = i < 12 ? names[i] : "player_" + std::to_string(i + 1);
    const char* f = flags[i % 12];
    rows.push_back({{"rank", i + 1}, {"username", name}, {"elo", elo}, {"flag", f ? json(f) : json(nullptr)}});
    // The drop is 7 to 29 points, so the sample stays sorted: 1612, 1605, 1585, 1575.
    elo -= 7 + (i * 13) % 23;
  }
  // A zero-based row index: friends gives index 3, rank 4. Name and rating are copied from that
  // row so that panel and list agree.
  const int me_at = scope == "friends" ? 3 : 7;
  return {{"rows", rows},
          {"me", {{"rank", me_at + 1}, {"username", rows[me_at]["username"]}, {"elo", rows[me_at]["elo"]}}}};
}

}  // namespace zp
