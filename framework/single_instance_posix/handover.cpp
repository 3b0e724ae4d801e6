/*
 * Turns a hand-over into one length-prefixed byte string and back, with the same size and count
 * limits in both directions. A receiver passes the four header bytes to decode_handover_length to
 * learn how much follows, then gives that body to decode_handover. There a cursor over the
 * caller's bytes checks each length before copying, and the first failed read ends decoding with
 * an error.
 */
#include "framework/single_instance_posix/handover.hpp"

namespace orlix::fw::single_instance_posix {
namespace {

constexpr std::string_view kMalformed = "The hand-over message is malformed.";
constexpr std::string_view kTooLarge = "The hand-over message is too large.";

void put_u32(std::string& out, std::uint32_t value) {
  // Lowest byte first whatever the host's own order: 258 goes out as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

std::uint32_t get_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // Going through unsigned char keeps a byte such as 0xFF from being sign-extended over the
    // higher bits.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]))
             << (8 * i);
  }
  return value;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool u32(std::uint32_t& value) {
    if (rest_.size() < 4) return false;
    value = get_u32(rest_);
    rest_.remove_prefix(4);
    return true;
  }
  bool text(std::string& value) {
    std::uint32_t length = 0;
    // The length is compared with what remains after its own four bytes. A failure can leave the
    // cursor past the length, so callers stop at the first false.
    if (!u32(length) || length > rest_.size()) return false;
    value.assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

base::Result<std::string> encode_handover(const Handover& handover) {
  if (handover.arguments.size() > kMaxHandoverArguments) return base::fail(std::string(kTooLarge));
  // The two fours are the folder's length field and the argument count. Folder "/a" with the
  // single argument "x" gives 4 + 2 + 4, then 4 + 1, so 15; the header isn't counted.
  std::size_t body = 4 + handover.working_folder.size() + 4;
  for (const auto& argument : handover.arguments) body += 4 + argument.size();
  // Passing this check also means that no size below can be cut short by its cast to 32 bits.
  if (body > kMaxHandoverBytes) return base::fail(std::string(kTooLarge));

  std::string out;
  out.reserve(kHandoverHeaderBytes + body);
  put_u32(out, static_cast<std::uint32_t>(body));
  put_u32(out, static_cast<std::uint32_t>(handover.working_folder.size()));
  out += handover.working_folder;
  put_u32(out, static_cast<std::uint32_t>(handover.arguments.size()));
  for (const auto& argument : handover.arguments) {
    put_u32(out, static_cast<std::uint32_t>(argument.size()));
    out += argument;
  }
  return out;
}

base::Result<std::size_t> decode_handover_length(std::string_view header) {
  if (header.size() != kHandoverHeaderBytes) return base::fail(std::string(kMalformed));
  const std::uint32_t length = get_u32(header);
  if (length > kMaxHandoverBytes) return base::fail(std::string(kTooLarge));
  return static_cast<std::size_t>(length);
}

base::Result<Handover> decode_handover(std::string_view body) {
  if (body.size() > kMaxHandoverBytes) return base::fail(std::string(kTooLarge));
  Reader reader(body);
  Handover handover;
  std::uint32_t count = 0;
  if (!reader.text(handover.working_folder) || !reader.u32(count)) {
    return base::fail(std::string(kMalformed));
  }
  // Must come before the resize, or a message of a few bytes could demand billions of strings.
  if (count > kMaxHandoverArguments) return base::fail(std::string(kTooLarge));
  handover.arguments.resize(count);
  for (auto& argument : handover.arguments) {
    if (!reader.text(argument)) return base::fail(std::string(kMalformed));
  }
  if (!reader.done()) return base::fail(std::string(kMalformed));
  return handover;
}

}  // namespace orlix::fw::single_instance_posix
