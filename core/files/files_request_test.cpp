/*
 * Drives the three readers of the files request with JSON literals and checks either the fields
 * that come out or the key and reason of the refusal. Most tests walk a table, one row per
 * request, so a new rule is usually a new row. The first tests go through the request's own text,
 * the middle one compares that path with an already parsed value, and the last ones wrap the
 * request in the whole call text, where a repeated member still shows. No file state is needed,
 * and no test depends on another.
 */
#include "core/files/files_request.hpp"

#include <gtest/gtest.h>

namespace orlix::files {
namespace {

// Each row must read without a refusal, whatever the order of its keys: the fourth puts `action`
// last and its fields still land in place. For the write actions it is the value of `writeToken`
// that is expected in `token`.
TEST(FilesRequest, ReadsEveryActionWithItsFields) {
  struct Case {
    std::string_view json;
    FilesAction action;
    std::string_view token;
    // These three share one type and the rows fill them by position, so two swapped numbers would
    // still compile. A field the action does not carry is expected at its default of 0.
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t total;
  };
  // The first read_chunk row holds the largest offset, 2^64-1; the refusal table below takes the
  // next number up, so the two rows together fix the edge of the range.
  const Case cases[] = {
      {R"({"action":"ready"})", FilesAction::ready, "", 0, 0, 0},
      {R"({"action":"poll"})", FilesAction::poll, "", 0, 0, 0},
      {R"({"action":"read_chunk","token":"t","offset":18446744073709551615,"length":1})",
       FilesAction::read_chunk, "t", 18446744073709551615ULL, 1, 0},
      {R"({"length":7,"offset":0,"token":"t","action":"read_chunk"})", FilesAction::read_chunk, "t", 0, 7, 0},
      {R"({"action":"acknowledge","token":"a"})", FilesAction::acknowledge, "a", 0, 0, 0},
      {R"({"action":"dismiss","token":"b"})", FilesAction::dismiss, "b", 0, 0, 0},
      {R"({"action":"dismiss_refusals"})", FilesAction::dismiss_refusals, "", 0, 0, 0},
      {R"({"action":"reset"})", FilesAction::reset, "", 0, 0, 0},
      {R"({"action":"begin_write","token":"f","expectedRevision":"r","totalBytes":26214401})",
       FilesAction::begin_write, "f", 0, 0, 26214401},
      {R"({"action":"write_chunk","writeToken":"w","offset":3,"base64":"AA=="})", FilesAction::write_chunk, "w",
       3, 0, 0},
      {R"({"action":"commit_write","writeToken":"w"})", FilesAction::commit_write, "w", 0, 0, 0},
      {R"({"action":"abort_write","writeToken":"w"})", FilesAction::abort_write, "w", 0, 0, 0},
      // The four actions without fields ignore other keys, repeated ones too.
      {R"({"action":"ready","path":"/etc/passwd"})", FilesAction::ready, "", 0, 0, 0},
      {R"({"action":"poll","x":1,"x":2})", FilesAction::poll, "", 0, 0, 0},
      // A signed zero is still zero.
      {R"({"action":"read_chunk","token":"t","offset":-0,"length":1})", FilesAction::read_chunk, "t", 0, 1, 0},
  };
  for (const Case& c : cases) {
    auto parsed = parse_files_request_text(c.json);
    // Stops the whole test at the first refused row, because the checks below dereference the
    // result; the reason is only fetched for the message when the row was refused.
    ASSERT_TRUE(parsed.has_value()) << c.json << ": " << parsed.error().reason;
    EXPECT_EQ(parsed->action, c.action) << c.json;
    EXPECT_EQ(parsed->token, c.token) << c.json;
    EXPECT_EQ(parsed->offset, c.offset) << c.json;
    EXPECT_EQ(parsed->length, c.length) << c.json;
    EXPECT_EQ(parsed->total_bytes, c.total) << c.json;
  }
  // The table has no column for the revision or the base64 text, so these two are read apart. A
  // total of 0 is accepted here, which lets a write of an empty file be announced.
  auto begin = parse_files_request_text(
      R"({"action":"begin_write","token":"f","expectedRevision":"abc","totalBytes":0})");
  ASSERT_TRUE(begin.has_value());
  EXPECT_EQ(begin->expected_revision, "abc");
  auto chunk = parse_files_request_text(R"({"action":"write_chunk","writeToken":"w","offset":0,"base64":"AA=="})");
  ASSERT_TRUE(chunk.has_value());
  // The text comes back still encoded: four characters, not the single zero byte they stand for.
  EXPECT_EQ(chunk->base64, "AA==");
}

TEST(FilesRequest, RefusesAndNamesTheKeyAndReason) {
  struct Case {
    std::string_view json;
    std::string_view key;
    // Only the start is compared, so the list of expected names that follows may grow without
    // touching most rows.
    std::string_view reason_starts;
  };
  // Number rows turn on how the number is written as well as its value: 1e2 equals 100 but is
  // refused as floating point, and 2^64 no longer fits an unsigned 64-bit integer, so it arrives
  // as floating point too. An array has no key to blame and is reported under `action`. The
  // commit_write row has two faults, an unknown `token` and no `writeToken`, and the unknown key
  // is the one reported.
  const Case cases[] = {
      {R"({})", "action", "missing field `action`"},
      {R"({"token":"t"})", "action", "missing field `action`"},
      {R"({"action":"ready","action":"poll"})", "action", "duplicate field `action`"},
      {R"({"action":5})", "action", "invalid type: integer `5`"},
      {R"({"action":null})", "action", "invalid type: null"},
      {R"({"action":"open"})", "action", "unknown variant `open`, expected one of `ready`"},
      {R"({"action":"READY"})", "action", "unknown variant `READY`"},
      {R"([])", "action", "invalid type: sequence"},
      {R"({"action":"read_chunk","token":"t","offset":0,"length":1,"path":"/x"})", "path",
       "unknown field `path`, expected one of `token`, `offset`, `length`"},
      {R"({"action":"read_chunk","token":"t","offset":0})", "length", "missing field `length`"},
      {R"({"action":"read_chunk","token":"t","token":"u","offset":0,"length":1})", "token",
       "duplicate field `token`"},
      {R"({"action":"read_chunk","token":"t","offset":-1,"length":1})", "offset", "invalid value: integer `-1`"},
      {R"({"action":"read_chunk","token":"t","offset":1.5,"length":1})", "offset", "invalid type: floating point"},
      {R"({"action":"read_chunk","token":"t","offset":1e2,"length":1})", "offset", "invalid type: floating point"},
      {R"({"action":"read_chunk","token":"t","offset":"5","length":1})", "offset", "invalid type: string \"5\""},
      {R"({"action":"read_chunk","token":"t","offset":null,"length":1})", "offset", "invalid type: null"},
      {R"({"action":"read_chunk","token":"t","offset":18446744073709551616,"length":1})", "offset",
       "invalid type: floating point"},
      {R"({"action":"acknowledge","token":7})", "token", "invalid type: integer `7`, expected a string"},
      {R"({"action":"begin_write","token":"f","expectedRevision":"r"})", "totalBytes", "missing field `totalBytes`"},
      {R"({"action":"write_chunk","writeToken":"w","offset":0,"base64":"AA==","token":"f"})", "token",
       "unknown field `token`"},
      {R"({"action":"commit_write","token":"w"})", "token", "unknown field `token`"},
      {R"({"action":"abort_write"})", "writeToken", "missing field `writeToken`"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_files_request_text(c.json);
    // Must come before the lines that call error(), which is undefined on a result that holds a
    // value.
    ASSERT_FALSE(parsed.has_value()) << c.json;
    EXPECT_EQ(parsed.error().key, c.key) << c.json;
    EXPECT_TRUE(parsed.error().reason.starts_with(c.reason_starts)) << c.json << " gave " << parsed.error().reason;
  }
}

TEST(FilesRequest, ParsedValueAgreesWithText) {
  const auto value = nlohmann::ordered_json::parse(R"({"action":"dismiss","token":"file-1-2-3"})");
  auto parsed = parse_files_request(value);
  ASSERT_TRUE(parsed.has_value());
  // Compares whole requests, every field included, after writing the value back to text, so both
  // entry points must agree on more than the token.
  EXPECT_EQ(*parsed, *parse_files_request_text(value.dump()));
  // The object alone would read; the stray `x` after it makes the text refused, so the reader has
  // to go on to the end of the input.
  EXPECT_FALSE(parse_files_request_text("{\"action\":\"poll\"} x").has_value());
}

// Read from the raw call text: a member given twice is refused where the
// parsed value would have hidden it.
TEST(FilesRequest, RepeatsHiddenFromTheParsedValueAreRefusedInTheCallText) {
  struct Case {
    std::string_view raw;
    std::string_view refusal;  // empty: reads
  };
  const Case cases[] = {
      {R"({"request":{"action":"acknowledge","token":"a","token":"b"}})", "duplicate field `token`"},
      {R"({"request":{"action":"poll","action":"ready"}})", "duplicate field `action`"},
      {R"({"request":{"action":"write_chunk","writeToken":"w","offset":0,"offset":1,"base64":"AA=="}})",
       "duplicate field `offset`"},
      // The same name written with an escape is the same member.
      {R"({"request":{"action":"dismiss","token":"a","tok\u0065n":"b"}})", "duplicate field `token`"},
      {R"({"request":{"action":"poll"},"request":{"action":"poll"}})", "duplicate field `request`"},
      // Actions without fields ignore other keys, repeated or not.
      {R"({"request":{"action":"poll","x":1,"x":2}})", ""},
      {R"({"request":{"action":"acknowledge","token":"a"}})", ""},
      // Repeats in other arguments are no concern of this one.
      {R"({"other":{"k":1,"k":2},"request":{"action":"ready"}})", ""},
  };
  for (const Case& c : cases) {
    auto got = read_files_call_request(c.raw);
    if (c.refusal.empty()) {
      EXPECT_TRUE(got.has_value()) << c.raw << ": " << (got ? "" : got.error().reason);
    } else {
      ASSERT_FALSE(got.has_value()) << c.raw;
      // Compared in full, unlike the prefixes above, since a duplicate's reason ends with the
      // field's name.
      EXPECT_EQ(got.error().reason, c.refusal) << c.raw;
    }
  }
  // The parsed value alone cannot see the first repeat above.
  const auto hidden = nlohmann::ordered_json::parse(cases[0].raw);
  // Parsing kept one `token` of the two, so what is left is a well-formed acknowledge and reads.
  // This is why the call has to be read from its raw text.
  EXPECT_TRUE(parse_files_request(hidden["request"]).has_value());
}

TEST(FilesRequest, TheCallTextReadersOwnReasonComesBack) {
  auto extra = read_files_call_request(R"({"request":{"action":"read_chunk","token":"t","offset":0,"length":1,"path":"/etc"}})");
  ASSERT_FALSE(extra);
  EXPECT_TRUE(extra.error().reason.starts_with("unknown field `path`")) << extra.error().reason;
  auto negative = read_files_call_request(R"({"request":{"action":"read_chunk","token":"t","offset":-1,"length":1}})");
  ASSERT_FALSE(negative);
  // Looks past the opening words to the part that names the expected type, which the prefix check
  // on the same bad offset leaves open.
  EXPECT_NE(negative.error().reason.find("expected u64"), std::string::npos) << negative.error().reason;
  // The same call without the extra key or the negative offset, showing that those alone caused
  // the two refusals.
  auto good = read_files_call_request(R"({"request":{"action":"read_chunk","token":"t","offset":0,"length":1}})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->token, "t");
}

}  // namespace
}  // namespace orlix::files
