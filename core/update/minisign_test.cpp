/*
 * Tests the minisign reader and checks from two sides. Table cases start from a signature made by
 * the test signer, spoil one part and expect the exact error of the first check that notices. The
 * fixture then runs the real minisign program in a temporary folder, so files pass in both
 * directions between it and this code. The small text helpers cut signature files into lines and
 * rebuild them.
 */
#include "core/update/minisign.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::update {
namespace {

using testing::MinisignSigner;

constexpr std::string_view kComment = "orlix-desktop 0.3.0 linux x86_64";
constexpr std::string_view kFile = "the installer's bytes\n";

// The input needs at least five bytes, as substr throws when its start lies beyond the end.
Digest digest_of(std::string_view bytes) {
  Blake2b512 hash;
  // In two pieces: the digest must not depend on how the stream arrives.
  hash.update(bytes.substr(0, 5));
  hash.update(bytes.substr(5));
  return hash.finish();
}

// The whole check a download makes: envelope first, then the file.
base::Result<void> check(std::string_view key_line, std::string_view signature_text, std::string_view file,
                         std::string_view expected_comment = kComment) {
  // Each ORLIX_TRY returns the first error as it stands, so the table below sees the phrase of
  // whichever step failed.
  ORLIX_TRY(PublicKey key, read_public_key(key_line));
  ORLIX_TRY(Signature signature, read_signature(signature_text));
  ORLIX_TRY_VOID(check_signature_envelope(key, signature, expected_comment));
  return verify_file_digest(key, signature, digest_of(file));
}

// Turns success into "ok", which lets valid and invalid cases share one table and one comparison.
std::string error_of(const base::Result<void>& r) { return r ? std::string("ok") : r.error().message; }

// Replaces the line `index` (0-based) of a signature file.
std::string with_line(std::string_view text, std::size_t index, std::string_view line) {
  std::istringstream in{std::string(text)};
  std::string out;
  std::string current;
  // getline strips the LF and one is added back to every line, so the result ends with a line
  // break even if the input did not. An index past the last line changes nothing.
  for (std::size_t i = 0; std::getline(in, current); ++i) out += (i == index ? std::string(line) : current) + "\n";
  return out;
}

std::string line_of(std::string_view text, std::size_t index) {
  std::istringstream in{std::string(text)};
  std::string current;
  for (std::size_t i = 0; std::getline(in, current); ++i) {
    if (i == index) return current;
  }
  // A missing line reads as empty text, the same as a line with nothing on it.
  return {};
}

TEST(MinisignCheck, TableOfSignatures) {
  const MinisignSigner signer;
  // A second key pair, used for a signature that is well formed but made by someone else.
  const MinisignSigner stranger;
  const std::string key = signer.public_key_line();
  const std::string good = signer.sign(kFile, kComment);
  std::string flipped_file(kFile);
  // Flips the lowest bit of the fourth byte, turning the space after "the" into an exclamation
  // mark. The length stays the same.
  flipped_file[3] ^= 0x01;
  // Both signatures keep their old values, so the new text no longer matches the global one.
  const std::string edited_comment = with_line(good, 2, "trusted comment: orlix-desktop 9.0.0 linux x86_64");
  struct Case {
    const char* name;
    std::string signature;
    std::string file;
    std::string_view error;
  };
  // The Base64 cases depend on lengths. The 74 signature bytes take 100 characters; cutting them
  // to 96 leaves valid Base64 of 72 bytes, hence a wrong length and not a decoding error. Putting
  // "*" in place of one character keeps the length but breaks the alphabet. The 88 characters of
  // the global signature already end in "==", so two more make the text invalid. The case with
  // another version's comment is properly signed and fails only on the comparison with the
  // expected comment.
  const Case cases[] = {
      {"valid", good, std::string(kFile), "ok"},
      {"valid with CRLF and no final line break",
       line_of(good, 0) + "\r\n" + line_of(good, 1) + "\r\n" + line_of(good, 2) + "\r\n" + line_of(good, 3),
       std::string(kFile), "ok"},
      {"a flipped byte in the file", good, flipped_file, "the installer's signature does not verify"},
      {"another key", stranger.sign(kFile, kComment), std::string(kFile), "the installer was signed with another key"},
      {"legacy form", signer.sign_legacy(kFile, kComment), std::string(kFile),
       "the installer's signature uses minisign's legacy form, which is not accepted"},
      {"edited trusted comment", edited_comment, std::string(kFile), "the installer's trusted comment does not verify"},
      {"another version's comment", signer.sign(kFile, "orlix-desktop 0.2.9 linux x86_64"), std::string(kFile),
       "the installer's signature is for another release"},
      {"truncated", good.substr(0, good.size() / 2), std::string(kFile),
       "the installer's signature is not a minisign signature file"},
      {"truncated Base64", with_line(good, 1, line_of(good, 1).substr(0, 96)), std::string(kFile),
       "the installer's signature has the wrong length"},
      {"not Base64", with_line(good, 1, "R" + line_of(good, 1).substr(1, 50) + "*" + line_of(good, 1).substr(52)),
       std::string(kFile), "the installer's signature is not Base64"},
      {"global not Base64", with_line(good, 3, line_of(good, 3) + "=="), std::string(kFile),
       "the installer's global signature is not Base64"},
      {"no untrusted comment", with_line(good, 0, "comment: x"), std::string(kFile),
       "the installer's signature does not begin with an untrusted comment"},
      {"no trusted comment", with_line(good, 2, "comment: orlix-desktop 0.3.0 linux x86_64"), std::string(kFile),
       "the installer's signature has no trusted comment"},
      {"a fifth line", good + "extra\n", std::string(kFile), "the installer's signature is not a minisign signature file"},
      {"empty", "", std::string(kFile), "the installer's signature is not a minisign signature file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(check(key, c.signature, c.file)), c.error) << c.name;
  }
}

TEST(MinisignCheck, MalformedPublicKeysDoNotRead) {
  const std::string key = MinisignSigner().public_key_line();
  // Shows that the key line itself is good, so the failures below come from the edits.
  EXPECT_TRUE(read_public_key("  " + key + "\n").has_value());
  struct Case {
    std::string text;
    std::string_view error;
  };
  // Empty text is valid Base64 for zero bytes, so it fails on length. Dropping one of 56
  // characters leaves 55, which does not decode, while adding "AAAA" decodes to 45 bytes instead
  // of 42. Starting with "RU" turns the tag "Ed" into "ED". The last case shows that only the key
  // line is accepted, not a whole .pub file.
  const Case cases[] = {
      {"", "the update key is not a minisign public key"},
      {key.substr(1), "the update key is not Base64"},
      {key + "AAAA", "the update key is not a minisign public key"},
      {"RU" + key.substr(2), "the update key is not an Ed25519 minisign key"},
      {"untrusted comment: minisign public key\n" + key, "the update key is not Base64"},
  };
  for (const Case& c : cases) {
    auto read = read_public_key(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message, c.error) << c.text;
  }
}

TEST(Blake2b512, MatchesTheKnownDigestOfTheEmptyInput) {
  // BLAKE2b-512("") from RFC 7693's reference implementation.
  const Digest d = Blake2b512().finish();
  // Two bytes from each end are compared, which also shows that the digest fills its array in the
  // right order.
  EXPECT_EQ(d[0], 0x78);
  EXPECT_EQ(d[1], 0x6a);
  EXPECT_EQ(d[62], 0xe2);
  EXPECT_EQ(d[63], 0xce);
}

// The minisign program: its keys and signatures read and verify here, and
// the test signer's signatures verify there.
class MinisignProgram : public ::testing::Test {
 protected:
  // Gives the exit status, or -1 when the program could not be started, waited for or did not exit
  // normally.
  int run(std::vector<std::string> arguments) {
    auto child = platform::ChildProcess::spawn(
        {.program = ORLIX_MINISIGN_PROGRAM, .arguments = std::move(arguments), .working_folder = dir.path()});
    if (!child) return -1;
    auto status = child->wait();
    return status && status->kind == platform::ExitStatus::Kind::exited ? status->value : -1;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, std::string_view bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a later run reads the file. An existing file is replaced.
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Each test gets its own fixture object and so its own folder; no keys or signatures carry over.
  testing::TempFolder dir;
};

TEST_F(MinisignProgram, ItsSignaturesVerifyAndItsLegacyFormIsRefused) {
  // The -W option makes a key without a password, so the program does not stop to ask for one.
  ASSERT_EQ(run({"-G", "-W", "-p", "k.pub", "-s", "k.sec"}), 0);
  write("installer", kFile);
  // Without -x the signature goes to installer.minisig, the name read below.
  ASSERT_EQ(run({"-S", "-s", "k.sec", "-m", "installer", "-t", std::string(kComment)}), 0);
  // The -l option asks for the legacy form, and -x keeps it from overwriting the first signature.
  ASSERT_EQ(run({"-S", "-l", "-s", "k.sec", "-m", "installer", "-x", "legacy.minisig", "-t", std::string(kComment)}),
            0);
  const std::string key = line_of(read("k.pub"), 1);
  EXPECT_EQ(error_of(check(key, read("installer.minisig"), kFile)), "ok");
  EXPECT_EQ(error_of(check(key, read("installer.minisig"), "another file")), "the installer's signature does not verify");
  EXPECT_EQ(error_of(check(key, read("installer.minisig"), kFile, "orlix-desktop 0.4.0 linux x86_64")),
            "the installer's signature is for another release");
  EXPECT_EQ(error_of(check(key, read("legacy.minisig"), kFile)),
            "the installer's signature uses minisign's legacy form, which is not accepted");
  EXPECT_EQ(error_of(check(MinisignSigner().public_key_line(), read("installer.minisig"), kFile)),
            "the installer was signed with another key");
}

TEST_F(MinisignProgram, VerifiesTheTestSignersSignatures) {
  const MinisignSigner signer;
  write("installer", kFile);
  write("installer.minisig", signer.sign(kFile, kComment));
  // The -P option takes the key line itself, so no .pub file is written. The signature is looked
  // up as installer.minisig.
  EXPECT_EQ(run({"-V", "-P", signer.public_key_line(), "-m", "installer"}), 0);
  // Same key and same comment, but the signature is for other content, so only the file check can
  // fail.
  write("installer.minisig", signer.sign("other", kComment));
  EXPECT_NE(run({"-V", "-P", signer.public_key_line(), "-m", "installer"}), 0);
}

}  // namespace
}  // namespace orlix::update
