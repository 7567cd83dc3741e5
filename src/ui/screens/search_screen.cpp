/*
 * Queues the player once the screen is ready and again whenever the socket comes back online,
 * while process() counts the wait. Lobby signals write the status line or open the robot card, and
 * the buttons answer through the same lobby. The cancel button and going back both use cancel(),
 * which refuses once a match is being entered. shown_seconds_ and shown_dots_ hold what the labels
 * show, so texts are rewritten only on a change.
 */
#include "ui/screens/search_screen.hpp"

#include <cmath>

#include "audio/audio.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "lobby/lobby.hpp"
#include "net/protocol.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

// Returns a translation key, not the text; show_robot_offer() passes it through tr(). An unknown
// level counts as medium.
std::string_view SearchScreen::level_name(std::string_view level) {
  if (level == "easy") return "search.level_easy";
  if (level == "hard") return "search.level_hard";
  return "search.level_medium";
}

// At 1.2 s floor(2.4) gives 2 dots, at 2.0 s 4 % 4 gives none again. A negative time counts as 0.
int SearchScreen::dots_for(double elapsed) { return static_cast<int>(std::floor(std::max(elapsed, 0.0) * 2.0)) % 4; }

SearchScreen::SearchScreen() : Screen(std::string(SCENE_PATH)) { build(); }

SearchScreen::~SearchScreen() = default;

void SearchScreen::build() {
  UiKit::backdrop(*this);
  if (Audio* a = Audio::instance()) a->music(true);
  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = false});
  // Being queued clears an older notice, such as offline or reconnecting.
  lobby_->queued.connect(liveness(), [this] { set_status({}); });
  lobby_->robot_offer.connect(liveness(), [this](const std::string& level) { show_robot_offer(level); });
  lobby_->lobby_error.connect(liveness(), [this](const std::string& code) {
    // Only "busy" keeps its own message here; other codes share the generic one.
    set_status(Tr::instance().err(code == "busy" ? "busy" : "generic"));
  });
  lobby_->connection_changed.connect(liveness(), [this](const std::string& s) { on_connection(s); });

  eng::VBox* col = UiKit::column(*this, 150, 90, 24);
  col->add(UiKit::label("ZANTO", 160, UiKit::LIME, true));
  col->add(UiKit::spacer(40, false));
  title_ = col->add(UiKit::label("", 58, UiKit::WHITE, true));
  title_->set_h_flags(eng::SHRINK_CENTER);
  title_->set_align(eng::HAlign::Left);
  seconds_ = col->add(UiKit::label("", 120, UiKit::LIME, true));
  status_ = col->add(UiKit::paragraph("", 36, UiKit::MUTED));
  status_->set_align(eng::HAlign::Center);
  col->add(UiKit::spacer());

  eng::PanelStyle st;
  st.background = UiKit::NIGHT_2.with_alpha(0.96f);
  st.border = UiKit::LIME.with_alpha(0.6f);
  st.border_width = 3;
  st.radius = 36;
  for (float& p : st.padding) p = 40;
  card_ = col->add(std::make_unique<eng::Panel>(st, "robot_offer"));
  auto* ccol = card_->make_child<eng::VBox>();
  ccol->set_spacing(20);
  ccol->add(UiKit::label(tr("search.robot_title"), 54, UiKit::LIME, true));
  card_text_ = ccol->add(UiKit::paragraph("", 36, UiKit::WHITE));
  robot_play_ = ccol->add(UiKit::button(tr("search.robot_play"), 44, UiKit::LIME, UiKit::NIGHT));
  robot_play_->pressed.connect(liveness(), [this] {
    UiKit::play_click();
    accept_robot();
  });
  keep_ = ccol->add(UiKit::link_button(tr("search.keep"), 32));
  keep_->pressed.connect(liveness(), [this] {
    UiKit::play_click();
    keep_looking();
  });
  card_->hide();

  col->add(UiKit::spacer(10, false));
  cancel_ = col->add(UiKit::ghost_button(tr("common.cancel"), 42));
  cancel_->pressed.connect(liveness(), [this] {
    UiKit::play_click();
    cancel();
  });
  // Fills the labels, which were created empty, before the first frame.
  refresh_clock(true);
}

void SearchScreen::on_ready() {
  send_queue();
  // Developer arguments, for screenshots: a wait already under way, an offer on show.
  if (std::string s = UiKit::debug_arg("waited"); !s.empty()) {
    // With atof, text that is not a number reads as 0; a negative wait is raised to 0.
    elapsed_ = std::max(0.0, std::atof(s.c_str()));
    refresh_clock(true);
  }
  if (std::string level = UiKit::debug_arg("robot_offer"); !level.empty()) show_robot_offer(level);
}

void SearchScreen::send_queue() {
  if (!lobby_->send(proto::queue())) set_status(tr("common.offline"));
}

void SearchScreen::set_status(const std::string& text) {
  // The same text again is dropped, so the log holds only changes.
  if (text == status_->text()) return;
  status_->set_text(text);
  if (log) log("search: status \"" + text + "\"");
}

void SearchScreen::process(double dt) {
  elapsed_ += dt;
  refresh_clock(false);
}

void SearchScreen::refresh_clock(bool force) {
  const int secs = static_cast<int>(std::floor(elapsed_));
  const int dots = dots_for(elapsed_);
  // Texts change a few times a second, not every frame.
  if (force || secs != shown_seconds_) {
    shown_seconds_ = secs;
    seconds_->set_text(tr("search.seconds", {{"n", secs}}));
  }
  if (force || dots != shown_dots_) {
    shown_dots_ = dots;
    // The box is as wide as the title with all its dots and the text starts
    // at its left: the words stay put while the dots come and go.
    const std::string base = tr("search.title");
    // The fixed size is cleared first, or the old width would be measured again. The title is then
    // measured with three dots, held at that width, and written with the dots due now.
    title_->set_min_size({});
    title_->set_text(base + "...");
    title_->set_min_size({title_->min_size().w, 0});
    title_->set_text(base + std::string(static_cast<std::size_t>(dots), '.'));
  }
}

// After a reconnect the queue request is sent again while elapsed_ runs on, so the wait shown
// includes the break. The status is cleared before send_queue(), which may put up the offline
// text.
void SearchScreen::on_connection(const std::string& state) {
  if (state == "online") {
    set_status({});
    send_queue();
  } else if (state == "replaced") {
    route("menu");
  } else {
    set_status(tr("search.reconnecting"));
  }
}

void SearchScreen::show_robot_offer(const std::string& level) {
  card_text_->set_text(tr("search.robot_text", {{"level", tr(level_name(level))}}));
  card_->show();
  if (log) log("search: robot offer " + level);
}

// The card closes only once the answer was sent; after a failed send it stays up for another try.
bool SearchScreen::accept_robot() {
  if (!lobby_->send(proto::robot_accept())) {
    set_status(tr("common.offline"));
    return false;
  }
  card_->hide();
  set_status({});
  return true;
}

// Only the card goes: nothing is sent, and a later offer opens it again.
void SearchScreen::keep_looking() { card_->hide(); }

bool SearchScreen::cancel() {
  if (lobby_->is_entering()) return false;
  // Sent or not: the way back to the menu holds even with the socket down.
  lobby_->send(proto::cancel_queue());
  route("menu");
  return true;
}

std::string SearchScreen::title_text() const { return title_->text(); }
std::string SearchScreen::elapsed_text() const { return seconds_->text(); }
std::string SearchScreen::status_text() const { return status_->text(); }
bool SearchScreen::offer_visible() const { return card_->visible(); }
std::string SearchScreen::offer_text() const { return card_text_->text(); }

}  // namespace zp
