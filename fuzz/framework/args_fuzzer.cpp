// A command call's arguments on hostile text: the reader either refuses the
// text with one of its reasons or holds an object no deeper than the limit,
// the same value the library's own reader builds, which every typed reader
// can copy, compare and write out. Nesting past the limit is refused exactly
// when the library reader's value is that deep.
//
// Input: the call's argument text. Before the first input, calls nested
// 100,000 levels and 100,000 items or members wide go through the same
// checks, far past what the length cap lets the fuzzer build.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/ipc/args.hpp"

namespace {

using orlix::fw::Args;
using orlix::fw::Json;
using orlix::fw::kMaxArgumentDepth;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "args fuzzer: %s\n", what);
    std::abort();
  }
}

// Without recursion: the unlimited value may be as deep as the input is long.
std::size_t depth_of(const Json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& item : *value) pending.emplace_back(&item, depth + 1);
  }
  return deepest;
}

const std::string kTooDeep = "the arguments nest deeper than " + std::to_string(kMaxArgumentDepth) + " levels";

// The first members of an accepted value read back whole and write out as
// text that reads back as the same value. (A lookup goes through the
// members in order, so checking every member of a wide object would take
// quadratic time.)
void check_members(const Args& args, const Json& object) {
  std::size_t checked = 0;
  for (const auto& [key, value] : object.items()) {
    if (++checked > 64) break;
    auto copied = args.get_optional<Json>(key);
    require(copied.has_value(), "a present member could not be read");
    require(!*copied || **copied == value, "a member read back differently");
    const std::string written = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Read back by the arguments reader: the library's own would take
    // quadratic time on a wide object.
    const Args again("fuzz", R"({"v":)" + written + "}");
    require(again.object() && again.object()->at("v") == value, "a member wrote out text that reads differently");
  }
}

// `unlimited`: the library's own reader on the same text, or nothing where
// it would take too long (it inserts object members in quadratic time).
void check(const std::string& text, const Json* unlimited) {
  const Args args("fuzz", text);
  (void)args.repeated_member();
  const auto& object = args.object();
  if (!object) {
    const std::string& reason = object.error().message;
    require(reason == kTooDeep || reason == "the arguments are not valid JSON" ||
                reason == "the arguments are not a JSON object",
            "an unknown reason");
    if (unlimited != nullptr && reason == kTooDeep)
      require(unlimited->is_discarded() || depth_of(*unlimited) > kMaxArgumentDepth, "refused within the limit");
    if (unlimited != nullptr && reason != kTooDeep && !unlimited->is_discarded())
      require(depth_of(*unlimited) <= kMaxArgumentDepth, "a text past the limit refused for another reason");
    require(!args.get_optional<Json>("k").has_value(), "a refused text read a member");
    return;
  }
  require(depth_of(*object) <= kMaxArgumentDepth, "the value is deeper than the limit");
  if (unlimited != nullptr) require(*object == *unlimited, "the value differs from the library reader's");
  check_members(args, *object);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  constexpr std::size_t kFar = 100000;
  const std::string deep_arrays = R"({"request":)" + std::string(kFar, '[') + std::string(kFar, ']') + "}";
  const std::string deep_objects = [] {
    std::string text = "{";
    for (std::size_t i = 0; i < kFar; ++i) text += R"("a":{)";
    return text + std::string(kFar + 1, '}');
  }();
  for (const std::string* text : {&deep_arrays, &deep_objects}) {
    // The library's reader keeps its own stack and frees without recursion.
    const Json unlimited = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    check(*text, &unlimited);
    require(Args("fuzz", *text).object().error().message == kTooDeep,
            "a far nesting was not refused as too deep");
  }
  std::string wide_items = R"({"request":[)";
  std::string wide_members = R"({"request":{)";
  for (std::size_t i = 0; i < kFar; ++i) {
    wide_items += i == 0 ? R"({"k":[1]})" : R"(,{"k":[1]})";
    wide_members += (i == 0 ? "\"m" : ",\"m") + std::to_string(i) + "\":[" + std::to_string(i) + "]";
  }
  check(wide_items + "]}", nullptr);
  check(wide_members + R"(,"m3":"again"}})", nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // White space alone is an empty call, which the library reader refuses.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    require(Args("fuzz", text).object() == Json::object(), "an empty call is not an empty object");
    return 0;
  }
  const Json unlimited = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  check(text, &unlimited);
  return 0;
}
