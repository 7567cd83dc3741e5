#pragma once
// Between the client and its sessions (one file per stream type: the TLS
// stream is the heavy compile). Only the client's own files include this.
#include "engine/net/websocket_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace zp::eng {

// Events from the network thread, taken by poll().
struct WebSocketClient::Link {
  enum class Kind { opened, message, closed };
  struct Event {
    Kind kind;
    std::string text;
    int code = 0;
  };
  std::mutex mu;
  std::deque<Event> events;
  void push(Event e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  }
};

namespace ws_detail {

class SessionBase {
 public:
  SessionBase();  // counted: WebSocketClient::live_sessions
  virtual ~SessionBase();
  virtual void start() = 0;
  virtual void send(std::string text) = 0;
  virtual void close(int code, std::string reason) = 0;
  virtual void abort() = 0;
  // The owner is going away: a close in progress may finish, anything else is cut.
  virtual void finish_soon() = 0;
};

std::shared_ptr<SessionBase> make_plain_session(boost::asio::io_context& ioc,
                                                std::shared_ptr<WebSocketClient::Link> link, WsUrl url, WsOptions opt);
std::shared_ptr<SessionBase> make_tls_session(boost::asio::io_context& ioc, std::shared_ptr<WebSocketClient::Link> link,
                                              WsUrl url, WsOptions opt, boost::asio::ssl::context& ctx);

}  // namespace ws_detail
}  // namespace zp::eng
