// The stored device grant and the request readers on hostile text.
//
// Input layout: byte 0 picks the reader (stored grant, services request,
// assistant request), the rest is the text. Whatever a reader accepts must
// survive its own writer: the stored form reads back to the same grant, an
// assistant request written into its frame reads back to the same request.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/services/control_frame.hpp"
#include "core/services/device_grant.hpp"
#include "core/services/ollama_request.hpp"
#include "core/services/services_request.hpp"

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "stored grant fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace orlix::services;
  switch (data[0] % 3) {
    case 0: {
      const auto grant = read_stored_grant(text);
      if (!grant) return 0;
      (void)validate_device_grant(*grant, "https://app.orlix.example", "orlix_device_");
      const auto written = write_stored_grant(*grant);
      require(written.has_value(), "an accepted grant cannot be written");
      require(read_stored_grant(*written) == grant, "a written grant reads back differently");
      break;
    }
    case 1: {
      (void)read_services_request_text(text);
      break;
    }
    case 2: {
      const auto request = read_ollama_request_text(text);
      if (!request) return 0;
      const auto again = read_ollama_request(ollama_request_json(*request));
      require(again.has_value() && *again == *request, "an accepted request reads back differently");
      (void)check_ollama_frame_size(ollama_frame("id", ollama_request_json(*request)));
      break;
    }
  }
  return 0;
}
