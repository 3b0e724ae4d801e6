// The test build's table: the build's rows, each carrying the digest of the
// acting runner module the program tests and benchmarks put in their tools.
#include "app/shell/program_table.hpp"
#include "core/base/sha256.hpp"
#include "core/tool/testing/tool_fixtures.hpp"

namespace orlix::app {

std::string program_compatibility_table_text() {
  return tool::testing::compatibility_table_text_for(
      base::to_hex(base::sha256(tool::testing::kActingRunnerModule)));
}

}  // namespace orlix::app
