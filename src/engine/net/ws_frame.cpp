/*
 * Builds and parses the bytes of a WebSocket connection, from the HTTP upgrade to the frames. A
 * client makes a key with new_key, sends it in upgrade_request and passes the same key to
 * check_upgrade; the server answers that key in answer_upgrade, and accept_key is the step both
 * ends share. Outgoing frames take their length field from frame_header, to which the client's add
 * a mask. Incoming bytes go through Reader: the caller fills prepare(), reports the count to
 * commit() and calls next() until it returns need_more, since one read can hold several frames.
 */
#include "engine/net/ws_frame.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <random>

namespace zp::eng::ws {

namespace {

constexpr std::string_view GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// A client's key is 16 random bytes in base64: 22 characters and "==".
bool valid_key(std::string_view key) {
  // The exact size is tested first, so substr(22) is in range and yields just the last two
  // characters.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (std::size_t i = 0; i < 22; ++i)
    if (!is_base64_char(key[i])) return false;
  return true;
}

// `extra` is either empty or whole header lines, each with its own line break, because it is
// pasted in just before Content-Length.
std::string refusal(int status, std::string_view reason, std::string_view server_name, std::string_view extra) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nServer: ";
  r += server_name;
  r += "\r\n";
  r += extra;
  r += "Content-Length: 0\r\nConnection: close\r\n\r\n";
  return r;
}

// Control opcodes are those with the top bit of the four-bit field set: 0x8, 0x9 and 0xA here.
bool is_control(Opcode op) { return static_cast<std::uint8_t>(op) >= 0x8; }

// Masking keys and handshake keys come from the system's secure generator, as the
// protocol asks: a peer must not be able to predict them.
void random_bytes(unsigned char* out, int n) {
  if (RAND_bytes(out, n) == 1) return;
  std::random_device rd;
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(rd());
}

std::string base64(const unsigned char* data, int n) {
  // Sized for the largest digest: four characters for every three bytes begun, plus the
  // terminating NUL that EVP_EncodeBlock writes but leaves out of its count.
  unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int m = EVP_EncodeBlock(out, data, n);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(m));
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One of a comma-separated field's tokens, whatever its case.
bool has_token(std::string_view list, std::string_view token) {
  // Each turn compares the text before the next comma and then drops it, so "keep-alive, Upgrade"
  // matches "upgrade" on the second turn. Without a comma, substr takes all that is left.
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (iequals(trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A line break inside a value would end the field early and let the rest be read as another
// header, so CR, LF and NUL are refused in values, and names must consist of token characters.
bool valid_field(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_token_char(c)) return false;
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

std::string accept_key(std::string_view key) {
  std::string in(key);
  in += GUID;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), digest, &len, EVP_sha1(), nullptr);
  // SHA-1 gives 20 bytes, so the result is 28 characters long.
  return base64(digest, static_cast<int>(len));
}

UpgradeAnswer answer_upgrade(std::string_view key, std::string_view version, std::string_view server_name) {
  // The key and the presence of a version are checked before the version's value, so 426 is sent
  // only when the key is well formed. That refusal names version 13 so the client learns what is
  // spoken here.
  if (version.empty() || !valid_key(key)) return {false, refusal(400, "Bad Request", server_name, {})};
  if (version != "13") return {false, refusal(426, "Upgrade Required", server_name, "Sec-WebSocket-Version: 13\r\n")};
  std::string r =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  r += accept_key(key);
  r += "\r\nServer: ";
  r += server_name;
  r += "\r\n\r\n";
  return {true, std::move(r)};
}

// Decodes each character to its code point, because byte patterns alone don't show overlong forms
// or surrogates. E2 82 AC starts with cp = 0x2, becomes 0x82, then 0x20AC, which passes. Empty
// input is valid.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Runs of ASCII, eight bytes at a time: most of every game message.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      // Any byte with its high bit set stops the fast run; the bytewise code below then handles
      // that stretch, one character at a time.
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    std::uint32_t cp;
    // Leads start at C2, which already rules out overlong two-byte forms; that is why the range
    // test further down looks only at n == 2 and n == 3.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;  // a continuation byte first, an overlong lead (C0, C1) or past U+10FFFF
    }
    // The lead and its n continuation bytes must all be there, so a character cut off at the end
    // of the text is invalid.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and past the last code point.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

bool valid_close_code(std::uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;
  // What passes is 1000 to 1014 without 1004, 1005 and 1006, plus 3000 to 4999 above.
  if (code < 1000 || code > 1014) return false;
  return code != 1004 && code != 1005 && code != 1006;
}

// Picks the shortest of the three length forms, big-endian, which is also what Reader::next
// insists on. 125 bytes give a 2-byte header; 300 is 0x012C, so the header is the opcode byte,
// 126, 0x01, 0x2C.
std::size_t frame_header(std::uint8_t (&out)[MAX_HEADER], Opcode op, std::size_t len) {
  out[0] = static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(op));
  if (len < 126) {
    out[1] = static_cast<std::uint8_t>(len);
    return 2;
  }
  if (len < 65536) {
    out[1] = 126;
    out[2] = static_cast<std::uint8_t>(len >> 8);
    out[3] = static_cast<std::uint8_t>(len);
    return 4;
  }
  out[1] = 127;
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(len) >> (8 * (7 - i)));
  return 10;
}

std::string frame(Opcode op, std::string_view payload) {
  std::uint8_t head[MAX_HEADER];
  const auto n = frame_header(head, op, payload.size());
  std::string f;
  f.reserve(n + payload.size());
  f.append(reinterpret_cast<const char*>(head), n);
  f.append(payload);
  return f;
}

std::string close_frame(std::uint16_t code) {
  if (code == 0) return frame(Opcode::close, {});
  // The code goes high byte first: 1000 is 0x03E8, sent as 03 E8.
  const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return frame(Opcode::close, std::string_view(body, 2));
}

std::string new_key() {
  unsigned char raw[16];
  random_bytes(raw, 16);
  return base64(raw, 16);
}

std::string upgrade_request(std::string_view host, std::string_view target, std::string_view key,
                            std::span<const Header> extra) {
  // The request's own fields keep this order even when `extra` overrides their values; what
  // remains of `extra` follows them.
  Header own[] = {{"Host", std::string(host)},     {"Upgrade", "websocket"},
                  {"Connection", "Upgrade"},       {"Sec-WebSocket-Key", std::string(key)},
                  {"Sec-WebSocket-Version", "13"}, {"User-Agent", "zanto"}};
  std::string r = "GET ";
  r += target;
  r += " HTTP/1.1\r\n";
  if (!valid_field("Host", host) || target.empty() || target.find_first_of(" \r\n") != std::string_view::npos)
    return {};
  // Every extra field is validated before any is written. If two of them name the same own field,
  // the later value wins.
  for (const auto& [name, value] : extra) {
    if (!valid_field(name, value)) return {};
    for (auto& o : own)
      if (iequals(o.first, name)) o.second = value;
  }
  auto add = [&r](std::string_view name, std::string_view value) {
    r += name;
    r += ": ";
    r += value;
    r += "\r\n";
  };
  for (const auto& o : own) add(o.first, o.second);
  for (const auto& [name, value] : extra) {
    bool replaced = false;
    // Fields that already replaced an own value are skipped here, otherwise they would be sent
    // twice.
    for (const auto& o : own) replaced = replaced || iequals(o.first, name);
    if (!replaced) add(name, value);
  }
  r += "\r\n";
  return r;
}

// Returns at the first fault with `error` set, while `ok` becomes true only at the very end. Once
// the status digits are parsed, `status` stays filled in on failure too, so a declined upgrade
// still tells its code.
UpgradeCheck check_upgrade(std::string_view head, std::string_view key) {
  UpgradeCheck c;
  auto line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.1 101 Switching Protocols"
  if (status_line.size() < 12 || status_line.substr(0, 5) != "HTTP/" ||
      status_line.find(' ') == std::string_view::npos) {
    c.error = "not an HTTP answer";
    return c;
  }
  const auto sp = status_line.find(' ');
  const std::string_view code = status_line.substr(sp + 1, 3);
  // The code must be three characters followed by a space or the end of the line, so "HTTP/1.1
  // 1012" is refused instead of being read as 101.
  if (code.size() != 3 || (sp + 4 < status_line.size() && status_line[sp + 4] != ' ')) {
    c.error = "not an HTTP answer";
    return c;
  }
  for (char ch : code)
    if (ch < '0' || ch > '9') {
      c.error = "not an HTTP answer";
      return c;
    }
  c.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  if (status_line.substr(0, sp) != "HTTP/1.1") {
    c.error = "not HTTP/1.1";
    return c;
  }
  if (c.status != 101) {
    c.error = "declined";
    return c;
  }
  bool upgrade = false, connection = false, accept = false;
  const std::string want = accept_key(key);
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  // One field per turn: `rest` moves past the line break before the line is looked at, and an
  // empty line ends the head.
  while (!rest.empty()) {
    line_end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view{} : rest.substr(line_end + 2);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      c.error = "malformed header field";
      return c;
    }
    const std::string_view name = line.substr(0, colon), value = trim(line.substr(colon + 1));
    // Field names and the Upgrade value match in any case, and Connection may list several tokens,
    // but the accept key is base64 and must match exactly.
    if (iequals(name, "Upgrade")) upgrade = iequals(value, "websocket");
    else if (iequals(name, "Connection")) connection = has_token(value, "upgrade");
    else if (iequals(name, "Sec-WebSocket-Accept")) accept = value == want;
    else if (iequals(name, "Sec-WebSocket-Extensions") || iequals(name, "Sec-WebSocket-Protocol")) {
      c.error = "an extension or subprotocol that was not asked for";
      return c;
    }
  }
  if (!upgrade || !connection) c.error = "no upgrade to websocket";
  else if (!accept) c.error = "wrong Sec-WebSocket-Accept";
  else c.ok = true;
  return c;
}

std::string masked_frame(Opcode op, std::string_view payload, const std::uint8_t (&key)[4]) {
  std::uint8_t head[MAX_HEADER];
  const auto n = frame_header(head, op, payload.size());
  // Sets the mask bit and leaves the seven length bits as frame_header wrote them. The key then
  // sits between the header and the payload.
  head[1] |= 0x80;
  std::string f;
  f.resize(n + 4 + payload.size());
  auto* out = reinterpret_cast<std::uint8_t*>(f.data());
  std::memcpy(out, head, n);
  std::memcpy(out + n, key, 4);
  out += n + 4;
  const auto* in = reinterpret_cast<const std::uint8_t*>(payload.data());
  // The key repeats every four bytes, counted from the start of this payload, so byte 5 uses
  // key[1].
  for (std::size_t i = 0; i < payload.size(); ++i) out[i] = in[i] ^ key[i & 3];
  return f;
}

std::string masked_frame(Opcode op, std::string_view payload) {
  std::uint8_t key[4];
  random_bytes(key, 4);
  return masked_frame(op, payload, key);
}

std::string masked_close_frame(std::uint16_t code, std::string_view reason) {
  if (code == 0) return masked_frame(Opcode::close, {});
  std::string body{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  // A control frame's payload is at most 125 bytes: a longer reason is cut, never split
  // inside a character.
  std::size_t n = reason.size() < 123 ? reason.size() : 123;
  while (n > 0 && n < reason.size() && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80) --n;
  body.append(reason.substr(0, n));
  return masked_frame(Opcode::close, body);
}

Reader::Event Reader::fail(std::uint16_t code) {
  failed_ = true;
  // Swapping with an empty string gives the memory back, which clear() need not do.
  std::string().swap(msg_);
  return {Kind::fail, {}, code};
}

// Moves the unread bytes to the front so that prepare() offers the largest space. next() calls it
// only when returning need_more, so it never shifts the payload of an event being returned. The
// ranges can overlap, hence memmove.
void Reader::compact() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (begin_ > 0) {
    std::memmove(buf_, buf_ + begin_, end_ - begin_);
    end_ = static_cast<std::uint16_t>(end_ - begin_);
    begin_ = 0;
  }
}

// Alternates between two states: reading a header, then the payload it announced. The loop passes
// over finished fragments and returns at the first complete event, a fault, or when bytes run out.
// State is kept in the members, so a frame may be split at any byte.
Reader::Event Reader::next() {
  // Later calls report a protocol error whatever the original fault was; only the first fail event
  // carries the actual code.
  if (failed_) return {Kind::fail, {}, CLOSE_PROTOCOL_ERROR};
  // The last event's payload pointed into msg_, so the string could not be freed until this call.
  if (release_) {
    release_ = false;
    std::string().swap(msg_);
  }
  for (;;) {
    auto* p = reinterpret_cast<std::uint8_t*>(buf_ + begin_);
    std::size_t avail = end_ - begin_;
    if (!in_payload_) {
      if (avail < 2) return compact(), Event{};
      const std::uint8_t b0 = p[0], b1 = p[1];
      // Lengths up to 125 stand in the second byte itself; 126 announces two more length bytes and
      // 127 eight. With a mask the longest header is 14 bytes.
      const std::size_t ext = (b1 & 0x7F) == 126 ? 2 : (b1 & 0x7F) == 127 ? 8 : 0;
      const std::size_t head = 2 + ext + (masked_ ? 4 : 0);
      // The header's own faults first: they need no more bytes.
      if (b0 & 0x70) return fail(CLOSE_PROTOCOL_ERROR);  // no extension was agreed
      const auto op = static_cast<Opcode>(b0 & 0x0F);
      if (op != Opcode::cont && op != Opcode::text && op != Opcode::binary && op != Opcode::close &&
          op != Opcode::ping && op != Opcode::pong)
        return fail(CLOSE_PROTOCOL_ERROR);
      if (static_cast<bool>(b1 & 0x80) != masked_) return fail(CLOSE_PROTOCOL_ERROR);  // clients mask, servers not
      const bool fin = b0 & 0x80;
      if (is_control(op) && (!fin || (b1 & 0x7F) > 125)) return fail(CLOSE_PROTOCOL_ERROR);
      // msg_op_ is `cont` when no message is open. A continuation therefore needs an open message,
      // and a new text or binary frame needs none; control frames may come between fragments and
      // leave msg_op_ alone.
      if (op == Opcode::cont && msg_op_ == Opcode::cont) return fail(CLOSE_PROTOCOL_ERROR);
      if ((op == Opcode::text || op == Opcode::binary) && msg_op_ != Opcode::cont) return fail(CLOSE_PROTOCOL_ERROR);
      if (avail < head) return compact(), Event{};
      std::uint64_t len = b1 & 0x7F;
      if (ext == 2) {
        len = (std::uint64_t{p[2]} << 8) | p[3];
        if (len < 126) return fail(CLOSE_PROTOCOL_ERROR);  // not the shortest form
      } else if (ext == 8) {
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
        if (len >> 63) return fail(CLOSE_PROTOCOL_ERROR);
        if (len < 65536) return fail(CLOSE_PROTOCOL_ERROR);
      }
      // Judged from the announced length, before any payload is stored, and counted over all
      // fragments: with a limit of 1000 and 600 gathered, a 500-byte frame is refused. Passing it
      // also means `len` fits the 32 bits of remaining_.
      if (!is_control(op) && (len > max_message_ || msg_.size() + len > max_message_)) return fail(CLOSE_TOO_BIG);
      if (masked_) std::memcpy(mask_, p + 2 + ext, 4);
      mask_pos_ = 0;
      op_ = op;
      fin_ = fin;
      remaining_ = static_cast<std::uint32_t>(len);
      in_payload_ = true;
      // A continuation frame leaves msg_op_ as it is, so the finished message is reported with the
      // type of its first frame.
      if (op == Opcode::text || op == Opcode::binary) msg_op_ = op;
      begin_ = static_cast<std::uint16_t>(begin_ + head);
      continue;
    }

    if (is_control(op_)) {
      // A control frame is handled whole; the buffer always has room for one.
      if (avail < remaining_) return compact(), Event{};
      if (masked_)
        for (std::uint32_t i = 0; i < remaining_; ++i) p[i] ^= mask_[i & 3];
      std::string_view body(reinterpret_cast<const char*>(p), remaining_);
      // The frame is marked as consumed before the body is examined. The body still lies in buf_,
      // untouched until the next call.
      begin_ = static_cast<std::uint16_t>(begin_ + remaining_);
      in_payload_ = false;
      if (op_ == Opcode::ping) return {Kind::ping, body, 0};
      if (op_ == Opcode::pong) return {Kind::pong, body, 0};
      if (body.empty()) return {Kind::close, {}, 0};
      // A close body is empty or starts with a two-byte code, so a single byte is malformed.
      if (body.size() == 1) return fail(CLOSE_PROTOCOL_ERROR);
      const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(body[0]) << 8) |
                                                   static_cast<unsigned char>(body[1]));
      if (!valid_close_code(code)) return fail(CLOSE_PROTOCOL_ERROR);
      if (!valid_utf8(body.substr(2))) return fail(CLOSE_BAD_DATA);
      return {Kind::close, body.substr(2), code};
    }

    const std::size_t take = avail < remaining_ ? avail : remaining_;
    // An empty frame has nothing to wait for and goes on to be completed.
    if (take == 0 && remaining_ > 0) return compact(), Event{};
    if (masked_)
      for (std::size_t i = 0; i < take; ++i) p[i] ^= mask_[(mask_pos_ + i) & 3];
    // Carries the mask's phase over to the next piece: after 5 bytes the position is 1, and the
    // next byte is unmasked with mask_[1].
    mask_pos_ = static_cast<std::uint8_t>((mask_pos_ + take) & 3);
    std::string_view body;
    if (msg_.empty() && fin_ && take == remaining_) {
      // The usual case: a whole message in one frame, read where it lies.
      body = std::string_view(reinterpret_cast<const char*>(p), take);
    } else {
      // Reached for fragments and for payloads that arrive in pieces; the copy frees the buffer
      // for the next read.
      msg_.append(reinterpret_cast<const char*>(p), take);
    }
    begin_ = static_cast<std::uint16_t>(begin_ + take);
    remaining_ -= static_cast<std::uint32_t>(take);
    if (remaining_ > 0) continue;
    in_payload_ = false;
    if (!fin_) continue;
    // A null pointer means the message was gathered in msg_. The direct view always points into
    // buf_, even when its length is zero.
    if (body.data() == nullptr) {
      body = msg_;
      release_ = true;
    }
    const Opcode op = msg_op_;
    msg_op_ = Opcode::cont;
    if (op == Opcode::text) {
      // UTF-8 is checked on the whole message, since a character may be split between two
      // fragments.
      if (!valid_utf8(body)) return fail(CLOSE_BAD_DATA);
      return {Kind::text, body, 0};
    }
    return {Kind::binary, body, 0};
  }
}

}  // namespace zp::eng::ws
