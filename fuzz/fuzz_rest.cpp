// Raw bytes as one HTTP request: the parser the server uses, its checks, then the API on
// a real (temporary) database.
#include "server/api.hpp"
#include "server/store.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <unistd.h>

namespace http = boost::beast::http;

namespace {

// One folder, store and Api serve the whole fuzzing process. The Api keeps a reference to the
// store, so it is declared after it: members are destroyed in reverse order and the Api goes
// first.
struct World {
  std::filesystem::path dir;
  std::unique_ptr<zp::server::Store> store;
  std::unique_ptr<zp::server::Api> api;
  World() {
    // The process id gives parallel fuzzing processes a database each.
    dir = std::filesystem::temp_directory_path() / ("zp-fuzz-rest-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    store = zp::server::open_sqlite_store(dir.string());
    zp::server::ApiConfig cfg;
    cfg.hash_cost.ops = 1;
    cfg.hash_cost.mem_bytes = 8 * 1024;
    // Zero for the account limit makes the Api's constructor pass zero for the locked tries too.
    cfg.auth_per_ip_per_min = 0;
    cfg.auth_per_account_per_min = 0;
    api = std::make_unique<zp::server::Api>(*store, cfg);
  }
  ~World() { std::filesystem::remove_all(dir); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and then reused, so accounts one input registers are still there for
  // later ones.
  static World w;
  http::request_parser<http::string_body> parser;
  parser.body_limit(16 * 1024);
  parser.header_limit(8 * 1024);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  // No more bytes will come, so a message cut short ends in an error here and is skipped.
  if (!ec && !parser.is_done()) parser.put_eof(ec);
  if (ec || !parser.is_done()) return 0;
  if (parser.get().count(http::field::transfer_encoding) && !parser.chunked()) return 0;
  auto req = parser.release();
  zp::server::HttpIn in;
  in.method = std::string(req.method_string());
  in.target = std::string(req.target());
  in.authorization = std::string(req[http::field::authorization]);
  in.body = std::move(req.body());
  in.remote_ip = "203.0.113.1";
  try {
    auto out = w.api->handle(in);
    // Even an answer with nothing to say carries "{}", so an empty body is a failure.
    if (out.status < 100 || out.status > 599 || out.body.empty()) __builtin_trap();
  } catch (const std::exception&) {
    // The server answers 500 for these; none should happen on input alone.
    __builtin_trap();
  }
  return 0;
}
