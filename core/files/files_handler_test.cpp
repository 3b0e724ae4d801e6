/*
 * Exercises the request handler through whole sessions on real files in a test directory. Tests
 * send JSON text or ready-built requests and compare complete answers or exact errors, so field
 * order and wording are covered too. Most open their files and then send ready, because other
 * actions are refused until then. Rules set on the fixture's files object make a chosen file
 * operation fail, or run code just before it.
 */
#include "core/files/files_handler.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/files_test_support.hpp"

namespace orlix::files {
namespace {

using test::FilesFixture;
using test::Json;
using test::read_file;
using test::revision_of;
using test::write_file;

class Session : public FilesFixture, public ::testing::Test {
 protected:
  // Reports an unexpected success along with its answer, and then returns an empty error so that
  // the caller's comparison runs without reading a missing one.
  FileError error_of(const FileResult<Json>& r) {
    EXPECT_FALSE(r.has_value()) << (r ? r->dump() : "");
    return r ? FileError{} : r.error();
  }
  // Gives "ok" for a success, for checks where the error's code matters and its message does not.
  std::string code(const FileResult<Json>& r) { return r ? "ok" : r.error().code; }
  std::vector<std::string> pending_tokens() {
    // The answer is used without a check, so the session must be ready before this is called.
    auto r = send(R"({"action":"poll"})");
    std::vector<std::string> out;
    for (const Json& f : (*r)["files"]) out.push_back(f["token"]);
    return out;
  }
};

TEST_F(Session, NothingButReadyOrResetBeforeReady) {
  // Opening works before ready, so the requests below carry a real token and cannot be failing
  // because the file is unknown.
  const std::string t = open("a.orlix", "abc");
  // Each request is well formed and would pass the parser, which leaves the missing ready as the
  // reason for refusal.
  const std::string not_ready[] = {
      R"({"action":"poll"})",
      R"({"action":"read_chunk","token":")" + t + R"(","offset":0,"length":1})",
      R"({"action":"acknowledge","token":")" + t + R"("})",
      R"({"action":"dismiss","token":")" + t + R"("})",
      R"({"action":"dismiss_refusals"})",
      R"({"action":"begin_write","token":")" + t + R"(","expectedRevision":"x","totalBytes":1})",
      R"({"action":"write_chunk","writeToken":"w","offset":0,"base64":"AA=="})",
      R"({"action":"commit_write","writeToken":"w"})",
      R"({"action":"abort_write","writeToken":"w"})",
  };
  for (const std::string& json : not_ready) {
    EXPECT_EQ(error_of(send(json)), file_error(kNotReady, kNotReadyMessage)) << json;
  }
  // Reset is accepted this early, but the poll after it shows that it does not count as ready.
  EXPECT_EQ(send(R"({"action":"reset"})")->dump(), R"({"kind":"accepted"})");
  EXPECT_EQ(code(send(R"({"action":"poll"})")), "not_ready");
  EXPECT_EQ(code(send(R"({"action":"ready"})")), "ok");
}

TEST_F(Session, ReadyPollReadToTheEndAcknowledgeDismiss) {
  // 600000 bytes take three chunks: two of 262144 and a last one of 75712.
  std::string content(600'000, '\0');
  // The low byte of i * 7 + 3 runs through all 256 values, so the encoding meets each of them.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  const std::string t = open("big.orlix", content);
  // The text file is refused when opened, which puts an entry in the refusals list next to the
  // pending file.
  write_file(dir / "x.txt", "x");
  ASSERT_FALSE(open_local_file(state, "x.txt", dir.path()));

  auto ready = send(R"({"action":"ready"})");
  ASSERT_TRUE(ready);
  const std::string expected_pending =
      R"({"kind":"pending","files":[{"token":")" + t + R"(","name":"big.orlix","fileType":"worksheet","size":600000,"revision":")" +
      revision_of(content) +
      R"("}],"refusals":[{"name":"x.txt","code":"unsupported_type","message":"This file type cannot be opened by Orlix."}]})";
  // Comparing the whole text also fixes the order of the fields.
  EXPECT_EQ(ready->dump(), expected_pending);
  // Two polls in a row show that polling does not use up files or refusals.
  EXPECT_EQ(send(R"({"action":"poll"})")->dump(), expected_pending);
  EXPECT_EQ(send(R"({"action":"poll"})")->dump(), expected_pending);

  std::string got;
  std::uint64_t offset = 0;
  for (;;) {
    auto chunk = read(t, offset, kMaxChunkBytes);
    ASSERT_TRUE(chunk) << chunk.error().message;
    EXPECT_EQ((*chunk)["offset"], offset);
    EXPECT_EQ((*chunk)["totalBytes"], content.size());
    EXPECT_EQ((*chunk)["revision"], revision_of(content));
    const std::string bytes = *base::base64_decode((*chunk)["base64"].get<std::string>());
    EXPECT_LE(bytes.size(), kMaxChunkBytes);
    got += bytes;
    // Advances by the bytes received and not by the length asked for, since the last chunk is
    // shorter.
    offset += bytes.size();
    if ((*chunk)["eof"]) break;
  }
  EXPECT_EQ(got, content);
  // Reading exactly at the end is a valid request that gives no bytes and eof.
  auto at_end = read(t, content.size(), 5);
  EXPECT_EQ(at_end->dump(), R"({"kind":"chunk","base64":"","offset":600000,"totalBytes":600000,"revision":")" +
                                revision_of(content) + R"(","eof":true})");
  // 100 bytes are asked for where 3 remain, so the answer is cut to 3.
  auto tail = read(t, content.size() - 3, 100);
  EXPECT_EQ(*base::base64_decode((*tail)["base64"].get<std::string>()), content.substr(content.size() - 3));
  EXPECT_TRUE((*tail)["eof"]);

  // One byte past the end is refused, unlike the read at the end above.
  EXPECT_EQ(error_of(read(t, content.size() + 1, 1)), file_error(kInvalidChunk, kReadOffsetMessage));
  // The token is unknown in these three reads. The first two still report the length, which shows
  // that it is checked before the token, and the third has a valid length and reaches the lookup.
  EXPECT_EQ(error_of(read("unknown", 0, 0)), file_error(kInvalidChunk, kReadChunkSizeMessage));
  EXPECT_EQ(error_of(read("unknown", 0, kMaxChunkBytes + 1)), file_error(kInvalidChunk, kReadChunkSizeMessage));
  EXPECT_EQ(error_of(read("unknown", 0, 1)), file_error(kFileClosed, kFileClosedMessage));

  EXPECT_EQ(error_of(send(R"({"action":"acknowledge","token":"nope"})")), file_error(kFileClosed, kFileClosedMessage));
  EXPECT_EQ(code(send(R"({"action":"acknowledge","token":")" + t + R"("})")), "ok");
  EXPECT_TRUE(pending_tokens().empty());
  EXPECT_TRUE(read(t, 0, 1));  // still open after acknowledging

  EXPECT_EQ(code(send(R"({"action":"dismiss_refusals"})")), "ok");
  EXPECT_EQ(send(R"({"action":"poll"})")->dump(), R"({"kind":"pending","files":[],"refusals":[]})");
  EXPECT_EQ(code(send(R"({"action":"dismiss","token":")" + t + R"("})")), "ok");
  EXPECT_EQ(code(read(t, 0, 1)), "file_closed");
  // Dismissing a file or aborting a save that does not exist is accepted, so a client can repeat
  // either one.
  EXPECT_EQ(code(send(R"({"action":"dismiss","token":"never"})")), "ok");
  EXPECT_EQ(code(send(R"({"action":"abort_write","writeToken":"never"})")), "ok");
}

TEST_F(Session, ResetReissuesWhatWasPendingInOrder) {
  const std::string a = open("a.orlix", "A");
  const std::string b = open("b.orlix", "B");
  const std::string c = open("c.orlix", "C");
  ASSERT_TRUE(send(R"({"action":"ready"})"));
  // Once acknowledged, a.orlix is open but no longer pending, so the reset should close it and
  // keep the other two.
  ASSERT_TRUE(send(R"({"action":"acknowledge","token":")" + a + R"("})"));
  auto started = begin(b, revision_of("B"), 1);
  ASSERT_TRUE(started);
  // The staged file lies beside the user's file and carries the write token in its name, which
  // lets the test look for it directly.
  const std::string staged = dir / (".orlix-save-" + (*started)["writeToken"].get<std::string>() + ".tmp");
  EXPECT_TRUE(test::exists(staged));

  ASSERT_TRUE(send(R"({"action":"reset"})"));
  // Reset ended the running save, and its staged file went with it.
  EXPECT_FALSE(test::exists(staged));
  EXPECT_EQ(code(send(R"({"action":"poll"})")), "not_ready");
  auto again = send(R"({"action":"ready"})");
  ASSERT_TRUE(again);
  ASSERT_EQ((*again)["files"].size(), 2u);
  EXPECT_EQ((*again)["files"][0]["name"], "b.orlix");
  EXPECT_EQ((*again)["files"][1]["name"], "c.orlix");
  const std::string new_b = (*again)["files"][0]["token"];
  // Three opens and one save took 1 to 4; the two re-issued get 5 and 6.
  EXPECT_EQ(new_b, b.substr(0, b.size() - 1) + "5");
  EXPECT_EQ((*again)["files"][1]["token"], c.substr(0, c.size() - 1) + "6");
  // The old tokens of b and c are dead as well, although both files are still open under new ones.
  for (const std::string& old : {a, b, c}) EXPECT_EQ(code(read(old, 0, 1)), "file_closed") << old;
  EXPECT_EQ(code(read(new_b, 0, 1)), "ok");
}

TEST_F(Session, FullSaveThenNextSaveWithTheNewRevision) {
  const std::string t = open("sheet.orlix", "old content");
  ASSERT_TRUE(send(R"({"action":"ready"})"));
  // 300000 bytes need two chunks, 262144 and then 37856.
  const std::string next(300'000, 'n');

  auto started = begin(t, revision_of("old content"), next.size());
  ASSERT_TRUE(started);
  const std::string w = (*started)["writeToken"];
  EXPECT_TRUE(w.starts_with("write-1a2b-"));
  // No chunk has been sent, so the commit is refused and the save ends with it. The second commit
  // finds no save under that token.
  EXPECT_EQ(error_of(commit(w)), file_error(kIncompleteWrite, kIncompleteWriteMessage));
  EXPECT_EQ(error_of(commit(w)), file_error(kFileClosed, kFileClosedMessage));
  EXPECT_EQ(read_file(dir / "sheet.orlix"), "old content");

  // The failed commit left the file alone, so the old revision still matches. It also freed the
  // file for a new save.
  started = begin(t, revision_of("old content"), next.size());
  const std::string w2 = (*started)["writeToken"];
  auto first = chunk(w2, 0, std::string_view(next).substr(0, kMaxChunkBytes));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dump(), R"({"kind":"write_progress","nextOffset":262144})");
  // The same chunk again is refused and the save goes on.
  EXPECT_EQ(error_of(chunk(w2, 0, std::string_view(next).substr(0, 10))),
            file_error(kInvalidChunk, kWriteChunkOrderMessage));
  // The offset is right but the chunk has 37857 bytes, so it would end at 300001, one past the
  // announced total.
  EXPECT_EQ(error_of(chunk(w2, kMaxChunkBytes, std::string(next.size() - kMaxChunkBytes + 1, 'n'))),
            file_error(kInvalidChunk, kWriteChunkOrderMessage));
  ASSERT_TRUE(chunk(w2, kMaxChunkBytes, std::string_view(next).substr(kMaxChunkBytes)));
  auto saved = commit(w2);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->dump(), R"({"kind":"saved","revision":")" + revision_of(next) + R"("})");
  EXPECT_EQ(read_file(dir / "sheet.orlix"), next);

  // The record follows the new content: reads and the next save use it.
  auto reread = read(t, 0, 5);
  EXPECT_EQ((*reread)["revision"], revision_of(next));
  EXPECT_EQ((*reread)["totalBytes"], next.size());
  // The first save changed the revision, so a save based on the old content is now a conflict.
  EXPECT_EQ(code(save(t, revision_of("old content"), "x")), "conflict");
  auto again = save(t, revision_of(next), "third");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(read_file(dir / "sheet.orlix"), "third");
  // An empty save is allowed and can be committed at once.
  ASSERT_TRUE(save(t, revision_of("third"), ""));
  EXPECT_EQ(read_file(dir / "sheet.orlix"), "");

  // The refused commit and the successful ones must all have removed their staged files.
  for (const std::string& name : test::list_names(dir.path())) EXPECT_FALSE(name.starts_with(".orlix-save-")) << name;
}

TEST_F(Session, BeginWriteChecksInOrder) {
  // The upper-case extension has to count as a worksheet, while the project file can be opened but
  // not saved.
  const std::string t = open("Sheet.ORLIX", "s");
  const std::string p = open("proj.orlixproj", "p");
  ASSERT_TRUE(send(R"({"action":"ready"})"));
  const std::string rev = revision_of("s");

  // Both the size and the token are wrong here, and the size is reported. At exactly the limit the
  // size passes and the token is reported.
  EXPECT_EQ(error_of(begin("unknown", rev, kMaxSaveBytes + 1)), file_error(kTooLarge, kSaveTooLargeMessage));
  EXPECT_EQ(error_of(begin("unknown", rev, kMaxSaveBytes)), file_error(kFileClosed, kFileClosedMessage));
  EXPECT_EQ(error_of(begin(p, revision_of("p"), 1)), file_error(kReadOnly, kReadOnlyMessage));
  // A revision with its first character missing is answered as a conflict, just like a complete
  // one that belongs to other content.
  EXPECT_EQ(error_of(begin(t, rev.substr(1), 1)), file_error(kConflict, kConflictMessage));
  EXPECT_EQ(error_of(begin(t, revision_of("other"), 1)), file_error(kConflict, kConflictMessage));
  auto first = begin(t, rev, kMaxSaveBytes);
  ASSERT_TRUE(first) << first.error().message;
  // A file can have one save at a time, so this is refused although the limit on running saves is
  // not yet reached.
  EXPECT_EQ(error_of(begin(t, rev, 1)), file_error(kWriteBusy, kWriteBusyMessage));

  std::vector<std::string> others;
  for (int i = 0; i < 3; ++i) others.push_back(open("o" + std::to_string(i) + ".orlix", "o"));
  // These three and the first save make four running saves, and the fifth file below is refused.
  for (const std::string& o : others) ASSERT_TRUE(begin(o, revision_of("o"), 1));
  const std::string fifth = open("fifth.orlix", "o");
  EXPECT_EQ(error_of(begin(fifth, revision_of("o"), 1)), file_error(kWriteBusy, kWriteBusyMessage));
  // Aborting one save frees a place, and the same request that was refused then succeeds.
  ASSERT_TRUE(send(R"({"action":"abort_write","writeToken":")" + (*first)["writeToken"].get<std::string>() + R"("})"));
  EXPECT_TRUE(begin(fifth, revision_of("o"), 1));
}

TEST_F(Session, WriteChunkChecksInOrder) {
  const std::string t = open("a.orlix", "a");
  ASSERT_TRUE(send(R"({"action":"ready"})"));
  const std::string w = (*begin(t, revision_of("a"), 10))["writeToken"];
  FilesRequest r;
  r.action = FilesAction::write_chunk;
  // The token stays unknown through the first checks, so each error shows that the text, decoding
  // and size checks come before the lookup.
  r.token = "unknown";
  // One character over the limit, refused by its length before it is decoded.
  r.base64 = std::string(kMaxChunkBase64Chars + 1, 'A');
  EXPECT_EQ(error_of(send(r)), file_error(kInvalidChunk, kWriteChunkTextMessage));
  // Three characters do not make a full base64 group.
  r.base64 = "AA=";
  EXPECT_EQ(error_of(send(r)), file_error(kInvalidChunk, kWriteChunkBase64Message));
  r.base64 = "AB==";  // stray bits
  EXPECT_EQ(error_of(send(r)), file_error(kInvalidChunk, kWriteChunkBase64Message));
  // Empty text decodes without an error, so it is the size check that refuses it.
  r.base64 = "";
  EXPECT_EQ(error_of(send(r)), file_error(kInvalidChunk, kWriteChunkSizeMessage));
  // The largest chunk encodes to exactly the longest text allowed, so the two limits agree and the
  // request gets as far as the lookup.
  r.base64 = base::base64_encode(std::string(kMaxChunkBytes, 'x'));
  EXPECT_EQ(r.base64.size(), kMaxChunkBase64Chars);
  EXPECT_EQ(error_of(send(r)), file_error(kFileClosed, kFileClosedMessage));
  r.token = w;
  // Adding the one decoded byte to this offset would wrap to 0, and it must still be refused as
  // out of order.
  r.offset = std::numeric_limits<std::uint64_t>::max();
  r.base64 = "AA==";
  EXPECT_EQ(error_of(send(r)), file_error(kInvalidChunk, kWriteChunkOrderMessage));

  // A failed write ends the save and deletes its staged file.
  files.fail(platform::FileOp::pwrite, platform::path_contains(".orlix-save-"), ENOSPC);
  EXPECT_EQ(error_of(chunk(w, 0, "abc")), file_error(kIo, kCannotWriteSave));
  // The same chunk now finds no save, so a client has to begin again after a failed write.
  EXPECT_EQ(error_of(chunk(w, 0, "abc")), file_error(kFileClosed, kFileClosedMessage));
  EXPECT_FALSE(test::exists(dir / (".orlix-save-" + w + ".tmp")));
}

TEST_F(Session, DismissEndsTheFilesSaves) {
  const std::string t = open("a.orlix", "a");
  ASSERT_TRUE(send(R"({"action":"ready"})"));
  const std::string w = (*begin(t, revision_of("a"), 1))["writeToken"];
  ASSERT_TRUE(send(R"({"action":"dismiss","token":")" + t + R"("})"));
  // The request names the file's token, yet the save under its own write token is gone too.
  EXPECT_EQ(code(chunk(w, 0, "x")), "file_closed");
  EXPECT_FALSE(test::exists(dir / (".orlix-save-" + w + ".tmp")));
}

TEST_F(Session, StagingFailureSpendsItsToken) {
  const std::string t = open("a.orlix", "a");
  ASSERT_TRUE(send(R"({"action":"ready"})"));
  // Creating the staged file fails after its write token has been issued.
  files.fail(platform::FileOp::open, platform::path_contains(".orlix-save-"), EEXIST);
  EXPECT_EQ(error_of(begin(t, revision_of("a"), 1)), file_error(kIo, kCannotPrepareSave));
  files.clear_rules();
  auto next = begin(t, revision_of("a"), 1);
  ASSERT_TRUE(next);
  // The file took number 1 and the failed attempt number 2, so the next save gets 3.
  EXPECT_TRUE((*next)["writeToken"].get<std::string>().ends_with("-3"));
}

TEST_F(Session, ChangedFileIsAConflictForReads) {
  const std::string t = open("a.orlix", "abcdef");
  ASSERT_TRUE(send(R"({"action":"ready"})"));
  // The new content has the same length, so the size does not give the change away. The
  // modification time is moved as well.
  write_file(dir / "a.orlix", "ABCDEF");
  test::touch_mtime(dir / "a.orlix", 50);
  EXPECT_EQ(error_of(read(t, 0, 3)), file_error(kConflict, kConflictMessage));
  // A change between the read and the check after it discards the bytes.
  const std::string u = open("b.orlix", "abcdef");
  // This runs after the first check has passed and just before the bytes are read, so the check
  // after the read has to find the change.
  files.before(platform::FileOp::pread, platform::any_path(), [&](const std::string&) {
    // Removes the rule from within itself, so the change is made once.
    files.clear_rules();
    write_file(dir / "b.orlix", "zzzzzz");
    test::touch_mtime(dir / "b.orlix", 50);
  });
  EXPECT_EQ(error_of(read(u, 0, 3)), file_error(kConflict, kConflictMessage));
  files.fail(platform::FileOp::pread, platform::any_path(), EIO);
  const std::string v = [&] {
    files.clear_rules();
    return open("c.orlix", "c");
  }();
  // Set after c.orlix has been opened, so the failure falls on the chunk's read and not on the
  // opening.
  files.fail(platform::FileOp::pread, platform::any_path(), EIO);
  EXPECT_EQ(error_of(read(v, 0, 1)), file_error(kIo, kCannotReadLocalFile));
}

TEST_F(Session, ExhaustedCounterLeavesTheStateUnavailable) {
  write_file(dir / "a.orlix", "a");
  { (*state.data().lock())->counter = std::numeric_limits<std::uint64_t>::max(); }
  // Opening a file needs a new token, and the counter has no next value to give.
  EXPECT_EQ(open_local_file(state, "a.orlix", dir.path()).error(),
            file_error(kUnavailable, kStateUnavailableMessage));
  EXPECT_TRUE(state.data().poisoned());
  // Ready and reset are accepted in any other state, but a poisoned one is refused at the lock
  // before the action is looked at.
  EXPECT_EQ(error_of(send(R"({"action":"ready"})")), file_error(kUnavailable, kStateUnavailableMessage));
  EXPECT_EQ(error_of(send(R"({"action":"reset"})")), file_error(kUnavailable, kStateUnavailableMessage));
}

}  // namespace
}  // namespace orlix::files
