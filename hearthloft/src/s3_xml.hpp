#pragma once
// The little XML an S3-compatible store answers with: a listing page (ListObjectsV2) and an error
// (<Error><Code>…</Code><Message>…</Message></Error>). Its elements carry no attributes, CDATA or
// nesting of the same name, so finding start and end tags is enough; the text between them has
// its entities (&amp; &lt; &gt; &quot; &apos; &#N; &#xH;) replaced.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hearthloft {

using wrenfold::Result;

struct S3ObjectInfo {
  std::string key;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified{};  // whole seconds
};

struct S3ListPage {
  std::vector<S3ObjectInfo> objects;
  bool truncated = false;
  std::string next_token;  // set when truncated
};

/** The text with XML's entities replaced; fails on an unknown or unterminated one. */
Result<std::string> xml_unescape(std::string_view text);

/** The raw inner text of each <name>…</name> (or empty <name/>) in order. */
std::vector<std::string_view> xml_elements(std::string_view xml, std::string_view name);

/** The unescaped text of the first <name> element; none when there is none. */
std::optional<std::string> xml_element_text(std::string_view xml, std::string_view name);

/** "2026-12-16T18:05:09.774Z" (fraction optional), to whole seconds; fails on any other form. */
Result<std::chrono::system_clock::time_point> parse_iso8601_utc(std::string_view text);

/** One page of a ListObjectsV2 answer. */
Result<S3ListPage> parse_list_objects_page(std::string_view xml);

/** "Code: Message" from an error answer (either one when the other is missing); empty when neither. */
std::string s3_error_summary(std::string_view xml);

}  // namespace hearthloft
