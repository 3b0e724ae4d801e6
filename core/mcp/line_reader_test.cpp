/*
 * Runs LineReader on scripted chunks, timeouts, interrupts and failures instead of a pipe, so that
 * the test decides where a read ends. read_chunks turns strings into a script and read_all drains
 * the reader into a list, with marks such as "<end>" for the statuses, so a whole run compares as
 * one vector. The tests about deadlines and stops call next_line directly, because there the order
 * of the statuses is what counts.
 */
#include "core/mcp/line_reader.hpp"

#include <gtest/gtest.h>

#include "core/mcp/testing/scripted_source.hpp"

namespace orlix::mcp {
namespace {

using std::chrono::milliseconds;
using testing::ScriptedRead;
using testing::ScriptedSource;

// A fixed answer and not a running clock: repeated calls do not use it up.
const TimeLeft kPlenty = [] { return milliseconds(1000); };
const TimeLeft kNone = [] { return milliseconds(0); };

// Every line, then "<end>" (or the status that stopped the reading).
std::vector<std::string> read_all(LineReader& reader) {
  std::vector<std::string> out;
  for (;;) {
    LineRead next = reader.next_line(kPlenty);
    switch (next.status) {
      // continue goes on with the for loop, since more can follow a line or a line too long; the
      // four statuses below end the list.
      case LineStatus::line: out.push_back(next.line); continue;
      case LineStatus::too_long: out.push_back("<too long>"); continue;
      case LineStatus::end: out.push_back("<end>"); return out;
      case LineStatus::failed: out.push_back("<failed>"); return out;
      case LineStatus::timed_out: out.push_back("<timed out>"); return out;
      case LineStatus::interrupted: out.push_back("<interrupted>"); return out;
    }
  }
}

std::vector<std::string> read_chunks(const std::vector<std::string>& chunks, std::size_t max = kMaxLineBytes) {
  std::vector<ScriptedRead> script;
  for (const std::string& chunk : chunks) script.push_back(ScriptedRead::bytes(chunk));
  LineReader reader(std::make_unique<ScriptedSource>(std::move(script)), max);
  return read_all(reader);
}

TEST(LineReader, GivesTheSameLinesWhereverTheInputIsCut) {
  // The 9,000 x exceed the 8,192-byte buffer, so that line takes more than one fill. The carriage
  // return and the ill-formed UTF-8 bytes must come out unchanged.
  const std::string input = "one\r\n\n{\"id\":2}\ntwo\xFF\xFE\n" + std::string(9000, 'x') + "\nlast";
  const std::vector<std::string> want = {"one\r", "",     "{\"id\":2}", "two\xFF\xFE", std::string(9000, 'x'),
                                         "last",  "<end>"};
  EXPECT_EQ(read_chunks({input}), want);
  // Cuts at 0 and at input.size() put an empty chunk before or after the input, which must change
  // nothing.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    EXPECT_EQ(read_chunks({input.substr(0, cut), input.substr(cut)}), want) << cut;
  }
  std::vector<std::string> bytes;
  for (char c : input) bytes.emplace_back(1, c);
  EXPECT_EQ(read_chunks(bytes), want);
}

TEST(LineReader, ALineTooLongEndsOnceAndTheRestOfItIsDropped) {
  EXPECT_EQ(read_chunks({"short\n" + std::string(25, 'x') + "\nafter\n"}, 10),
            (std::vector<std::string>{"short", "<too long>", "after", "<end>"}));
  // Cut into pieces so that the line grows past the limit over several reads.
  EXPECT_EQ(read_chunks({"1234567", "89012", "345\nok\n"}, 10),
            (std::vector<std::string>{"<too long>", "ok", "<end>"}));
  // Ten bytes fit a limit of 10, as the line feed is not counted; eleven do not, even when the
  // output ends instead of a line feed.
  EXPECT_EQ(read_chunks({"0123456789\n", "01234567890"}, 10),
            (std::vector<std::string>{"0123456789", "<too long>", "<end>"}));
}

TEST(LineReader, APartialLineWaitsAcrossADeadlineForItsEnd) {
  LineReader reader(std::make_unique<ScriptedSource>(std::vector<ScriptedRead>{
      ScriptedRead::bytes("{\"id\":"), ScriptedRead::timed_out(), ScriptedRead::bytes("2}\r"),
      ScriptedRead::interrupted(), ScriptedRead::bytes("\nnext"), ScriptedRead::failed(),
      ScriptedRead::bytes("\n")}));
  EXPECT_EQ(reader.next_line(kPlenty).status, LineStatus::timed_out);
  EXPECT_EQ(reader.next_line(kPlenty).status, LineStatus::interrupted);
  // Three reads make up this line: {"id": then 2}\r then the line feed. The "next" read along with
  // the line feed stays for the following call.
  LineRead whole = reader.next_line(kPlenty);
  EXPECT_EQ(whole.status, LineStatus::line);
  EXPECT_EQ(whole.line, "{\"id\":2}\r");
  EXPECT_EQ(reader.next_line(kPlenty).status, LineStatus::failed);
  EXPECT_EQ(reader.next_line(kPlenty).line, "next");
  EXPECT_EQ(reader.next_line(kPlenty).status, LineStatus::end);
  EXPECT_EQ(reader.next_line(kPlenty).status, LineStatus::end);
}

TEST(LineReader, NoTimeLeftMeansNoWaitButBufferedLinesStillCome) {
  int reads = 0;
  LineReader reader(std::make_unique<ScriptedSource>(std::vector<ScriptedRead>{ScriptedRead::bytes("a\nb\n")},
                                                     &reads));
  EXPECT_EQ(reader.next_line(kNone).status, LineStatus::timed_out);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(reader.next_line(kPlenty).line, "a");
  // One read brought both lines, so "b" needs no time; the call after it finds the buffer empty
  // and must not read again.
  EXPECT_EQ(reader.next_line(kNone).line, "b");
  EXPECT_EQ(reader.next_line(kNone).status, LineStatus::timed_out);
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace orlix::mcp
