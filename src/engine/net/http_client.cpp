/*
 * Runs HTTP requests side by side on one curl multi handle, without threads of its own. start
 * configures a Transfer and hands it to curl, poll moves the data and collects finished transfers,
 * and cancel drops one early. Two maps track the running transfers, by id and by curl handle, and
 * must change together. Finished transfers leave both maps before their callbacks run.
 */
#include "engine/net/http_client.hpp"

#include <curl/curl.h>

#include <cmath>
#include <mutex>
#include <unordered_map>

namespace zp::eng {

namespace {

std::once_flag g_curl_once;

// Curl keeps raw pointers to this object, its error buffer and its outgoing body, so it lives
// behind a unique_ptr and its address stays the same when ownership moves.
struct Transfer {
  HttpClient::Id id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body_out;  // what we send; must live as long as the transfer
  std::string body_in;
  bool too_big = false;
  HttpClient::Callback done;
  char errbuf[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    // The handle goes first because it still refers to the header list.
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  // Checked before appending, so body_in never grows past MAX_BODY. Returning less than len makes
  // curl fail the transfer, and too_big lets poll give the real reason.
  if (t->body_in.size() + len > HttpClient::MAX_BODY) {
    t->too_big = true;
    return 0;  // aborts the transfer
  }
  t->body_in.append(data, len);
  return len;
}

bool scheme_ok(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  // Starts at 1 because start returns 0 for failure.
  Id next_id = 1;
  std::unordered_map<Id, std::unique_ptr<Transfer>> live;
  std::unordered_map<CURL*, Id> by_easy;
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
  // Handles must leave the multi handle before they are cleaned up, and the multi handle goes
  // last. Callbacks of unfinished transfers are not run.
  for (auto& [id, t] : impl_->live) curl_multi_remove_handle(impl_->multi, t->easy);
  impl_->live.clear();
  curl_multi_cleanup(impl_->multi);
}

HttpClient::Id HttpClient::start(HttpRequest req, Callback done) {
  if (!impl_->multi || !scheme_ok(req.url)) return 0;
  auto t = std::make_unique<Transfer>();
  t->easy = curl_easy_init();
  if (!t->easy) return 0;
  t->done = std::move(done);
  t->body_out = std::move(req.body);
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, req.ca_file.c_str());
  // Zero, negative, infinite and NaN values fall back to 15 seconds. Rounding up matters for tiny
  // values: 0.0004 s becomes 1 ms, whereas 0 would tell curl to use no limit.
  const double timeout = std::isfinite(req.timeout_s) && req.timeout_s > 0 ? req.timeout_s : 15.0;
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000.0)));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

  const std::string& m = req.method;
  if (m == "HEAD") {
    // Changing only the verb to HEAD would leave curl waiting for a body that never comes.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (m != "GET" && !m.empty()) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  // POST, PUT and PATCH take this path even when the body is empty, so that they announce a length
  // of 0.
  const bool sends_body = !t->body_out.empty() || m == "POST" || m == "PUT" || m == "PATCH";
  if (sends_body) {
    // Curl does not copy this buffer, which is why the body was moved into the Transfer. The
    // explicit size lets it contain zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body_out.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body_out.size()));
    // Setting POSTFIELDS turns the request into a POST, so the verb has to be put back.
    if (m == "GET" || m.empty()) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
  }
  // curl would add these on its own for a body; the caller decides.
  bool has_ctype = false;
  for (const auto& h : req.headers) {
    if (h.size() >= 13 && curl_strnequal(h.c_str(), "content-type:", 13)) has_ctype = true;
    t->headers = curl_slist_append(t->headers, h.c_str());
  }
  // A header name with nothing after the colon tells curl to leave that header out. The same form
  // below removes Expect, which could otherwise delay a large body while curl waits for the
  // server's go-ahead.
  if (!has_ctype && sends_body) t->headers = curl_slist_append(t->headers, "Content-Type:");
  t->headers = curl_slist_append(t->headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  // On failure the unique_ptr still owns the transfer and frees it; the maps are filled only after
  // curl has accepted the handle.
  if (curl_multi_add_handle(impl_->multi, e) != CURLM_OK) return 0;
  const Id id = impl_->next_id++;
  t->id = id;
  impl_->by_easy[e] = id;
  impl_->live[id] = std::move(t);
  return id;
}

void HttpClient::cancel(Id id) {
  auto it = impl_->live.find(id);
  if (it == impl_->live.end()) return;
  curl_multi_remove_handle(impl_->multi, it->second->easy);
  impl_->by_easy.erase(it->second->easy);
  impl_->live.erase(it);
}

void HttpClient::poll() {
  if (impl_->live.empty()) return;
  int running = 0;
  // Does whatever work is possible now and returns without waiting for the network.
  curl_multi_perform(impl_->multi, &running);
  // Finish first, call back after: a callback may start or cancel requests.
  std::vector<std::pair<std::unique_ptr<Transfer>, HttpResponse>> finished;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto bit = impl_->by_easy.find(msg->easy_handle);
    if (bit == impl_->by_easy.end()) continue;
    auto lit = impl_->live.find(bit->second);
    std::unique_ptr<Transfer> t = std::move(lit->second);
    impl_->live.erase(lit);
    impl_->by_easy.erase(bit);
    HttpResponse r;
    // Any HTTP answer counts as success here, including 404 or 500. After a transport error a
    // partly received body is dropped and status stays 0.
    if (msg->data.result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      r.transport_ok = true;
      r.status = static_cast<int>(status);
      r.body = std::move(t->body_in);
    } else {
      r.error = t->too_big ? "response too large" : (t->errbuf[0] ? t->errbuf : curl_easy_strerror(msg->data.result));
    }
    // Must come after the last use of msg, because removing the handle invalidates the message.
    curl_multi_remove_handle(impl_->multi, t->easy);
    finished.emplace_back(std::move(t), std::move(r));
  }
  for (auto& [t, r] : finished)
    if (t->done) t->done(r);
}

// Transfers that finished in the current poll are no longer counted when their callbacks run.
std::size_t HttpClient::active() const { return impl_->live.size(); }

}  // namespace zp::eng
