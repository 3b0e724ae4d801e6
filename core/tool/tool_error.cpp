/*
 * Maps a refusal code to the sentence a user sees and to a short name for logs. Several codes
 * share one sentence, so the text alone does not tell which check refused a tool; the name does.
 * Both functions return views of string literals, which stay valid for the life of the program.
 */
#include "core/tool/tool_error.hpp"

namespace orlix::tool {

std::string_view tool_error_text(ToolError code) {
  switch (code) {
    case ToolError::Size: return "This tool exceeds the installed viewer's size limit.";
    case ToolError::Magic: return "This is not a Orlix tool file.";
    case ToolError::Version:
    case ToolError::Unsupported: return "This tool needs a compatible Orlix Desktop viewer.";
    case ToolError::Flags:
    case ToolError::Length:
    case ToolError::Utf8:
    case ToolError::Json:
    case ToolError::Manifest: return "This tool's container is malformed.";
    case ToolError::JsonLimit:
      return "This tool's manifest exceeds the installed viewer's structural limit.";
    case ToolError::Hash: return "This tool's content does not match its integrity record.";
    case ToolError::Payload:
      return "This tool's embedded resources are malformed or exceed the viewer's limit.";
    // Named although it has no sentence: with every enumerator listed and no default case, a
    // compiler can warn when a new code is left out.
    case ToolError::Accepted: break;
  }
  return {};
}

std::string_view tool_error_name(ToolError code) {
  switch (code) {
    case ToolError::Size: return "Size";
    case ToolError::Magic: return "Magic";
    case ToolError::Version: return "Version";
    case ToolError::Flags: return "Flags";
    case ToolError::Length: return "Length";
    case ToolError::Utf8: return "Utf8";
    case ToolError::Json: return "Json";
    case ToolError::JsonLimit: return "JsonLimit";
    case ToolError::Manifest: return "Manifest";
    case ToolError::Hash: return "Hash";
    case ToolError::Unsupported: return "Unsupported";
    case ToolError::Payload: return "Payload";
    case ToolError::Accepted: return "Accepted";
  }
  // Reached only by a value that is no enumerator, such as 12 cast to the type.
  return "Unknown";
}

}  // namespace orlix::tool
