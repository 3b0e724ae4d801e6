/*
 * Writes small bundles to disk, spoils one thing or several in each and compares the exact
 * sentence verify_bundle answers with. Most tests are tables run through sentence_for: it edits a
 * default layout, writes it, lets a callback alter the disk, then verifies; an empty sentence
 * means the bundle passed. The fault tests instead keep one good bundle and wrap the real file
 * system, so that a chosen call fails. Many cases carry two defects on purpose: the expected
 * sentence then fixes which check comes first.
 */
#include "core/services/bundle_verification.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/base/sha256.hpp"
#include "core/services/runtime_executable.hpp"
#include "core/services/runtime_target.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/services_bundle.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::services {
namespace {

using platform::FaultInjectingFiles;
using platform::FileOp;
using testing::BundleLayout;

// Holds the folder of the bundle under test. sentence_for moves root_ to a new folder for each
// case, so a callback has to call root() while it runs; a path built beforehand would point at an
// earlier case.
class BundleVerificationTest : public ::testing::Test {
 protected:
  std::string root() const { return root_; }
  std::string target() const { return std::string(desktop_runtime_target().value()); }

  base::Result<BundleManifest> verify(platform::Files& files) { return verify_bundle(files, root(), target()); }
  base::Result<BundleManifest> verify() { return verify(platform::system_files()); }

  // The sentence a bundle changed by `change` gets, or "" when it passes.
  std::string sentence_for(const std::function<void(BundleLayout&)>& change,
                           const std::function<void()>& after_write = nullptr) {
    // A fresh folder for each case: what one case adds must not reach the next.
    root_ = dir_ / ("case-" + std::to_string(++cases_) + "/desktop-services");
    ::mkdir(root_.substr(0, root_.rfind('/')).c_str(), 0700);
    // `change` works on the layout before anything is written, so manifest and disk both follow
    // from it. `after_write` comes when the manifest is fixed and alters the disk alone; it may be
    // empty.
    BundleLayout layout = testing::default_bundle_layout();
    change(layout);
    testing::write_bundle(root(), layout);
    if (after_write) after_write();
    auto result = verify();
    return result ? "" : result.error().message;
  }

  // Replaces the whole content of an existing file. The folder must be there already: ofstream
  // creates none, and a failed open goes unnoticed here.
  void write(const std::string& relative, std::string_view content) {
    std::ofstream(root() + "/" + relative, std::ios::binary) << content;
  }

  // Declared before root_, whose initializer uses it; members are initialized in this order.
  testing::TempFolder dir_;
  std::string root_ = dir_ / "desktop-services";
  int cases_ = 0;
};

TEST_F(BundleVerificationTest, AWholeBundlePassesAndGivesItsManifest) {
  const BundleManifest written = testing::write_bundle(root(), testing::default_bundle_layout());
  const auto verified = verify();
  ASSERT_TRUE(verified.has_value()) << verified.error().message;
  // Equality covers the full path through JSON text: what was written as a manifest must be read
  // back the same.
  EXPECT_EQ(*verified, written);
  EXPECT_EQ(resource_summary_json(&*verified)["resourceCount"], written.files.size());
}

TEST_F(BundleVerificationTest, ManifestRules) {
  // The manifest text of an untouched default bundle, taken from a second folder. It fits the
  // files of the cases below as well, since they start from the same layout, so only what is
  // appended to it can make them fail.
  const std::string valid_text = [&] {
    BundleLayout layout = testing::default_bundle_layout();
    testing::write_bundle(dir_ / "probe", layout);
    std::ifstream in(dir_ / "probe/manifest.json");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  // The nodeVersion cases go along the edge of the prefix rule: "22" is shorter than three
  // characters, "220.1" does not start with "22.", and "22." is just long enough and passes. Each
  // version case changes one field, as a single wrong pin is enough for the mismatch.
  const struct {
    const char* name;
    std::function<void(BundleLayout&)> change;
    std::string_view want;
  } cases[] = {
      {"exactly 16 MiB with white space",
       [&](BundleLayout& s) {
         // JSON allows white space after the value. A text of 2,000 bytes would get 16,775,216
         // spaces and end at 16,777,216 in total, which passes because the limit itself is
         // allowed.
         s.manifest_text = valid_text + std::string(kMaxManifestBytes - valid_text.size(), ' ');
       },
       ""},
      {"one byte over 16 MiB",
       [&](BundleLayout& s) {
         // At 16,777,217 bytes the size from lstat already refuses it, before the text is read,
         // hence the sentence for an invalid manifest and not one from parsing.
         s.manifest_text = valid_text + std::string(kMaxManifestBytes + 1 - valid_text.size(), ' ');
       },
       kInvalidManifest},
      {"not JSON", [](BundleLayout& s) { s.manifest_text = "{"; }, kManifestInvalid},
      {"trailing text", [&](BundleLayout& s) { s.manifest_text = valid_text + "x"; }, kManifestInvalid},
      {"manifestVersion 2", [](BundleLayout& s) { s.manifest.manifest_version = 2; }, kVersionMismatch},
      {"protocolVersion 2", [](BundleLayout& s) { s.manifest.protocol_version = 2; }, kVersionMismatch},
      {"a Windows target", [](BundleLayout& s) { s.manifest.target = "x86_64-pc-windows-msvc"; },
       kVersionMismatch},
      {"schemaVersion", [](BundleLayout& s) { s.manifest.schema_version = "0.88.1"; }, kVersionMismatch},
      {"empty buildId", [](BundleLayout& s) { s.manifest.build_id = ""; }, kVersionMismatch},
      {"engineVersion", [](BundleLayout& s) { s.manifest.engine_version += "x"; }, kVersionMismatch},
      {"nodeVersion 22", [](BundleLayout& s) { s.manifest.node_version = "22"; }, kVersionMismatch},
      {"nodeVersion 220.1", [](BundleLayout& s) { s.manifest.node_version = "220.1"; }, kVersionMismatch},
      {"nodeVersion 22.", [](BundleLayout& s) { s.manifest.node_version = "22."; }, ""},
      {"playwrightVersion", [](BundleLayout& s) { s.manifest.playwright_version = "1.62.0"; }, kVersionMismatch},
      {"no files",
       [](BundleLayout& s) {
         // An empty list is refused together with the pins, so this ends before the walk could
         // find the files as unlisted.
         for (auto& f : s.files) f.listed = false;
       },
       kVersionMismatch},
      {"any pythonVersion and browserVersion",
       [](BundleLayout& s) {
         // Neither field is among the pins, so both values are accepted, even the empty one.
         s.manifest.python_version = "";
         s.manifest.browser_version = "anything";
       },
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sentence_for(c.change), c.want) << c.name;
  }
}

TEST_F(BundleVerificationTest, EntryRules) {
  // listed_path, listed_size and listed_sha256 change what the manifest says, while the file on
  // disk keeps its place and content. A path that breaks the rule ends the list there and is not
  // looked up, so the answer is an invalid entry and not a missing file.
  const struct {
    const char* name;
    std::function<void(BundleLayout&)> change;
    std::string_view want;
  } cases[] = {
      {"../x", [](BundleLayout& s) { s.file("fonts/Geist-Regular.woff2").listed_path = "../x"; }, kInvalidEntry},
      {"/x", [](BundleLayout& s) { s.file("fonts/Geist-Regular.woff2").listed_path = "/x"; }, kInvalidEntry},
      {"x\\y", [](BundleLayout& s) { s.file("fonts/Geist-Regular.woff2").listed_path = "x\\y"; }, kInvalidEntry},
      {"C:x", [](BundleLayout& s) { s.file("fonts/Geist-Regular.woff2").listed_path = "C:x"; }, kInvalidEntry},
      {"./x", [](BundleLayout& s) { s.file("fonts/Geist-Regular.woff2").listed_path = "./x"; }, kInvalidEntry},
      {"empty path", [](BundleLayout& s) { s.file("fonts/Geist-Regular.woff2").listed_path = ""; },
       kInvalidEntry},
      {"listed twice",
       [](BundleLayout& s) {
         // A copy, not a reference: push_back may move the elements of s.files. With on_disk off
         // the file is not written a second time; only its entry repeats, and inserting the path
         // again into the listed set fails.
         testing::BundleFile again = s.file("fonts/Geist-Regular.woff2");
         again.on_disk = false;
         s.files.push_back(again);
       },
       kInvalidEntry},
      {"digest of 63",
       [](BundleLayout& s) { s.file("kernel/pyodide.asm.js").listed_sha256 = std::string(63, '0'); },
       kInvalidEntry},
      {"upper-case digest",
       [](BundleLayout& s) {
         // The right digest in capitals: compared as bytes.
         testing::BundleFile& f = s.file("kernel/pyodide.asm.js");
         std::string digest = base::to_hex(base::sha256(f.content));
         // The digits stay and the letters change, so the length is still 64 and the entry rule
         // passes; the difference shows only when digests are compared. The cast matters because
         // toupper is undefined for negative values.
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f.listed_sha256 = digest;
       },
       kHashMismatch},
      {"wrong digest",
       [](BundleLayout& s) { s.file("kernel/pyodide.asm.js").listed_sha256 = std::string(64, '0'); },
       kHashMismatch},
      {"wrong size", [](BundleLayout& s) { s.file("kernel/pyodide.asm.js").listed_size = 1; }, kSizeMismatch},
      {"listed, not on disk", [](BundleLayout& s) { s.file("kernel/pyodide.asm.js").on_disk = false; },
       kResourceMissing},
      {"another letter case on disk",
       [](BundleLayout& s) { s.file("fonts/Geist-Regular.woff2").listed_path = "fonts/geist-regular.woff2"; },
       kResourceMissing},
      {"a/./b and a//b spellings are read",
       [](BundleLayout& s) {
         // The lookup drops the "." segment and finds kernel/pyodide.asm.js, so size and digest
         // pass. The walk then meets that plain name on disk, but the list holds the spelling with
         // "/./", so the file counts as unlisted. A missing-file sentence would mean the spelling
         // was not read.
         s.file("kernel/pyodide.asm.js").listed_path = "kernel/./pyodide.asm.js";
         testing::BundleFile& f = s.file("chromium/resources.pak");
         f.listed_path = "chromium//resources.pak";
       },
       kUnlistedResource},
      {"unlisted file", [](BundleLayout& s) { s.file("kernel/packages/sympy.whl").listed = false; },
       kUnlistedResource},
      {"a size error comes before a missing required file",
       [](BundleLayout& s) {
         // Without the kernel bridge the required-files check would fail, but that check runs
         // after the listed files have passed, so the wrong size is reported first.
         s.file(kKernelBridgePath).listed = false;
         s.file(kKernelBridgePath).on_disk = false;
         s.file("kernel/pyodide.asm.js").listed_size = 1;
       },
       kSizeMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sentence_for(c.change), c.want) << c.name;
  }
}

TEST_F(BundleVerificationTest, NamedAndRequiredFiles) {
  // Takes a file off both the list and the disk, so the two still agree and the check of named
  // files is what fails. The path is captured by value because the returned function outlives this
  // call.
  auto unlist = [](std::string path) {
    return [path](BundleLayout& s) {
      s.file(path).listed = false;
      s.file(path).on_disk = false;
    };
  };
  const std::string node = runtime_node_path(target());
  // An empty kernel path gives the prefix "/", which no accepted entry can start with; "engine"
  // gives "engine/", which matches nothing listed. An empty font list fails on its own, before any
  // font is looked for.
  const struct {
    const char* name;
    std::function<void(BundleLayout&)> change;
    std::string_view want;
  } cases[] = {
      {"python not listed", unlist("python/bin/python3"), kExecutableNotHashed},
      {"browser not listed", unlist("chromium/chrome"), kExecutableNotHashed},
      {"no kernel file", [](BundleLayout& s) { s.manifest.kernel_path = "engine"; }, kKernelOrFontsInvalid},
      {"empty kernel path", [](BundleLayout& s) { s.manifest.kernel_path = ""; }, kKernelOrFontsInvalid},
      {"no fonts named", [](BundleLayout& s) { s.manifest.font_files.clear(); }, kKernelOrFontsInvalid},
      {"a font not listed", [](BundleLayout& s) { s.manifest.font_files.push_back("fonts/absent.woff2"); },
       kKernelOrFontsInvalid},
      {"no Node.js", unlist(node), kRequiredExecutableAbsent},
      {"no worker", unlist(std::string(kWorkerScriptPath)), kRequiredExecutableAbsent},
      {"no kernel bridge", unlist(std::string(kKernelBridgePath)), kRequiredExecutableAbsent},
      {"no other chromium file",
       [](BundleLayout& s) {
         // The executable's name moves along with its file, so it is still listed and the earlier
         // checks pass. What is left to fail is the search for a path starting with "chromium/".
         s.manifest.chromium_executable = "browser/chrome";
         s.file("chromium/chrome").path = "browser/chrome";
         s.file("chromium/resources.pak").path = "browser/resources.pak";
       },
       kChromiumOrFontsMissing},
      {"fonts elsewhere",
       [](BundleLayout& s) {
         // font_files follows the moved file for the same reason: the font is listed, yet nothing
         // starts with "fonts/".
         s.file("fonts/Geist-Regular.woff2").path = "type/Geist-Regular.woff2";
         s.manifest.font_files = {"type/Geist-Regular.woff2"};
       },
       kChromiumOrFontsMissing},
      {"a placeholder Node.js", [&](BundleLayout& s) { s.file(node).content = "0123456789"; },
       kPlaceholderExecutable},
      {"a Windows browser",
       [](BundleLayout& s) {
         // The digest is that of this content, so the listed-file check passes and the header
         // check decides. Byte 60 holds 64, the offset where the "PE" bytes are placed.
         std::string bytes(128, '\0');
         bytes.replace(0, 2, "MZ");
         bytes[60] = 64;
         // The length 6 is given because the literal contains zero bytes; without it the string
         // would end after "PE".
         bytes.replace(64, 6, std::string("PE\0\0\x64\x86", 6));
         s.file("chromium/chrome").content = bytes;
       },
       kArchitectureMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sentence_for(c.change), c.want) << c.name;
  }
}

TEST_F(BundleVerificationTest, LinksAndOddFilesAnywhere) {
  // The layout stays good in these cases; the damage is done on disk once the manifest is written.
  auto unchanged = [](BundleLayout&) {};
  // The target is a listed file inside the bundle, and the link is refused all the same: the walk
  // looks at the entry itself, and tests for a link before it asks whether the path is listed.
  EXPECT_EQ(sentence_for(unchanged, [&] { ::symlink("pyodide.asm.js", (root() + "/kernel/alias.js").c_str()); }),
            kLinkedResource)
      << "an unlisted link in the walk";
  // The files under real-kernel are now unlisted too, but the listed files are checked before the
  // walk counts, and their way down leads through the link.
  EXPECT_EQ(sentence_for(unchanged,
                         [&] {
                           ::rename((root() + "/kernel").c_str(), (root() + "/real-kernel").c_str());
                           ::symlink("real-kernel", (root() + "/kernel").c_str());
                         }),
            kLinkedResource)
      << "a folder above a listed file is a link";
  // The link resolves to the very bytes the manifest describes, so size and digest could not tell
  // the difference. Its target is relative to fonts/, hence the "../".
  EXPECT_EQ(sentence_for(unchanged,
                         [&] {
                           ::rename((root() + "/fonts/Geist-Regular.woff2").c_str(), (root() + "/font.bin").c_str());
                           ::symlink("../font.bin", (root() + "/fonts/Geist-Regular.woff2").c_str());
                         }),
            kLinkedResource)
      << "a listed file is a link";
  EXPECT_EQ(sentence_for(unchanged,
                         [&] {
                           ::rename((root() + "/manifest.json").c_str(), (root() + "/real.json").c_str());
                           ::symlink("real.json", (root() + "/manifest.json").c_str());
                         }),
            kInvalidManifest);
  // The walk asks for attributes and does not open the pipe, so it cannot block on it.
  EXPECT_EQ(sentence_for(unchanged, [&] { ::mkfifo((root() + "/kernel/pipe").c_str(), 0600); }), kUnlistedResource)
      << "an unlisted FIFO";
  // on_disk is off to leave the name free for mkfifo, while the entry stays in the manifest.
  // Opening a FIFO for reading would normally wait for a writer.
  EXPECT_EQ(sentence_for([](BundleLayout& s) { s.file("kernel/pyodide.asm.js").on_disk = false; },
                         [&] { ::mkfifo((root() + "/kernel/pyodide.asm.js").c_str(), 0600); }),
            kResourceMissing)
      << "a listed FIFO never blocks";
  // A FIFO is no link and not too large, so the checks on its attributes pass and the open is what
  // refuses it.
  EXPECT_EQ(sentence_for(unchanged,
                         [&] {
                           ::unlink((root() + "/manifest.json").c_str());
                           ::mkfifo((root() + "/manifest.json").c_str(), 0600);
                         }),
            kManifestUnreadable);
  // Folders are not held against the list, whatever their name, so one without content changes
  // nothing.
  EXPECT_EQ(sentence_for(unchanged, [&] { ::mkdir((root() + "/manifest.json.d").c_str(), 0700); }), "")
      << "an empty folder";
  // The walk compares the whole relative path with manifest.json, so the exception does not reach
  // deeper folders.
  EXPECT_EQ(sentence_for(unchanged, [&] { write("kernel/manifest.json", ""); }), kUnlistedResource)
      << "manifest.json below the top";
  EXPECT_EQ(sentence_for(unchanged, [&] { write(".hidden", ""); }), kUnlistedResource);
  // The byte 0xff cannot occur in UTF-8. The walk still enters such a folder, as it would any
  // other; the file inside is what gets refused.
  EXPECT_EQ(sentence_for(unchanged,
                         [&] {
                           ::mkdir((root() + "/\xff").c_str(), 0700);
                           write("\xff/x", "");
                         }),
            kUnlistedResource)
      << "a name that is not UTF-8";
  EXPECT_EQ(sentence_for(unchanged, [&] { ::unlink((root() + "/manifest.json").c_str()); }), kResourcesMissing);
}

// Attributes of the manifest are read through the link, then realpath gives the real folder, and
// everything after that uses the resolved path. The open that refuses links therefore meets a
// plain folder.
TEST_F(BundleVerificationTest, ARootReachedThroughALinkIsAccepted) {
  testing::write_bundle(dir_ / "real", testing::default_bundle_layout());
  ::symlink((dir_ / "real").c_str(), root().c_str());
  const auto verified = verify();
  EXPECT_TRUE(verified.has_value()) << (verified ? "" : verified.error().message);
}

// Every file step can fail; each gives its sentence and never the system's
// text or a file name.
TEST_F(BundleVerificationTest, AFaultAtEachStep) {
  // One bundle serves every case, since the faults live in the wrapper and leave the disk alone.
  testing::write_bundle(root(), testing::default_bundle_layout());
  // Two folders deep, so that a folder above a listed file can be made to fail as well.
  const std::string listed = root() + "/kernel/packages/sympy.whl";
  const struct {
    const char* name;
    FileOp op;
    platform::PathMatch match;
    std::string_view want;
  } cases[] = {
      {"manifest attributes", FileOp::stat, platform::path_ends_with("/manifest.json"), kResourcesMissing},
      {"manifest open", FileOp::open, platform::path_ends_with("/manifest.json"), kManifestUnreadable},
      {"manifest read", FileOp::read, platform::path_ends_with("/manifest.json"), kManifestUnreadable},
      {"root resolution", FileOp::realpath, platform::any_path(), kDirectoryMissing},
      {"folder above it", FileOp::stat, platform::path_is(root() + "/kernel/packages"), kResourceMissing},
      {"listed file open", FileOp::open, platform::path_is(listed), kResourceMissing},
      {"listed file's attributes at the open", FileOp::fstat, platform::path_is(listed), kResourceMissing},
      {"listed file read", FileOp::read, platform::path_is(listed), kResourceUnreadable},
      {"listing a folder", FileOp::read_dir, platform::path_is(root() + "/kernel"), kNotInventoried},
  };
  for (const auto& c : cases) {
    FaultInjectingFiles files(platform::system_files());
    files.add_fault({.op = c.op, .match = c.match, .error_number = EIO});
    const auto result = verify(files);
    // Must stop the test: error() may not be called on a result that holds a value.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message, c.want) << c.name;
  }
  {
    // A listed file that does not open is then looked at by its path, which
    // tells a missing file from a link.
    FaultInjectingFiles files(platform::system_files());
    files.add_fault({.op = FileOp::open, .match = platform::path_is(listed), .error_number = EIO});
    files.add_fault({.op = FileOp::stat, .match = platform::path_is(listed), .error_number = EIO});
    EXPECT_EQ(verify(files).error().message, kResourceMissing);
    // Exactly one look at the path, made after the failed open. The walk may run beside the file
    // checks and adds none, because it skips regular files that are listed.
    EXPECT_EQ(files.calls(FileOp::stat, platform::path_is(listed)), 1);
  }
  // A walk entry whose attributes cannot be had: an empty folder, which
  // only the walk looks at.
  const std::string empty = root() + "/kernel/empty";
  // An assertion, because without this folder the fault below would never be met and the bundle
  // would pass.
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  FaultInjectingFiles files(platform::system_files());
  files.add_fault({.op = FileOp::stat, .match = platform::path_is(empty), .error_number = EIO});
  EXPECT_EQ(verify(files).error().message, kNotInventoried);
}

// Files are checked on several threads at once; whichever fault a thread
// meets first, the sentence is that of the first bad entry in list order.
TEST_F(BundleVerificationTest, SeveralFaultsGiveTheFirstInListOrder) {
  constexpr int kExtra = 300;
  auto extra = [](int i) { return "kernel/extra/f" + std::to_string(i); };
  // Many files after the bad ones keep every thread busy.
  auto with_extra = [&](const std::function<void(BundleLayout&)>& faults) {
    // `faults` is copied since the parameter is gone once with_extra returns, while the helpers
    // captured by reference live until the test ends.
    return [&, faults](BundleLayout& s) {
      for (int i = 0; i < kExtra; ++i) {
        // Sizes run from 100 bytes for f0 to 399 for f299, so a listed size of 1 is wrong for each
        // of them. The letter repeats after 26 files: f27 is 127 times 'b'.
        s.files.push_back({.path = extra(i), .content = std::string(100 + i, static_cast<char>('a' + i % 26))});
      }
      // Comes last, because the faults look up entries the loop has just added.
      faults(s);
    };
  };
  auto wrong_digest = [&](BundleLayout& s, int i) { s.file(extra(i)).listed_sha256 = std::string(64, '0'); };
  auto wrong_size = [&](BundleLayout& s, int i) { s.file(extra(i)).listed_size = 1; };
  auto missing = [&](BundleLayout& s, int i) { s.file(extra(i)).on_disk = false; };
  // The "../" breaks the path rule, which cuts the list at this entry: files before it are
  // checked, files after it are not.
  auto bad_entry = [&](BundleLayout& s, int i) { s.file(extra(i)).listed_path = "../" + extra(i); };
  auto linked = [&](int i) {
    return [this, i, extra] {
      // Built when the callback runs, since sentence_for has changed the root by then.
      const std::string path = root() + "/" + extra(i);
      ::unlink(path.c_str());
      ::symlink("f0", path.c_str());
    };
  };
  const struct {
    const char* name;
    std::function<void(BundleLayout&)> change;
    std::function<void()> after_write;
    std::string_view want;
  } cases[] = {
      {"a slow digest mismatch before quick faults", with_extra([&](BundleLayout& s) {
         // The largest file of the bundle: its own check ends last.
         s.file(extra(10)).content = std::string(8 << 20, 'x');
         // 8 MiB is 128 pieces of 65,536 bytes, all of which must be hashed before the mismatch is
         // known. Another thread can find f11 missing long before that, and f10 still has to win.
         wrong_digest(s, 10);
         missing(s, 11);
         wrong_size(s, 12);
         bad_entry(s, 13);
         // f14, f21 and so on up to f294 stand behind the bad entry f13, so they must have no
         // influence on the sentence.
         for (int i = 14; i < kExtra; i += 7) wrong_size(s, i);
       }),
       nullptr, kHashMismatch},
      {"a size mismatch before a link", with_extra([&](BundleLayout& s) { wrong_size(s, 20); }), linked(200),
       kSizeMismatch},
      {"a link before a size mismatch", with_extra([&](BundleLayout& s) { wrong_size(s, 200); }), linked(20),
       kLinkedResource},
      {"a missing file before a bad entry", with_extra([&](BundleLayout& s) {
         // f20 lies before the cut at f30 and is therefore checked, and its failure goes before
         // the bad entry.
         missing(s, 20);
         bad_entry(s, 30);
       }),
       nullptr, kResourceMissing},
      {"a bad entry before a digest mismatch", with_extra([&](BundleLayout& s) {
         // The reverse order: the list ends at f20, so the digest of f30 does not come into it.
         bad_entry(s, 20);
         wrong_digest(s, 30);
       }),
       nullptr, kInvalidEntry},
      {"a digest mismatch before an unlisted file", with_extra([&](BundleLayout& s) {
         // f299 is the last entry and f0 is on disk without being listed. The walk may find f0
         // early, but its result is asked for only after every listed file has passed.
         wrong_digest(s, kExtra - 1);
         s.file(extra(0)).listed = false;
       }),
       nullptr, kHashMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sentence_for(c.change, c.after_write), c.want) << c.name;
  }
}

TEST_F(BundleVerificationTest, NothingIsCached) {
  testing::write_bundle(root(), testing::default_bundle_layout());
  // Without a first pass the second call would prove nothing about caching.
  ASSERT_TRUE(verify().has_value());
  write("kernel/pyodide.asm.js", "// change\n");  // the same size
  // The size still matches, so only reading and hashing the file again can tell that it changed.
  EXPECT_EQ(verify().error().message, kHashMismatch);
}

}  // namespace
}  // namespace orlix::services
