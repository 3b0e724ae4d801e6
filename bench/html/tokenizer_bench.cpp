// Tokenizer throughput on the two kinds of page the tool viewer meets:
// (a) a page whose bulk is a Base64 payload in a text/plain script, and
// (b) ordinary markup (tags, attributes, entities, comments, text).
// Pages are fed in 16 KiB pieces, as the viewer feeds them, and also whole.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/html/tokenizer.hpp"

namespace {

using namespace orlix::html;

// Counts tokens and text; with `keep_script_text` it also copies script text
// out, as the tool page reader does, to show what that copy costs on top.
class PayloadSink final : public TokenSink {
 public:
  explicit PayloadSink(bool keep_script_text) : keep_script_text_(keep_script_text) {}

  std::size_t tokens = 0;
  std::size_t text_bytes = 0;
  std::string script_text;

  Answer on_token(const Token& token) override {
    ++tokens;
    if (const auto* c = std::get_if<CharactersToken>(&token)) {
      text_bytes += c->text.size();
      if (in_script_ && keep_script_text_) script_text.append(c->text);
    } else if (const auto* tag = std::get_if<StartTagToken>(&token)) {
      if (tag->name == "script") {
        in_script_ = true;
        script_text.clear();
        return Answer::switch_to_script_data;
      }
      if (tag->name == "style") return Answer::switch_to_rawtext;
    } else if (std::holds_alternative<EndTagToken>(token)) {
      in_script_ = false;
    }
    return Answer::go_on;
  }

 private:
  bool keep_script_text_;
  bool in_script_ = false;
};

std::string base64_page(std::size_t payload_bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string page =
      "<!doctype html><html><head><title>Tool</title>"
      "<script type=\"text/plain\" id=\"vorna-payload:data\">";
  page.reserve(page.size() + payload_bytes + 64);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < payload_bytes; ++i) {
    x = x * 1103515245u + 12345u;
    page.push_back(kAlphabet[(x >> 16) & 63]);
  }
  page += "</script></head><body></body></html>";
  return page;
}

std::string markup_page(std::size_t approx_bytes) {
  std::string page = "<!doctype html><html><head><title>Report &amp; notes</title></head><body>\n";
  for (int i = 0; page.size() < approx_bytes; ++i) {
    const std::string n = std::to_string(i);
    page += "<div class=\"row r" + n + "\" id=\"row-" + n + "\" data-index=" + n + ">\n";
    page +=
        "  <a href=\"/items/" + n + "?a=1&amp;b=2\" title='Item " + n + "'>Item " + n + "</a>\n";
    page += "  <p>Caf\xC3\xA9 prices &lt; 5 &euro; &mdash; see <em>notes</em>&nbsp;below.</p>\n";
    page += "  <!-- row " + n + " --><br/><input type=checkbox checked>\n</div>\n";
  }
  page += "</body></html>";
  return page;
}

void tokenize(std::string_view page, std::size_t piece, PayloadSink& sink) {
  Tokenizer tokenizer(sink);
  for (std::size_t at = 0; at < page.size(); at += piece) tokenizer.feed(page.substr(at, piece));
  tokenizer.finish();
}

// range(0): piece length; range(1): 1 to copy script text out like the tool does.
void run(benchmark::State& state, const std::string& page) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  const bool keep = state.range(1) != 0;
  for (auto _ : state) {
    PayloadSink sink(keep);
    tokenize(page, piece, sink);
    benchmark::DoNotOptimize(sink.tokens);
    benchmark::DoNotOptimize(sink.script_text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(page.size()));
}

constexpr std::int64_t kPiece = 16384;
constexpr std::int64_t kWhole = std::int64_t{1} << 30;

void BM_Base64Payload64MiB(benchmark::State& state) {
  static const std::string page = base64_page(std::size_t{64} << 20);
  run(state, page);
}
BENCHMARK(BM_Base64Payload64MiB)
    ->ArgNames({"piece", "keep"})
    ->Args({kPiece, 0})
    ->Args({kWhole, 0})
    ->Args({kPiece, 1})
    ->Unit(benchmark::kMillisecond);

void BM_OrdinaryMarkup4MiB(benchmark::State& state) {
  static const std::string page = markup_page(std::size_t{4} << 20);
  run(state, page);
}
BENCHMARK(BM_OrdinaryMarkup4MiB)
    ->ArgNames({"piece", "keep"})
    ->Args({kPiece, 0})
    ->Args({kWhole, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
