#pragma once
// The token sink of the tool page inventory: it collects the page's style
// texts, icon links, ids and special scripts while the HTML tokenizer runs,
// and switches the tokenizer into RAWTEXT after <style> and script data
// after <script>, so nothing inside them is read as markup.
//
// Rules (any break sets `failed`; tokenizing goes on and the verdict is read
// after the end of input):
//   - more than kMaxToolPageTokens tokens other than character runs; a NUL
//     character or any parse error;
//   - an id seen twice on any start tags;
//   - <link rel="icon"> without href;
//   - a <script> whose type is not "module" (without id), "text/plain" or
//     "application/json" (keyed by id); a <script> or <style> inside another;
//   - a </script> or </style> with nothing open; a script key used twice.
// Attribute values compare exactly as the tokenizer delivers them.
// Collected texts are views into the page while the tokenizer hands them
// over as one unbroken stretch of the page's own bytes (the usual case for
// large payload scripts), and copies once it does not (line breaks it
// normalised, a run that straddled two pieces); either way they hold
// exactly the text the tokenizer delivered. The page must outlive the sink.
// One thread; the sink lives for one inventory.
//
// Usage:
//   ToolPageSink sink(page);
//   html::Tokenizer tokenizer(sink);
//   tokenizer.feed(page); tokenizer.finish();
//   if (sink.failed || sink.current) return ToolError::Payload;

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/html/token.hpp"

namespace orlix::tool {

inline constexpr std::uint64_t kMaxToolPageTokens = 2'000'000;

// Script keys with a meaning.
inline constexpr std::string_view kModuleKey = "@module";
inline constexpr std::string_view kStyleKey = "@style";
inline constexpr std::string_view kEmbeddedManifestKey = "vorna-manifest";
inline constexpr std::string_view kEmbeddedDocumentKey = "vorna-document";
inline constexpr std::string_view kPayloadScriptPrefix = "vorna-payload:";

// The text of one element, kept as a view into the source while it is one
// contiguous stretch of it, else as a copy.
class CollectedText {
 public:
  CollectedText() = default;
  explicit CollectedText(std::string text) : owned_(std::move(text)), is_owned_(true) {}

  void append(std::string_view run, std::string_view source);
  std::string_view view() const { return is_owned_ ? std::string_view(owned_) : view_; }
  std::size_t size() const { return view().size(); }

 private:
  std::string_view view_;
  std::string owned_;
  bool is_owned_ = false;
};

class ToolPageSink final : public html::TokenSink {
 public:
  // `source`: the bytes being tokenized, which texts may point into; empty
  // to copy every text.
  explicit ToolPageSink(std::string_view source = {}) : source_(source) {}

  html::Answer on_token(const html::Token& token) override;
  std::string_view source() const { return source_; }

  std::vector<CollectedText> styles;
  std::vector<std::string> icons;
  std::optional<std::string> current;
  CollectedText text;
  std::unordered_set<std::string> ids;
  std::map<std::string, CollectedText, std::less<>> scripts;
  std::uint64_t tokens = 0;
  bool failed = false;

 private:
  std::string_view source_;
};

html::Answer process_tool_token(ToolPageSink& sink, const html::Token& token);

}  // namespace orlix::tool
