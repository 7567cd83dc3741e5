// The desktop app-links receiver on a real local socket: the link of the
// command line, a later start handing its link to the running game, and what
// the socket refuses.
#include "engine/device/desktop_app_links.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zp::eng {
namespace {

namespace fs = std::filesystem;

struct AppLinksTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    static int n = 0;
    // Short: a socket path has room for about a hundred characters.
    dir = fs::temp_directory_path() / ("zpl" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A later start hands `url` over while the running game polls once a frame.
  bool hand_over(DesktopAppLinks& running, const std::string& url) {
    auto sent = std::async(std::launch::async,
                           [&] { return DesktopAppLinks::hand_to_running(dir.string(), url, 5.0); });
    while (sent.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) running.poll();
    return sent.get();
  }
};

TEST(AppLinksArgs, APlainLinkOrTheDeveloperFormIsTheStartLink) {
  EXPECT_EQ(DesktopAppLinks::link_in_args({"lang=en", "https://x.test/zantopellar?cod=ABC234"}),
            "https://x.test/zantopellar?cod=ABC234");
  EXPECT_EQ(DesktopAppLinks::link_in_args({"HTTP://x.test/a"}), "HTTP://x.test/a");
  EXPECT_EQ(DesktopAppLinks::link_in_args({"deeplink=https://x.test/b", "https://x.test/c"}), "https://x.test/b");
  EXPECT_EQ(DesktopAppLinks::link_in_args({"lang=en", "deeplink=", "ftp://x.test/a"}), "");
}

TEST_F(AppLinksTest, ALaterStartHandsItsLinkToTheRunningGame) {
  DesktopAppLinks running(dir.string());
  running.push("https://start.test/a");
  int heard = 0;
  running.on_link = [&] { ++heard; };
  ASSERT_TRUE(running.listen());
  // Only this user may connect.
  struct stat st {};
  ASSERT_EQ(::stat(DesktopAppLinks::socket_path_for(dir.string()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);

  EXPECT_TRUE(hand_over(running, "https://later.test/b"));
  EXPECT_TRUE(hand_over(running, "https://later.test/c"));
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(running.takeUrl(), "https://start.test/a");
  EXPECT_EQ(running.takeUrl(), "https://later.test/b");
  EXPECT_EQ(running.takeUrl(), "https://later.test/c");
  EXPECT_EQ(running.takeUrl(), "");
}

TEST_F(AppLinksTest, OneGameListensPerFolderAndAStaleSocketIsReplaced) {
  {
    DesktopAppLinks first(dir.string());
    ASSERT_TRUE(first.listen());
    DesktopAppLinks second(dir.string());
    EXPECT_FALSE(second.listen());  // the first keeps the folder's links
    first.poll();                   // the probe that asked is let go
  }
  // Gone: nobody takes a link, and the socket file went with it.
  EXPECT_FALSE(DesktopAppLinks::hand_to_running(dir.string(), "https://x.test/a", 0.5));
  // A file left by a game that died is no obstacle.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string p = DesktopAppLinks::socket_path_for(dir.string());
    std::memcpy(a.sun_path, p.c_str(), p.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);  // bound, never listening: a stale file
  }
  EXPECT_FALSE(DesktopAppLinks::hand_to_running(dir.string(), "https://x.test/a", 0.5));
  DesktopAppLinks again(dir.string());
  ASSERT_TRUE(again.listen());
  EXPECT_TRUE(hand_over(again, "https://x.test/d"));
  EXPECT_EQ(again.takeUrl(), "https://x.test/d");
}

TEST_F(AppLinksTest, WhatIsNotALinkLineIsDropped) {
  DesktopAppLinks running(dir.string());
  ASSERT_TRUE(running.listen());
  // Too long, or with a line break inside: never sent.
  EXPECT_FALSE(DesktopAppLinks::hand_to_running(dir.string(), std::string(3000, 'a'), 0.5));
  EXPECT_FALSE(DesktopAppLinks::hand_to_running(dir.string(), "https://x.test/a\nhttps://x.test/b", 0.5));
  // A peer that sends endless bytes without a line end is cut off.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string p = DesktopAppLinks::socket_path_for(dir.string());
  std::memcpy(a.sun_path, p.c_str(), p.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string junk(4096, 'x');
  ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
  for (int i = 0; i < 10; ++i) running.poll();
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  errno = 0;
  const ssize_t n = ::recv(fd, &c, 1, 0);
  // Closed by the game (with unread bytes, a reset), never answered.
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " errno " << errno;
  ::close(fd);
  EXPECT_EQ(running.takeUrl(), "");
}

TEST_F(AppLinksTest, AFolderWhoseSocketPathIsTooLongTakesLinksOnlyAtStart) {
  const fs::path deep = dir / std::string(120, 'd');
  fs::create_directories(deep);
  DesktopAppLinks running(deep.string());
  running.push("https://start.test/a");
  EXPECT_FALSE(running.listen());
  EXPECT_FALSE(DesktopAppLinks::hand_to_running(deep.string(), "https://x.test/a", 0.5));
  EXPECT_EQ(running.takeUrl(), "https://start.test/a");
}

}  // namespace
}  // namespace zp::eng
