#pragma once
// A real PostgreSQL for tests, started by services/postgres.sh: a throw-away cluster on a
// free loopback port. Tests that need one skip, with the reason, where it cannot start:
//
//   auto& pg = zp::test::PgCluster::shared();
//   if (!pg.ok()) GTEST_SKIP() << pg.error();
//   auto url = pg.new_database();
#include <string>

namespace zp::test {

class PgCluster {
 public:
  // A cluster of its own in a new temporary folder, stopped and removed by the destructor.
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // The one cluster of this test process: the CTest fixture's ("postgres", whose folder
  // ZANTO_TEST_PG_DIR names) when it runs, else one of its own started on first use.
  static PgCluster& shared();

  bool ok() const { return !url_.empty(); }
  // Why the cluster is not there, for GTEST_SKIP.
  const std::string& error() const { return error_; }
  // postgresql://zanto:PASSWORD@127.0.0.1:PORT/zanto
  const std::string& url() const { return url_; }
  const std::string& password() const { return password_; }
  // A new empty database on the cluster, so each test starts clean (a schema of its own,
  // named in the URL's search_path); its URL, or "" (see error()).
  std::string new_database();

  // Stops and starts the server again on the same port, for tests of lost connections.
  bool stop();
  bool start();

 private:
  PgCluster(std::string dir, bool own);
  bool run_script(const std::string& args, std::string& out);

  std::string dir_;
  bool own_ = false;
  std::string url_, password_, error_;
};

}  // namespace zp::test
