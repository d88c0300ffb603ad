#include "pg_connection.hpp"

#include <charconv>

#include "base/text_utf8.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

/** The password the URI itself holds, if any. */
std::string password_in(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  if (error) PQfreemem(error);
  std::string password;
  for (const PQconninfoOption* option = options; option && option->keyword; ++option)
    if (std::string(option->keyword) == "password" && option->val) password = option->val;
  PQconninfoFree(options);
  return password;
}

/** libpq's message with every copy of the password blotted out. */
std::string without_password(std::string message, const std::string& password) {
  if (password.empty()) return message;
  for (std::size_t at = message.find(password); at != std::string::npos; at = message.find(password, at + 8)) message.replace(at, password.size(), "********");
  return message;
}

}  // namespace

std::string describe_target(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  // libpq's parse error may quote the text it could not read, password and all: it stays unsaid.
  if (error) PQfreemem(error);
  if (!options) return "(a PostgreSQL address that cannot be read)";
  std::string user, host, port, dbname;
  for (const PQconninfoOption* option = options; option->keyword; ++option) {
    const std::string keyword = option->keyword;
    const std::string value = option->val ? option->val : "";
    if (keyword == "user") user = value;
    else if (keyword == "host") host = value;
    else if (keyword == "hostaddr" && host.empty()) host = value;
    else if (keyword == "port") port = value;
    else if (keyword == "dbname") dbname = value;
  }
  PQconninfoFree(options);
  std::string described = user.empty() ? "" : user + "@";
  described += host.empty() ? "(default host)" : host;
  if (!port.empty()) described += ":" + port;
  return described + "/" + (dbname.empty() ? "(default database)" : dbname);
}

Result<PgConnection> pg_connect(const std::string& uri) {
  // Defaults first: libpq lets later keywords override earlier ones, so the URI (expanded from
  // dbname, last) may still choose its own.
  const char* keywords[] = {"fallback_application_name", "client_encoding", "connect_timeout", "dbname", nullptr};
  const char* values[] = {"hearthloft", "UTF8", "10", uri.c_str(), nullptr};
  // An address libpq cannot read is not tried: its message would quote the address, password and all.
  PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), nullptr);
  if (!parsed) return fail("Cannot connect to PostgreSQL: the address is no libpq connection URI.");
  PQconninfoFree(parsed);
  PgConnection conn(PQconnectdbParams(keywords, values, 1));
  if (!conn) return fail("Cannot connect to PostgreSQL at " + describe_target(uri) + ": out of memory.");
  // The server's notices ("already exists, skipping") are no news to anyone: not on stderr.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  if (PQstatus(conn.get()) != CONNECTION_OK)
    return fail("Cannot connect to PostgreSQL at " + describe_target(uri) + ": " +
                without_password(trimmed(PQerrorMessage(conn.get())), password_in(uri)));
  return conn;
}

Result<PgResult> pg_exec(PGconn* conn, const char* sql, const std::vector<std::string>& params, const std::string& doing) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param.c_str());
  PgResult result(PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const std::string why = result ? trimmed(PQresultErrorMessage(result.get())) : std::string();
  return fail("Index " + doing + " failed: " + (why.empty() ? trimmed(PQerrorMessage(conn)) : why));
}

std::string pg_text(const PGresult* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return {};
  return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
}

std::uint64_t pg_number(const PGresult* result, int row, int column) {
  const char* text = PQgetvalue(result, row, column);
  const char* end = text + PQgetlength(result, row, column);
  std::uint64_t number = 0;
  const auto [stop, error] = std::from_chars(text, end, number);
  return error == std::errc() && stop == end ? number : 0;
}

bool pg_storable_text(const std::string& text) {
  return text.find('\0') == std::string::npos && wrenfold::is_valid_utf8(text);
}

}  // namespace hearthloft
