/*
 * Checks the tokenizer from the bytes it is fed to the tokens and errors its sink receives. Most
 * tests are tables: tokenize() runs one input through a fresh tokenizer and compares the
 * recorder's text dump, where the number after @ is a byte offset into the input. The others use a
 * sink or recorder of their own, to count one token kind, look at attributes by index or compare
 * text addresses. The sink steers the tokenizer through the value on_token returns, and every
 * feed() has to come before finish().
 */
#include "core/html/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/html/testing/token_recorder.hpp"

namespace orlix::html {
namespace {

using namespace std::string_view_literals;
using Switches = std::map<std::string, Answer, std::less<>>;

// switches names the start tags that the recorder answers with a change of state; with the empty
// default it asks for none. finish() has to run before dump(), since it settles what is still open
// at the end of input and brings the EOF line.
std::string tokenize(std::string_view input, const Switches& switches = {}) {
  testing::TokenRecorder recorder;
  recorder.switches = switches;
  Tokenizer tokenizer(recorder);
  tokenizer.feed(input);
  tokenizer.finish();
  return recorder.dump();
}

struct Case {
  std::string_view input;
  std::string_view want;
};

// Literals are split after a hex escape because the escape would swallow a following hex digit
// such as a. ED A0 80 gives three replacement characters: A0 cannot follow ED, so each byte fails
// by itself. Text before a reported character is dumped ahead of the error, which keeps the output
// in input order.
TEST(Tokenizer, InputPreprocessing) {
  const Case kCases[] = {
      // A leading byte-order mark goes; a later U+FEFF is content.
      {"\xEF\xBB\xBF"
       "a",
       "\"a\"\nEOF\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       "\"\xEF\xBB\xBF"
       "a\"\nEOF\n"},
      {"a\xEF\xBB\xBF", "\"a\xEF\xBB\xBF\"\nEOF\n"},
      // CR LF and lone CR become LF everywhere, attribute values included.
      {"a\r\nb\rc\r", "\"a\\x0ab\\x0ac\\x0a\"\nEOF\n"},
      {"<p title='x\r\ny'>", "<p title=\"x\\x0ay\">\nEOF\n"},
      {"<!--\r\r\n-->", "<!--\\x0a\\x0a-->\nEOF\n"},
      // Ill-formed UTF-8 becomes U+FFFD per maximal subpart, with no error.
      {"\xC3(", "\"\xEF\xBF\xBD(\"\nEOF\n"},
      {"\xE2\x82", "\"\xEF\xBF\xBD\"\nEOF\n"},
      {"\xEF\xBB", "\"\xEF\xBF\xBD\"\nEOF\n"},  // half a byte-order mark
      {"\xFF\xFE", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"\nEOF\n"},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"\nEOF\n"},  // no surrogates
      // Controls and noncharacters are reported and kept.
      {"a\x01", "\"a\"\nerror control-character-in-input-stream @1\n\"\\x01\"\nEOF\n"},
      {"\xC2\x85", "error control-character-in-input-stream @0\n\"\xC2\x85\"\nEOF\n"},
      {"\xEF\xBF\xBE", "error noncharacter-in-input-stream @0\n\"\xEF\xBF\xBE\"\nEOF\n"},
      {"\xF4\x8F\xBF\xBF", "error noncharacter-in-input-stream @0\n\"\xF4\x8F\xBF\xBF\"\nEOF\n"},
      // Offsets count the dropped byte-order mark.
      {"\xEF\xBB\xBF\x7F", "error control-character-in-input-stream @3\n\"\x7F\"\nEOF\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(tokenize(c.input), c.want) << c.input;
}

TEST(Tokenizer, NulIsItsOwnTokenOnlyInData) {
  // The sv suffix carries the length, so the NUL stays in the input; a view made from a plain
  // literal would end at a. The dump joins the NUL with the b, so the separate token has to be
  // counted below.
  EXPECT_EQ(tokenize("a\0b"sv), "\"a\"\nerror unexpected-null-character @1\n\"\\x00b\"\nEOF\n");
  int nul_tokens = 0;
  // A local class cannot use the test's local variables, so the count is reached through a pointer
  // that must be set before the first feed.
  struct Counter final : TokenSink {
    int* count;
    Answer on_token(const Token& t) override {
      if (std::holds_alternative<NullCharacterToken>(t)) ++*count;
      const auto* tag = std::get_if<StartTagToken>(&t);
      return tag && tag->name == "script" ? Answer::switch_to_script_data : Answer::go_on;
    }
  } counter;
  counter.count = &nul_tokens;
  Tokenizer t(counter);
  t.feed("\0<script>\0</script>"sv);
  t.finish();
  EXPECT_EQ(nul_tokens, 1);  // script data turns its NUL into U+FFFD
}

TEST(Tokenizer, StateChangesOnlyByTheSinksAnswer) {
  const Switches tool = {{"script", Answer::switch_to_script_data},
                         {"style", Answer::switch_to_rawtext},
                         {"textarea", Answer::switch_to_rcdata},
                         {"plaintext", Answer::switch_to_plaintext}};
  const struct {
    std::string_view input;
    // A {} in a row binds a temporary map to this reference. Brace initialization of the aggregate
    // extends its life to that of the table.
    const Switches& switches;
    std::string_view want;
  } kCases[] = {
      {"<script>a<b>&amp;</b></script>x", tool,
       "<script>\n\"a<b>&amp;</b>\"\n</script>\n\"x\"\nEOF\n"},
      // Without an answer, script contents are ordinary markup.
      {"<script>a<b></script>", {}, "<script>\n\"a\"\n<b>\n</script>\nEOF\n"},
      {"<style><!--</style>-->", tool, "<style>\n\"<!--\"\n</style>\n\"-->\"\nEOF\n"},
      {"<textarea>&lt;</TEXTAREA>", tool, "<textarea>\n\"<\"\n</textarea>\nEOF\n"},
      {"<plaintext></plaintext>", tool, "<plaintext>\n\"</plaintext>\"\nEOF\n"},
      // Only the matching end tag leaves; a different one stays text.
      {"<script></style></script>", tool, "<script>\n\"</style>\"\n</script>\nEOF\n"},
      // Escaped and double-escaped script data.
      {"<script><!--<script></script>--></script>", tool,
       "<script>\n\"<!--<script></script>-->\"\n</script>\nEOF\n"},
      {"<script><!--</script>", tool, "<script>\n\"<!--\"\n</script>\nEOF\n"},
      // An answer to an end tag is ignored.
      {"</script><b>", tool, "</script>\n<b>\nEOF\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(tokenize(c.input, c.switches), c.want) << c.input;
}

// Offsets show when an error is noticed: in the first row b is known to be a repeat at the = after
// it, offset 8, and the end tag errors come at the closing >, offset 10. In attribute values &amp
// without a semicolon stays text before = or a letter, while &amp; is decoded.
TEST(Tokenizer, Attributes) {
  const Case kCases[] = {
      {"<a B=1 b=2 c>", "error duplicate-attribute @8\n<a b=\"1\" c=\"\">\nEOF\n"},
      {"<a href='?x&amp=1&ampy&amp;z'>", "<a href=\"?x&amp=1&ampy&z\">\nEOF\n"},
      {"</a x='1'/>",
       "error end-tag-with-attributes @10\nerror end-tag-with-trailing-solidus @10\n</a>\nEOF\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(tokenize(c.input), c.want) << c.input;

  // Enough attributes to take the set path for repeats.
  std::string many = "<a";
  // Each value equals its index, so attribute 7 still holding 7 shows that the first value won
  // over again.
  for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "=" + std::to_string(i);
  many += " a7=again a39=again>";
  testing::TokenRecorder recorder;
  // With errors kept out of the token list, only the start tag and the end of input remain in it.
  recorder.errors_apart = true;
  Tokenizer tokenizer(recorder);
  tokenizer.feed(many);
  tokenizer.finish();
  ASSERT_EQ(recorder.tokens.size(), 2u);
  EXPECT_EQ(recorder.tokens[0].attributes.size(), 40u);
  EXPECT_EQ(recorder.tokens[0].attributes[7].value, "7");
  EXPECT_EQ(recorder.errors.size(), 2u);
}

// The list is built by hand because the tokenizer itself drops a repeated name and could not
// supply two type attributes.
TEST(Tokenizer, FindGivesTheFirstAttribute) {
  const std::vector<Attribute> attributes = {{"id", "x"}, {"type", "module"}, {"type", "text/plain"}};
  const StartTagToken tag{.name = "script", .attributes = attributes};
  ASSERT_NE(tag.find("type"), nullptr);
  EXPECT_EQ(tag.find("type")->value, "module");
  EXPECT_EQ(tag.find("src"), nullptr);
}

// An error at the end of input has the input's length as its offset, 7 and 9 in the first two
// rows. The open tag is dropped, but the open comment is still handed over.
TEST(Tokenizer, EndOfInputErrors) {
  const Case kCases[] = {
      {"<a b='c", "error eof-in-tag @7\nEOF\n"},
      {"<!-- open", "error eof-in-comment @9\n<!-- open-->\nEOF\n"},
      {"a &not",
       "\"a \"\nerror missing-semicolon-after-character-reference @3\n\"\xC2\xAC\"\nEOF\n"},
      {"", "EOF\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(tokenize(c.input), c.want) << c.input;
}

// Collects how the script text arrives.
struct RunSink final : TokenSink {
  // These views are kept after on_token returns, so they hold only while the fed page lives; text
  // keeps its own copy of the bytes.
  std::vector<std::string_view> runs;
  std::string text;
  Answer on_token(const Token& t) override {
    if (const auto* c = std::get_if<CharactersToken>(&t)) {
      runs.push_back(c->text);
      text.append(c->text);
    }
    const auto* tag = std::get_if<StartTagToken>(&t);
    return tag && tag->name == "script" ? Answer::switch_to_script_data : Answer::go_on;
  }
};

TEST(Tokenizer, LongScriptTextIsHandedOverInPlace) {
  // Q does not occur in the start tag, so page.find('Q') below gives the payload's first byte.
  const std::string payload(1 << 20, 'Q');
  const std::string page = "<script type=text/plain>" + payload + "</script>";
  RunSink sink;
  Tokenizer tokenizer(sink);
  tokenizer.feed(page);
  tokenizer.finish();
  EXPECT_EQ(sink.text, payload);
  ASSERT_EQ(sink.runs.size(), 1u);
  // A view into the fed page, not a copy.
  EXPECT_EQ(sink.runs[0].data(), page.data() + page.find('Q'));
}

// An empty piece neither ends the input nor disturbs a tag that is split across feeds.
TEST(Tokenizer, EmptyPiecesAndRepeatedFeeds) {
  testing::TokenRecorder recorder;
  Tokenizer tokenizer(recorder);
  tokenizer.feed("");
  tokenizer.feed("<a");
  tokenizer.feed("");
  tokenizer.feed(">");
  EXPECT_FALSE(tokenizer.finished());
  tokenizer.finish();
  EXPECT_TRUE(tokenizer.finished());
  EXPECT_EQ(recorder.dump(), "<a>\nEOF\n");
}

TEST(TokenizerDeathTest, FeedAfterFinishIsABug) {
  testing::TokenRecorder recorder;
  Tokenizer tokenizer(recorder);
  tokenizer.finish();
  // The pattern is matched against the dying process's error output, so the failure message has to
  // contain this member name.
  EXPECT_DEATH(tokenizer.feed("x"), "finished_");
}

}  // namespace
}  // namespace orlix::html
