#pragma once
// Links reaching a desktop game the way desktop programs take them: a link
// on the command line is the one the app was opened with; a later start
// with a link, while a game already runs for the same user folder, hands the
// link over a local socket in that folder and exits. The running game hears
// of each link as a return to the foreground.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/device/plugins.hpp"

namespace zp::eng {

class DesktopAppLinks : public AppLinksPlugin {
 public:
  static constexpr const char* SOCKET_NAME = "links.sock";
  static constexpr std::size_t MAX_URL_BYTES = 2048;

  explicit DesktopAppLinks(std::string folder);
  ~DesktopAppLinks() override;
  DesktopAppLinks(const DesktopAppLinks&) = delete;
  DesktopAppLinks& operator=(const DesktopAppLinks&) = delete;

  // The link among the program's arguments: a plain http(s) address, or the
  // developer form deeplink=URL. "" when there is none.
  static std::string link_in_args(const std::vector<std::string>& args);
  // Hands the link to the game running for this folder; true once it
  // answered that it took it.
  static bool hand_to_running(const std::string& folder, const std::string& url, double timeout_s = 3.0);
  static std::string socket_path_for(const std::string& folder);

  // Takes links from later starts. False when a game already listens for the
  // folder, or the socket cannot be made (links then only come at start).
  bool listen();
  bool listening() const { return listen_fd_ >= 0; }
  // Once a frame: accepts later starts and reads their links.
  void poll();
  // Queues a link (the start-up one).
  void push(std::string url);
  std::string takeUrl() override;

  // Called for every link a later start handed over.
  std::function<void()> on_link;

 private:
  struct Peer {
    int fd;
    std::string buf;
    int polls_left;
  };
  void read_peer(Peer& p, bool& done);
  std::string folder_;
  std::string path_;
  int listen_fd_ = -1;
  std::vector<Peer> peers_;
  std::deque<std::string> links_;
};

}  // namespace zp::eng
