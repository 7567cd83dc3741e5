#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::eng {

struct HttpRequest {
  std::string method = "GET";        // any method; GET, HEAD, POST, PUT, PATCH, DELETE, ...
  std::string url;                   // http:// or https://
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent when non-empty
  double timeout_s = 15.0;           // for the whole request
  std::string ca_file;               // extra trusted root (PEM); empty: the system's roots
};

struct HttpResponse {
  bool transport_ok = false;  // false: no HTTP answer (refused, name, TLS, time-out, ...)
  int status = 0;             // 0 unless transport_ok
  std::string body;           // empty unless transport_ok
  std::string error;          // what went wrong when !transport_ok
};

// HTTP(S) over the libcurl multi interface. Nothing happens between calls of poll():
// call it once a frame; completion callbacks run inside it, on the caller's thread.
// TLS always verifies the peer and its host name.
class HttpClient {
 public:
  using Id = std::uint64_t;
  using Callback = std::function<void(const HttpResponse&)>;

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // 0 when the request cannot start (bad URL scheme, no memory); `done` is then never called.
  Id start(HttpRequest request, Callback done);
  // Drops a transfer; its callback never runs.
  void cancel(Id id);
  void poll();
  std::size_t active() const;

  // Responses larger than this fail as a transport error.
  static constexpr std::size_t MAX_BODY = 8u * 1024u * 1024u;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zp::eng
