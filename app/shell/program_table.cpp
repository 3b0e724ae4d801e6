/*
 * Copies the build's own tool compatibility table into a string the caller owns.
 */
#include "app/shell/program_table.hpp"

#include "core/tool/compatibility.hpp"

namespace orlix::app {

std::string program_compatibility_table_text() { return std::string(tool::tool_compatibility_table_text()); }

}  // namespace orlix::app
