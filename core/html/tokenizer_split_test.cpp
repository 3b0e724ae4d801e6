// Cutting the input anywhere must not change the tokens, the errors or the
// error offsets: a piece may end inside a UTF-8 sequence, between CR and LF,
// inside a byte-order mark, a tag, a comment or a character reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/html/testing/token_recorder.hpp"
#include "core/html/tokenizer.hpp"

namespace orlix::html {
namespace {

using testing::TokenRecorder;

// Tokenizes an input whole, then again in pieces, and requires the two recorder dumps to be equal
// as text. The whole run is the only reference, so these tests show that cuts make no difference,
// not that the tokens are right. Short inputs go through expect_split_invariant, which tries every
// cut; the large page calls tokenize_pieces with random cuts instead. These answers are given to
// the recorder in each run, so that cuts also fall inside script, style and title content.
const std::map<std::string, Answer, std::less<>> kToolSwitches = {
    {"script", Answer::switch_to_script_data},
    {"style", Answer::switch_to_rawtext},
    {"title", Answer::switch_to_rcdata},
};

// The cuts are byte offsets in ascending order, none beyond the input's size. Cuts {3, 5} on 8
// bytes feed [0,3), [3,5) and [5,8); no cuts feed the input whole.
std::string tokenize_pieces(std::string_view input, const std::vector<std::size_t>& cuts,
                            ContentState state = ContentState::data) {
  TokenRecorder recorder;
  recorder.switches = kToolSwitches;
  Tokenizer tokenizer(recorder, {.initial_state = state});
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    tokenizer.feed(input.substr(from, cut - from));
    from = cut;
  }
  // Feeds what follows the last cut, which is an empty piece when that cut is the input's end.
  tokenizer.feed(input.substr(from));
  tokenizer.finish();
  return recorder.dump();
}

// The first line where two dumps differ, so a failure over a large page
// stays readable.
std::string first_difference(const std::string& got, const std::string& want) {
  // Up to the first mismatch both dumps are the same, so one line start serves both. "a\nbc"
  // against "a\nbd" gives line_start 2 and shows "bc" and "bd". If one dump is a prefix of the
  // other, the loop stops at the shorter end and that side may show an empty line.
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] != want[i]) break;
    if (got[i] == '\n') line_start = i + 1;
  }
  const auto line = [line_start](const std::string& s) {
    // With no newline left, find returns npos; the difference is still a huge count, which substr
    // clamps to the end of the string.
    const std::string rest = s.substr(line_start, s.find('\n', line_start) - line_start);
    return rest.size() > 200 ? rest.substr(0, 200) + "..." : rest;
  };
  return "got: " + line(got) + "\nwant: " + line(want);
}

// Whole, every single cut, and one byte at a time.
void expect_split_invariant(std::string_view input, ContentState state = ContentState::data) {
  const std::string whole = tokenize_pieces(input, {}, state);
  // Both ends are included, so an empty first piece and an empty last piece are tried too. The
  // work grows with the square of the input's size, which suits short inputs only.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    const std::string got = tokenize_pieces(input, {cut}, state);
    // Comparing inside ASSERT_TRUE keeps gtest from printing both dumps in full. A failure leaves
    // this function only; the caller's loop goes on to its next input.
    ASSERT_TRUE(got == whole) << "cut at " << cut << " of " << input << "\n"
                              << first_difference(got, whole);
  }
  std::vector<std::size_t> every;
  // For "abc" the cuts are 1 and 2, and the final feed takes the last byte.
  for (std::size_t i = 1; i < input.size(); ++i) every.push_back(i);
  const std::string got = tokenize_pieces(input, every, state);
  ASSERT_TRUE(got == whole) << "byte by byte: " << input << "\n" << first_difference(got, whole);
}

TEST(TokenizerSplit, HandMadeFixtures) {
  using namespace std::string_view_literals;
  // The fixture with NUL bytes needs its sv suffix: built from a plain literal, the view would end
  // at the first NUL.
  const std::string_view kFixtures[] = {
      "\xEF\xBB\xBF<!DOCTYPE html><title>a &amp; b</title>",
      "line one\r\nline two\rline three\r\r\n",
      "<p title='caf\xC3\xA9 \xF0\x9F\x98\x80'>\xE2\x82\xAC 10</p>",
      "&notin; &notit; &CounterClockwiseContourIntegral; &#x1F600; &#128512 &#0; &#x80;",
      "<a href='?x=1&amp=2&ampy&amp;z'>&amp</a>",
      "<script>if (a<b && c) { x = '</scr' + 'ipt>'; }</script>",
      "<script><!-- <script> --> </script> --></script>after",
      "<style>p::before { content: '</p>'; }</style>",
      "<!-- a -- b --!><!----><!--->x<!-x>",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
      "'http://www.w3.org/TR/html4/strict.dtd'>",
      "bad \xC3( utf8 \xE2\x82 and \xFF\xFE here",
      "controls \x01 \x7F \xC2\x85 \xEF\xB7\x90 \xF4\x8F\xBF\xBF",
      "nul \0 in data<a b='\0'>"sv,
      "<a b c=d e='f' b=again>",
      "</p class=x/>",
      "<![CDATA[x]]>",
      "<div id=a\rclass=b\r\n>",
  };
  for (const std::string_view f : kFixtures) expect_split_invariant(f);
}

TEST(TokenizerSplit, Html5libInputs) {
  const char* kFiles[] = {"test1.test",           "test2.test",        "test3.test",
                          "test4.test",           "domjs.test",        "entities.test",
                          "numericEntities.test", "unicodeChars.test", "contentModelFlags.test",
                          "escapeFlag.test"};
  int inputs = 0;
  for (const char* file : kFiles) {
    std::ifstream in(std::string(ORLIX_CONFORMANCE_DIR "/html5lib-tokenizer/") + file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    const auto suite = nlohmann::json::parse(text.str());
    for (const auto& test : suite["tests"]) {
      // Escapes of doubleEscaped cases are left as they are: the text is merely compared with
      // itself in pieces, so any content will do.
      const std::string input = test["input"];
      for (const auto& s : test.value("initialStates", nlohmann::json::array({"Data state"}))) {
        // Every other state name falls back to data, where the comparison holds just as well.
        const ContentState state = s == "RAWTEXT state"       ? ContentState::rawtext
                                   : s == "Script data state" ? ContentState::script_data
                                   : s == "RCDATA state"      ? ContentState::rcdata
                                                              : ContentState::data;
        expect_split_invariant(input, state);
        ++inputs;
      }
    }
  }
  // A floor on the number of inputs, so that a shrunken suite copy does not pass unnoticed.
  EXPECT_GT(inputs, 2000);
}

TEST(TokenizerSplit, LargePageAtRandomCuts) {
  // A tool-like page: markup, a large payload script, CR LF module text.
  std::string page = "\xEF\xBB\xBF<!doctype html><html><head><title>T &amp; co</title>";
  page += "<style>body{font:12px}</style>";
  page += "<script type=\"text/plain\" id=\"vorna-payload:a\">";
  // The fixed seed gives the same page and the same cuts on every run, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 200000; ++i) page += kB64[rng() % 64];
  page += "==</script>";
  page += "<script type=module>\r\nimport x from './a.js';\r\nif (a < b) x();\r\n</script>";
  for (int i = 0; i < 300; ++i)
    page += "<p class=\"c" + std::to_string(i) + "\">caf\xC3\xA9 &lt;" + "</p>\r\n";
  page += "</html>";

  const std::string whole = tokenize_pieces(page, {});
  for (int round = 0; round < 40; ++round) {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    while (true) {
      // Rounds 0 to 19 step 1 to 64 bytes, making thousands of small pieces; later rounds step up
      // to 20000 bytes, leaving long runs uncut. The 1 added keeps the cuts strictly ascending.
      at += 1 + rng() % (round < 20 ? 64 : 20000);
      if (at >= page.size()) break;
      cuts.push_back(at);
    }
    const std::string got = tokenize_pieces(page, cuts);
    ASSERT_TRUE(got == whole) << "round " << round << "\n" << first_difference(got, whole);
  }
}

}  // namespace
}  // namespace orlix::html
