/*
 * Turns a store location and a credentials file into checked structs, and builds from a location
 * the addresses, paths and Host values that requests use. Parsing stops at the first problem and
 * returns it as a failure text, so a caller gets either a complete struct or an explanation. The
 * location parser splits the bucket from the query, decodes each value and passes the endpoint to
 * a parser of its own; the file reader checks the open descriptor before it parses the text. The
 * builders check nothing and rely on a location that was validated before.
 */
#include "s3_location.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "text_trim.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

constexpr std::string_view kLocationForm = "s3://BUCKET?endpoint=http://HOST:PORT[&region=REGION]";
constexpr std::uint64_t kMaxCredentialsBytes = 64 * 1024;

// Compares ranges instead of calling std::isalnum, so the answer does not depend on the locale;
// upper-case letters and bytes above 0x7F are refused.
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The -1 for anything but a hex digit lets percent_decode find a bad digit by its sign, and
// is_ipv6_literal use this as a character test.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass, so the output is not decoded again: "%2541" becomes "%41", not "A". A '+'
// stays a '+', and a decoded byte can have any value, so the caller has to check the result.
Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text. For "%41", i is 0 and 0 + 2 < 3 holds, which gives 4 *
    // 16 + 1 = 65, an 'A'; for "%4" the test fails and -1 leads to the failure below.
    const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) return fail("a '%' in the store location is not followed by two hex digits");
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, and a plain char above 0x7F may be negative.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Looks at the characters only, and upper-case letters would fail, so parse_endpoint lowers the
// host first.
bool is_host_name(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return is_lower_alnum(c) || c == '-' || c == '.'; });
}

bool is_ipv6_literal(std::string_view inner) {
  return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) { return hex_value(c) >= 0 || c == ':' || c == '.'; });
}

// Parses "http[s]://HOST[:PORT][/]" into the location's scheme, host and port.
wrenfold::Status parse_endpoint(std::string_view endpoint, S3Location& location) {
  const std::string bad = "The store endpoint '" + std::string(endpoint) + "' ";
  const auto scheme_end = endpoint.find("://");
  if (scheme_end == std::string_view::npos) return fail(bad + "is not an address like http://HOST:PORT");
  // Written before the later checks have passed, so after a failure the location is half filled
  // and has to be dropped, as parse_s3_location does.
  location.scheme = lower(endpoint.substr(0, scheme_end));
  if (location.scheme != "http" && location.scheme != "https") return fail(bad + "must start with http:// or https://");
  std::string_view rest = endpoint.substr(scheme_end + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find_first_of("/?#@") != std::string_view::npos)
    return fail(bad + "must be a scheme, a host and a port only (no path, query or user name)");
  std::string_view host = rest;
  std::string_view port;
  // The brackets keep the address's own colons from being taken for the port's. In "[::1]:9000"
  // close is 4, so the host is "[::1]" and the port "9000".
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos || !is_ipv6_literal(rest.substr(1, close - 1))) return fail(bad + "has a malformed IPv6 address");
    host = rest.substr(0, close + 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') return fail(bad + "has text after its IPv6 address");
    if (!after.empty()) port = after.substr(1);
    if (!after.empty() && port.empty()) return fail(bad + "has an empty port");
  } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so an IPv6 address without brackets, such as fe80::1, yields the
    // port ":1" and is refused below as not a number.
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) return fail(bad + "has an empty port");
  }
  location.host = lower(host);
  if (location.host.front() != '[' && !is_host_name(location.host)) return fail(bad + "has no valid host name");
  location.port.reset();
  if (!port.empty()) {
    unsigned value = 0;
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow; 65536 to
    // 99999 then fail the range check. Leading zeros count as digits: "00080" is port 80.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return fail(bad + "has a port that is not a number");
    for (const char c : port) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value == 0 || value > 65535) return fail(bad + "has a port outside 1-65535");
    location.port = static_cast<std::uint16_t>(value);
  }
  return {};
}

// Relies on the lower-case scheme that parse_endpoint stores; anything but "https" counts as http.
std::uint16_t default_port(const S3Location& location) { return location.scheme == "https" ? 443 : 80; }

}  // namespace

bool is_valid_bucket_name(std::string_view name) {
  // The length test has to come first, since front() and back() need a name that is not empty.
  if (name.size() < 3 || name.size() > 63) return false;
  if (!is_lower_alnum(name.front()) || !is_lower_alnum(name.back())) return false;
  if (!std::all_of(name.begin(), name.end(), [](char c) { return is_lower_alnum(c) || c == '.' || c == '-'; })) return false;
  if (name.find("..") != std::string_view::npos) return false;
  // A name like 192.168.5.4 would read as an address in virtual-host style.
  int dots = 0;
  bool digits_and_dots = true;
  for (const char c : name) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') digits_and_dots = false;
  }
  return !(digits_and_dots && dots == 3);
}

Result<S3Location> parse_s3_location(std::string_view text) {
  if (!text.starts_with("s3://")) return fail("The store location must read " + std::string(kLocationForm) + ", not '" + std::string(text) + "'");
  const std::string_view rest = text.substr(5);
  const auto question = rest.find('?');
  // Without a '?' the position is npos and substr takes the whole rest, so the bucket is still
  // checked before the missing endpoint is reported.
  const std::string_view bucket = rest.substr(0, question);
  S3Location location;
  if (bucket.empty()) return fail("The store location names no bucket: " + std::string(kLocationForm));
  if (bucket.find('/') != std::string_view::npos)
    return fail("The store location must name a bucket alone, without a folder in it: '" + std::string(bucket) + "'");
  if (!is_valid_bucket_name(bucket))
    return fail("'" + std::string(bucket) +
                "' is no valid bucket name: 3 to 63 lower-case letters, digits, dots and hyphens, starting and ending with a letter or digit");
  location.bucket = std::string(bucket);

  // Flags, because the location itself cannot tell whether a region was given: it starts out as
  // us-east-1.
  bool have_endpoint = false;
  bool have_region = false;
  std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Advanced before the continue below, so each turn shortens the query and the loop ends. Empty
    // pairs, as in "a=1&&b=2", are skipped.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    if (equals == std::string_view::npos) return fail("The store location's '" + std::string(name) + "' has no value (name=value)");
    // Decoded only after the split, so an encoded %26 or %3D is part of the value and separates
    // nothing. The name is compared as written, without decoding.
    auto value = percent_decode(pair.substr(equals + 1));
    if (!value) return fail("The store location is malformed: " + value.error());
    if (name == "endpoint") {
      if (have_endpoint) return fail("The store location names the endpoint twice");
      have_endpoint = true;
      if (auto parsed = parse_endpoint(*value, location); !parsed) return fail(parsed.error());
    } else if (name == "region") {
      if (have_region) return fail("The store location names the region twice");
      have_region = true;
      if (value->empty() || !std::all_of(value->begin(), value->end(), [](char c) { return is_lower_alnum(c) || c == '-'; }))
        return fail("The store region '" + *value + "' is not a region name (lower-case letters, digits and hyphens)");
      location.region = *value;
    } else {
      return fail("The store location has an unknown setting '" + std::string(name) + "' (known: endpoint, region)");
    }
  }
  if (!have_endpoint) return fail("The store location needs its endpoint: " + std::string(kLocationForm));
  return location;
}

// Goes through the text once and fills two optionals, which tell a setting not yet seen from one
// already given. Settings in other sections are ignored, but their lines must still have the form
// name = value.
Result<S3Credentials> parse_s3_credentials(std::string_view text) {
  std::optional<std::string> key_id;
  std::optional<std::string> secret;
  bool in_default = true;  // lines before any section header count as the default profile
  bool saw_default_section = false;
  int line_number = 0;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = trim_ascii_space(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    ++line_number;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const std::string where = "Line " + std::to_string(line_number) + " of the credentials file";
    if (line.front() == '[') {
      if (line.back() != ']') return fail(where + " opens a section without closing it");
      // Spaces inside the brackets are trimmed, so "[ default ]" counts too. Settings before the
      // first header and those under [default] fill the same two slots, so a name given in both
      // places is refused as a repeat.
      in_default = trim_ascii_space(line.substr(1, line.size() - 2)) == "default";
      saw_default_section = saw_default_section || in_default;
      continue;
    }
    const auto equals = line.find('=');
    // The line itself is never quoted: it may hold the secret.
    if (equals == std::string_view::npos) return fail(where + " is not 'name = value'");
    if (!in_default) continue;
    const std::string_view name = trim_ascii_space(line.substr(0, equals));
    // Only the first '=' splits the line, so a secret that contains '=' keeps it.
    const std::string_view value = trim_ascii_space(line.substr(equals + 1));
    // Points at the optional that belongs to the name, so the checks for a repeated and an empty
    // value serve both settings.
    std::optional<std::string>* slot = nullptr;
    if (name == "aws_access_key_id") slot = &key_id;
    else if (name == "aws_secret_access_key") slot = &secret;
    else if (name == "aws_session_token") return fail(where + ": temporary credentials (aws_session_token) are not supported");
    else continue;  // other settings of the profile do not concern the store
    if (*slot) return fail(where + " sets " + std::string(name) + " a second time");
    if (value.empty()) return fail(where + ": " + std::string(name) + " is empty");
    *slot = std::string(value);
  }
  const std::string section = saw_default_section ? " in its [default] section" : "";
  if (!key_id) return fail("The credentials file has no aws_access_key_id" + section);
  if (!secret) return fail("The credentials file has no aws_secret_access_key" + section);
  if (key_id->find(':') != std::string::npos) return fail("The credentials file's aws_access_key_id contains ':'");
  return S3Credentials{std::move(*key_id), std::move(*secret)};
}

Result<S3Credentials> read_s3_credentials_file(const std::filesystem::path& path) {
  const std::string name = path.string();
  // Checked on the open file, so the file read is the file checked.
  wrenfold::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fail(name + ": " + wrenfold::last_os_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(name + ": " + wrenfold::last_os_error());
  // The open uses O_NONBLOCK so that a FIFO without a writer reaches this test instead of
  // blocking, and O_NOCTTY so that a terminal does not become the controlling one.
  if (!S_ISREG(info.st_mode)) return fail(name + ": the credentials file is not a regular file");
  // The mask covers read, write and execute for group and others: 0600 & 077 is 0 and passes, 0640
  // & 077 is 040 and is refused.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return fail(name + ": the credentials file's permissions " + mode +
                " are too open: others than its owner must not read it (chmod 600 " + name + ")");
  }
  // Tested before the read, so a wrong path to a huge file is not loaded into memory first.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxCredentialsBytes) return fail(name + ": the credentials file is too large to be one");
  auto text = wrenfold::read_fd_to_end(fd.get());
  if (!text) return fail(name + ": " + text.error());
  auto credentials = parse_s3_credentials(*text);
  if (!credentials) return fail(name + ": " + credentials.error());
  return credentials;
}

// Keeps a port that was named even when it is the scheme's default, unlike s3_host_header.
std::string s3_endpoint(const S3Location& location) {
  std::string endpoint = location.scheme + "://" + location.host;
  if (location.port) endpoint += ":" + std::to_string(*location.port);
  return endpoint;
}

// HTTP clients leave the default port out of the Host header, and the signature covers that
// header, so the signed text must do the same: http with port 80 gives "h", with 9000 "h:9000".
std::string s3_host_header(const S3Location& location) {
  if (!location.port || *location.port == default_port(location)) return location.host;
  return location.host + ":" + std::to_string(*location.port);
}

std::string s3_uri_encode(std::string_view text, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The 0x80 test keeps the result independent of the locale, in which std::isalnum may accept
    // higher bytes.
    if (std::isalnum(byte) != 0 && byte < 0x80) out.push_back(c);
    else if (c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/')) out.push_back(c);
    else {
      out.push_back('%');
      // The high four bits come first: a space, 0x20, becomes "%20", and the two bytes of a UTF-8
      // 'é' become "%C3%A9".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

// The bucket goes in as it is, since a valid name holds only characters that the encoding would
// keep. s3_presign signs this very path and puts it in the address, and the two must not differ.
std::string s3_object_path(const S3Location& location, std::string_view key) {
  return "/" + location.bucket + "/" + s3_uri_encode(key, true);
}

std::string s3_object_url(const S3Location& location, std::string_view key) { return s3_endpoint(location) + s3_object_path(location, key); }

std::string s3_bucket_url(const S3Location& location) { return s3_endpoint(location) + "/" + location.bucket; }

}  // namespace hearthloft
