// read_bundle_manifest: the manifest read in one pass straight into its
// record, with the strict reader's grammar and no document in between. A
// bundle lists thousands of files; building a document of them, copying
// every text out of it and freeing it took twice as long as the reading.
// What it accepts is what the strict reader followed by a check of the
// record would accept: the first rule broken ends the reading.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json_grammar.hpp"
#include "core/services/bundle_manifest.hpp"

namespace orlix::services {
namespace {

using base::json::Number;

constexpr std::size_t kManifestMemberCount = 15;
constexpr std::size_t kFileHashMemberCount = 3;
constexpr std::string_view kManifestMembers[kManifestMemberCount] = {"manifestVersion",
                                                                     "protocolVersion",
                                                                     "schemaVersion",
                                                                     "engineVersion",
                                                                     "buildId",
                                                                     "target",
                                                                     "nodeVersion",
                                                                     "pythonVersion",
                                                                     "playwrightVersion",
                                                                     "pythonExecutable",
                                                                     "chromiumExecutable",
                                                                     "kernelPath",
                                                                     "fontFiles",
                                                                     "browserVersion",
                                                                     "files"};
constexpr std::string_view kFileHashMembers[kFileHashMemberCount] = {"path", "sha256", "size"};
constexpr std::size_t kFontFiles = 12;
constexpr std::size_t kFiles = 14;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <std::size_t N>
std::size_t member_index(const std::string_view (&names)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return kNone;
}

// One open container and where its values go.
struct Frame {
  enum class Kind { manifest, font_files, files, file_hash };
  Kind kind;
  bool object;
  std::size_t count = 0;       // values so far (an array's next index)
  std::uint32_t seen = 0;      // an object's members so far, one bit each
  std::size_t member = kNone;  // an object's member whose value comes next
};

class ManifestSink {
 public:
  static constexpr bool kDecodesStrings = true;

  BundleManifest take() { return std::move(out_); }
  base::JsonError take_error() { return base::JsonError{base::JsonErrorKind::syntax, "invalid manifest", 0}; }

  bool open(bool object, std::size_t) {
    if (stack_.empty()) return push(Frame::Kind::manifest, object);
    const std::size_t slot = next_slot();
    switch (stack_.back().kind) {
      case Frame::Kind::manifest:
        if (slot == kFontFiles && !object) return push(Frame::Kind::font_files, false);
        if (slot == kFiles && !object) return push(Frame::Kind::files, false);
        return false;
      case Frame::Kind::files: out_.files.emplace_back(); return push(Frame::Kind::file_hash, object);
      default: return false;
    }
  }

  bool close(std::size_t) {
    const Frame frame = stack_.back();
    stack_.pop_back();
    const std::size_t want = frame.kind == Frame::Kind::manifest    ? kManifestMemberCount
                             : frame.kind == Frame::Kind::file_hash ? kFileHashMemberCount
                                                                    : frame.count;
    // A record has every member, or exactly as many values as members.
    if (frame.object ? frame.seen != (std::uint32_t{1} << want) - 1 : frame.count != want) return false;
    if (!stack_.empty()) ++stack_.back().count;
    return true;
  }

  bool key(std::string&& name, std::size_t) {
    Frame& frame = stack_.back();
    frame.member = frame.kind == Frame::Kind::manifest ? member_index(kManifestMembers, name)
                                                       : member_index(kFileHashMembers, name);
    if (frame.member == kNone) return false;
    const std::uint32_t bit = std::uint32_t{1} << frame.member;
    // A name given twice is refused by the strict reader too.
    if (frame.seen & bit) return false;
    frame.seen |= bit;
    return true;
  }

  bool string(std::string&& s, std::size_t, std::size_t) {
    if (stack_.empty()) return false;
    const std::size_t slot = next_slot();
    std::string* target = nullptr;
    switch (stack_.back().kind) {
      case Frame::Kind::manifest: target = manifest_text(slot); break;
      case Frame::Kind::font_files: target = &out_.font_files.emplace_back(); break;
      case Frame::Kind::file_hash:
        target = slot == 0 ? &out_.files.back().path : slot == 1 ? &out_.files.back().sha256 : nullptr;
        break;
      case Frame::Kind::files: break;
    }
    if (target == nullptr) return false;
    *target = std::move(s);
    ++stack_.back().count;
    return true;
  }

  bool number(const Number& n, std::size_t) {
    if (stack_.empty() || n.type != Number::Type::unsigned_integer) return false;
    const std::size_t slot = next_slot();
    const Frame::Kind kind = stack_.back().kind;
    if (kind == Frame::Kind::manifest && (slot == 0 || slot == 1)) {
      if (n.unsigned_value > std::numeric_limits<std::uint32_t>::max()) return false;
      (slot == 0 ? out_.manifest_version : out_.protocol_version) = static_cast<std::uint32_t>(n.unsigned_value);
    } else if (kind == Frame::Kind::file_hash && slot == 2) {
      out_.files.back().size = n.unsigned_value;
    } else {
      return false;
    }
    ++stack_.back().count;
    return true;
  }

  bool literal(char, std::size_t, std::size_t) { return false; }

 private:
  bool push(Frame::Kind kind, bool object) {
    // An array at the top or as an entry stands for the record's members in order.
    stack_.push_back(Frame{.kind = kind, .object = object});
    return true;
  }

  // The member the next value belongs to: an object's named one, or an
  // array's next position (past the end for one value too many).
  std::size_t next_slot() const {
    const Frame& frame = stack_.back();
    return frame.object ? frame.member : frame.count;
  }

  std::string* manifest_text(std::size_t slot) {
    switch (slot) {
      case 2: return &out_.schema_version;
      case 3: return &out_.engine_version;
      case 4: return &out_.build_id;
      case 5: return &out_.target;
      case 6: return &out_.node_version;
      case 7: return &out_.python_version;
      case 8: return &out_.playwright_version;
      case 9: return &out_.python_executable;
      case 10: return &out_.chromium_executable;
      case 11: return &out_.kernel_path;
      case 13: return &out_.browser_version;
      default: return nullptr;
    }
  }

  BundleManifest out_;
  std::vector<Frame> stack_;
};

}  // namespace

base::Result<BundleManifest> read_bundle_manifest(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF") || base::json::first_invalid_utf8(text)) {
    return base::fail("the manifest is not UTF-8 text without a byte-order mark");
  }
  ManifestSink sink;
  const auto end = base::json::read_value(text, 0, sink);
  if (!end || base::json::skip_space(text, *end) != text.size()) return base::fail("the manifest is invalid");
  return sink.take();
}

}  // namespace orlix::services
