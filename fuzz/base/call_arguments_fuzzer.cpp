// The strict reader of raw call text on hostile text: every member text it
// finds is a whole JSON value cut from the input, a lone member reads back
// as the lenient reader saw it, and reading the member strictly never fails
// in any way but a refusal.
//
// Input: the call's argument text; the member asked for is "request".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/call_arguments.hpp"

namespace {

using Json = nlohmann::ordered_json;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "call arguments fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto texts = orlix::base::object_member_texts(text, "request");
  for (std::string_view member : texts) {
    require(member.data() >= text.data() && member.data() + member.size() <= text.data() + text.size(),
            "a member text is not a piece of the input");
    require(!Json::parse(member, nullptr, false).is_discarded(), "a member text is not one JSON value");
  }
  const Json lenient = Json::parse(text, nullptr, false);
  if (lenient.is_object() && lenient.contains("request")) {
    require(!texts.empty(), "a member the lenient reader sees is missing");
    if (texts.size() == 1) require(Json::parse(texts.front()) == lenient["request"], "the member reads differently");
  }
  (void)orlix::base::read_call_object(text, "request", {.max_depth = 64});
  return 0;
}
