// A process that ends while a secure connection is still held by a static
// owner (as the game's socket is): its TLS state must be freed before
// OpenSSL frees its own, or the exit crashes or leaks. Exit code 3 says a
// connection outlived OpenSSL's cleanup.
//   ws_exit_helper pending   the TLS handshake waits on a silent server
//   ws_exit_helper refused   the connection failed and nobody polled it since
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/net/websocket_client.hpp"

namespace {

using zp::eng::WebSocketClient;

struct Owner {
  std::unique_ptr<WebSocketClient> client;
};
Owner& owner() {
  static Owner o;  // made before any TLS work, so destroyed after OpenSSL's cleanup
  return o;
}

void at_openssl_cleanup() {
  if (WebSocketClient::live_sessions() != 0) {
    std::fprintf(stderr, "ws_exit_helper: %zu connection(s) alive at OpenSSL's cleanup\n",
                 WebSocketClient::live_sessions());
    std::fflush(stderr);
    _exit(3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool refused = argc > 1 && std::strcmp(argv[1], "refused") == 0;
  owner();
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("ws_exit_helper: listener");
    return 2;
  }
  if (refused) close(listener);
  else if (listen(listener, 4) != 0) return 2;
  const std::string url = "wss://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/ws";
  owner().client = std::make_unique<WebSocketClient>();
  if (!owner().client->connect(url)) return 2;
  OPENSSL_atexit(at_openssl_cleanup);
  // Time for the connection to get going (or to fail); nobody polls it.
  for (int i = 0; i < 100 && WebSocketClient::live_sessions() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (WebSocketClient::live_sessions() == 0) return 2;
  return 0;
}
