// ZANTO_TEST_STORE=postgresql runs this binary's server suites on PostgreSQL: every test
// server and lobby rig gets a new database on the tests' cluster instead of a SQLite file.
// Where PostgreSQL cannot start, every test is skipped and says why.
#include "server/test_server.hpp"
#include "support/postgres.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

class PostgresStores : public ::testing::Environment {
 public:
  void SetUp() override {
    auto& pg = zp::test::PgCluster::shared();
    if (!pg.ok()) GTEST_SKIP() << pg.error();
    zp::test::test_store_factory() = [&pg] {
      const auto url = pg.new_database();
      if (url.empty()) throw std::runtime_error("no test database: " + pg.error());
      return zp::server::open_postgres_store(url, 4);
    };
  }
};

const bool REGISTERED = [] {
  const char* want = std::getenv("ZANTO_TEST_STORE");
  if (want && std::string(want) == "postgresql") ::testing::AddGlobalTestEnvironment(new PostgresStores);
  return true;
}();

}  // namespace
