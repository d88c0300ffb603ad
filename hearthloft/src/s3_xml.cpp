/*
 * Turns an object store's XML answers into plain values by searching the text for literal tags
 * instead of building a tree. Elements are first cut out as raw views into the caller's buffer,
 * and only then are entities replaced, so an escaped "<" inside a key cannot be taken for a tag.
 * The listing parser adds strict number and time parsing and rejects the whole page on the first
 * bad object, while the error summary tolerates malformed text. The functions share no state, but
 * the views are valid only while the XML buffer lives.
 */
#include "s3_xml.hpp"

#include <charconv>

namespace hearthloft {

using wrenfold::fail;

namespace {

// Expects a code point the caller has already checked: surrogates and values above 0x10FFFF would
// be encoded here without complaint. The lead byte tells the sequence length and each following
// byte carries six bits, so 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A number of exactly `digits` decimal digits at text[at], or -1.
int fixed_number(std::string_view text, std::size_t at, std::size_t digits) {
  // Checked before any character is read, so a text that is too short yields -1 and not a read
  // past its end.
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Result<std::string> xml_unescape(std::string_view text) {
  std::string out;
  // Replacing never lengthens the text, as a reference is longer than the bytes it stands for, so
  // one allocation suffices.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    const auto semicolon = text.find(';', i);
    if (semicolon == std::string_view::npos) return fail("an unterminated XML entity");
    const std::string_view entity = text.substr(i + 1, semicolon - i - 1);
    if (entity == "amp") out.push_back('&');
    else if (entity == "lt") out.push_back('<');
    else if (entity == "gt") out.push_back('>');
    else if (entity == "quot") out.push_back('"');
    else if (entity == "apos") out.push_back('\'');
    else if (entity.size() >= 2 && entity[0] == '#') {
      // "&#65;" and "&#x41;" both give "A"; the digits start after "#" or after "#x".
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // The end check refuses trailing characters as in "&#12z;", and the error check catches
      // overflow. Zero, surrogates and values past 0x10FFFF are refused because append_utf8 relies
      // on it.
      if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || code == 0 || code > 0x10FFFF ||
          (code >= 0xD800 && code <= 0xDFFF))
        return fail("a malformed XML character reference &" + std::string(entity) + ";");
      append_utf8(out, static_cast<char32_t>(code));
    } else {
      return fail("an unknown XML entity &" + std::string(entity) + ";");
    }
    // The loop's own increment then steps past the semicolon. Output is never scanned again, so
    // "&amp;lt;" becomes "&lt;" and not "<".
    i = semicolon;
  }
  return out;
}

std::vector<std::string_view> xml_elements(std::string_view xml, std::string_view name) {
  // The closing ">" is part of the search, so looking for "Key" does not stop at "<KeyCount>".
  const std::string open = "<" + std::string(name) + ">";
  const std::string empty = "<" + std::string(name) + "/>";
  const std::string close = "</" + std::string(name) + ">";
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (true) {
    const auto start = xml.find(open, at);
    const auto empty_at = xml.find(empty, at);
    // Whichever form comes first is taken, which keeps document order. For "<Key/><Key>a</Key>"
    // the empty form at 0 gives an empty view and moves on to 6, where the second element gives
    // "a".
    if (empty_at != std::string_view::npos && (start == std::string_view::npos || empty_at < start)) {
      found.emplace_back();
      at = empty_at + empty.size();
      continue;
    }
    if (start == std::string_view::npos) break;
    const auto inner = start + open.size();
    const auto end = xml.find(close, inner);
    // A start tag without its end tag finishes the search; the elements found before it are still
    // returned.
    if (end == std::string_view::npos) break;
    found.push_back(xml.substr(inner, end - inner));
    at = end + close.size();
  }
  return found;
}

std::optional<std::string> xml_element_text(std::string_view xml, std::string_view name) {
  const auto found = xml_elements(xml, name);
  if (found.empty()) return std::nullopt;
  auto text = xml_unescape(found.front());
  // Error texts are best effort: a malformed entity shows as it came.
  return text ? *text : std::string(found.front());
}

Result<std::chrono::system_clock::time_point> parse_iso8601_utc(std::string_view text) {
  const int year = fixed_number(text, 0, 4);
  const int month = fixed_number(text, 5, 2);
  const int day = fixed_number(text, 8, 2);
  const int hour = fixed_number(text, 11, 2);
  const int minute = fixed_number(text, 14, 2);
  const int second = fixed_number(text, 17, 2);
  // The numbers are tested before the separators: second >= 0 proves that at least 19 characters
  // exist, so the indexing after it stays in bounds. Second 60 is let through for leap seconds and
  // rolls over into the next minute.
  bool well_formed = year >= 0 && month >= 1 && day >= 1 && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 &&
                     second < 61 && text[4] == '-' && text[7] == '-' && (text[10] == 'T' || text[10] == 't') && text[13] == ':' &&
                     text[16] == ':';
  std::size_t at = 19;
  if (well_formed && at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t digits_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A dot needs at least one digit after it. For "2026-12-16T18:05:09.774Z" the scan runs from
    // 20 to 23, where the "Z" must be the last character; the fraction is dropped, not rounded.
    well_formed = at > digits_start;
  }
  well_formed = well_formed && at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z');
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // The date check catches days the month lacks, such as 30 February, which the range tests above
  // let pass.
  if (!well_formed || !date.ok()) return fail("'" + std::string(text) + "' is not a UTC time like 2026-12-16T18:05:09Z");
  return std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
}

Result<S3ListPage> parse_list_objects_page(std::string_view xml) {
  // Searched without the closing ">", since the root element may carry a namespace attribute.
  if (xml.find("<ListBucketResult") == std::string_view::npos) return fail("the answer is no object listing");
  S3ListPage page;
  for (const std::string_view contents : xml_elements(xml, "Contents")) {
    const auto keys = xml_elements(contents, "Key");
    const auto sizes = xml_elements(contents, "Size");
    const auto times = xml_elements(contents, "LastModified");
    // Repeated fields are refused as well as absent ones, so front() below is the only candidate.
    if (keys.size() != 1 || sizes.size() != 1 || times.size() != 1) return fail("a listed object lacks its Key, Size or LastModified");
    auto key = xml_unescape(keys.front());
    if (!key) return fail("a listed key has " + key.error());
    S3ObjectInfo object;
    object.key = std::move(*key);
    const std::string_view size = sizes.front();
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), object.size);
    // An empty, partly numeric or overflowing size fails the page, so a wrong size is not passed
    // on.
    if (size.empty() || error != std::errc() || end != size.data() + size.size())
      return fail("the size of '" + object.key + "' is not a number");
    auto modified = parse_iso8601_utc(times.front());
    if (!modified) return fail("the time of '" + object.key + "': " + modified.error());
    object.modified = *modified;
    page.objects.push_back(std::move(object));
  }
  const auto truncated = xml_element_text(xml, "IsTruncated");
  // A missing IsTruncated compares unequal to "true" and so counts as the last page.
  page.truncated = truncated == "true";
  if (page.truncated) {
    const auto token = xml_elements(xml, "NextContinuationToken");
    // Without a token the caller could not ask for the next page, so this fails instead of passing
    // off a partial listing as usable.
    if (token.empty() || token.front().empty()) return fail("a truncated listing has no continuation token");
    auto unescaped = xml_unescape(token.front());
    if (!unescaped) return fail("the continuation token has " + unescaped.error());
    page.next_token = std::move(*unescaped);
  }
  return page;
}

std::string s3_error_summary(std::string_view xml) {
  const auto code = xml_element_text(xml, "Code");
  const auto message = xml_element_text(xml, "Message");
  // An element that is present but empty, like "<Code/>", yields an empty string and not nullopt,
  // so both cases are tested to avoid a summary such as ": message".
  const bool has_code = code && !code->empty();
  const bool has_message = message && !message->empty();
  if (has_code && has_message) return *code + ": " + *message;
  if (has_code) return *code;
  if (has_message) return *message;
  return {};
}

}  // namespace hearthloft
