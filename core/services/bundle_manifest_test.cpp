/*
 * Checks the manifest reader against texts it must accept and texts it must refuse, then the path
 * rule and the status summary. Most texts start from one sample record, written out by
 * bundle_manifest_json and then changed in a single place, so a refusal points at that change. The
 * accepting tests compare the whole record read back with the one written, which ties the writer's
 * names and order to the reader's.
 */
#include "core/services/bundle_manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlix::services {
namespace {

using Json = nlohmann::ordered_json;

// Every member is filled, but several values are mere placeholders such as "e" and "b": the reader
// checks types, not pins, paths or digests.
BundleManifest sample() {
  BundleManifest m;
  m.manifest_version = 1;
  m.protocol_version = 1;
  m.schema_version = "0.88.0";
  m.engine_version = "e";
  m.build_id = "b";
  m.target = "x86_64-unknown-linux-gnu";
  m.node_version = "22.1.0";
  m.python_version = "3";
  m.playwright_version = "1.62.1";
  m.python_executable = "python/bin/python3";
  m.chromium_executable = "chromium/chrome";
  m.kernel_path = "kernel";
  m.font_files = {"fonts/a.woff2"};
  m.browser_version = "1";
  m.files = {{"node/node", std::string(64, 'a'), 12}};
  return m;
}

// A known member keeps its position and gets the new value; an unknown one is appended, so "extra"
// makes a sixteenth member.
std::string with(std::string_view member, const Json& value) {
  Json j = bundle_manifest_json(sample());
  j[std::string(member)] = value;
  return j.dump();
}

std::string without(std::string_view member) {
  Json j = bundle_manifest_json(sample());
  j.erase(std::string(member));
  return j.dump();
}

// A file entry as the array of its values in member order.
Json file_entry_array(const Json& entry) { return Json::array({entry["path"], entry["sha256"], entry["size"]}); }

// The manifest as the array of its values in member order; its file entries
// as arrays too when `entries_as_arrays`.
Json manifest_array(const BundleManifest& m, bool entries_as_arrays) {
  const Json object = bundle_manifest_json(m);
  Json array = Json::array();
  // The values come out in the order the writer put them in, and the reader gives array values
  // their meaning by position alone. Were the two orders to part, the array tests would fail.
  for (const auto& [key, value] : object.items()) {
    if (key == "files" && entries_as_arrays) {
      Json files = Json::array();
      for (const Json& f : value) files.push_back(file_entry_array(f));
      array.push_back(files);
    } else {
      array.push_back(value);
    }
  }
  return array;
}

TEST(BundleManifestTest, ReadsTheObjectFormInAnyOrderAndTheArrayForm) {
  const BundleManifest m = sample();
  EXPECT_EQ(read_bundle_manifest(bundle_manifest_json(m).dump()), m);

  Json reversed = Json::object();
  const Json forward = bundle_manifest_json(m);
  std::vector<std::string> keys;
  // Inserting each name at the front turns the order round, so "files" is read first and
  // "manifestVersion" last.
  for (const auto& [key, value] : forward.items()) keys.insert(keys.begin(), key);
  for (const std::string& key : keys) reversed[key] = forward.at(key);
  // The indented form puts white space between the tokens, and the tail adds all four JSON white
  // space characters after the value.
  EXPECT_EQ(read_bundle_manifest(reversed.dump(2) + "\r\n\t "), m);

  EXPECT_EQ(read_bundle_manifest(manifest_array(m, true).dump()), m);
  // Each record takes either form on its own.
  EXPECT_EQ(read_bundle_manifest(manifest_array(m, false).dump()), m);
  // The remaining mix: an object outside with its file entry as an array.
  Json entries_as_arrays = forward;
  entries_as_arrays["files"] = Json::array({file_entry_array(forward["files"][0])});
  EXPECT_EQ(read_bundle_manifest(entries_as_arrays.dump()), m);

  // A size takes the whole unsigned 64-bit range.
  BundleManifest largest = m;
  // This is 2^64 - 1. The two version numbers stop at 32 bits instead, which the refusal cases try
  // with 4294967296, or 2^32.
  largest.files[0].size = 18446744073709551615ull;
  EXPECT_EQ(read_bundle_manifest(bundle_manifest_json(largest).dump()), largest);
}

TEST(BundleManifestTest, RefusesWhatIsNotExactlyAManifest) {
  const std::string valid = bundle_manifest_json(sample()).dump();
  // The extra text lands in slot 15, one past "files", for which the reader has no target, so it
  // is refused before the array closes.
  const std::string array_of_sixteen = [] {
    Json array = manifest_array(sample(), true);
    array.push_back("extra");
    return array.dump();
  }();
  // The size here is 2^64, one more than an unsigned 64-bit value holds, so it can't be set as a
  // JSON integer and is put into the finished text instead.
  const std::string size_over_64_bits = [] {
    std::string text = with("files", Json::array({Json{{"path", "a"}, {"sha256", "b"}, {"size", 1}}}));
    const std::string one = "\"size\":1}";
    return text.replace(text.find(one), one.size(), "\"size\":18446744073709551616}");
  }();
  // Some cases are built by hand, as a JSON object can't hold them. The repeated member puts a
  // second "buildId" in front of the valid text, less its opening brace. The array of fourteen has
  // right types up to "browserVersion" and lacks only "files", so just the count at its close
  // refuses it.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"extra member", with("extra", 1)},
      {"no browserVersion", without("browserVersion")},
      {"manifestVersion as 1.0", with("manifestVersion", 1.0)},
      {"manifestVersion as text", with("manifestVersion", "1")},
      {"negative protocolVersion", with("protocolVersion", -1)},
      {"manifestVersion over 32 bits", with("manifestVersion", 4294967296ull)},
      {"fontFiles of numbers", with("fontFiles", Json::array({1}))},
      {"buildId null", with("buildId", nullptr)},
      {"files not an array", with("files", Json::object())},
      {"file entry with an extra member",
       with("files", Json::array({Json{{"path", "a"}, {"sha256", "b"}, {"size", 1}, {"mode", 1}}}))},
      {"file entry without size", with("files", Json::array({Json{{"path", "a"}, {"sha256", "b"}}}))},
      {"file size as a fraction",
       with("files", Json::array({Json{{"path", "a"}, {"sha256", "b"}, {"size", 1.5}}}))},
      {"file entry array of two", with("files", Json::array({Json::array({"a", "b"})}))},
      {"file entry array of four", with("files", Json::array({Json::array({"a", "b", 1, 1})}))},
      {"file entry a bare text", with("files", Json::array({"a"}))},
      {"file size over 64 bits", size_over_64_bits},
      {"array inside fontFiles", with("fontFiles", Json::array({Json::array({"fonts/a.woff2"})}))},
      {"object inside fontFiles", with("fontFiles", Json::array({Json::object()}))},
      {"array of sixteen", array_of_sixteen},
      {"byte-order mark before it", "\xEF\xBB\xBF" + valid},
      {"a number at the top", "1"},
      {"a text at the top", "\"manifest\""},
      {"null at the top", "null"},
      {"true at the top", "true"},
      {"trailing text", valid + " x"},
      {"two values", valid + valid},
      {"repeated member", "{\"buildId\":\"x\"," + valid.substr(1)},
      {"array of fourteen", "[1,1,\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\",[],\"k\"]"},
      {"not UTF-8", std::string(valid).replace(valid.find("\"buildId\":\"b\""), 13, "\"buildId\":\"\xff\"")},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // Only the refusal is checked, not its reason; the name tells which case failed.
    EXPECT_FALSE(read_bundle_manifest(c.text).has_value()) << c.name;
  }
}

TEST(BundleManifestTest, ResourcePathRule) {
  // Segments are compared whole, so "..a/b" and ".hidden" pass although they begin with dots,
  // while "a/.." fails on its last segment. "C:x" fails for its colon, wherever that stands.
  const struct {
    std::string_view path;
    bool ok;
  } cases[] = {
      {"a", true},        {"a/b", true},     {"a/./b", true},   {"a//b", true},  {"a/", true},
      {"a/b/.", true},    {"..a/b", true},   {".hidden", true}, {"", false},     {"../x", false},
      {"/x", false},      {"x\\y", false},   {"C:x", false},    {"./x", false},  {".", false},
      {"a/../b", false},  {"a/..", false},   {"..", false},     {"//x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_relative_resource_path(c.path), c.ok) << c.path;
}

TEST(BundleManifestTest, ResourceSummaryHasItsElevenMembersInOrder) {
  EXPECT_TRUE(resource_summary_json(nullptr).is_null());
  BundleManifest m = sample();
  // A second entry, even a duplicate, makes the count 2, so it can't be mistaken for the version
  // numbers, which are all 1.
  m.files.push_back(m.files.front());
  // Comparing the dumped text checks the order of the members as well as their values.
  EXPECT_EQ(resource_summary_json(&m).dump(),
            R"({"manifestVersion":1,"protocolVersion":1,"schemaVersion":"0.88.0","engineVersion":"e","buildId":"b",)"
            R"("target":"x86_64-unknown-linux-gnu","nodeVersion":"22.1.0","pythonVersion":"3",)"
            R"("playwrightVersion":"1.62.1","browserVersion":"1","resourceCount":2})");
}

}  // namespace
}  // namespace orlix::services
