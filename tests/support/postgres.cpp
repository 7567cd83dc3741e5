#include "support/postgres.hpp"

#include <libpq-fe.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace zp::test {

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string temp_folder() {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() / ("zp-pg-" + std::to_string(rd()) + std::to_string(getpid()));
  return p.string();
}

}  // namespace

PgCluster::PgCluster() : PgCluster(temp_folder(), true) {}

PgCluster::PgCluster(std::string dir, bool own) : dir_(std::move(dir)), own_(own) {
  std::string out;
  // The fixture's cluster is running already: only ask for its URL. Where it is not, this
  // process starts one of its own rather than race other tests for the fixture's folder.
  if (!own_ && run_script("url '" + dir_ + "'", out)) url_ = trimmed(out);
  if (url_.empty() && !own_) {
    dir_ = temp_folder();
    own_ = true;
  }
  if (url_.empty() && run_script("start '" + dir_ + "' 0", out)) url_ = trimmed(out);
  if (url_.empty()) {
    error_ = "PostgreSQL did not start (" + trimmed(out) + ")";
    return;
  }
  const auto colon = url_.find(':', url_.find("://") + 3), at = url_.find('@');
  password_ = url_.substr(colon + 1, at - colon - 1);
}

PgCluster::~PgCluster() {
  if (!own_) return;
  std::string out;
  run_script("stop '" + dir_ + "'", out);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

PgCluster& PgCluster::shared() {
  // Destroyed at exit, which stops a cluster of our own.
  static const std::unique_ptr<PgCluster> cluster = [] {
    const char* dir = std::getenv("ZANTO_TEST_PG_DIR");
    return std::unique_ptr<PgCluster>(dir && *dir ? new PgCluster(std::string(dir), false) : new PgCluster());
  }();
  return *cluster;
}

bool PgCluster::run_script(const std::string& args, std::string& out) {
  out.clear();
  const std::string cmd = "bash '" ZP_POSTGRES_SH "' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int st = pclose(p);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

std::string PgCluster::new_database() {
  if (!ok()) return {};
  static std::atomic<int> n{0};
  // Made of numbers only: safe as an identifier. A schema, not a database: a database
  // costs megabytes and a thousand files, a schema a few tables.
  const std::string name = "zt_" + std::to_string(getpid()) + "_" + std::to_string(++n);
  PGconn* c = PQconnectdb(url_.c_str());
  bool done = false;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, ("CREATE SCHEMA " + name).c_str());
    done = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!done) error_ = PQresultErrorMessage(r);
    PQclear(r);
  } else {
    error_ = PQerrorMessage(c);
  }
  PQfinish(c);
  if (!done) return {};
  return url_ + "?options=-csearch_path%3D" + name;
}

bool PgCluster::stop() {
  std::string out;
  return run_script("stop '" + dir_ + "'", out);
}

bool PgCluster::start() {
  std::string out;
  return run_script("start '" + dir_ + "'", out);
}

}  // namespace zp::test
