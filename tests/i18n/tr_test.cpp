/*
 * Checks how texts are looked up, filled in and loaded, and how listeners behave when changed
 * during a call. Most tests work on two small tables set in memory; one writes JSON files to a
 * temporary folder to go through real loading and its errors. A lookup tries the current language,
 * then Romanian, then gives back the key, while error and country texts stay within the current
 * language.
 */
#include "i18n/tr.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zp {
namespace {

// The tables differ on purpose: a.only_ro and err.ro_only have no English text, so they show which
// lookups fall back to Romanian. The logger is silenced, and the language stays at its starting
// value, "ro".
Tr make() {
  Tr tr;
  tr.log_error = [](const std::string&) {};
  tr.set_table("ro", {{"a.only_ro", "doar ro"},
                      {"a.both", "ro {n} din {total}"},
                      {"a.twice", "{x}+{x}"},
                      {"err.generic", "eroare"},
                      {"err.busy", "ocupat"},
                      {"err.ro_only", "numai ro"},
                      {"country.RO", "România"}});
  tr.set_table("en", {{"a.both", "en {n} of {total}"},
                      {"a.twice", "{x}+{x}"},
                      {"err.generic", "error"},
                      {"err.busy", "busy"},
                      {"country.RO", "Romania"}});
  return tr;
}

TEST(Tr, LookupFallsBackToRomanianThenToTheKey) {
  Tr tr = make();
  tr.set_lang("en");
  EXPECT_EQ(tr.t("a.only_ro"), "doar ro");
  EXPECT_EQ(tr.t("a.none", {{"n", 2}}), "a.none");
  EXPECT_EQ(tr.t("a.both", {{"n", 2}, {"total", 6}}), "en 2 of 6");
  // A placeholder without a value stays visible as written, and a value without a placeholder is
  // ignored.
  EXPECT_EQ(tr.t("a.both", {{"n", 2}}), "en 2 of {total}");
  EXPECT_EQ(tr.t("a.twice", {{"x", "7"}, {"unused", 1}}), "7+7");
}

// Whole numbers lose their decimal part even when passed as a double, so 12.0 reads "12".
TEST(Tr, ValuesBecomeText) { EXPECT_EQ(Tr::format("{a}|{b}|{c}", {{"a", 12.0}, {"b", 0.5}, {"c", -3}}), "12|0.5|-3"); }

TEST(Tr, ErrAndCountryUseOnlyTheCurrentTable) {
  Tr tr = make();
  tr.set_lang("en");
  EXPECT_EQ(tr.err("busy"), "busy");
  EXPECT_EQ(tr.err("ro_only"), "error");  // present only in ro: generic for an English player
  EXPECT_EQ(tr.err("whatever"), "error");
  EXPECT_EQ(tr.country("RO"), "Romania");
  // A country without a name is shown by its code.
  EXPECT_EQ(tr.country("XK"), "XK");
  EXPECT_FALSE(tr.has("a.only_ro"));

  Tr bare;
  bare.log_error = [](const std::string&) {};
  // With no tables at all even the generic text is missing, so its key comes back.
  EXPECT_EQ(bare.err("busy"), "err.generic");
}

TEST(Tr, SetLangRaisesChangedOnlyForARealChange) {
  Tr tr = make();
  int n = 0;
  tr.changed.add([&] { ++n; });
  tr.set_lang("ro");
  // There is no "de" table, so the call is refused: the language stays "ro" and no listener runs.
  tr.set_lang("de");
  EXPECT_EQ(n, 0);
  EXPECT_EQ(tr.lang(), "ro");
  tr.set_lang("en");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(tr.lang(), "en");
}

TEST(Tr, LangForLocale) {
  struct Case {
    const char* locale;
    // Case and the separator do not matter, but the language part must be exactly "ro": "rom" only
    // begins with it and gets English, as does every other language here.
    const char* lang;
  } cases[] = {{"ro_RO", "ro"}, {"RO", "ro"},    {"ro-MD", "ro"}, {"ro", "ro"},
               {"rom", "en"},   {"en_US", "en"}, {"", "en"},      {"fr_FR", "en"}};
  for (const auto& c : cases) EXPECT_EQ(Tr::lang_for_locale(c.locale), c.lang) << c.locale;
}

TEST(Tr, MissingOrMalformedTablesLogAndFallBack) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("zp_tr_" + std::to_string(::getpid()));
  fs::create_directories(dir / "i18n");
  std::ofstream(dir / "i18n/ro.json") << R"({"x.a": "unu", "x.n": 5})";
  std::ofstream(dir / "i18n/en.json") << R"(["not", "an", "object"])";
  std::ofstream(dir / "i18n/countries.ro.json") << R"({"country.RO": "România", "x.a": "nu"})";
  std::ofstream(dir / "i18n/countries.en.json") << R"({"country.RO": "Romania"})";

  Tr tr;
  std::vector<std::string> logs;
  tr.log_error = [&](const std::string& m) { logs.push_back(m); };
  tr.set_dir(dir.string());
  tr.start("en");
  // Only en.json is at fault. Its generated country file still loads, so English stays selectable
  // and "RO" gets its English name.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Tr: " + (dir / "i18n/en.json").string() + " is not a JSON object");
  EXPECT_EQ(tr.lang(), "en");
  EXPECT_EQ(tr.t("x.a"), "unu");  // falls back to ro; the hand-written text wins over the generated one
  EXPECT_EQ(tr.t("x.n"), "5");    // a value that is not text is turned into text
  EXPECT_EQ(tr.country("RO"), "Romania");

  fs::remove(dir / "i18n/ro.json");
  // Cleared so that logs[0] comes from the reload. en.json is still malformed and may log again,
  // hence the check for at least one entry.
  logs.clear();
  tr.reload();
  ASSERT_GE(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Tr: cannot open " + (dir / "i18n/ro.json").string());
  EXPECT_EQ(tr.t("x.b"), "x.b");
  EXPECT_EQ(tr.t("x.a"), "nu");  // only the generated table is left
  EXPECT_EQ(tr.t("country.RO"), "Romania");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

TEST(Listeners, SafeToChangeWhileRaised) {
  Listeners<int> ev;
  std::vector<std::string> calls;
  // Declared before the listener because add() returns the id only after the lambda has been made;
  // capturing by reference lets the lambda read it later.
  int b = 0;
  ev.add([&](int v) {
    calls.push_back("a" + std::to_string(v));
    // The condition ends the recursion: the inner call passes 2 and does not raise again.
    if (v == 1) ev.emit(2);  // raised again from inside
  });
  b = ev.add([&](int v) {
    calls.push_back("b" + std::to_string(v));
    // Removes the listener that is running at this moment, while two emits are under way.
    ev.remove(b);
  });
  ev.add([&](int v) { calls.push_back("c" + std::to_string(v)); });
  ev.emit(1);
  // The inner emit runs in full first: a2, b2, c2. By then b is gone, so the outer emit, still at
  // its first listener, skips b and goes on to c1.
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "b2", "c2", "c1"}));
  EXPECT_EQ(ev.size(), 2u);
}

}  // namespace
}  // namespace zp
