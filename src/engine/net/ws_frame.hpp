#pragma once
// The WebSocket wire format (RFC 6455) for both ends: the server's answer to an upgrade
// and its unmasked frames, the client's upgrade request, its check of the answer and its
// masked frames, and a reader for frames from either side. No sockets here: a session
// feeds it bytes and writes what it builds. No extensions are ever agreed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zp::eng::ws {

inline constexpr std::uint16_t CLOSE_NORMAL = 1000;
inline constexpr std::uint16_t CLOSE_PROTOCOL_ERROR = 1002;
inline constexpr std::uint16_t CLOSE_BAD_DATA = 1007;
inline constexpr std::uint16_t CLOSE_TOO_BIG = 1009;

enum class Opcode : std::uint8_t { cont = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

// base64(SHA-1(key + the protocol's GUID)).
std::string accept_key(std::string_view key);

// The whole answer to an upgrade request the HTTP layer has already recognised: "101"
// with its accept key, or a refusal (400, or 426 for another protocol version) after
// which the connection closes.
struct UpgradeAnswer {
  bool accepted = false;
  std::string response;
};
UpgradeAnswer answer_upgrade(std::string_view key, std::string_view version, std::string_view server_name);

bool valid_utf8(std::string_view s);

// A close code a peer may send (the reserved and unassigned ones are a protocol error).
bool valid_close_code(std::uint16_t code);

// A server frame's header (FIN set, unmasked) for `len` payload bytes: 2 to 10 bytes.
inline constexpr std::size_t MAX_HEADER = 10;
std::size_t frame_header(std::uint8_t (&out)[MAX_HEADER], Opcode op, std::size_t len);
// A whole server frame; close with code 0 is a close without a code.
std::string frame(Opcode op, std::string_view payload);
std::string close_frame(std::uint16_t code);

// ---------------------------------------------------------------- the client's side

// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
std::string new_key();

using Header = std::pair<std::string, std::string>;
// The upgrade request. `host` is the Host field as sent (with its port where it is not the
// default). A header of `extra` named like one of the request's own takes its place. Empty
// when a name or value could break the request (line breaks, a name that is not a token).
std::string upgrade_request(std::string_view host, std::string_view target, std::string_view key,
                            std::span<const Header> extra);

// The answer's head (status line and fields, up to the blank line) checked against the
// key sent: "101", the upgrade fields and the accept key; no extension or subprotocol,
// as none was asked for. `status` is 0 when there is no status line at all.
struct UpgradeCheck {
  bool ok = false;
  int status = 0;
  std::string error;
};
UpgradeCheck check_upgrade(std::string_view head, std::string_view key);

// A whole client frame (FIN set) masked with `key`, or with a fresh random key per frame.
inline constexpr std::size_t MAX_CLIENT_HEADER = MAX_HEADER + 4;
std::string masked_frame(Opcode op, std::string_view payload, const std::uint8_t (&key)[4]);
std::string masked_frame(Opcode op, std::string_view payload);
// A client's close; code 0 is a close without a code (and without a reason).
std::string masked_close_frame(std::uint16_t code, std::string_view reason);

// ---------------------------------------------------------------- reading

// Whose frames a reader reads: a client's are masked, a server's are not, and either
// the other way round is a protocol error.
enum class From : std::uint8_t { client, server };

// Frames fed in pieces as they arrive. Small reads go into a buffer inside the reader; a
// message longer than a frame that fits there gathers in a string grown for it and given
// back after.
class Reader {
 public:
  // Room for the longest header and any whole control frame, and for the longest choice a
  // client sends (about 170 bytes framed, doubles in full) so that it comes in one read.
  static constexpr std::size_t BUFFER = 192;

  enum class Kind : std::uint8_t { need_more, text, binary, ping, pong, close, fail };
  struct Event {
    Kind kind = Kind::need_more;
    std::string_view payload;  // valid until the next call on the reader
    std::uint16_t code = 0;    // close: the peer's code (0: none); fail: the code to close with
  };

  explicit Reader(std::size_t max_message, From from = From::client)
      : masked_(from == From::client),
        max_message_(static_cast<std::uint32_t>(max_message < 0xFFFFFFFFu ? max_message : 0xFFFFFFFFu)) {}

  // Where the next read goes, and how much of it arrived.
  std::span<char> prepare() { return {buf_ + end_, BUFFER - end_}; }
  void commit(std::size_t n) { end_ = static_cast<std::uint16_t>(end_ + n); }

  // The next complete event; need_more when the bytes so far end inside a frame. After
  // a fail the reader stays failed.
  Event next();

 private:
  Event fail(std::uint16_t code);
  void compact();

  char buf_[BUFFER];
  std::uint16_t begin_ = 0, end_ = 0;
  bool in_payload_ = false;
  bool fin_ = false;
  bool failed_ = false;
  bool release_ = false;  // msg_ was handed out: give it back on the next call
  bool masked_;           // the frames read must be masked (a client's)
  Opcode op_ = Opcode::cont;
  Opcode msg_op_ = Opcode::cont;  // text or binary while a fragmented message is open
  std::uint8_t mask_[4] = {};
  std::uint8_t mask_pos_ = 0;
  std::uint32_t remaining_ = 0;  // of the current frame's payload
  std::uint32_t max_message_;
  std::string msg_;
};

}  // namespace zp::eng::ws
