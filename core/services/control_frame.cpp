/*
 * Cuts a worker's output into checked frames and writes the shell's own frames as lines. Bytes
 * gather in line_ until a line feed, each whole line goes through parse_worker_line, and its item
 * is appended to the caller's vector. The first failure, or the end, sets done_, after which feed,
 * finish and fail add nothing. The builders share one head, and encode_control_frame turns their
 * objects into text.
 */
#include "core/services/control_frame.hpp"

#include "core/base/strict_json.hpp"

namespace orlix::services {
namespace {

// Json keeps insertion order, so these assignments fix the byte order of the written line.
Json frame_head(std::string_view id, std::string_view op) {
  Json out = Json::object();
  out["protocolVersion"] = 1;
  out["id"] = std::string(id);
  out["op"] = std::string(op);
  return out;
}

}  // namespace

FrameItem parse_worker_line(std::string_view line) {
  auto value = base::parse_strict_json(line, {.max_depth = kMaxFrameDepth});
  if (!value) return FrameItem::failed(kInvalidFrame);
  // Digits only: 1.0, 1e0, -1 and "1" are not the integer 1.
  if (!value->is_object()) return FrameItem::failed(kIncompatibleProtocol);
  const auto version = value->find("protocolVersion");
  // The type test comes before get, which throws on a value that is not a number and would turn
  // 1.0 into 1.
  if (version == value->end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) {
    return FrameItem::failed(kIncompatibleProtocol);
  }
  return FrameItem::of_frame(std::move(*value));
}

void FrameLineReader::feed(std::string_view bytes, std::vector<FrameItem>& out) {
  while (!done_ && !bytes.empty()) {
    const std::size_t feed_at = bytes.find('\n');
    const std::size_t take = feed_at == std::string_view::npos ? bytes.size() : feed_at + 1;
    // Only as much as the bound allows is kept: the line is refused the
    // moment it cannot end in time.
    if (line_.size() + take > kMaxWorkerLineBytes) {
      done_ = true;
      out.push_back(FrameItem::failed(kFrameTooLong));
      return;
    }
    line_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // No line feed was found, so bytes is now empty and line_ waits for the next call.
    if (line_.back() != '\n') continue;
    FrameItem item = parse_worker_line(line_);
    line_.clear();
    done_ = item.kind == FrameItem::Kind::failure;
    out.push_back(std::move(item));
  }
}

void FrameLineReader::finish(std::vector<FrameItem>& out) {
  if (done_) return;
  done_ = true;
  // Bytes left in line_ mean the output stopped inside a line.
  out.push_back(line_.empty() ? FrameItem::end() : FrameItem::failed(kFrameTooLong));
}

void FrameLineReader::fail(std::vector<FrameItem>& out) {
  if (done_) return;
  done_ = true;
  out.push_back(FrameItem::failed(kPipeFailed));
}

base::Result<std::string> encode_control_frame(const Json& frame) {
  std::string line;
  try {
    line = frame.dump();
  } catch (const nlohmann::json::exception&) {
    // Text that is not UTF-8 cannot be written as JSON.
    return base::fail(std::string(kUnencodableFrame));
  }
  // Text of 524,287 bytes still passes and becomes 524,288 with the line feed.
  if (line.size() > kMaxShellFrameBytes) return base::fail(std::string(kFrameTooLarge));
  line += '\n';
  return line;
}

Json bootstrap_frame() { return frame_head("bootstrap", "bootstrap"); }
Json status_frame() { return frame_head("status", "status"); }

Json session_frame(std::string_view access_token) {
  Json out = frame_head("session", "refresh-session");
  out["accessToken"] = std::string(access_token);
  return out;
}

Json stop_frame() { return frame_head("shutdown", "stop"); }

Json ollama_frame(std::string_view id, Json request) {
  Json out = frame_head(id, "ollama");
  out["request"] = std::move(request);
  return out;
}

}  // namespace orlix::services
