#pragma once
// The tool compatibility table a built program carries, as JSON text. The
// program links the build's table (program_table.cpp); a test build of the
// same entry links a table of its own in its place, so that its tools can
// run a runner module of the tests.
// Any thread.
//
// Usage:
//   inputs.compatibility_table_text = program_compatibility_table_text();

#include <string>

namespace orlix::app {

std::string program_compatibility_table_text();

}  // namespace orlix::app
