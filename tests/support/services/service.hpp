#pragma once
// A throw-away service (redis.sh, haproxy.sh, ...) started through its script in this
// folder, stopped when the object goes. A test that cannot start it skips with the reason.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef ZP_SERVICES_DIR
#error "ZP_SERVICES_DIR must name tests/support/services"
#endif

namespace zp::test {

class Service {
 public:
  // `script` e.g. "redis.sh"; `args` follow the folder on the start line.
  Service(std::string script, std::filesystem::path dir, std::vector<std::string> args = {})
      : script_(std::string(ZP_SERVICES_DIR) + "/" + std::move(script)), dir_(std::move(dir)) {
    std::string cmd = quote(script_) + " start " + quote(dir_.string());
    for (auto& a : args) cmd += " " + quote(a);
    cmd += " 2>" + quote((dir_.parent_path() / (dir_.filename().string() + ".err")).string());
    std::filesystem::create_directories(dir_.parent_path());
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512] = {};
      if (fgets(buf, sizeof buf, p)) out_ = buf;
      while (!out_.empty() && (out_.back() == '\n' || out_.back() == '\r')) out_.pop_back();
      started_ = pclose(p) == 0 && !out_.empty();
      if (started_) port_ = std::atoi(out_.c_str());
    }
    if (!started_) {
      error_ = script_ + " did not start";
      const auto err = dir_.parent_path() / (dir_.filename().string() + ".err");
      if (FILE* f = fopen(err.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, f)) error_ += std::string(": ") + line;
        fclose(f);
      }
      while (!error_.empty() && error_.back() == '\n') error_.pop_back();
    }
  }
  ~Service() { stop(); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void stop() {
    if (!started_) return;
    started_ = false;
    const std::string cmd = quote(script_) + " stop " + quote(dir_.string()) + " >/dev/null 2>&1";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
  bool ok() const { return started_; }
  // The start line: a port for most, a URL for PostgreSQL.
  int port() const { return port_; }
  const std::string& out() const { return out_; }
  const std::string& error() const { return error_; }

 private:
  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  std::string script_;
  std::filesystem::path dir_;
  bool started_ = false;
  int port_ = 0;
  std::string out_;
  std::string error_;
};

}  // namespace zp::test
