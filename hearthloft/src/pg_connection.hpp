#pragma once
// The libpq pieces the PostgreSQL index stands on: a connection, a result, one parameterised
// statement. Values always travel as parameters, never inside the statement's text. The password
// comes only from libpq's own sources (PGPASSWORD, the password file, the URI itself), and no
// message here ever repeats it.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hearthloft {

using wrenfold::Result;
using wrenfold::Status;

struct PgConnectionCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConnection = std::unique_ptr<PGconn, PgConnectionCloser>;

struct PgResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultClearer>;

/** Where the URI points, as user@host:port/database, for messages: never the password. */
std::string describe_target(const std::string& uri);

/** A new connection (its text sent and received as UTF-8), or why there is none. */
Result<PgConnection> pg_connect(const std::string& uri);

/** Runs one statement, its parameters as text; a failure says what was being done and why. */
Result<PgResult> pg_exec(PGconn* conn, const char* sql, const std::vector<std::string>& params, const std::string& doing);

/** The text of one field (empty for NULL). */
std::string pg_text(const PGresult* result, int row, int column);
/** One field as an unsigned number (0 for anything else). */
std::uint64_t pg_number(const PGresult* result, int row, int column);

/** True for text PostgreSQL can store as text: valid UTF-8 without NUL bytes. */
bool pg_storable_text(const std::string& text);

}  // namespace hearthloft
