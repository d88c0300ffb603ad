// What a mod's manifest says reaches the listing: for an upload, after a restart, and for the
// entries of an index an older server wrote (its schema is brought up to date at start).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <sstream>

#include "catalogue_helpers.hpp"

namespace hearthloft::test {
namespace {

// The note line and the comma after the last dependency are not strict JSON, so both tests pass
// only when the server reads manifests leniently.
const std::string kManifest = R"({
  // as mods ship it
  "Name": "Farm Helper", "Author": "Someone", "Version": "1.4.2", "Description": "Helps.",
  "UniqueID": "Someone.FarmHelper",
  "Dependencies": [{"UniqueID": "Core.Lib", "MinimumVersion": "2.0"}, {"UniqueID": "Nice.Extra", "IsRequired": false},],
})";

// The bytes of a ZIP holding `files`, made with libzip through a file.
std::string zip_bytes(const fs::path& folder, const std::map<std::string, std::string>& files) {
  // libzip writes to a path, so the archive passes through a file of fixed name. Two calls on one
  // folder must not overlap.
  const fs::path path = folder / "built.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  // With 0 as the last argument libzip neither copies nor frees the buffer, so the strings in
  // `files` have to stay alive until the archive is closed.
  for (const auto& [name, content] : files)
    EXPECT_GE(zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), ZIP_FL_ENC_UTF_8), 0);
  // The contents are written to disk only here, which is why the file is read back afterwards.
  EXPECT_EQ(zip_close(archive), 0);
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  // Callers pass the server's own data folder, so the scratch archive must be gone before a server
  // starts there.
  fs::remove(path);
  return bytes.str();
}

// A dependency without IsRequired counts as required, and one without MinimumVersion is listed
// with null. Name and Version are left out because manifest_members does not pick them.
const nlohmann::json kExpected = nlohmann::json::parse(R"({
  "uniqueId": "Someone.FarmHelper", "author": "Someone", "description": "Helps.",
  "dependencies": [{"uniqueId": "Core.Lib", "minVersion": "2.0", "required": true},
                   {"uniqueId": "Nice.Extra", "minVersion": null, "required": false}]})");

// The listing's entry for `hash`, with only the manifest's members.
nlohmann::json manifest_members(const nlohmann::json& listing, const std::string& hash) {
  for (const auto& entry : listing) {
    if (entry["hash"] != hash) continue;
    nlohmann::json members = nlohmann::json::object();
    // Copying only keys that are present keeps an absent member apart from a null one, and avoids
    // operator[] on a const object without the key, which is undefined.
    for (const char* key : {"uniqueId", "author", "description", "dependencies"})
      if (entry.contains(key)) members[key] = entry[key];
    return members;
  }
  // The null returned after this equals neither kExpected nor an empty object, so the caller's
  // comparison fails too.
  ADD_FAILURE() << "no entry " << hash;
  return {};
}

TEST(ManifestListing, AnUploadedZipListsItsManifestAndAPlainFileNothingMoreAlsoAfterARestart) {
  TempDir data;
  const std::string zip = zip_bytes(data.path(), {{"FarmHelper/manifest.json", kManifest}, {"FarmHelper/FarmHelper.dll", "x"}});
  {
    // The block ends this server before the next one opens the same folder, so the second has only
    // what was left on disk.
    ServerProcess server(data.path());
    ASSERT_EQ(upload(server, upload_parts("FarmHelper.zip", zip, "Farm Helper", "1.4.2")).status, 201);
    ASSERT_EQ(upload(server, upload_parts("Plain.dll", "plain bytes", "Plain", "1")).status, 201);
    const auto listed = listing(server);
    EXPECT_EQ(manifest_members(listed, sha256_of(zip)), kExpected);
    EXPECT_EQ(manifest_members(listed, sha256_of("plain bytes")), nlohmann::json::object());
  }
  ServerProcess again(data.path());
  EXPECT_EQ(manifest_members(listing(again), sha256_of(zip)), kExpected);
}

TEST(ManifestListing, AnOlderServersIndexIsBroughtUpToDateAndItsModsGainTheirManifests) {
  TempDir data;
  const std::string zip = zip_bytes(data.path(), {{"manifest.json", kManifest}});
  const std::string hash = sha256_of(zip);
  fs::create_directories(stored_file(data.path(), hash).parent_path());
  std::ofstream(stored_file(data.path(), hash), std::ios::binary) << zip;
  // The index as the first schema left it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data.path() / "index.sqlite3").c_str(), &db), SQLITE_OK);
  // The table has no manifest columns and user_version is 1, which marks the old schema. The size
  // is taken from the real archive, so row and stored file agree.
  const std::string sql =
      "CREATE TABLE mods (hash TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, version TEXT NOT NULL, file_name TEXT NOT NULL,"
      " size INTEGER NOT NULL, uploaded_at TEXT NOT NULL) WITHOUT ROWID;"
      "INSERT INTO mods VALUES ('" + hash + "', 'Farm Helper', '1.4.2', 'FarmHelper.zip', " + std::to_string(zip.size()) +
      ", '2026-01-02T03:04:05Z');"
      "PRAGMA user_version = 1;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  ServerProcess server(data.path());
  server.wait_for_files_checked();
  const auto listed = listing(server);
  ASSERT_EQ(listed.size(), 1u);
  // The old upload time must survive, so the upgrade may not replace the row with a newly dated
  // one.
  EXPECT_EQ(listed[0]["uploadedAt"], "2026-01-02T03:04:05Z");
  EXPECT_EQ(manifest_members(listed, hash), kExpected);
  EXPECT_NE(server.stderr_text().find("Read the manifests of 1 mod(s) stored by an earlier version."), std::string::npos)
      << server.stderr_text();
}

}  // namespace
}  // namespace hearthloft::test
