#pragma once
// ScriptedSource: a ByteSource that plays back a list of reads (chunks of
// bytes, timeouts, interrupts, failures), then the end of the output. A
// chunk larger than the reader's buffer is handed out over several reads.
// For tests and fuzzers of the line reader.
//
// Usage:
//   auto source = std::make_unique<ScriptedSource>(std::vector<ScriptedRead>{
//       ScriptedRead::bytes("{\"id\":"), ScriptedRead::timed_out(), ScriptedRead::bytes("2}\n")});
//   LineReader reader(std::move(source));

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/mcp/line_reader.hpp"

namespace orlix::mcp::testing {

struct ScriptedRead {
  SourceRead::Kind kind = SourceRead::Kind::bytes;
  std::string data;

  static ScriptedRead bytes(std::string data) { return {SourceRead::Kind::bytes, std::move(data)}; }
  static ScriptedRead timed_out() { return {SourceRead::Kind::timed_out, {}}; }
  static ScriptedRead interrupted() { return {SourceRead::Kind::interrupted, {}}; }
  static ScriptedRead failed() { return {SourceRead::Kind::failed, {}}; }
};

class ScriptedSource : public ByteSource {
 public:
  explicit ScriptedSource(std::vector<ScriptedRead> script, int* reads = nullptr)
      : script_(script.begin(), script.end()), reads_(reads) {}

  SourceRead read(std::span<char> buffer, std::chrono::milliseconds) override {
    if (reads_ != nullptr) ++*reads_;
    while (!script_.empty() && script_.front().kind == SourceRead::Kind::bytes && script_.front().data.empty()) {
      script_.pop_front();
    }
    if (script_.empty()) return {SourceRead::Kind::end};
    ScriptedRead& next = script_.front();
    if (next.kind != SourceRead::Kind::bytes) {
      const SourceRead::Kind kind = next.kind;
      script_.pop_front();
      return {kind};
    }
    const std::size_t n = std::min(buffer.size(), next.data.size());
    std::memcpy(buffer.data(), next.data.data(), n);
    next.data.erase(0, n);
    return {SourceRead::Kind::bytes, n};
  }

 private:
  std::deque<ScriptedRead> script_;
  int* reads_;
};

}  // namespace orlix::mcp::testing
