/*
 * Converts between form-encoded text and an ordered list of name and value pairs. Parsing cuts the
 * raw text at '&' and '=' first and decodes each piece afterwards, so an escaped separator stays
 * data. Serialising encodes each piece before joining them with literal separators. Order and
 * duplicate names are kept in both directions.
 */
#include "core/base/utf8.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/url.hpp"

namespace orlix::url {
namespace {

// Plus signs must be replaced before decoding, or "%2B" would become '+' and then a space. The
// UTF-8 repair comes last because escapes such as "%FF" can produce ill-formed bytes.
std::string decode_form_component(std::string_view bytes) {
  std::string plus_as_space(bytes);
  for (char& c : plus_as_space)
    if (c == '+') c = ' ';
  return base::utf8::to_valid_lossy(percent_decode(plus_as_space));
}

void append_form_component(std::string& out, std::string_view text) {
  // Names and values are text: an ill-formed byte sequence is written as
  // U+FFFD rather than passed on as a stray escape.
  const std::string valid = base::utf8::to_valid_lossy(text);
  for (char c : valid) {
    if (c == ' ')
      out.push_back('+');
    else
      append_percent_encoded(out, static_cast<unsigned char>(c), EncodeSet::form_urlencoded);
  }
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view input) {
  std::vector<FormPair> pairs;
  std::size_t start = 0;
  // After the last sequence start is size + 1, which ends the loop even when the input is empty.
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view sequence = input.substr(start, end - start);
    start = end + 1;
    if (sequence.empty()) continue;
    // Only the first '=' splits, so "a=b=c" gives "a" and "b=c". Without one, eq is npos and the
    // whole sequence is the name.
    const std::size_t eq = sequence.find('=');
    const std::string_view name = sequence.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
    pairs.push_back({decode_form_component(name), decode_form_component(value)});
  }
  return pairs;
}

std::string serialize_form_urlencoded(const std::vector<FormPair>& pairs) {
  std::string out;
  for (const FormPair& pair : pairs) {
    // Comparing addresses finds the first pair, which works only while the loop iterates by
    // reference.
    if (&pair != &pairs.front()) out.push_back('&');
    append_form_component(out, pair.name);
    out.push_back('=');
    append_form_component(out, pair.value);
  }
  return out;
}

}  // namespace orlix::url
