/*
 * Gives a test its own database on a shared PostgreSQL server, created by the constructor and
 * dropped by the destructor. Creating and dropping go through the server's URI, while sql uses the
 * URI of the new database. Every call opens and closes its own connection, so no session state
 * carries over between calls.
 */
#include "postgres_scratch.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

namespace hearthloft::test {

namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Rows = std::unique_ptr<PGresult, decltype(&PQclear)>;

/** The same server and options with another database: the URI's path is the database. */
std::string with_database(const std::string& uri, const std::string& database) {
  const std::size_t query = uri.find('?');
  const std::string base = uri.substr(0, query);
  const std::string options = query == std::string::npos ? "" : uri.substr(query);
  const std::size_t authority = base.find("://");
  const std::size_t path = base.find('/', authority == std::string::npos ? 0 : authority + 3);
  return (path == std::string::npos ? base : base.substr(0, path)) + "/" + database + options;
}

std::vector<std::vector<std::string>> run(const std::string& uri, const std::string& statements) {
  Connection conn(PQconnectdb(uri.c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error(std::string("test connection failed: ") + PQerrorMessage(conn.get()));
  // PQexec accepts several statements in one string, runs them as one transaction unless they say
  // otherwise, and returns only the last result.
  Rows rows(PQexec(conn.get(), statements.c_str()), &PQclear);
  const auto status = PQresultStatus(rows.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error("test statement failed: " + statements + ": " + PQresultErrorMessage(rows.get()));
  std::vector<std::vector<std::string>> table;
  for (int row = 0; row < PQntuples(rows.get()); ++row) {
    auto& cells = table.emplace_back();
    // PQgetvalue gives an empty string for NULL, so the two look the same in the table.
    for (int column = 0; column < PQnfields(rows.get()); ++column) cells.emplace_back(PQgetvalue(rows.get(), row, column));
  }
  return table;
}

}  // namespace

std::optional<std::string> test_postgres_uri() {
  const char* uri = std::getenv(kPostgresVariable);
  if (!uri || !*uri) return std::nullopt;
  return std::string(uri);
}

ScratchDatabase::ScratchDatabase(const std::string& server_uri) : server_uri_(server_uri) {
  std::random_device random;
  name_ = "hearthloft_test_" + std::to_string(random()) + "_" + std::to_string(random());
  uri_ = with_database(server_uri, name_);
  try {
    // Sent alone because PostgreSQL refuses CREATE DATABASE inside a transaction block, and the
    // name needs no quoting since it holds only lower-case letters, digits and underscores.
    run(server_uri_, "CREATE DATABASE " + name_);
  } catch (const std::exception& error) {
    failure_ = error.what();
  }
}

ScratchDatabase::~ScratchDatabase() {
  if (!failure_.empty()) return;
  try {
    // FORCE ends the sessions still connected to the database, which would otherwise make the drop
    // fail.
    run(server_uri_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The cluster is thrown away after the tests; a database left in it harms no one.
  }
}

std::vector<std::vector<std::string>> ScratchDatabase::sql(const std::string& statements) const { return run(uri_, statements); }

}  // namespace hearthloft::test
