/*
 * Covers the Device services that need no window: arguments, the stored device id, locale,
 * vibration, links, clipboard and the back, quit and resume signals. Effects on the outside world
 * are read back from lists the Device keeps, so nothing vibrates and no browser starts. The id
 * tests use temporary folders, and new Device objects on the same path stand in for later starts.
 */
#include "engine/device/device.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/io/files.hpp"
#include "engine/io/temp_dir.hpp"

using namespace zp::eng;

TEST(Device, ArgsFirstMatchWithEquals) {
  Device d;
  const char* argv[] = {"zanto", "lang", "lang=ro", "lang=en", "language=x", "keeper=1", "shot=/tmp/a=b.png"};
  d.set_args(7, argv);
  // The program name is not counted. Neither the bare "lang" nor "language=x" answers to the key
  // "lang", and the first of the two real matches wins. A value is split off at the first equals
  // sign, so it may contain more of them.
  EXPECT_EQ(d.args().size(), 6u);
  EXPECT_EQ(d.arg("lang"), "ro");
  EXPECT_EQ(d.arg("shot"), "/tmp/a=b.png");
  EXPECT_EQ(d.arg("keeper"), "1");
  EXPECT_EQ(d.arg("missing"), "");
  EXPECT_TRUE(d.has_arg("keeper=1"));
  // has_arg compares the whole argument, not the key.
  EXPECT_FALSE(d.has_arg("keeper"));
}

TEST(Device, IdIsMadeOnceAndKept) {
  TempDir dir;
  std::string path = dir.file("device_id");
  std::string first;
  {
    Device d;
    d.set_device_id_path(path);
    first = d.device_id();
    EXPECT_EQ(first.size(), 32u);
    // Asking again gives the same id, and so does a new Device on the same file.
    EXPECT_EQ(d.device_id(), first);
  }
  Device again;
  again.set_device_id_path(path);
  EXPECT_EQ(again.device_id(), first);

  Device other;
  other.set_device_id_path(dir.file("other_id"));
  EXPECT_NE(other.device_id(), first);
}

TEST(Device, DamagedIdFileIsReplaced) {
  TempDir dir;
  std::string path = dir.file("device_id");
  ASSERT_TRUE(zp::eng::io::write_file_atomic(path, "not an id"));
  Device d;
  d.set_device_id_path(path);
  std::string id = d.device_id();
  EXPECT_EQ(id.size(), 32u);
  // The replacement is written back at once, as the id and a line end.
  EXPECT_EQ(zp::eng::io::read_file(path), id + "\n");
}

TEST(Device, UnwritableIdFolderGivesNoId) {
  Device d;
  // No folder can be created under /proc, so the id cannot be stored; the result is empty rather
  // than an id that would differ at each start.
  d.set_device_id_path("/proc/zanto-no-such/device_id");
  EXPECT_EQ(d.device_id(), "");
}

TEST(Device, LocaleFromEnvironment) {
  EXPECT_EQ(locale_from_posix("ro_RO.UTF-8"), "ro_RO");
  EXPECT_EQ(locale_from_posix("en_US@euro"), "en_US");
  EXPECT_EQ(locale_from_posix("C.UTF-8"), "");
  EXPECT_EQ(locale_from_posix("POSIX"), "");
  // The plain "C" and "POSIX" locales name no language and give an empty string.
  setenv("LC_ALL", "ro_MD.UTF-8", 1);
  EXPECT_EQ(Device().locale(), "ro_MD");
  unsetenv("LC_ALL");
}

TEST(Device, VibrationIsRecorded) {
  Device d;
  d.vibrate(20);
  // A length of zero is not recorded.
  d.vibrate(0);
  d.vibrate(60);
  EXPECT_EQ(d.vibrations(), (std::vector<int>{20, 60}));
}

TEST(Device, OnlyWebPagesOpen) {
  Device d;  // tests never start a browser: URLs are recorded only
  EXPECT_TRUE(d.open_url("https://www.example.org/zantopellar/"));
  EXPECT_TRUE(d.open_url("HTTP://example.org"));
  // Other schemes, an address without a host, and blanks or line breaks inside are refused and
  // leave no record.
  for (const char* bad :
       {"file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://x", "", "https://a b", "https://x\n--flag"})
    EXPECT_FALSE(d.open_url(bad)) << bad;
  EXPECT_EQ(d.opened_urls().size(), 2u);
}

TEST(Device, ClipboardWithoutWindowStaysInProcess) {
  Device d;
  d.set_clipboard("ABC234");
  EXPECT_EQ(d.clipboard(), "ABC234");
}

TEST(Device, DescribesItself) {
  Device d;
  EXPECT_FALSE(d.model().empty());
  EXPECT_FALSE(d.os_version().empty());
  d.set_gpu_name("llvmpipe");
  EXPECT_EQ(d.gpu_name(), "llvmpipe");
}

TEST(Device, BackQuitAndResumed) {
  Device d;
  d.request_back();
  d.request_back();
  // Taking the count also resets it.
  EXPECT_EQ(d.take_back_requests(), 2);
  EXPECT_EQ(d.take_back_requests(), 0);
  EXPECT_FALSE(d.quit_requested());
  d.quit();
  EXPECT_TRUE(d.quit_requested());

  int calls = 0;
  int h = d.on_resumed([&] { ++calls; });
  // Declared before the callback that captures it by reference, because the id is known only once
  // on_resumed has returned. The removal happens while the callbacks are being run, and the other
  // one must still be called.
  int h2 = 0;
  h2 = d.on_resumed([&] { d.remove_resumed(h2); });  // removes itself while called
  d.notify_resumed();
  d.notify_resumed();
  EXPECT_EQ(calls, 2);
  d.remove_resumed(h);
  d.notify_resumed();
  EXPECT_EQ(calls, 2);
}

TEST(Device, Environment) {
  setenv("ZP_DEVICE_TEST", "x1", 1);
  EXPECT_EQ(Device::env("ZP_DEVICE_TEST"), "x1");
  EXPECT_EQ(Device::env("ZP_DEVICE_TEST_UNSET"), "");
}
