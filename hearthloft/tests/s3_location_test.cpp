// What an S3 store's settings may say, without a store: the location, the credentials file (its
// text and its permissions), and the pieces of the store's XML answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs_util.hpp"
#include "s3_location.hpp"
#include "s3_xml.hpp"
#include "server_process.hpp"

namespace hearthloft::test {
namespace {

// Each row pairs a settings text with the parts it must yield. The Host header is checked beside
// the port because a scheme's default port stays in the parsed location but is left out of the
// header: https with 443 gives port 443 and the header "store", while 17480 is written out.
TEST(S3Location, ParsesBucketEndpointAndRegion) {
  // The rows also cover input that is normalised: without a region the result is us-east-1, the
  // host is lowercased, a single slash after it is accepted, the settings come in either order,
  // and a percent-encoded endpoint is decoded first, so %5B%3A%3A1%5D%3A9000 reads as [::1]:9000.
  // An IPv6 host keeps its brackets.
  const struct {
    std::string text;
    std::string bucket, scheme, host;
    std::optional<std::uint16_t> port;
    std::string region, host_header;
  } cases[]{
      {"s3://mods?endpoint=http://127.0.0.1:17480", "mods", "http", "127.0.0.1", 17480, "us-east-1", "127.0.0.1:17480"},
      {"s3://my.mod-files?endpoint=https://S3.Example.com/&region=eu-west-3", "my.mod-files", "https", "s3.example.com", {}, "eu-west-3",
       "s3.example.com"},
      {"s3://abc?region=ap-south-1&endpoint=http%3A%2F%2F%5B%3A%3A1%5D%3A9000", "abc", "http", "[::1]", 9000, "ap-south-1", "[::1]:9000"},
      {"s3://abc?endpoint=https://store:443", "abc", "https", "store", 443, "us-east-1", "store"},
      {"s3://abc?endpoint=http://store:80", "abc", "http", "store", 80, "us-east-1", "store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto location = parse_s3_location(c.text);
    // A fatal assertion leaves the whole test, so the lines below never read a location that is
    // not there; the remaining rows then go untried.
    ASSERT_TRUE(location) << location.error();
    EXPECT_EQ(location->bucket, c.bucket);
    EXPECT_EQ(location->scheme, c.scheme);
    EXPECT_EQ(location->host, c.host);
    EXPECT_EQ(location->port, c.port);
    EXPECT_EQ(location->region, c.region);
    EXPECT_EQ(s3_host_header(*location), c.host_header);
  }
  auto location = parse_s3_location("s3://mods?endpoint=http://127.0.0.1:17480");
  ASSERT_TRUE(location);
  // The bucket comes first in the path, which is why "mods" appears twice: once as bucket, once as
  // the start of the key. Slashes in the key stay, a space becomes %20 and a plus %2B, the two
  // UTF-8 bytes of the accented letter are escaped one by one, and the tilde is left alone.
  EXPECT_EQ(s3_object_url(*location, "mods/ab/a b+c\xC3\xA9~"), "http://127.0.0.1:17480/mods/mods/ab/a%20b%2Bc%C3%A9~");
  EXPECT_EQ(s3_bucket_url(*location), "http://127.0.0.1:17480/mods");
}

TEST(S3Location, RefusesWhatItCannotUseWithAOneLineReason) {
  const struct {
    std::string text;
    std::string reason;
  } cases[]{
      {"mods", "must read s3://BUCKET?endpoint="},
      {"S3://mods?endpoint=http://h", "must read s3://BUCKET?endpoint="},
      {"s3://?endpoint=http://h", "names no bucket"},
      {"s3://mods", "needs its endpoint"},
      {"s3://mods?region=us-east-1", "needs its endpoint"},
      {"s3://mods/sub?endpoint=http://h", "a bucket alone"},
      {"s3://ab?endpoint=http://h", "no valid bucket name"},
      {"s3://" + std::string(64, 'a') + "?endpoint=http://h", "no valid bucket name"},
      {"s3://Mods?endpoint=http://h", "no valid bucket name"},
      {"s3://-mods?endpoint=http://h", "no valid bucket name"},
      {"s3://mods-?endpoint=http://h", "no valid bucket name"},
      {"s3://mo..ds?endpoint=http://h", "no valid bucket name"},
      {"s3://mo_ds?endpoint=http://h", "no valid bucket name"},
      {"s3://192.168.1.2?endpoint=http://h", "no valid bucket name"},
      {"s3://mods?endpoint=ftp://h", "must start with http:// or https://"},
      {"s3://mods?endpoint=h:9000", "not an address like http://HOST:PORT"},
      {"s3://mods?endpoint=http://h/path", "no path, query or user name"},
      {"s3://mods?endpoint=http://user@h", "no path, query or user name"},
      {"s3://mods?endpoint=http://:9000", "no valid host name"},
      {"s3://mods?endpoint=http://h_x", "no valid host name"},
      {"s3://mods?endpoint=http://h:", "empty port"},
      {"s3://mods?endpoint=http://h:0", "outside 1-65535"},
      {"s3://mods?endpoint=http://h:65536", "outside 1-65535"},
      {"s3://mods?endpoint=http://h:12ab", "not a number"},
      {"s3://mods?endpoint=http://[::1", "malformed IPv6"},
      {"s3://mods?endpoint=http://h&endpoint=http://i", "endpoint twice"},
      {"s3://mods?endpoint=http://h&region=", "not a region name"},
      {"s3://mods?endpoint=http://h&region=EU", "not a region name"},
      {"s3://mods?endpoint=http://h&prefix=x", "unknown setting 'prefix'"},
      {"s3://mods?endpoint", "has no value"},
      {"s3://mods?endpoint=http%3", "not followed by two hex digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto location = parse_s3_location(c.text);
    ASSERT_FALSE(location);
    // A fragment is searched for, not the whole text, so the rest of a message can be reworded
    // without touching this table.
    EXPECT_NE(location.error().find(c.reason), std::string::npos) << location.error();
    EXPECT_EQ(location.error().find('\n'), std::string::npos);
  }
}

TEST(S3Credentials, ReadsTheDefaultProfileOfTheIniForm) {
  // Lines before any section header count as the default profile, which is what the first row
  // relies on.
  const struct {
    // The line is split at its first equals sign, so the secret "s3cr/t+x=" keeps its last
    // character. Blanks, tabs and carriage returns around a name or value go, but the space inside
    // "sec ret" stays. Unknown names such as region are passed over, and a key in [third] neither
    // replaces the one from [default] nor counts as a repetition.
    std::string label, text, key, secret;
  } cases[]{
      {"bare", "aws_access_key_id=AKID\naws_secret_access_key=s3cr/t+x=\n", "AKID", "s3cr/t+x="},
      {"section, spaces, comments, CRLF",
       "# for the mod store\r\n[default]\r\n; key pair\r\naws_access_key_id = AKID \r\n  aws_secret_access_key\t=  sec ret\r\nregion = x\r\n",
       "AKID", "sec ret"},
      {"other profiles ignored",
       "[other]\naws_access_key_id = NOPE\naws_secret_access_key = nope\n[default]\naws_access_key_id = AKID\naws_secret_access_key = s\n"
       "[third]\naws_access_key_id = NO\n",
       "AKID", "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto credentials = parse_s3_credentials(c.text);
    ASSERT_TRUE(credentials) << credentials.error();
    EXPECT_EQ(credentials->access_key_id, c.key);
    EXPECT_EQ(credentials->secret_access_key, c.secret);
  }
}

TEST(S3Credentials, RefusesIncompleteOrOddFilesWithoutQuotingTheSecret) {
  // One recognisable value stands in the rows where a careless message could repeat it, for
  // example in the malformed line itself.
  const std::string secret = "TOPSECRETVALUE";
  // Messages about a faulty line give its number, counted from 1: the line without an equals sign
  // is the second, the repeated secret the third. A key found in [prod] alone is as good as
  // absent, and a session token is refused even when both other keys are fine.
  const struct {
    std::string label, text, reason;
  } cases[]{
      {"empty", "", "no aws_access_key_id"},
      {"no secret", "aws_access_key_id = A\n", "no aws_secret_access_key"},
      {"keys only elsewhere", "[prod]\naws_access_key_id = A\naws_secret_access_key = " + secret + "\n",
       "no aws_access_key_id"},
      {"no secret in default", "[default]\naws_access_key_id = A\n[prod]\naws_secret_access_key = " + secret + "\n",
       "no aws_secret_access_key in its [default] section"},
      {"line without equals", "aws_access_key_id = A\naws_secret_access_key " + secret + "\n", "Line 2 of the credentials file is not"},
      {"secret twice", "aws_access_key_id = A\naws_secret_access_key = " + secret + "\naws_secret_access_key = " + secret + "x\n",
       "Line 3 of the credentials file sets aws_secret_access_key a second time"},
      {"empty secret", "aws_access_key_id = A\naws_secret_access_key =\n", "aws_secret_access_key is empty"},
      {"session token", "aws_access_key_id = A\naws_secret_access_key = " + secret + "\naws_session_token = " + secret + "\n",
       "temporary credentials"},
      {"unclosed section", "[default\naws_access_key_id = A\n", "opens a section without closing it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto credentials = parse_s3_credentials(c.text);
    ASSERT_FALSE(credentials);
    EXPECT_NE(credentials.error().find(c.reason), std::string::npos) << credentials.error();
    // The repeated secret is the same text with an "x" added, so this one search finds either of
    // the two values if it leaks.
    EXPECT_EQ(credentials.error().find(secret), std::string::npos) << credentials.error();
  }
}

// The same file is read under one mode after another, so the mode is the sole thing that changes
// between an accepted and a refused row.
TEST(S3Credentials, AFileOthersMayReadIsRefusedLikeSshDoes) {
  TempDir dir;
  const fs::path file = dir / "credentials";
  ASSERT_TRUE(wrenfold::write_file(file, "aws_access_key_id = AKID\naws_secret_access_key = TOPSECRETVALUE\n"));
  // What the owner may do is of no concern, so 0700 passes. For group and others a write bit alone
  // is enough to refuse, as 0620 and 0602 show, since whoever can write the file can replace the
  // keys.
  const struct {
    mode_t mode;
    bool accepted;
  } cases[]{{0600, true}, {0400, true}, {0700, true}, {0640, false}, {0604, false}, {0620, false}, {0602, false}, {0644, false}};
  for (const auto& c : cases) {
    // The trace prints the mode in decimal: a failure in the 0640 row is reported as 416.
    SCOPED_TRACE(c.mode);
    // The mode is set with chmod because the umask, which can strip bits from a newly created
    // file, does not apply to it.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    auto credentials = read_s3_credentials_file(file);
    EXPECT_EQ(static_cast<bool>(credentials), c.accepted);
    if (credentials) {
      EXPECT_EQ(credentials->secret_access_key, "TOPSECRETVALUE");
      // The checks after this read the error, which an accepted file does not have.
      continue;
    }
    // The message has to name the file and the command that mends it, and must not show what the
    // file holds.
    EXPECT_NE(credentials.error().find(file.string()), std::string::npos) << credentials.error();
    EXPECT_NE(credentials.error().find("too open"), std::string::npos) << credentials.error();
    EXPECT_NE(credentials.error().find("chmod 600"), std::string::npos) << credentials.error();
    EXPECT_EQ(credentials.error().find("TOPSECRETVALUE"), std::string::npos);
  }
  auto missing = read_s3_credentials_file(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find((dir / "none").string()), std::string::npos);
  ASSERT_TRUE(wrenfold::create_dir_all(dir / "folder"));
  // Mode 0700 passes the permission check, as shown above, so the folder has to be refused for not
  // being a readable file.
  ASSERT_EQ(::chmod((dir / "folder").c_str(), 0700), 0);
  EXPECT_FALSE(read_s3_credentials_file(dir / "folder"));
}

TEST(S3Xml, UnescapesEntitiesAndRefusesUnknownOnes) {
  // Text is unescaped in one pass: "&amp;amp;" gives "&amp;" and not "&". Numeric references work
  // in decimal and hex and come out as UTF-8, so &#x1F600; becomes four bytes. Refused are names
  // outside the five that XML predefines, a missing semicolon, a reference without digits and the
  // surrogate D800, which is no character.
  const struct {
    std::string text;
    std::optional<std::string> plain;
  } cases[]{
      {"a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;", "a&b <c> \"d\" 'e'"},
      {"&#233;t&#xE9; &#X1F600;", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
      {"&amp;amp;", "&amp;"},
      {"no entities", "no entities"},
      {"&nbsp;", std::nullopt},
      {"&amp", std::nullopt},
      {"&#;", std::nullopt},
      {"&#xD800;", std::nullopt},
      {"&#12a;", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto plain = xml_unescape(c.text);
    // The parser's result is turned into an optional so that one comparison covers both outcomes;
    // the error text is not looked at.
    EXPECT_EQ(plain ? std::optional<std::string>(*plain) : std::nullopt, c.plain);
  }
}

TEST(S3Xml, ReadsListingPagesAndErrors) {
  // The page mixes the wanted elements with others that must be skipped, including a nested Owner.
  // The second Size is the largest 64-bit value, so a parser going through a signed or floating
  // type would not get it right.
  const std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<Name>b</Name><Prefix>mods/</Prefix><MaxKeys>2</MaxKeys><IsTruncated>true</IsTruncated>"
      "<Contents><Key>mods/a&amp;b</Key><LastModified>2026-12-16T18:05:09.774Z</LastModified><ETag>&quot;x&quot;</ETag>"
      "<Size>6</Size><Owner><ID>o</ID></Owner></Contents>"
      "<Contents><Key>mods/c</Key><LastModified>2024-02-29T00:00:00Z</LastModified><Size>18446744073709551615</Size></Contents>"
      "<NextContinuationToken>1/x&amp;y</NextContinuationToken><KeyCount>2</KeyCount></ListBucketResult>";
  auto parsed = parse_list_objects_page(page);
  ASSERT_TRUE(parsed) << parsed.error();
  // The count is fatal because the lines below index both entries.
  ASSERT_EQ(parsed->objects.size(), 2u);
  EXPECT_EQ(parsed->objects[0].key, "mods/a&b");
  EXPECT_EQ(parsed->objects[0].size, 6u);
  // The comparison is exact, so the .774 of the first entry must have been dropped by the parser.
  // The second entry's time falls on a leap day.
  EXPECT_EQ(parsed->objects[0].modified.time_since_epoch(), std::chrono::seconds(1797444309));
  EXPECT_EQ(parsed->objects[1].size, UINT64_MAX);
  EXPECT_EQ(parsed->objects[1].modified.time_since_epoch(), std::chrono::seconds(1709164800));
  EXPECT_TRUE(parsed->truncated);
  // The token is unescaped like a key; sent back as "1/x&amp;y" it would not be the token the
  // store gave out.
  EXPECT_EQ(parsed->next_token, "1/x&y");

  // One unusable entry refuses the whole page, so a caller never works from a partial listing. The
  // rows are an error document, an entry without its time, a negative size, a 30 February, and a
  // page that claims to be truncated but gives no token with which to fetch the next.
  for (const std::string broken : {
           std::string("<Error><Code>NoSuchBucket</Code></Error>"),
           std::string("<ListBucketResult><Contents><Key>k</Key><Size>1</Size></Contents></ListBucketResult>"),
           std::string("<ListBucketResult><Contents><Key>k</Key><Size>-1</Size><LastModified>2026-12-16T18:05:09Z</LastModified>"
                       "</Contents></ListBucketResult>"),
           std::string("<ListBucketResult><Contents><Key>k</Key><Size>1</Size><LastModified>2026-02-30T18:05:09Z</LastModified>"
                       "</Contents></ListBucketResult>"),
           std::string("<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>"),
       }) {
    EXPECT_FALSE(parse_list_objects_page(broken)) << broken;
  }

  EXPECT_EQ(s3_error_summary("<Error><Code>NoSuchKey</Code><Message>The key &lt;k&gt; is gone</Message></Error>"),
            "NoSuchKey: The key <k> is gone");
  // With an empty message the code stands alone, without a trailing colon.
  EXPECT_EQ(s3_error_summary("<Error><Code>XAmzContentSHA256Mismatch</Code><Message></Message></Error>"), "XAmzContentSHA256Mismatch");
  // A body that is not an S3 error, such as a proxy's HTML page, yields an empty text and not a
  // piece of the HTML.
  EXPECT_EQ(s3_error_summary("<html>Bad Gateway</html>"), "");
}

TEST(S3Xml, ParsesUtcTimesToTheSecond) {
  // The optional keeps the epoch itself, which is 0, apart from a refusal. Fractions are cut and
  // not rounded: 09.999999 stays at second 9. A lowercase z is accepted, but the zone letter is
  // required, a dot needs digits after it, hour 24 is refused and nothing may follow the zone.
  const struct {
    std::string text;
    std::optional<long long> seconds;
  } cases[]{
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-16T18:05:09.999999Z", 1797444309},
      {"2000-03-01T23:59:59z", 951955199},
      {"2026-12-16T18:05:09", std::nullopt},
      {"2026-12-16 18:05:09Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-12-16T24:00:00Z", std::nullopt},
      {"2026-12-16T18:05:09.Z", std::nullopt},
      {"2026-12-16T18:05:09Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_iso8601_utc(c.text);
    EXPECT_EQ(parsed ? std::optional<long long>(std::chrono::duration_cast<std::chrono::seconds>(parsed->time_since_epoch()).count())
                     : std::nullopt,
              c.seconds);
  }
}

}  // namespace
}  // namespace hearthloft::test
