// The small-message reader must never see a message differently from nlohmann: what it
// takes is the very object nlohmann parses, and what nlohmann refuses it never takes.
#include "server/inbound.hpp"
#include "server/matches.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using nlohmann::json;
namespace inbound = zp::server::inbound;
using zp::server::ChoiceMsg;

namespace {

// Same kinds (an integer is not a float), same values to the bit.
::testing::AssertionResult same_value(const inbound::Message& m, const inbound::Value& v, const json& j) {
  using Kind = inbound::Value::Kind;
  switch (v.kind) {
    case Kind::null:
      if (j.is_null()) return ::testing::AssertionSuccess();
      break;
    case Kind::boolean:
      if (j.is_boolean() && j.get<bool>() == v.boolean) return ::testing::AssertionSuccess();
      break;
    case Kind::integer:
      if (j.is_number_integer() && j.get<std::int64_t>() == v.integer) return ::testing::AssertionSuccess();
      break;
    case Kind::real:
      if (j.is_number_float() && j.get<double>() == v.real && std::signbit(j.get<double>()) == std::signbit(v.real))
        return ::testing::AssertionSuccess();
      break;
    case Kind::string:
      if (j.is_string() && j.get<std::string>() == v.string) return ::testing::AssertionSuccess();
      break;
    case Kind::object: {
      if (!j.is_object() || j.size() != v.n) break;
      for (std::size_t i = v.first; i < v.first + v.n; ++i) {
        const auto& mem = m.inner[i];
        auto it = j.find(std::string(mem.key));
        if (it == j.end()) return ::testing::AssertionFailure() << "no key " << mem.key;
        if (auto r = same_value(m, mem.value, *it); !r) return r << " under " << mem.key;
      }
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "differs from " << j.dump();
}

::testing::AssertionResult same_object(const inbound::Message& m, const json& j) {
  if (!j.is_object() || j.size() != m.n_top) return ::testing::AssertionFailure() << "not the same members";
  for (std::size_t i = 0; i < m.n_top; ++i) {
    auto it = j.find(std::string(m.top[i].key));
    if (it == j.end()) return ::testing::AssertionFailure() << "no key " << m.top[i].key;
    if (auto r = same_value(m, m.top[i].value, *it); !r) return r << " under " << m.top[i].key;
  }
  return ::testing::AssertionSuccess();
}

bool same_choice(const ChoiceMsg& a, const ChoiceMsg& b) {
  return a.kick == b.kick && a.shot == b.shot && a.keeper == b.keeper && a.shot_value == b.shot_value &&
         a.keeper_value == b.keeper_value;
}

struct InboundCase {
  const char* text;
  bool fast;  // the small reader takes it (else it is left to the full parse)
};

// clang-format off
const InboundCase INBOUND_CASES[] = {
    // The shapes clients send, in any order and spacing.
    {R"({"t":"lock","kick":3})", true},
    {" \t\r\n{ \"t\" : \"lock\" ,\n \"kick\" : 3 }\n ", true},
    {R"({"kick":3,"t":"lock"})", true},
    {R"({"t":"choice","kick":0,"shot":{"aimX":-1.5,"aimY":0.8,"power":0.75,"curve":-0.2}})", true},
    {R"({"shot":{"curve":1,"power":1,"aimY":3.3,"aimX":6},"kick":12,"t":"choice"})", true},
    {R"({"t":"choice","kick":1,"keeper":{"zone":"left_high","intensity":1}})", true},
    {R"({"t":"chat","id":"gg"})", true},
    {R"({"t":"rematch"})", true},
    {R"({})", true},
    // Numbers nlohmann reads as floats, integers or signed zeros.
    {R"({"t":"choice","kick":2e0,"shot":{"aimX":1E-1,"aimY":5e+0,"power":0.5,"curve":-0}})", true},
    {R"({"t":"lock","kick":-0.0})", true},
    {R"({"t":"lock","kick":3.5})", true},
    {R"({"t":"lock","kick":-7})", true},
    {R"({"t":"lock","kick":999999999999999999})", true},
    {R"({"t":"lock","kick":0.30000000000000004})", true},
    // Fields the server does not read, and fields of the wrong type.
    {R"({"t":"lock","kick":1,"extra":null,"yes":true,"no":false,"o":{},"s":"x~ !"})", true},
    {"{\"t\":\"lock\",\"s\":\"\x7f\"}", true},
    {R"({"t":"lock","kick":"3"})", true},
    {R"({"t":5,"kick":1})", true},
    {R"({"kick":1})", true},
    {R"({"t":"choice","kick":1,"shot":"left"})", true},
    {R"({"t":"choice","kick":1,"shot":null})", true},
    {R"({"t":"choice","kick":1,"shot":{"aimX":1,"aimY":1,"power":1}})", true},
    {R"({"t":"choice","kick":1,"shot":{"aimX":"1","aimY":1,"power":1,"curve":0}})", true},
    {R"({"t":"choice","kick":1,"shot":{"aimX":9,"aimY":1,"power":1,"curve":0}})", true},
    {R"({"t":"choice","kick":1,"keeper":{"zone":3,"intensity":1}})", true},
    {R"({"t":"choice","kick":1,"keeper":{"zone":"upwards","intensity":0.5}})", true},
    {R"({"t":"choice","kick":1,"keeper":{"zone":"stay","intensity":0.5},"shot":{}})", true},
    // Left to the full parse, which accepts them: escapes, other bytes, repeats, depth.
    {R"({"t":"lo\u0063k","kick":1})", false},
    {R"({"\u0074":"lock","kick":1})", false},
    {R"({"t":"chat","id":"gg","note":"say \"hi\""})", false},
    {"{\"t\":\"chat\",\"id\":\"gg\",\"name\":\"J\xc3\xa9r\xc3\xb4me\"}", false},
    {"\xef\xbb\xbf{\"t\":\"lock\",\"kick\":1}", false},
    {R"({"t":"lock","kick":1,"kick":2})", false},
    {R"({"t":"choice","kick":1,"keeper":{"zone":"stay","zone":"left_low","intensity":1}})", false},
    {R"({"t":"lock","kick":[1]})", false},
    {R"({"t":"x","a":{"b":{}}})", false},
    {R"({"t":"lock","kick":12345678901234567890})", false},
    {R"({"t":"lock","kick":1.000000000000000000000000000000000000001})", false},
    {R"({"t":"lock","kick":1e-400})", false},
    {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":17})", false},
    {R"([{"t":"lock"}])", false},
    {R"("lock")", false},
    {"5", false},
    // Refused by both: truncated, broken grammar, trailing bytes, raw control characters.
    {"", false},
    {"{", false},
    {R"({"t":"lock")", false},
    {R"({"t":"lo)", false},
    {R"({"t":"lock","kick":)", false},
    {R"({"t":"lock","kick":1,})", false},
    {R"({"t":"lock",,"kick":1})", false},
    {R"({"t" "lock"})", false},
    {R"({t:"lock"})", false},
    {R"({"t":"lock","kick":01})", false},
    {R"({"t":"lock","kick":+1})", false},
    {R"({"t":"lock","kick":1.})", false},
    {R"({"t":"lock","kick":.5})", false},
    {R"({"t":"lock","kick":1e})", false},
    {R"({"t":"lock","kick":-})", false},
    {R"({"t":"lock","kick":1e400})", false},
    {R"({"t":"lock","ok":tru})", false},
    {R"({"t":"lock","ok":nul})", false},
    {R"({"t":"lock"} x)", false},
    {R"({"t":"lock"}{})", false},
    {"{\"t\":\"lo\tck\"}", false},
};
// clang-format on

TEST(ServerInbound, TakesOnlyWhatNlohmannParsesAndReadsItTheSame) {
  for (const auto& c : INBOUND_CASES) {
    SCOPED_TRACE(c.text);
    inbound::Message m;
    const bool fast = inbound::read(c.text, m);
    EXPECT_EQ(fast, c.fast);
    const json full = json::parse(c.text, nullptr, /*allow_exceptions=*/false);
    if (!fast) continue;
    ASSERT_FALSE(full.is_discarded());
    EXPECT_TRUE(same_object(m, full));
    EXPECT_TRUE(same_choice(ChoiceMsg::read(m), ChoiceMsg::read(full)));
  }
}

// The reader's text ends where the frame ends, not at a NUL: a message cut short in the
// middle of a value is never read past its end.
TEST(ServerInbound, ReadsOnlyTheBytesItIsGiven) {
  const std::string text = R"({"t":"lock","kick":12})";
  for (std::size_t n = 0; n < text.size(); ++n) {
    inbound::Message m;
    EXPECT_FALSE(inbound::read(std::string_view(text.data(), n), m)) << n;
  }
  inbound::Message m;
  EXPECT_FALSE(inbound::read(std::string_view("{\"t\":\"lock\"}\0", 13), m));
  ASSERT_TRUE(inbound::read(text, m));
  EXPECT_EQ(m.find("kick")->integer, 12);
}

}  // namespace
