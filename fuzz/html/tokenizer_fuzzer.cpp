// Feeds arbitrary bytes to the HTML tokenizer twice, whole and cut into
// pieces, and stops on any difference: cutting the input must never change
// the tokens. Also checks that every text handed to the sink is valid UTF-8.
//
// Input layout: byte 0 picks the initial state and the sink's answers,
// byte 1 the piece length, the rest is the page.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/html/testing/token_recorder.hpp"
#include "core/html/tokenizer.hpp"

namespace {

using orlix::html::Answer;
using orlix::html::ContentState;
using orlix::html::Tokenizer;
using orlix::html::testing::RecordedToken;
using orlix::html::testing::TokenRecorder;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tokenizer fuzzer: %s\n", what);
    std::abort();
  }
}

void configure(TokenRecorder& recorder, std::uint8_t mode) {
  if (mode & 0x08) {
    recorder.switches["script"] = Answer::switch_to_script_data;
    recorder.switches["style"] = Answer::switch_to_rawtext;
  }
  if (mode & 0x10) recorder.switches["title"] = Answer::switch_to_rcdata;
  if (mode & 0x20) recorder.switches["plaintext"] = Answer::switch_to_plaintext;
}

std::string run(std::string_view page, std::uint8_t mode, std::size_t piece) {
  TokenRecorder recorder;
  configure(recorder, mode);
  static constexpr ContentState kStates[] = {ContentState::data, ContentState::rcdata,
                                             ContentState::rawtext, ContentState::script_data,
                                             ContentState::plaintext};
  Tokenizer tokenizer(recorder, {.initial_state = kStates[(mode & 7) % 5],
                                 .last_start_tag = (mode & 0x40) ? "script" : ""});
  for (std::size_t at = 0; at < page.size(); at += piece) tokenizer.feed(page.substr(at, piece));
  tokenizer.finish();

  bool saw_eof = false;
  for (const RecordedToken& t : recorder.tokens) {
    require(!saw_eof, "a token after the end of file");
    saw_eof = t.kind == RecordedToken::Kind::eof;
    require(orlix::base::utf8::is_valid(t.data), "text is not UTF-8");
    require(orlix::base::utf8::is_valid(t.name), "tag name is not UTF-8");
    for (const auto& a : t.attributes) {
      require(orlix::base::utf8::is_valid(a.name) && orlix::base::utf8::is_valid(a.value),
              "attribute is not UTF-8");
    }
  }
  require(saw_eof, "no end of file token");
  return recorder.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t piece = 1 + data[1] % 17;
  const std::string_view page(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string whole = run(page, mode, page.size() + 1);
  require(whole == run(page, mode, piece), "cutting the input changed the tokens");
  return 0;
}
