/*
 * Pins down what the reader gives for whole, broken, oversized and split lines, and the exact
 * bytes the encoder writes. read_all runs one output through a fresh FrameLineReader, and describe
 * flattens the items into a string, so a table row or a piece size is checked with one comparison.
 * The bound tests build text of an exact length and try the last size that passes and the first
 * that fails. Readers are not shared between cases, since one that is done gives nothing more.
 */
#include "core/services/control_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlix::services {
namespace {

using Kind = FrameItem::Kind;

std::vector<FrameItem> read_all(std::string_view output, bool ends = true) {
  FrameLineReader reader;
  std::vector<FrameItem> items;
  reader.feed(output, items);
  if (ends) reader.finish(items);
  return items;
}

// Every item ends in "; ", so a missing, extra or reordered item changes the string as surely as
// wrong content does.
std::string describe(const std::vector<FrameItem>& items) {
  std::string out;
  for (const FrameItem& item : items) {
    switch (item.kind) {
      case Kind::frame: out += "frame " + item.frame.dump(); break;
      case Kind::end_of_output: out += "end"; break;
      case Kind::failure: out += "failure " + item.failure; break;
    }
    out += "; ";
  }
  return out;
}

// A frame line of exactly `size` bytes, line feed included.
std::string line_of(std::size_t size) {
  // The head is 28 bytes and the tail 3, so line_of(100) pads with 69 letters. A size under 31
  // would wrap the unsigned subtraction.
  const std::string head = R"({"protocolVersion":1,"pad":")";
  const std::string tail = "\"}\n";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// In the depth cases the outer object is level one: 255 arrays inside it make 256 levels and pass,
// 256 arrays make 257 and fail. Rows that end in a failure expect no "end" after it, because
// finish adds nothing once the reader is done.
TEST(FrameLineReaderTest, LinesAndTheirVerdicts) {
  const std::string frame = R"({"protocolVersion":1,"id":"status"})";
  const std::string failure = "failure ";
  const struct {
    const char* name;
    std::string output;
    std::string want;
  } cases[] = {
      {"one frame then the end", frame + "\n", "frame " + frame + "; end; "},
      {"CRLF", frame + "\r\n", "frame " + frame + "; end; "},
      {"white space around", "  " + frame + " \t\n", "frame " + frame + "; end; "},
      {"members keep their order", R"({"z":1,"protocolVersion":1,"a":2})" "\n",
       R"(frame {"z":1,"protocolVersion":1,"a":2}; end; )"},
      {"nothing at all", "", "end; "},
      {"last line without a line feed", frame, failure + std::string(kFrameTooLong) + "; "},
      {"empty line", "\n" + frame + "\n", failure + std::string(kInvalidFrame) + "; "},
      {"spaces", "   \n", failure + std::string(kInvalidFrame) + "; "},
      {"repeated member", R"({"protocolVersion":1,"id":"a","id":"b"})" "\n", failure + std::string(kInvalidFrame) + "; "},
      {"two values", frame + frame + "\n", failure + std::string(kInvalidFrame) + "; "},
      {"not UTF-8", "{\"protocolVersion\":1,\"x\":\"\xff\"}\n", failure + std::string(kInvalidFrame) + "; "},
      {"version 1.0", R"({"protocolVersion":1.0})" "\n", failure + std::string(kIncompatibleProtocol) + "; "},
      {"version as text", R"({"protocolVersion":"1"})" "\n", failure + std::string(kIncompatibleProtocol) + "; "},
      {"version 2", R"({"protocolVersion":2})" "\n", failure + std::string(kIncompatibleProtocol) + "; "},
      {"version -1", R"({"protocolVersion":-1})" "\n", failure + std::string(kIncompatibleProtocol) + "; "},
      {"no version", R"({"id":"x"})" "\n", failure + std::string(kIncompatibleProtocol) + "; "},
      {"an array", R"([{"protocolVersion":1}])" "\n", failure + std::string(kIncompatibleProtocol) + "; "},
      {"nothing after a failure", "x\n" + frame + "\n", failure + std::string(kInvalidFrame) + "; "},
      {"256 levels", R"({"protocolVersion":1,"x":)" + std::string(255, '[') + std::string(255, ']') + "}\n",
       "frame {\"protocolVersion\":1,\"x\":" + std::string(255, '[') + std::string(255, ']') + "}; end; "},
      {"257 levels", R"({"protocolVersion":1,"x":)" + std::string(256, '[') + std::string(256, ']') + "}\n",
       failure + std::string(kInvalidFrame) + "; "},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(read_all(c.output)), c.want) << c.name;
}

TEST(FrameLineReaderTest, TheLineBound) {
  const std::string at_bound = line_of(kMaxWorkerLineBytes);
  auto items = read_all(at_bound);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, Kind::frame);
  EXPECT_EQ(items[1].kind, Kind::end_of_output);

  // The first line is one byte over the bound even with its line feed in sight. The valid 100-byte
  // line behind it must not come out, hence a single item.
  items = read_all(line_of(kMaxWorkerLineBytes + 1) + line_of(100));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].failure, kFrameTooLong);

  // Refused as soon as the line cannot end in time, without waiting for more.
  FrameLineReader reader;
  std::vector<FrameItem> out;
  // Exactly 524,288 bytes without a line feed are still held, as the test in feed is "greater
  // than"; the next byte makes 524,289 and is refused.
  reader.feed(std::string(kMaxWorkerLineBytes, 'x'), out);
  EXPECT_TRUE(out.empty());
  reader.feed("x", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].failure, kFrameTooLong);
  EXPECT_TRUE(reader.done());
}

TEST(FrameLineReaderTest, PiecesOfAnySizeGiveTheSameItems) {
  const std::string output = R"({"protocolVersion":1,"id":"a"})" "\r\n"
                             R"({"protocolVersion":1,"id":"\u00e9\ud83d\ude00","n":[1,2,{"x":null}]})" "\n"
                             R"({"protocolVersion":1.0})" "\n";
  const std::string whole = describe(read_all(output));
  // Piece sizes run from one byte to the whole output, so cuts fall between the carriage return
  // and line feed and inside the escapes, which the raw strings leave as plain ASCII. The last
  // line fails on its version, so the failure must also come out the same for every size.
  for (std::size_t piece = 1; piece <= output.size(); ++piece) {
    FrameLineReader reader;
    std::vector<FrameItem> items;
    for (std::size_t at = 0; at < output.size(); at += piece) reader.feed(output.substr(at, piece), items);
    reader.finish(items);
    ASSERT_EQ(describe(items), whole) << "pieces of " << piece;
  }
}

TEST(FrameLineReaderTest, AReadFailureIsThePipeText) {
  FrameLineReader reader;
  std::vector<FrameItem> items;
  // The lone brace leaves an unfinished line. Had finish come first it would give kFrameTooLong;
  // fail sets done_, so finish adds no third item.
  reader.feed(R"({"protocolVersion":1})" "\n{", items);
  reader.fail(items);
  reader.finish(items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].failure, kPipeFailed);
}

TEST(ControlFrameTest, TheShellsFramesByteForByte) {
  EXPECT_EQ(encode_control_frame(bootstrap_frame()).value(), R"({"protocolVersion":1,"id":"bootstrap","op":"bootstrap"})" "\n");
  EXPECT_EQ(encode_control_frame(status_frame()).value(), R"({"protocolVersion":1,"id":"status","op":"status"})" "\n");
  EXPECT_EQ(encode_control_frame(stop_frame()).value(), R"({"protocolVersion":1,"id":"shutdown","op":"stop"})" "\n");
  // The control byte 0x01, the quote and the backslash are escaped, while the slash, 0x7F and the
  // two UTF-8 bytes of the accented letter go out as they are.
  EXPECT_EQ(encode_control_frame(session_frame("t\x01\"\\/\x7F\xC3\xA9")).value(),
            R"({"protocolVersion":1,"id":"session","op":"refresh-session","accessToken":"t\u0001\"\\/)"
            "\x7F\xC3\xA9\"}\n");
  Json request = Json::object();
  request["action"] = "models";
  EXPECT_EQ(encode_control_frame(ollama_frame("q-1", request)).value(),
            R"({"protocolVersion":1,"id":"q-1","op":"ollama","request":{"action":"models"}})" "\n");
}

TEST(ControlFrameTest, WrittenFrameBound) {
  const std::string head = R"({"protocolVersion":1,"id":"session","op":"refresh-session","accessToken":")";
  // The 2 stands for the closing quote and brace. With a head of 74 bytes, 524,211 token bytes
  // fill the frame exactly.
  const std::size_t fill = kMaxShellFrameBytes - head.size() - 2;
  const auto at_bound = encode_control_frame(session_frame(std::string(fill, 'a')));
  ASSERT_TRUE(at_bound.has_value());
  // The extra byte is the line feed, which the bound does not count.
  EXPECT_EQ(at_bound->size(), kMaxShellFrameBytes + 1);
  EXPECT_EQ(encode_control_frame(session_frame(std::string(fill + 1, 'a'))).error().message, kFrameTooLarge);
  // 0xFF cannot occur in UTF-8, so dump throws and the size is not looked at.
  EXPECT_EQ(encode_control_frame(session_frame("\xFF")).error().message, kUnencodableFrame);
}

}  // namespace
}  // namespace orlix::services
