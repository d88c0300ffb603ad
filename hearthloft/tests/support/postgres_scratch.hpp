#pragma once
// The tests' PostgreSQL: where it is (CTest starts a throw-away cluster and says so in
// HEARTHLOFT_TEST_POSTGRES), and a database of its own for each test so that tests run in parallel.
#include <optional>
#include <string>
#include <vector>

namespace hearthloft::test {

inline constexpr const char* kPostgresVariable = "HEARTHLOFT_TEST_POSTGRES";

/** The server's URI from HEARTHLOFT_TEST_POSTGRES; none when it is unset (the binary run by hand). */
std::optional<std::string> test_postgres_uri();

/** A fresh, empty database on the tests' server, dropped (with whatever still uses it) when this goes. */
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& server_uri);
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  /** Empty when the database exists; otherwise why not. */
  const std::string& failure() const { return failure_; }
  const std::string& uri() const { return uri_; }
  /**
   * Runs statements on a connection of its own to this database; the rows of the last one as text.
   * Throws on failure (a test's own setup step went wrong).
   */
  std::vector<std::vector<std::string>> sql(const std::string& statements) const;

 private:
  std::string server_uri_;
  std::string name_;
  std::string uri_;
  std::string failure_;
};

}  // namespace hearthloft::test
