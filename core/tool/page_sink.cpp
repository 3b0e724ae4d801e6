/*
 * Sorts a page's tokens into ids, icon links, styles and scripts. A script or style start tag sets
 * current and switches the tokenizer to raw text; character runs then gather in sink.text until
 * the end tag files them under the key. A broken rule sets failed, which nothing here clears, and
 * reading goes on, so what was collected counts only if failed is still false at the end.
 */
#include "core/tool/page_sink.hpp"

#include <functional>
#include <variant>

namespace orlix::tool {
namespace {

html::Answer on_start_tag(ToolPageSink& sink, const html::StartTagToken& tag) {
  if (const html::Attribute* id = tag.find("id")) {
    if (!sink.ids.insert(id->value).second) sink.failed = true;
  }
  if (tag.name == "link") {
    const html::Attribute* rel = tag.find("rel");
    if (rel != nullptr && rel->value == "icon") {
      if (const html::Attribute* href = tag.find("href")) {
        sink.icons.push_back(href->value);
      } else {
        sink.failed = true;
      }
    }
    return html::Answer::go_on;
  }
  const bool is_style = tag.name == "style";
  if (!is_style && tag.name != "script") return html::Answer::go_on;

  if (sink.current) sink.failed = true;
  std::string key;
  if (is_style) {
    key = kStyleKey;
  } else {
    const html::Attribute* type = tag.find("type");
    const std::string_view kind = type != nullptr ? std::string_view(type->value) : "";
    const html::Attribute* id = tag.find("id");
    if (tag.find("src") != nullptr) {
      // A script with a source runs that source, not the text whose digest
      // was checked: the runner module and the data blocks are inline only.
      sink.failed = true;
    } else if (kind == "module" && id == nullptr) {
      key = kModuleKey;
    } else if (kind == "text/plain" || kind == "application/json") {
      if (id != nullptr) key = id->value;
    } else {
      // Classic scripts, typed ones and a module with an id never run here.
      sink.failed = true;
    }
  }
  // Set even when the tag broke a rule, so that its end tag still finds an open element to close.
  sink.current = std::move(key);
  sink.text = CollectedText();
  return is_style ? html::Answer::switch_to_rawtext : html::Answer::switch_to_script_data;
}

void on_end_tag(ToolPageSink& sink, const html::EndTagToken& tag) {
  if (tag.name != "script" && tag.name != "style") return;
  if (!sink.current) {
    sink.failed = true;
    return;
  }
  std::string key = std::move(*sink.current);
  sink.current.reset();
  if (key == kStyleKey) {
    sink.styles.push_back(std::move(sink.text));
  } else if (!sink.scripts.try_emplace(std::move(key), std::move(sink.text)).second) {
    sink.failed = true;
  }
  // The text may have been moved from, or left in place by a duplicate key, so the next element
  // gets a new one.
  sink.text = CollectedText();
}

}  // namespace

// Avoids copying while the runs lie end to end in source: "ab" followed directly by "cd" just
// widens the view to "abcd". The first run that leaves a gap or lies outside source turns the text
// into an owned copy for good. Until then the view borrows from source, which has to stay alive
// and unmoved.
void CollectedText::append(std::string_view run, std::string_view source) {
  if (run.empty()) return;
  if (!is_owned_) {
    // std::less gives a total order even for pointers into different objects.
    const std::less<const char*> before;
    const char* begin = source.data();
    const char* end = source.data() + source.size();
    const bool in_source = !before(run.data(), begin) && !before(end, run.data() + run.size());
    if (in_source && (view_.empty() || view_.data() + view_.size() == run.data())) {
      view_ = view_.empty() ? run : std::string_view(view_.data(), view_.size() + run.size());
      return;
    }
    owned_.assign(view_);
    is_owned_ = true;
  }
  owned_.append(run);
}

html::Answer process_tool_token(ToolPageSink& sink, const html::Token& token) {
  if (const auto* run = std::get_if<html::CharactersToken>(&token)) {
    // Text outside a script or style is dropped. Character runs return before the count below, so
    // the way text is split into runs cannot use up the token limit.
    if (sink.current) sink.text.append(run->text, sink.source());
    return html::Answer::go_on;
  }
  // The token that reaches the limit is still handled; later ones are ignored, apart from
  // character runs.
  if (++sink.tokens > kMaxToolPageTokens) {
    sink.failed = true;
    return html::Answer::go_on;
  }
  if (const auto* tag = std::get_if<html::StartTagToken>(&token)) return on_start_tag(sink, *tag);
  if (const auto* tag = std::get_if<html::EndTagToken>(&token)) {
    on_end_tag(sink, *tag);
  } else if (std::holds_alternative<html::NullCharacterToken>(token) ||
             std::holds_alternative<html::ParseErrorToken>(token)) {
    sink.failed = true;
  }
  return html::Answer::go_on;
}

html::Answer ToolPageSink::on_token(const html::Token& token) {
  return process_tool_token(*this, token);
}

}  // namespace orlix::tool
