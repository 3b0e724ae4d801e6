/*
 * Turns HTML arriving in pieces into tokens for a sink, using the state machine of the HTML
 * standard. feed() puts bytes left over from the last call before the new ones, and run() lets
 * step() make transitions until a decision needs input that has not arrived; unconsumed bytes are
 * kept for the next call. States look at a character with next() and take it with consume(), so an
 * unconsumed character is seen again by the following state. Text gathers in chars_ and is flushed
 * before any other token, which keeps tokens in input order.
 */
#include "core/html/tokenizer.hpp"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/utf8.hpp"
#include "core/html/named_references.hpp"
#include "core/html/text_scan.hpp"

namespace orlix::html {
namespace {

// The current state survives between feed() calls, so a tag cut across two pieces resumes where it
// stopped. Whatever a state needs after such a pause must therefore live in a member of Machine,
// not in a local of step().
enum class State : std::uint8_t {
  data,
  rcdata,
  rawtext,
  script_data,
  plaintext,
  tag_open,
  end_tag_open,
  tag_name,
  // Each text kind has its own three states for "<", "</" and the name after it, because a name
  // that turns out not to close the element must go back to the right kind of text.
  rcdata_less_than_sign,
  rcdata_end_tag_open,
  rcdata_end_tag_name,
  rawtext_less_than_sign,
  rawtext_end_tag_open,
  rawtext_end_tag_name,
  script_data_less_than_sign,
  script_data_end_tag_open,
  script_data_end_tag_name,
  script_data_escape_start,
  script_data_escape_start_dash,
  script_data_escaped,
  script_data_escaped_dash,
  script_data_escaped_dash_dash,
  script_data_escaped_less_than_sign,
  script_data_escaped_end_tag_open,
  script_data_escaped_end_tag_name,
  // These follow a "<script" found inside "<!--" in script data. While double escaped, "</script>"
  // closes only that inner text and does not end the real script element.
  script_data_double_escape_start,
  script_data_double_escaped,
  script_data_double_escaped_dash,
  script_data_double_escaped_dash_dash,
  script_data_double_escaped_less_than_sign,
  script_data_double_escape_end,
  before_attribute_name,
  attribute_name,
  after_attribute_name,
  before_attribute_value,
  attribute_value_double_quoted,
  attribute_value_single_quoted,
  attribute_value_unquoted,
  after_attribute_value_quoted,
  self_closing_start_tag,
  bogus_comment,
  markup_declaration_open,
  comment_start,
  comment_start_dash,
  comment,
  // The four less-than-sign states exist to notice "<!--" within a comment and report it as
  // nested; the comment's text comes out the same with or without them.
  comment_less_than_sign,
  comment_less_than_sign_bang,
  comment_less_than_sign_bang_dash,
  comment_less_than_sign_bang_dash_dash,
  comment_end_dash,
  comment_end,
  comment_end_bang,
  doctype,
  before_doctype_name,
  doctype_name,
  after_doctype_name,
  after_doctype_public_keyword,
  before_doctype_public_identifier,
  doctype_public_identifier_double_quoted,
  doctype_public_identifier_single_quoted,
  after_doctype_public_identifier,
  between_doctype_public_and_system_identifiers,
  after_doctype_system_keyword,
  before_doctype_system_identifier,
  doctype_system_identifier_double_quoted,
  doctype_system_identifier_single_quoted,
  after_doctype_system_identifier,
  bogus_doctype,
  // From here on the states finish by going to return_state_, which must be set before
  // character_reference is entered.
  character_reference,
  named_character_reference,
  ambiguous_ampersand,
  numeric_character_reference,
  hexadecimal_character_reference_start,
  decimal_character_reference_start,
  hexadecimal_character_reference,
  decimal_character_reference,
  numeric_character_reference_end,
};

// Out-of-band values of Ch::c.
constexpr char32_t kEof = 0x110001;
// Both markers lie above U+10FFFF, so no real character equals them. next() skips both with a
// single test against kEof, so kEof must stay the smaller one.
constexpr char32_t kMore = 0x110002;  // the piece ended before a decision

// The length is kept beside the character because newline normalisation separates the two: a '\n'
// may stand for one or two input bytes. The two markers have length 0.
struct Ch {
  char32_t c;
  std::uint32_t len;  // input bytes the character takes (2 for CR LF)
};

constexpr bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(char32_t c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// CR is not listed, as peek_at has already turned it into '\n'.
constexpr bool is_whitespace(char32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
// The result is cut to one byte, so callers that may hold a character beyond ASCII use it only
// after is_ascii_upper has said yes.
constexpr char to_lower(char32_t c) { return static_cast<char>(is_ascii_upper(c) ? c + 0x20 : c); }

// The code points a numeric reference to 0x80..0x9F stands for (0: itself).
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Above this many attributes a set finds repeats; below, a scan is cheaper.
constexpr std::size_t kLinearAttributeCheck = 16;

// Text runs at least this long go to the sink as views of the input.
constexpr std::size_t kDirectRun = 256;

// The answer is more when the input agrees with the word so far but the piece ended before the
// word did.
enum class Lookahead : std::uint8_t { yes, no, more };

// Bytes that end a run of name or value characters, as a lookup table.
struct StopSet {
  // The table covers ASCII only; append_ascii_run breaks on bytes from 0x7F up before it indexes
  // here.
  bool stop[128] = {};
  constexpr explicit StopSet(std::string_view bytes) {
    for (const char b : bytes) stop[static_cast<unsigned char>(b)] = true;
  }
};

// White space need not be listed in these sets, since append_ascii_run also stops at every byte up
// to 0x20.
constexpr StopSet kTagNameStops("/>");
// Quotes and '<' do become part of the name, but each needs an error, so they must leave the fast
// run and be handled singly.
constexpr StopSet kAttributeNameStops("/>=\"'<");
// The ampersand starts a character reference and '>' ends the tag; the others are kept in the
// value but reported.
constexpr StopSet kUnquotedValueStops("&>\"'<=`");

}  // namespace

// Holds all tokenizer state and does the work behind the public class. It keeps a reference to the
// sink, which must outlive it, and is not reentrant: the sink may not call feed() or finish() from
// on_token.
class Tokenizer::Machine {
 public:
  // Starting in a text state needs last_start_tag as well: with rcdata and "title", the input
  // "a</title>" ends at that tag. With no name given, an end tag cannot match until a start tag
  // has been seen, and it is read as text.
  Machine(TokenSink& sink, TokenizerOptions options)
      : sink_(sink), last_start_tag_(std::move(options.last_start_tag)) {
    switch (options.initial_state) {
      case ContentState::data:
        state_ = State::data;
        break;
      case ContentState::rcdata:
        state_ = State::rcdata;
        break;
      case ContentState::rawtext:
        state_ = State::rawtext;
        break;
      case ContentState::script_data:
        state_ = State::script_data;
        break;
      case ContentState::plaintext:
        state_ = State::plaintext;
        break;
    }
  }

  // With nothing left over, the machine reads the caller's bytes in place and copies only what
  // remains unread at the end. The caller's buffer is needed only until the call returns.
  void feed(std::string_view bytes) {
    ORLIX_ASSERT(!finished_);
    if (tail_.empty()) {
      run(bytes, false);
    } else {
      // run() stores a new tail_ before it returns, so the old bytes move to a local string that
      // in_ can refer to in the meantime.
      std::string joined = std::move(tail_);
      tail_.clear();
      joined.append(bytes);
      run(joined, false);
    }
  }

  // Runs the leftover bytes with end of input set. That turns every wait for more input into a
  // decision, so step() must reach the end-of-file token, as the assertion on done_ checks.
  // Calling it twice, or feeding afterwards, trips an assertion.
  void finish() {
    ORLIX_ASSERT(!finished_);
    std::string rest = std::move(tail_);
    tail_.clear();
    run(rest, true);
    ORLIX_ASSERT(done_);
    finished_ = true;
  }

  bool finished() const { return finished_; }

 private:
  // ---- input -------------------------------------------------------------

  void run(std::string_view in, bool eof) {
    // A nested call would replace in_ and pos_ while an outer step() still uses them.
    ORLIX_ASSERT(!in_sink_);
    in_ = in;
    pos_ = 0;
    eof_ = eof;
    // While a byte-order mark is still undecided, no state runs and all bytes go to tail_.
    if (skip_byte_order_mark() && !done_) step();
    // Text is handed over at the end of each piece instead of waiting for the next token, so one
    // text may reach the sink as several runs.
    flush_chars();
    // The rest must be copied before in_ is cleared, and base_ moved before pos_ is reset. With
    // base_ 100 and 8 of 10 bytes consumed, base_ becomes 108 and the two bytes left will be
    // in_[0] and in_[1] next time.
    std::string rest(in_.substr(pos_));
    base_ += pos_;
    in_ = {};
    pos_ = 0;
    tail_ = std::move(rest);
  }

  // False while the first bytes could still be a byte-order mark.
  bool skip_byte_order_mark() {
    // The mark counts only at the very start of the input; later pieces skip the test.
    if (bom_checked_) return true;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // An empty first piece is a prefix of the mark too, so it leaves the question open. A lone EF
    // byte waits as well, unless the input has ended.
    if (in_.size() < kBom.size() && !eof_ && kBom.starts_with(in_)) return false;
    // The mark is skipped through pos_, so run() counts its three bytes in base_ and error offsets
    // include them.
    if (in_.starts_with(kBom)) pos_ = kBom.size();
    bom_checked_ = true;
    return true;
  }

  // The preprocessed character at byte `p`, without reporting anything.
  Ch peek_at(std::size_t p) const {
    // Running out of bytes means the end of the file only once finish() has been called; before
    // that the state has to wait.
    if (p >= in_.size()) return {eof_ ? kEof : kMore, 0};
    const auto b = static_cast<unsigned char>(in_[p]);
    if (b < 0x80) {
      if (b != '\r') return {b, 1};
      // CR LF becomes one '\n' of two bytes and a lone CR becomes a '\n' of one byte.
      if (p + 1 < in_.size()) return {'\n', in_[p + 1] == '\n' ? 2u : 1u};
      // A CR as the last byte waits, because an LF opening the next piece belongs to it; deciding
      // now would give two newlines for one CR LF.
      return eof_ ? Ch{'\n', 1} : Ch{kMore, 0};
    }
    const base::utf8::Decoded d = base::utf8::decode_one(in_, p);
    // A sequence cut by the end of the piece may still complete.
    if (!d.valid && !eof_ && p + d.length == in_.size() && b >= 0xC2 && b <= 0xF4)
      return {kMore, 0};
    return {d.code_point, static_cast<std::uint32_t>(d.length)};
  }

  // The next input character. Input-stream errors are reported the first
  // time a character is looked at, so reconsuming does not repeat them.
  Ch next() {
    const Ch c = peek_at(pos_);
    // This is set before any error below is raised, since error() takes its offset from it.
    looked_at_ = base_ + pos_;
    // A character left for the next state is looked at again. At offset 5 with one byte, the first
    // look sets checked_ to 6, and the second finds 5 below 6 and stays silent. The same holds
    // after a wait for more input, as offsets count from the start of the whole input.
    if (c.c < kEof && base_ + pos_ >= checked_) {
      checked_ = base_ + pos_ + c.len;
      // The character is still returned after the error; reporting does not remove it from the
      // input.
      if (is_control_in_input(c.c)) {
        error(ParseError::control_character_in_input_stream);
      } else if (is_noncharacter(c.c)) {
        error(ParseError::noncharacter_in_input_stream);
      }
    }
    return c;
  }

  void consume(const Ch& c) { pos_ += c.len; }

  // Whether the input at pos_ spells `word` (ASCII), case-insensitively when asked.
  Lookahead look_ahead(std::string_view word, bool any_case) const {
    for (std::size_t i = 0; i < word.size(); ++i) {
      // A mismatch is found before the end of the piece is reached: after "<!", the input "dx" is
      // refused for "doctype" at once, while "do" has to wait.
      if (pos_ + i >= in_.size()) return eof_ ? Lookahead::no : Lookahead::more;
      const char b = in_[pos_ + i];
      // Only the input is lowercased, so with any_case the word itself must be given in lower
      // case.
      const char got = any_case ? to_lower(static_cast<unsigned char>(b)) : b;
      if (got != word[i]) return Lookahead::no;
    }
    return Lookahead::yes;
  }

  // ---- output ------------------------------------------------------------

  Answer deliver(const Token& token) {
    // The flag covers exactly the sink call, so that run() can detect a sink calling back into its
    // own tokenizer.
    in_sink_ = true;
    const Answer answer = sink_.on_token(token);
    in_sink_ = false;
    return answer;
  }

  // Does nothing when no text is pending, so callers need not test first and the sink gets no
  // empty run from here. The token refers to chars_, which is cleared only after the sink returns.
  void flush_chars() {
    if (chars_.empty()) return;
    deliver(CharactersToken{chars_});
    chars_.clear();
  }

  // Pending text goes first, so the error arrives after the text that precedes it. Callers that
  // emit text belonging after the error must therefore call this before emitting it.
  void error(ParseError e) {
    flush_chars();
    deliver(ParseErrorToken{.error = e, .offset = looked_at_});
  }

  void emit_char(char32_t c) {
    if (c < 0x80) {
      chars_.push_back(static_cast<char>(c));
    } else {
      base::utf8::append(chars_, c);
    }
  }

  // Short text is gathered so that many small pieces make one token, while long text avoids the
  // copy. A 20-byte run is appended to chars_; a 300-byte run first flushes chars_ to keep the
  // order and is then delivered as a view.
  void emit_text(std::string_view text) {
    if (text.size() >= kDirectRun) {
      flush_chars();
      deliver(CharactersToken{text});
    } else {
      chars_.append(text);
    }
  }

  // Emits the plain-text run at pos_, if any (see scan_text).
  bool emit_run(char s1, char s2, char s3) {
    // A false result means the character at pos_ needs individual handling. On true the states
    // simply loop, and the next round finds the stop or ends the piece.
    const std::size_t end = scan_text(in_, pos_, s1, s2, s3);
    if (end == pos_) return false;
    emit_text(in_.substr(pos_, end - pos_));
    pos_ = end;
    return true;
  }

  // The counterpart of emit_run for text that belongs to a buffer, such as an attribute value or a
  // comment, and must not reach the sink yet.
  bool append_run(std::string& out, char s1, char s2, char s3) {
    const std::size_t end = scan_text(in_, pos_, s1, s2, s3);
    if (end == pos_) return false;
    out.append(in_.substr(pos_, end - pos_));
    pos_ = end;
    return true;
  }

  // Appends the run of printable ASCII at pos_ that is none of `stops`
  // (lowercased when asked): the bulk of tag names and attributes, taken
  // without looking at each character on its own.
  bool append_ascii_run(std::string& out, const StopSet& stops, bool lowercase) {
    const std::size_t start = pos_;
    std::size_t p = pos_;
    while (p < in_.size()) {
      const auto b = static_cast<unsigned char>(in_[p]);
      // Breaking here sends space, controls, DEL and the bytes of UTF-8 sequences to next(), which
      // checks and decodes them. It also keeps the index into the stop table within its 128
      // entries.
      if (b <= 0x20 || b >= 0x7F || stops.stop[b]) break;
      ++p;
    }
    if (p == start) return false;
    // The buffer may already hold part of the name from an earlier piece, already in lower case,
    // so only the new part is converted.
    const std::size_t old_size = out.size();
    out.append(in_.substr(start, p - start));
    if (lowercase) {
      for (std::size_t i = old_size; i < out.size(); ++i) {
        out[i] = to_lower(static_cast<unsigned char>(out[i]));
      }
    }
    pos_ = p;
    return true;
  }

  // The last token of the input. A state that calls this must return false from step() at once, or
  // the loop would read the end again and deliver a second end-of-file token.
  void emit_eof() {
    flush_chars();
    deliver(EndOfFileToken{});
    done_ = true;
  }

  static void append(std::string& out, char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      base::utf8::append(out, c);
    }
  }

  // ---- tags --------------------------------------------------------------

  void new_tag(bool end) {
    tag_is_end_ = end;
    tag_name_.clear();
    attrs_.clear();
    // An empty set means "not built yet" to leave_attribute_name, so names left from an earlier
    // tag would be taken for names of this one.
    attr_names_.clear();
    self_closing_ = false;
    attr_open_ = false;
  }

  // The previous attribute is closed first, because a repeated one is removed from the back of
  // attrs_ and must go before a new entry takes that place.
  void new_attribute() {
    close_attribute();
    attrs_.emplace_back();
    attr_open_ = true;
    attr_repeated_ = false;
  }

  // Both accessors refer to the last entry of attrs_, so new_attribute must have run for the
  // current tag. The reference does not survive another new_attribute call.
  std::string& attr_name() { return attrs_.back().name; }
  std::string& attr_value() { return attrs_.back().value; }

  // The name is complete once the attribute name state is left.
  void leave_attribute_name() {
    const std::string& name = attrs_.back().name;
    // The count includes the current attribute. Up to 16 are compared one by one; at the
    // seventeenth the set is filled with the 16 earlier names, and from then on each name costs
    // one insertion.
    if (attrs_.size() <= kLinearAttributeCheck) {
      for (std::size_t i = 0; i + 1 < attrs_.size(); ++i) {
        if (attrs_[i].name == name) attr_repeated_ = true;
      }
    } else {
      if (attr_names_.empty()) {
        for (std::size_t i = 0; i + 1 < attrs_.size(); ++i) attr_names_.insert(attrs_[i].name);
      }
      // The insertion fails exactly when the name is already there, so one call both tests and
      // records.
      attr_repeated_ = !attr_names_.insert(name).second;
    }
    // The repeated attribute stays in attrs_ for now, because its value is still to be read into
    // the last entry. close_attribute drops it afterwards, so the first one wins.
    if (attr_repeated_) error(ParseError::duplicate_attribute);
  }

  void close_attribute() {
    // The open flag makes a second call harmless: without it, the repeated flag left from the last
    // attribute would remove another, valid entry.
    if (attr_open_ && attr_repeated_) attrs_.pop_back();
    attr_open_ = false;
  }

  // Delivers the finished tag and picks the state that reads what follows. Callers consume the '>'
  // first, so the new state begins at the byte after it.
  void emit_tag() {
    close_attribute();
    // Data is the default for both kinds of tag; only a start tag's answer can replace it below.
    state_ = State::data;
    if (tag_is_end_) {
      // The attributes were parsed like those of a start tag, with their own errors, and are now
      // reported once and left out of the token.
      if (!attrs_.empty()) error(ParseError::end_tag_with_attributes);
      if (self_closing_) error(ParseError::end_tag_with_trailing_solidus);
      flush_chars();
      deliver(EndTagToken{tag_name_});
      return;
    }
    flush_chars();
    // Remembered because the text state the sink may choose ends only at an end tag with this
    // name.
    last_start_tag_ = tag_name_;
    const Answer answer = deliver(
        StartTagToken{.name = tag_name_, .attributes = attrs_, .self_closing = self_closing_});
    switch (answer) {
      case Answer::go_on:
        break;
      case Answer::switch_to_rcdata:
        state_ = State::rcdata;
        break;
      case Answer::switch_to_rawtext:
        state_ = State::rawtext;
        break;
      case Answer::switch_to_script_data:
        state_ = State::script_data;
        break;
      case Answer::switch_to_plaintext:
        state_ = State::plaintext;
        break;
    }
  }

  // Both names were lowercased on reading, so a plain comparison ignores case in ASCII letters.
  bool appropriate_end_tag() const { return tag_is_end_ && tag_name_ == last_start_tag_; }

  // ---- comments, DOCTYPE -------------------------------------------------

  void emit_comment() {
    flush_chars();
    deliver(CommentToken{comment_});
  }

  // The flags are separate from the strings so that PUBLIC "" yields an identifier that is present
  // and empty, while a bare DOCTYPE yields none.
  void new_doctype() {
    doctype_name_.clear();
    public_id_.clear();
    system_id_.clear();
    has_doctype_name_ = has_public_id_ = has_system_id_ = false;
    force_quirks_ = false;
  }

  // The views in the token refer to the member strings, which stay unchanged until the next
  // DOCTYPE begins. Fields whose flag is off stay empty optionals.
  void emit_doctype() {
    flush_chars();
    DoctypeToken token{.force_quirks = force_quirks_};
    if (has_doctype_name_) token.name = doctype_name_;
    if (has_public_id_) token.public_id = public_id_;
    if (has_system_id_) token.system_id = system_id_;
    deliver(token);
  }

  // ---- character references ---------------------------------------------

  bool in_attribute_value() const {
    // The test uses return_state_, since state_ is already one of the reference states when this
    // is asked.
    return return_state_ == State::attribute_value_double_quoted ||
           return_state_ == State::attribute_value_single_quoted ||
           return_state_ == State::attribute_value_unquoted;
  }

  // Puts temp_ where the reference stood: in the attribute value or in the text. temp_ holds
  // either the resolved characters or the source text of a reference that failed.
  void flush_temp_as_reference() {
    if (in_attribute_value()) {
      attr_value().append(temp_);
    } else {
      emit_text(temp_);
    }
  }

  // ---- states ------------------------------------------------------------

  // Runs transitions until the input runs out before a decision or the
  // end-of-file token is out; returns false then.
  bool step();

  // Both helpers return false for the same reasons as step(), and step() passes that on.
  bool step_end_tag_name(State text_state);
  bool step_doctype_quoted(std::string& id, char32_t quote, State after, ParseError abrupt);

  TokenSink& sink_;
  State state_ = State::data;
  // The state that met the '&', to be resumed once the reference is settled.
  State return_state_ = State::data;

  std::string tail_;  // unread bytes carried to the next piece
  // Valid only inside run(); it refers to the caller's bytes or to a local string of feed() or
  // finish().
  std::string_view in_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  std::uint64_t base_ = 0;       // offset of in_[0] in the whole input
  std::uint64_t checked_ = 0;    // input before this offset has had its input-stream check
  std::uint64_t looked_at_ = 0;  // offset of the character last looked at, for errors
  bool bom_checked_ = false;
  // Set as soon as the end-of-file token is out, whereas finished_ follows when finish() is about
  // to return and is what the public class reports.
  bool done_ = false;
  bool finished_ = false;
  bool in_sink_ = false;

  std::string chars_;  // character tokens not yet delivered

  bool tag_is_end_ = false;
  std::string tag_name_;
  // While attr_open_ is set, the last entry is the attribute still being read.
  std::vector<Attribute> attrs_;
  std::unordered_set<std::string> attr_names_;
  bool self_closing_ = false;
  bool attr_open_ = false;
  bool attr_repeated_ = false;
  std::string last_start_tag_;

  // Serves two purposes that do not overlap: the letters of a possible tag name inside text
  // states, and the characters of a reference from its '&' on.
  std::string temp_;
  std::string comment_;

  std::string doctype_name_;
  std::string public_id_;
  std::string system_id_;
  bool has_doctype_name_ = false;
  bool has_public_id_ = false;
  bool has_system_id_ = false;
  bool force_quirks_ = false;

  // Value of the numeric reference read so far, held at 0x110000 once it leaves the Unicode range.
  char32_t char_ref_code_ = 0;
};

// Reads the next character into `c`, or leaves step() to wait for input.
#define ORLIX_HTML_NEXT(c) \
  const Ch c = next();     \
  if (c.c == kMore) return false

// RCDATA, RAWTEXT and script data (escaped or not) end tag names; anything
// but an appropriate end tag goes back to `text_state` as text.
bool Tokenizer::Machine::step_end_tag_name(State text_state) {
  // When the piece has ended this returns with the state unchanged, and the letters gathered so
  // far stay in tag_name_ and temp_ for the next piece.
  ORLIX_HTML_NEXT(c);
  // The tests for an appropriate end tag are part of each condition, so a wrong name falls through
  // to the last branch. In the RCDATA of a title, "</Titles>" gathers "titles", which is not
  // "title", and comes out as text.
  if (is_whitespace(c.c) && appropriate_end_tag()) {
    consume(c);
    state_ = State::before_attribute_name;
  } else if (c.c == '/' && appropriate_end_tag()) {
    consume(c);
    state_ = State::self_closing_start_tag;
  } else if (c.c == '>' && appropriate_end_tag()) {
    consume(c);
    emit_tag();
  } else if (is_ascii_alpha(c.c)) {
    consume(c);
    // The name is kept twice: lowercased for the comparison, and as written in temp_ so that a
    // rejected tag is given back unchanged.
    tag_name_.push_back(to_lower(c.c));
    temp_.push_back(static_cast<char>(c.c));
  } else {
    // The character that ended the name is not consumed, so the text state reads it again; it may
    // itself be a '<' that opens the right end tag.
    emit_text("</");
    emit_text(temp_);
    state_ = text_state;
  }
  return true;
}

bool Tokenizer::Machine::step_doctype_quoted(std::string& id, char32_t quote, State after,
                                             ParseError abrupt) {
  // Besides the closing quote the run stops at '>', which ends the DOCTYPE even inside quotes.
  if (append_run(id, static_cast<char>(quote), '>', '>')) return true;
  ORLIX_HTML_NEXT(c);
  if (c.c == quote) {
    consume(c);
    state_ = after;
  } else if (c.c == 0) {
    consume(c);
    error(ParseError::unexpected_null_character);
    append(id, base::utf8::kReplacement);
  } else if (c.c == '>') {
    // What was read of the identifier so far is kept in the token, and the quirks flag marks the
    // DOCTYPE as broken.
    consume(c);
    error(abrupt);
    force_quirks_ = true;
    state_ = State::data;
    emit_doctype();
  } else if (c.c == kEof) {
    error(ParseError::eof_in_doctype);
    force_quirks_ = true;
    emit_doctype();
    emit_eof();
    return false;
  } else {
    consume(c);
    append(id, c.c);
  }
  return true;
}

bool Tokenizer::Machine::step() {
  // Loops here rather than in the caller: one call per character costs more
  // than the work of most states.
  for (;;) {
    switch (state_) {
      case State::data: {
        // Plain text is taken in bulk up to a '<' or '&'; the third stop only repeats the first
        // because scan_text takes three. Looping leaves the stop character for the code below.
        if (emit_run('<', '&', '<')) continue;
        ORLIX_HTML_NEXT(c);
        if (c.c == '&') {
          consume(c);
          return_state_ = State::data;
          state_ = State::character_reference;
        } else if (c.c == '<') {
          consume(c);
          state_ = State::tag_open;
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          flush_chars();
          // Here a NUL is passed on as its own token, so that the sink can decide about it; the
          // text states below replace it with U+FFFD.
          deliver(NullCharacterToken{});
        } else if (c.c == kEof) {
          emit_eof();
          return false;
        } else {
          // Reached by characters that scan_text leaves alone, such as a CR read as '\n' or a
          // control, which next() has reported and which still counts as text.
          consume(c);
          emit_char(c.c);
        }
        continue;
      }

      case State::rcdata:
      case State::rawtext:
      case State::script_data:
      case State::plaintext: {
        // Four text states share this code and differ only in two points: RCDATA alone resolves
        // character references, and PLAINTEXT alone ignores '<', so it has no way out but the end
        // of input.
        const bool rcdata = state_ == State::rcdata;
        const bool plaintext = state_ == State::plaintext;
        // NUL as a stop byte adds nothing: it ends every run anyway.
        if (emit_run(plaintext ? '\0' : '<', rcdata ? '&' : '\0', '\0')) continue;
        ORLIX_HTML_NEXT(c);
        if (c.c == '&' && rcdata) {
          consume(c);
          return_state_ = State::rcdata;
          state_ = State::character_reference;
        } else if (c.c == '<' && !plaintext) {
          consume(c);
          // The right side still reads the old state, so each kind of text goes to its own
          // less-than state.
          state_ = state_ == State::rcdata    ? State::rcdata_less_than_sign
                   : state_ == State::rawtext ? State::rawtext_less_than_sign
                                              : State::script_data_less_than_sign;
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          emit_char(base::utf8::kReplacement);
        } else if (c.c == kEof) {
          emit_eof();
          return false;
        } else {
          consume(c);
          emit_char(c.c);
        }
        continue;
      }

      case State::tag_open: {
        // The '<' has been consumed but not emitted, so each branch that finds no markup has to
        // emit it as text.
        ORLIX_HTML_NEXT(c);
        if (c.c == '!') {
          consume(c);
          state_ = State::markup_declaration_open;
        } else if (c.c == '/') {
          consume(c);
          state_ = State::end_tag_open;
        } else if (is_ascii_alpha(c.c)) {
          // The letter is left for the tag name state, which lowercases it with the rest.
          new_tag(false);
          state_ = State::tag_name;
        } else if (c.c == '?') {
          error(ParseError::unexpected_question_mark_instead_of_tag_name);
          // The '?' is not consumed and becomes the start of the comment, so "<?xml>" gives a
          // comment with the text "?xml".
          comment_.clear();
          state_ = State::bogus_comment;
        } else if (c.c == kEof) {
          error(ParseError::eof_before_tag_name);
          emit_char('<');
          emit_eof();
          return false;
        } else {
          // In "a < b" this branch emits the '<' as text, and the data state then reads the space.
          error(ParseError::invalid_first_character_of_tag_name);
          emit_char('<');
          state_ = State::data;
        }
        continue;
      }

      case State::end_tag_open: {
        ORLIX_HTML_NEXT(c);
        if (is_ascii_alpha(c.c)) {
          new_tag(true);
          state_ = State::tag_name;
        } else if (c.c == '>') {
          // For "</>" nothing but the error is delivered; the three characters vanish.
          consume(c);
          error(ParseError::missing_end_tag_name);
          state_ = State::data;
        } else if (c.c == kEof) {
          error(ParseError::eof_before_tag_name);
          emit_text("</");
          emit_eof();
          return false;
        } else {
          // The offending character stays unread and opens the comment: "</3>" gives a comment
          // with the text "3".
          error(ParseError::invalid_first_character_of_tag_name);
          comment_.clear();
          state_ = State::bogus_comment;
        }
        continue;
      }

      case State::tag_name: {
        // The tag name is taken in bulk and may continue over several pieces, since tag_name_ is
        // cleared only by new_tag.
        if (append_ascii_run(tag_name_, kTagNameStops, true)) continue;
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
          state_ = State::before_attribute_name;
        } else if (c.c == '/') {
          consume(c);
          state_ = State::self_closing_start_tag;
        } else if (c.c == '>') {
          consume(c);
          emit_tag();
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          append(tag_name_, base::utf8::kReplacement);
        } else if (c.c == kEof) {
          // A tag cut off by the end of input is dropped; its name and attributes do not reach the
          // sink.
          error(ParseError::eof_in_tag);
          emit_eof();
          return false;
        } else {
          consume(c);
          // Characters beyond ASCII must be appended as they are, because to_lower would cut them
          // to one byte.
          append(tag_name_, is_ascii_upper(c.c) ? static_cast<char32_t>(to_lower(c.c)) : c.c);
        }
        continue;
      }

      case State::rcdata_less_than_sign:
      case State::rawtext_less_than_sign: {
        const bool rcdata = state_ == State::rcdata_less_than_sign;
        ORLIX_HTML_NEXT(c);
        if (c.c == '/') {
          consume(c);
          // temp_ will collect the name's letters as written, and must not begin with what an
          // earlier attempt or reference left there.
          temp_.clear();
          state_ = rcdata ? State::rcdata_end_tag_open : State::rawtext_end_tag_open;
        } else {
          // The character after '<' is not consumed, so a second '<' or an '&' directly behind it
          // keeps its meaning in the text state.
          emit_char('<');
          state_ = rcdata ? State::rcdata : State::rawtext;
        }
        continue;
      }

      case State::rcdata_end_tag_open:
      case State::rawtext_end_tag_open:
      case State::script_data_end_tag_open:
      case State::script_data_escaped_end_tag_open: {
        // The initial values serve the RCDATA case; the three tests below replace them for the
        // other kinds of text.
        State name_state = State::rcdata_end_tag_name;
        State text_state = State::rcdata;
        if (state_ == State::rawtext_end_tag_open) {
          name_state = State::rawtext_end_tag_name;
          text_state = State::rawtext;
        } else if (state_ == State::script_data_end_tag_open) {
          name_state = State::script_data_end_tag_name;
          text_state = State::script_data;
        } else if (state_ == State::script_data_escaped_end_tag_open) {
          name_state = State::script_data_escaped_end_tag_name;
          text_state = State::script_data_escaped;
        }
        ORLIX_HTML_NEXT(c);
        if (is_ascii_alpha(c.c)) {
          // The letter is not consumed, so the name state collects it and the name is not empty
          // when it is compared.
          new_tag(true);
          state_ = name_state;
        } else {
          emit_text("</");
          state_ = text_state;
        }
        continue;
      }

      case State::rcdata_end_tag_name:
        if (!step_end_tag_name(State::rcdata)) return false;
        continue;
      case State::rawtext_end_tag_name:
        if (!step_end_tag_name(State::rawtext)) return false;
        continue;
      case State::script_data_end_tag_name:
        if (!step_end_tag_name(State::script_data)) return false;
        continue;
      case State::script_data_escaped_end_tag_name:
        if (!step_end_tag_name(State::script_data_escaped)) return false;
        continue;

      case State::script_data_less_than_sign: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '/') {
          consume(c);
          temp_.clear();
          state_ = State::script_data_end_tag_open;
        } else if (c.c == '!') {
          consume(c);
          state_ = State::script_data_escape_start;
          // The "<!" is script text whether or not an escape follows, so it is emitted at once and
          // only the state remembers it.
          emit_text("<!");
        } else {
          emit_char('<');
          state_ = State::script_data;
        }
        continue;
      }

      case State::script_data_escape_start:
      case State::script_data_escape_start_dash: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          // Two dashes are needed to enter the escaped part. It is entered with both dashes
          // already counted, so in "<!-->" the '>' leads straight back to script data.
          state_ = state_ == State::script_data_escape_start ? State::script_data_escape_start_dash
                                                             : State::script_data_escaped_dash_dash;
          emit_char('-');
        } else {
          // Anything else means no escape; the text has been emitted already, so only the state
          // goes back.
          state_ = State::script_data;
        }
        continue;
      }

      case State::script_data_escaped:
      case State::script_data_escaped_dash:
      case State::script_data_escaped_dash_dash: {
        // Bulk reading is limited to the state without a pending dash, because after a dash the
        // next character decides whether "-->" is forming.
        if (state_ == State::script_data_escaped && emit_run('-', '<', '<')) continue;
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          if (state_ == State::script_data_escaped) {
            state_ = State::script_data_escaped_dash;
          } else {
            // Further dashes stay in this state, so "--->" closes the escaped part as well.
            state_ = State::script_data_escaped_dash_dash;
          }
          emit_char('-');
        } else if (c.c == '<') {
          consume(c);
          // The '<' is held back, since it may open the end tag that closes the script; the next
          // state emits it if it does not.
          state_ = State::script_data_escaped_less_than_sign;
        } else if (c.c == '>' && state_ == State::script_data_escaped_dash_dash) {
          consume(c);
          state_ = State::script_data;
          emit_char('>');
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          // Any character but a dash breaks a sequence of dashes, and the replacement for a NUL is
          // no exception.
          state_ = State::script_data_escaped;
          emit_char(base::utf8::kReplacement);
        } else if (c.c == kEof) {
          error(ParseError::eof_in_script_html_comment_like_text);
          emit_eof();
          return false;
        } else {
          consume(c);
          state_ = State::script_data_escaped;
          emit_char(c.c);
        }
        continue;
      }

      case State::script_data_escaped_less_than_sign: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '/') {
          consume(c);
          temp_.clear();
          state_ = State::script_data_escaped_end_tag_open;
        } else if (is_ascii_alpha(c.c)) {
          // Starts collecting a name that is compared with "script". The letter itself is left for
          // the next state, which emits it.
          temp_.clear();
          emit_char('<');
          state_ = State::script_data_double_escape_start;
        } else {
          emit_char('<');
          state_ = State::script_data_escaped;
        }
        continue;
      }

      case State::script_data_double_escape_start:
      case State::script_data_double_escape_end: {
        const bool start = state_ == State::script_data_double_escape_start;
        ORLIX_HTML_NEXT(c);
        // Only one of these characters completes the name. In escaped text "<script>" leads to the
        // double escaped state, while "<scripts>" collects "scripts" and stays escaped; at the end
        // of the inner script the choice is mirrored.
        if (is_whitespace(c.c) || c.c == '/' || c.c == '>') {
          consume(c);
          const bool script = temp_ == "script";
          if (start) {
            state_ = script ? State::script_data_double_escaped : State::script_data_escaped;
          } else {
            state_ = script ? State::script_data_escaped : State::script_data_double_escaped;
          }
          emit_char(c.c);
        } else if (is_ascii_alpha(c.c)) {
          consume(c);
          // The letters go straight into the text as written, and the lowercased copy in temp_
          // serves only the comparison, so nothing has to be given back.
          temp_.push_back(to_lower(c.c));
          emit_char(c.c);
        } else {
          state_ = start ? State::script_data_escaped : State::script_data_double_escaped;
        }
        continue;
      }

      case State::script_data_double_escaped:
      case State::script_data_double_escaped_dash:
      case State::script_data_double_escaped_dash_dash: {
        // As in the escaped state, bulk reading is possible only while no dash is pending.
        if (state_ == State::script_data_double_escaped && emit_run('-', '<', '<')) continue;
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          if (state_ == State::script_data_double_escaped) {
            state_ = State::script_data_double_escaped_dash;
          } else {
            state_ = State::script_data_double_escaped_dash_dash;
          }
          emit_char('-');
        } else if (c.c == '<') {
          consume(c);
          state_ = State::script_data_double_escaped_less_than_sign;
          // Unlike in the escaped state the '<' is emitted at once, because no tag can begin here;
          // "</script" only leaves the inner level.
          emit_char('<');
        } else if (c.c == '>' && state_ == State::script_data_double_escaped_dash_dash) {
          consume(c);
          // A closing "-->" ends both levels together, so a following "</script>" is a real end
          // tag again.
          state_ = State::script_data;
          emit_char('>');
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          state_ = State::script_data_double_escaped;
          emit_char(base::utf8::kReplacement);
        } else if (c.c == kEof) {
          error(ParseError::eof_in_script_html_comment_like_text);
          emit_eof();
          return false;
        } else {
          consume(c);
          state_ = State::script_data_double_escaped;
          emit_char(c.c);
        }
        continue;
      }

      case State::script_data_double_escaped_less_than_sign: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '/') {
          consume(c);
          // Needed because the name collected next is compared with "script", and temp_ still
          // holds the name that led into this level.
          temp_.clear();
          state_ = State::script_data_double_escape_end;
          emit_char('/');
        } else {
          state_ = State::script_data_double_escaped;
        }
        continue;
      }

      case State::before_attribute_name: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
        } else if (c.c == '/' || c.c == '>' || c.c == kEof) {
          // The character stays unread and the next state handles all three, which keeps the end
          // of a tag in one place.
          state_ = State::after_attribute_name;
        } else if (c.c == '=') {
          consume(c);
          error(ParseError::unexpected_equals_sign_before_attribute_name);
          // A leading '=' is taken as the first character of a name, so "<a =b>" has one attribute
          // called "=b" with an empty value.
          new_attribute();
          attr_name().push_back('=');
          state_ = State::attribute_name;
        } else {
          new_attribute();
          state_ = State::attribute_name;
        }
        continue;
      }

      case State::attribute_name: {
        if (append_ascii_run(attr_name(), kAttributeNameStops, true)) continue;
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c) || c.c == '/' || c.c == '>' || c.c == kEof) {
          // The check for repeats must run exactly once per name, on each way out of this state,
          // while the attribute is still the last in attrs_.
          leave_attribute_name();
          state_ = State::after_attribute_name;
        } else if (c.c == '=') {
          consume(c);
          leave_attribute_name();
          state_ = State::before_attribute_value;
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          append(attr_name(), base::utf8::kReplacement);
        } else {
          consume(c);
          if (c.c == '"' || c.c == '\'' || c.c == '<') {
            error(ParseError::unexpected_character_in_attribute_name);
          }
          // The characters reported above still become part of the name; the error does not drop
          // them.
          append(attr_name(), is_ascii_upper(c.c) ? static_cast<char32_t>(to_lower(c.c)) : c.c);
        }
        continue;
      }

      case State::after_attribute_name: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
        } else if (c.c == '/') {
          consume(c);
          state_ = State::self_closing_start_tag;
        } else if (c.c == '=') {
          // White space before '=' is allowed, so "a = b" is one attribute; the value goes to the
          // entry still open in attrs_.
          consume(c);
          state_ = State::before_attribute_value;
        } else if (c.c == '>') {
          consume(c);
          emit_tag();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_tag);
          emit_eof();
          return false;
        } else {
          // Another character starts the next attribute, so the previous one stays with an empty
          // value.
          new_attribute();
          state_ = State::attribute_name;
        }
        continue;
      }

      case State::before_attribute_value: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
        } else if (c.c == '"') {
          consume(c);
          state_ = State::attribute_value_double_quoted;
        } else if (c.c == '\'') {
          consume(c);
          state_ = State::attribute_value_single_quoted;
        } else if (c.c == '>') {
          consume(c);
          error(ParseError::missing_attribute_value);
          // In "<a b=>" the tag is still delivered, with b present and its value empty.
          emit_tag();
        } else {
          // The end of input also takes this way and is reported by the unquoted state.
          state_ = State::attribute_value_unquoted;
        }
        continue;
      }

      case State::attribute_value_double_quoted:
      case State::attribute_value_single_quoted: {
        const char32_t quote = state_ == State::attribute_value_double_quoted ? '"' : '\'';
        if (append_run(attr_value(), static_cast<char>(quote), '&', '&')) continue;
        ORLIX_HTML_NEXT(c);
        if (c.c == quote) {
          consume(c);
          state_ = State::after_attribute_value_quoted;
        } else if (c.c == '&') {
          consume(c);
          // Storing the current state keeps the kind of quote, so that after a reference the value
          // ends only at the matching one.
          return_state_ = state_;
          state_ = State::character_reference;
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          append(attr_value(), base::utf8::kReplacement);
        } else if (c.c == kEof) {
          error(ParseError::eof_in_tag);
          emit_eof();
          return false;
        } else {
          consume(c);
          append(attr_value(), c.c);
        }
        continue;
      }

      case State::attribute_value_unquoted: {
        // Case is kept in values, so nothing is lowercased here.
        if (append_ascii_run(attr_value(), kUnquotedValueStops, false)) continue;
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
          state_ = State::before_attribute_name;
        } else if (c.c == '&') {
          consume(c);
          return_state_ = State::attribute_value_unquoted;
          state_ = State::character_reference;
        } else if (c.c == '>') {
          consume(c);
          emit_tag();
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          append(attr_value(), base::utf8::kReplacement);
        } else if (c.c == kEof) {
          error(ParseError::eof_in_tag);
          emit_eof();
          return false;
        } else {
          consume(c);
          if (c.c == '"' || c.c == '\'' || c.c == '<' || c.c == '=' || c.c == '`') {
            error(ParseError::unexpected_character_in_unquoted_attribute_value);
          }
          append(attr_value(), c.c);
        }
        continue;
      }

      case State::after_attribute_value_quoted: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
          state_ = State::before_attribute_name;
        } else if (c.c == '/') {
          consume(c);
          state_ = State::self_closing_start_tag;
        } else if (c.c == '>') {
          consume(c);
          emit_tag();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_tag);
          emit_eof();
          return false;
        } else {
          error(ParseError::missing_whitespace_between_attributes);
          // In 'a="1"b="2"' the missing space is only reported; the 'b' is left unread and begins
          // a normal attribute.
          state_ = State::before_attribute_name;
        }
        continue;
      }

      case State::self_closing_start_tag: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '>') {
          consume(c);
          // The flag is set only when '>' directly follows the solidus.
          self_closing_ = true;
          emit_tag();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_tag);
          emit_eof();
          return false;
        } else {
          error(ParseError::unexpected_solidus_in_tag);
          // A stray solidus acts like white space: "<a/b>" is a tag a with an attribute b.
          state_ = State::before_attribute_name;
        }
        continue;
      }

      case State::bogus_comment: {
        // A bogus comment ends at the first '>', and dashes have no meaning in it.
        if (append_run(comment_, '>', '>', '>')) continue;
        ORLIX_HTML_NEXT(c);
        if (c.c == '>') {
          consume(c);
          state_ = State::data;
          emit_comment();
        } else if (c.c == kEof) {
          emit_comment();
          emit_eof();
          return false;
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          append(comment_, base::utf8::kReplacement);
        } else {
          consume(c);
          append(comment_, c.c);
        }
        continue;
      }

      case State::markup_declaration_open: {
        // The three words begin with different bytes, so only one of them can be waiting for more
        // input, and the order of the tests does not change the outcome.
        const Lookahead dashes = look_ahead("--", false);
        if (dashes == Lookahead::more) return false;
        if (dashes == Lookahead::yes) {
          // look_ahead does not move pos_, so each accepted word has to be skipped here.
          pos_ += 2;
          comment_.clear();
          state_ = State::comment_start;
          continue;
        }
        const Lookahead doctype = look_ahead("doctype", true);
        if (doctype == Lookahead::more) return false;
        if (doctype == Lookahead::yes) {
          pos_ += 7;
          state_ = State::doctype;
          continue;
        }
        const Lookahead cdata = look_ahead("[CDATA[", false);
        if (cdata == Lookahead::more) return false;
        if (cdata == Lookahead::yes) {
          // Without a tree there is no foreign content, so CDATA sections are
          // never allowed here.
          pos_ += 7;
          error(ParseError::cdata_in_html_content);
          comment_.clear();
          // The opening is kept as text, so "<![CDATA[x]]>" becomes a comment with the text
          // "[CDATA[x]]".
          comment_.append("[CDATA[");
          state_ = State::bogus_comment;
          continue;
        }
        // The character after "<!" is looked at (and checked) before the error.
        ORLIX_HTML_NEXT(c);
        // The character is not consumed and becomes the start of the comment: "<!x>" gives "x".
        error(ParseError::incorrectly_opened_comment);
        comment_.clear();
        state_ = State::bogus_comment;
        continue;
      }

      case State::comment_start: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          state_ = State::comment_start_dash;
        } else if (c.c == '>') {
          consume(c);
          // For "<!-->" the comment is delivered empty, with this error before it.
          error(ParseError::abrupt_closing_of_empty_comment);
          state_ = State::data;
          emit_comment();
        } else {
          state_ = State::comment;
        }
        continue;
      }

      case State::comment_start_dash: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          // Two dashes right after the opening may already be the closing ones, so "<!---->" is an
          // empty comment without an error.
          state_ = State::comment_end;
        } else if (c.c == '>') {
          consume(c);
          error(ParseError::abrupt_closing_of_empty_comment);
          state_ = State::data;
          emit_comment();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_comment);
          emit_comment();
          emit_eof();
          return false;
        } else {
          // The dash seen before was not yet stored; now that it closes nothing it becomes text,
          // so "<!---a-->" gives "-a".
          comment_.push_back('-');
          state_ = State::comment;
        }
        continue;
      }

      case State::comment: {
        if (append_run(comment_, '<', '-', '-')) continue;
        ORLIX_HTML_NEXT(c);
        if (c.c == '<') {
          consume(c);
          comment_.push_back('<');
          state_ = State::comment_less_than_sign;
        } else if (c.c == '-') {
          consume(c);
          // Dashes are held back in the state instead of being stored, because they belong to the
          // text only if no "-->" follows. Each state that gives up on the ending puts them back.
          state_ = State::comment_end_dash;
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          append(comment_, base::utf8::kReplacement);
        } else if (c.c == kEof) {
          error(ParseError::eof_in_comment);
          emit_comment();
          emit_eof();
          return false;
        } else {
          consume(c);
          append(comment_, c.c);
        }
        continue;
      }

      case State::comment_less_than_sign: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '!') {
          consume(c);
          comment_.push_back('!');
          state_ = State::comment_less_than_sign_bang;
        } else if (c.c == '<') {
          consume(c);
          // A further '<' may be the one that opens "<!--", so the state stays here.
          comment_.push_back('<');
        } else {
          state_ = State::comment;
        }
        continue;
      }

      case State::comment_less_than_sign_bang: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          // From here on the dashes are held back too, as the same two may belong to a closing
          // "-->".
          state_ = State::comment_less_than_sign_bang_dash;
        } else {
          state_ = State::comment;
        }
        continue;
      }

      case State::comment_less_than_sign_bang_dash: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          state_ = State::comment_less_than_sign_bang_dash_dash;
        } else {
          // One dash is pending, which is what comment_end_dash stands for; that state stores it
          // and goes on.
          state_ = State::comment_end_dash;
        }
        continue;
      }

      case State::comment_less_than_sign_bang_dash_dash: {
        ORLIX_HTML_NEXT(c);
        // In "<!-- <!-->" the last dashes close the comment, so this is not reported as nested.
        // Any other character after the inner "<!--" is.
        if (c.c != '>' && c.c != kEof) error(ParseError::nested_comment);
        state_ = State::comment_end;
        continue;
      }

      case State::comment_end_dash: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          // Both dashes are now pending; neither has been stored.
          state_ = State::comment_end;
        } else if (c.c == kEof) {
          error(ParseError::eof_in_comment);
          emit_comment();
          emit_eof();
          return false;
        } else {
          comment_.push_back('-');
          state_ = State::comment;
        }
        continue;
      }

      case State::comment_end: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '>') {
          consume(c);
          state_ = State::data;
          emit_comment();
        } else if (c.c == '!') {
          consume(c);
          state_ = State::comment_end_bang;
        } else if (c.c == '-') {
          consume(c);
          // With a third dash the oldest one becomes text and the last two stay pending, so
          // "<!--a--->" gives "a-".
          comment_.push_back('-');
        } else if (c.c == kEof) {
          error(ParseError::eof_in_comment);
          emit_comment();
          emit_eof();
          return false;
        } else {
          // Two dashes that close nothing are text: "a--b" is stored whole, and the character
          // itself is read again by the comment state.
          comment_.append("--");
          state_ = State::comment;
        }
        continue;
      }

      case State::comment_end_bang: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '-') {
          consume(c);
          // The "--!" is certain to be text now, but the dash just read may begin the real ending
          // and stays pending.
          comment_.append("--!");
          state_ = State::comment_end_dash;
        } else if (c.c == '>') {
          consume(c);
          // "--!>" closes the comment with an error, and the held characters are not part of its
          // text.
          error(ParseError::incorrectly_closed_comment);
          state_ = State::data;
          emit_comment();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_comment);
          emit_comment();
          emit_eof();
          return false;
        } else {
          comment_.append("--!");
          state_ = State::comment;
        }
        continue;
      }

      case State::doctype: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
          state_ = State::before_doctype_name;
        } else if (c.c == '>') {
          // The '>' stays unread, so the missing name is reported in one place, by the next state.
          state_ = State::before_doctype_name;
        } else if (c.c == kEof) {
          error(ParseError::eof_in_doctype);
          // The fields still hold the previous DOCTYPE at this point, so they are reset before the
          // token is made from them.
          new_doctype();
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          return false;
        } else {
          error(ParseError::missing_whitespace_before_doctype_name);
          state_ = State::before_doctype_name;
        }
        continue;
      }

      case State::before_doctype_name: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          // The token is started only once its first name character, or its end, is known; white
          // space before it changes nothing.
          new_doctype();
          has_doctype_name_ = true;
          append(doctype_name_, base::utf8::kReplacement);
          state_ = State::doctype_name;
        } else if (c.c == '>') {
          consume(c);
          error(ParseError::missing_doctype_name);
          new_doctype();
          force_quirks_ = true;
          state_ = State::data;
          emit_doctype();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_doctype);
          new_doctype();
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          return false;
        } else {
          consume(c);
          new_doctype();
          has_doctype_name_ = true;
          append(doctype_name_, is_ascii_upper(c.c) ? static_cast<char32_t>(to_lower(c.c)) : c.c);
          state_ = State::doctype_name;
        }
        continue;
      }

      case State::doctype_name: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
          state_ = State::after_doctype_name;
        } else if (c.c == '>') {
          consume(c);
          state_ = State::data;
          emit_doctype();
        } else if (c.c == 0) {
          consume(c);
          error(ParseError::unexpected_null_character);
          append(doctype_name_, base::utf8::kReplacement);
        } else if (c.c == kEof) {
          error(ParseError::eof_in_doctype);
          // The name read so far is delivered together with the quirks flag.
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          return false;
        } else {
          consume(c);
          append(doctype_name_, is_ascii_upper(c.c) ? static_cast<char32_t>(to_lower(c.c)) : c.c);
        }
        continue;
      }

      case State::after_doctype_name: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
        } else if (c.c == '>') {
          consume(c);
          state_ = State::data;
          emit_doctype();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_doctype);
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          return false;
        } else {
          // The character was only looked at, so the keyword test begins with it. "PUB" at the end
          // of a piece returns here later with the state unchanged, and next() does not report the
          // character twice.
          const Lookahead is_public = look_ahead("public", true);
          if (is_public == Lookahead::more) return false;
          // The second test is skipped after a match, and cannot be reached while "public" is
          // still undecided.
          const Lookahead is_system =
              is_public == Lookahead::yes ? Lookahead::no : look_ahead("system", true);
          if (is_system == Lookahead::more) return false;
          if (is_public == Lookahead::yes) {
            pos_ += 6;
            state_ = State::after_doctype_public_keyword;
          } else if (is_system == Lookahead::yes) {
            pos_ += 6;
            state_ = State::after_doctype_system_keyword;
          } else {
            error(ParseError::invalid_character_sequence_after_doctype_name);
            force_quirks_ = true;
            // The rest up to '>' is skipped, while the name already read is kept for the token.
            state_ = State::bogus_doctype;
          }
        }
        continue;
      }

      case State::after_doctype_public_keyword:
      case State::after_doctype_system_keyword:
      case State::before_doctype_public_identifier:
      case State::before_doctype_system_identifier: {
        // Four states share this code. The keyword states differ in one way: a quote with no white
        // space before it is reported.
        const bool is_public = state_ == State::after_doctype_public_keyword ||
                               state_ == State::before_doctype_public_identifier;
        const bool after_keyword = state_ == State::after_doctype_public_keyword ||
                                   state_ == State::after_doctype_system_keyword;
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
          if (after_keyword) {
            state_ = is_public ? State::before_doctype_public_identifier
                               : State::before_doctype_system_identifier;
          }
        } else if (c.c == '"' || c.c == '\'') {
          consume(c);
          if (after_keyword) {
            error(is_public ? ParseError::missing_whitespace_after_doctype_public_keyword
                            : ParseError::missing_whitespace_after_doctype_system_keyword);
          }
          const bool dq = c.c == '"';
          if (is_public) {
            public_id_.clear();
            // The identifier counts as present from its opening quote on, so an empty or cut one
            // differs from a missing one.
            has_public_id_ = true;
            state_ = dq ? State::doctype_public_identifier_double_quoted
                        : State::doctype_public_identifier_single_quoted;
          } else {
            system_id_.clear();
            has_system_id_ = true;
            state_ = dq ? State::doctype_system_identifier_double_quoted
                        : State::doctype_system_identifier_single_quoted;
          }
        } else if (c.c == '>') {
          consume(c);
          error(is_public ? ParseError::missing_doctype_public_identifier
                          : ParseError::missing_doctype_system_identifier);
          force_quirks_ = true;
          state_ = State::data;
          emit_doctype();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_doctype);
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          return false;
        } else {
          error(is_public ? ParseError::missing_quote_before_doctype_public_identifier
                          : ParseError::missing_quote_before_doctype_system_identifier);
          force_quirks_ = true;
          // The character is skipped with the rest; no identifier is marked as present.
          state_ = State::bogus_doctype;
        }
        continue;
      }

      case State::doctype_public_identifier_double_quoted:
        // Each of these four states passes its own buffer, closing quote, following state and
        // error to the shared step.
        if (!step_doctype_quoted(public_id_, '"', State::after_doctype_public_identifier,
                                 ParseError::abrupt_doctype_public_identifier))
          return false;
        continue;
      case State::doctype_public_identifier_single_quoted:
        if (!step_doctype_quoted(public_id_, '\'', State::after_doctype_public_identifier,
                                 ParseError::abrupt_doctype_public_identifier))
          return false;
        continue;
      case State::doctype_system_identifier_double_quoted:
        if (!step_doctype_quoted(system_id_, '"', State::after_doctype_system_identifier,
                                 ParseError::abrupt_doctype_system_identifier))
          return false;
        continue;
      case State::doctype_system_identifier_single_quoted:
        if (!step_doctype_quoted(system_id_, '\'', State::after_doctype_system_identifier,
                                 ParseError::abrupt_doctype_system_identifier))
          return false;
        continue;

      case State::after_doctype_public_identifier:
      case State::between_doctype_public_and_system_identifiers: {
        // White space is required only if a system identifier follows at once; a '>' directly
        // after the public identifier is fine.
        const bool after = state_ == State::after_doctype_public_identifier;
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
          state_ = State::between_doctype_public_and_system_identifiers;
        } else if (c.c == '>') {
          consume(c);
          state_ = State::data;
          emit_doctype();
        } else if (c.c == '"' || c.c == '\'') {
          consume(c);
          if (after)
            error(ParseError::missing_whitespace_between_doctype_public_and_system_identifiers);
          system_id_.clear();
          has_system_id_ = true;
          state_ = c.c == '"' ? State::doctype_system_identifier_double_quoted
                              : State::doctype_system_identifier_single_quoted;
        } else if (c.c == kEof) {
          error(ParseError::eof_in_doctype);
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          return false;
        } else {
          error(ParseError::missing_quote_before_doctype_system_identifier);
          force_quirks_ = true;
          state_ = State::bogus_doctype;
        }
        continue;
      }

      case State::after_doctype_system_identifier: {
        ORLIX_HTML_NEXT(c);
        if (is_whitespace(c.c)) {
          consume(c);
        } else if (c.c == '>') {
          consume(c);
          state_ = State::data;
          emit_doctype();
        } else if (c.c == kEof) {
          error(ParseError::eof_in_doctype);
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          return false;
        } else {
          error(ParseError::unexpected_character_after_doctype_system_identifier);
          // Unlike the errors before it, this one leaves the quirks flag alone, since the
          // identifiers are already complete.
          state_ = State::bogus_doctype;
        }
        continue;
      }

      case State::bogus_doctype: {
        ORLIX_HTML_NEXT(c);
        if (c.c == '>') {
          consume(c);
          state_ = State::data;
          emit_doctype();
        } else if (c.c == 0) {
          consume(c);
          // The NUL is reported but not replaced, because nothing is collected in this state.
          error(ParseError::unexpected_null_character);
        } else if (c.c == kEof) {
          // No error is raised at the end of input: each way into this state has already reported
          // one.
          emit_doctype();
          emit_eof();
          return false;
        } else {
          consume(c);
        }
        continue;
      }

      case State::character_reference: {
        // On a wait for more input this state runs again from the top; assigning rather than
        // appending keeps that from doubling the '&'.
        temp_.assign(1, '&');
        ORLIX_HTML_NEXT(c);
        if (is_ascii_alnum(c.c)) {
          state_ = State::named_character_reference;
        } else if (c.c == '#') {
          consume(c);
          temp_.push_back('#');
          state_ = State::numeric_character_reference;
        } else {
          // A lone '&', as in "a & b", is ordinary text and no error; the character after it goes
          // back to the return state.
          flush_temp_as_reference();
          state_ = return_state_;
        }
        continue;
      }

      case State::named_character_reference: {
        // The lookup sees all input from the name on and is told whether more can come. With
        // "&not" at the end of a piece it asks to wait, because "notin;" is still possible.
        const NamedReferenceMatch m = match_named_reference(in_.substr(pos_), !eof_);
        if (m.need_more) return false;
        if (m.ref == nullptr) {
          // Only the '&' is given back here; the ambiguous ampersand state then passes the letters
          // on one by one.
          flush_temp_as_reference();
          state_ = State::ambiguous_ampersand;
          continue;
        }
        const bool has_semicolon = m.ref->name.back() == ';';
        if (!has_semicolon && in_attribute_value()) {
          // In attribute values "&amp=" and "&ampx" stay text (old query strings).
          const std::size_t after = pos_ + m.length;
          // The decision depends on the character after the name, so it has to wait when the piece
          // ends there. At the end of input a zero stands in, and the reference is resolved.
          if (after >= in_.size() && !eof_) return false;
          const char32_t following =
              after < in_.size() ? static_cast<unsigned char>(in_[after]) : 0;
          if (following == '=' || is_ascii_alnum(following)) {
            // In an attribute, "&copy=1" keeps its source text: the name is added to the '&' in
            // temp_ and both are appended unresolved.
            temp_.append(in_.substr(pos_, m.length));
            pos_ += m.length;
            flush_temp_as_reference();
            state_ = return_state_;
            continue;
          }
        }
        // The length covers only the name that matched: for "&notit;" in text it is 3, so "not" is
        // resolved and "it;" is read as text.
        pos_ += m.length;
        if (!has_semicolon) error(ParseError::missing_semicolon_after_character_reference);
        temp_.clear();
        append(temp_, m.ref->first);
        // A second value of zero means the name stands for a single code point.
        if (m.ref->second != 0) append(temp_, m.ref->second);
        flush_temp_as_reference();
        state_ = return_state_;
        continue;
      }

      case State::ambiguous_ampersand: {
        ORLIX_HTML_NEXT(c);
        if (is_ascii_alnum(c.c)) {
          consume(c);
          if (in_attribute_value()) {
            attr_value().push_back(static_cast<char>(c.c));
          } else {
            emit_char(c.c);
          }
        } else {
          // The ';' proves that a reference was meant but unknown. It is not consumed, so the
          // return state adds it to the text.
          if (c.c == ';') error(ParseError::unknown_named_character_reference);
          state_ = return_state_;
        }
        continue;
      }

      case State::numeric_character_reference: {
        char_ref_code_ = 0;
        ORLIX_HTML_NEXT(c);
        if (c.c == 'x' || c.c == 'X') {
          consume(c);
          // The letter is stored as written, so that "&#X" without digits can be given back
          // unchanged.
          temp_.push_back(static_cast<char>(c.c));
          state_ = State::hexadecimal_character_reference_start;
        } else {
          // The character is left unread, since it may already be the first digit.
          state_ = State::decimal_character_reference_start;
        }
        continue;
      }

      case State::hexadecimal_character_reference_start:
      case State::decimal_character_reference_start: {
        const bool hex = state_ == State::hexadecimal_character_reference_start;
        ORLIX_HTML_NEXT(c);
        // The digit is only looked at; the next state consumes it, so the value is built in one
        // place.
        if (hex ? is_ascii_hex(c.c) : is_ascii_digit(c.c)) {
          state_ =
              hex ? State::hexadecimal_character_reference : State::decimal_character_reference;
        } else {
          error(ParseError::absence_of_digits_in_numeric_character_reference);
          // For "&#x;" the text "&#x" is given back, and the return state then reads the ';'.
          flush_temp_as_reference();
          state_ = return_state_;
        }
        continue;
      }

      case State::hexadecimal_character_reference:
      case State::decimal_character_reference: {
        const bool hex = state_ == State::hexadecimal_character_reference;
        ORLIX_HTML_NEXT(c);
        if (hex ? is_ascii_hex(c.c) : is_ascii_digit(c.c)) {
          consume(c);
          const char32_t digit = is_ascii_digit(c.c)   ? c.c - '0'
                                 : is_ascii_upper(c.c) ? c.c - 'A' + 10
                                                       : c.c - 'a' + 10;
          // Past U+10FFFF the value no longer matters; stop before it overflows.
          char_ref_code_ = char_ref_code_ * (hex ? 16 : 10) + digit;
          // The clamp keeps the value outside the valid range, so the end state still sees the
          // overflow. The largest next result is 0x110000 * 16 + 15 = 0x110000F, which fits in 32
          // bits.
          if (char_ref_code_ > 0x10FFFF) char_ref_code_ = 0x110000;
        } else if (c.c == ';') {
          consume(c);
          state_ = State::numeric_character_reference_end;
        } else {
          error(ParseError::missing_semicolon_after_character_reference);
          // The character that ended the digits stays unread, so "&#65 b" gives "A b" with an
          // error.
          state_ = State::numeric_character_reference_end;
        }
        continue;
      }

      case State::numeric_character_reference_end: {
        // The branches exclude one another, so a reference gets at most one error here. Zero,
        // values beyond Unicode and surrogates become U+FFFD, while noncharacters are reported but
        // kept.
        char32_t code = char_ref_code_;
        if (code == 0) {
          error(ParseError::null_character_reference);
          code = base::utf8::kReplacement;
        } else if (code > 0x10FFFF) {
          error(ParseError::character_reference_outside_unicode_range);
          code = base::utf8::kReplacement;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
          error(ParseError::surrogate_character_reference);
          code = base::utf8::kReplacement;
        } else if (is_noncharacter(code)) {
          error(ParseError::noncharacter_character_reference);
        } else if (code == 0x0D || (is_control_in_input(code) && !is_whitespace(code))) {
          error(ParseError::control_character_reference);
          // "&#128;" is 0x80, index 0, and becomes U+20AC. "&#129;" has a zero at index 1 and
          // stays U+0081.
          if (code >= 0x80 && code <= 0x9F && kC1Replacements[code - 0x80] != 0) {
            code = kC1Replacements[code - 0x80];
          }
        }
        temp_.clear();
        append(temp_, code);
        // The result goes directly to the text or value and is not read as input again, so "&#60;"
        // yields a '<' that cannot open a tag.
        flush_temp_as_reference();
        state_ = return_state_;
        continue;
      }
    }
  }
}

#undef ORLIX_HTML_NEXT

// The options are taken by value and moved on, while the sink is kept by reference and must
// outlive the tokenizer.
Tokenizer::Tokenizer(TokenSink& sink, TokenizerOptions options)
    : machine_(std::make_unique<Machine>(sink, std::move(options))) {}

// These are defined here, where Machine is a complete type, because destroying the owned machine
// needs its definition. A move hands over the machine with its state and leftover bytes, so
// tokenizing can go on in the new object; the old one must not be fed any more.
Tokenizer::~Tokenizer() = default;
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;

void Tokenizer::feed(std::string_view bytes) { machine_->feed(bytes); }

void Tokenizer::finish() { machine_->finish(); }

// Becomes true only after finish() has run through, not while the sink is receiving the
// end-of-file token.
bool Tokenizer::finished() const { return machine_->finished(); }

}  // namespace orlix::html
