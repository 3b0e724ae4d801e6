/*
 * Checks which tool downloads may be saved, under what name and path, and how often. Three table
 * tests run inputs against expected results: a download's address, type and size give a kind or
 * nothing, a suggested name becomes a usable file name, and a chosen path is accepted or refused.
 * Two more drive ToolDownloadGate, where a save is claimed, held off from the time it ended and
 * then released. Times are passed in as milliseconds, so no test waits for a real clock.
 */
#include "core/tool/tool_output.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/tool/download_gate.hpp"

namespace orlix::tool {
namespace {

constexpr std::string_view kOrigin = "orlix-tool-0123456789abcdef0123456789abcdef://localhost";

TEST(ClassifyToolDownload, Table) {
  // The accepted address form: "blob:", the viewer's exact origin, then a slash and a rest.
  const std::string blob = "blob:" + std::string(kOrigin) + "/4f1c0e6a-uuid";
  struct Case {
    // Owned, because some rows build their address from temporary strings that end with the
    // array's initialiser; a view would dangle.
    std::string uri;
    std::string_view mime;
    std::int64_t size;
    std::optional<ToolOutputKind> want;
  };
  // The type is compared without its parameters, outer blanks and letter case, so
  // "Application/PDF; charset=binary" counts as application/pdf, while ";application/pdf" has
  // nothing before the semicolon and is refused. Sizes from 1 to 134,217,728 bytes (128 MiB) pass;
  // one byte more does not.
  const Case cases[] = {
      {blob, "application/pdf", 1000, ToolOutputKind::Pdf},
      {blob, "Application/PDF; charset=binary", 1000, ToolOutputKind::Pdf},
      {blob, "  application/pdf  ", 1000, ToolOutputKind::Pdf},
      {blob, "application/dxf", 1000, ToolOutputKind::Dxf},
      {blob, "IMAGE/VND.DXF", 1000, ToolOutputKind::Dxf},
      {blob, "application/x-pdf", 1000, std::nullopt},
      {blob, "", 1000, std::nullopt},
      {blob, ";application/pdf", 1000, std::nullopt},
      {blob, "application/pdf", 0, std::nullopt},
      {blob, "application/pdf", -1, std::nullopt},  // not announced
      {blob, "application/pdf", 134'217'728, ToolOutputKind::Pdf},
      {blob, "application/pdf", 134'217'729, std::nullopt},
      {"blob:" + std::string(kOrigin), "application/pdf", 10, std::nullopt},         // no "/"
      {"blob:https://example.com/x", "application/pdf", 10, std::nullopt},           // another origin
      {std::string(kOrigin) + "/file.pdf", "application/pdf", 10, std::nullopt},      // not a blob
      {"blob:" + std::string(kOrigin) + "x/y", "application/pdf", 10, std::nullopt},  // a longer origin
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_tool_download(c.uri, kOrigin, c.mime, c.size), c.want) << c.uri << " " << c.mime;
  }
}

TEST(DefaultToolOutputName, Table) {
  struct Case {
    std::string_view suggested;
    ToolOutputKind kind;
    std::string_view want;
  };
  // A name with nothing usable left, or a reserved device name such as con or LPT9, falls back to
  // "Orlix calculation"; COM10 is not reserved. "  .name. .pdf" loses the blanks and dots around
  // its stem and gives name.pdf. Some literals are split after a hex escape because a following b
  // would be read as one more hex digit.
  const Case cases[] = {
      {"...", ToolOutputKind::Pdf, "Orlix calculation.pdf"},
      {"con.pdf", ToolOutputKind::Pdf, "Orlix calculation.pdf"},
      {"LPT9.dxf", ToolOutputKind::Dxf, "Orlix calculation.dxf"},
      {"COM10.pdf", ToolOutputKind::Pdf, "COM10.pdf"},
      {"report.final.pdf", ToolOutputKind::Pdf, "report.final.pdf"},
      {"a:b?.dxf", ToolOutputKind::Dxf, "ab.dxf"},
      {"/home/user/Downloads/beam.pdf", ToolOutputKind::Pdf, "beam.pdf"},
      {"C:\\Users\\x\\beam check.pdf", ToolOutputKind::Pdf, "beam check.pdf"},
      {"noext", ToolOutputKind::Dxf, "noext.dxf"},
      {".pdf", ToolOutputKind::Pdf, "Orlix calculation.pdf"},
      {"  .name. .pdf", ToolOutputKind::Pdf, "name.pdf"},
      {"tab\there.pdf", ToolOutputKind::Pdf, "tabhere.pdf"},
      {"Bemessung \xc3\xbc" "ber.pdf", ToolOutputKind::Pdf, "Bemessung \xc3\xbc" "ber.pdf"},
      {"bad\xff" "byte.pdf", ToolOutputKind::Pdf, "badbyte.pdf"},
      {"c1\xc2\x85" "x.pdf", ToolOutputKind::Pdf, "c1x.pdf"},  // U+0085 is a control character
      {"", ToolOutputKind::Dxf, "Orlix calculation.dxf"},
  };
  for (const Case& c : cases) EXPECT_EQ(default_tool_output_name(c.suggested, c.kind), c.want) << c.suggested;

  // At most 120 kept characters before the extension.
  const std::string long_name = std::string(200, 'a') + ".pdf";
  // The 200 letters are cut to 120 before the extension is added, so the result has 124
  // characters.
  EXPECT_EQ(default_tool_output_name(long_name, ToolOutputKind::Pdf), std::string(120, 'a') + ".pdf");
  // Three two-byte letters cut to two leave four bytes; a limit of two bytes would leave one
  // letter.
  EXPECT_EQ(sanitize_file_name("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");  // characters, not bytes
}

TEST(IsToolOutputPath, PosixForm) {
  struct Case {
    std::string_view path;
    ToolOutputKind kind;
    bool ok;
  };
  // Letter case matters not for the extension, but the folders must be spelled plainly: a repeated
  // slash, "..", or a component ending in a dot or space refuses the whole path.
  const Case cases[] = {
      {"/out/plan.DXF", ToolOutputKind::Dxf, true},
      {"/home/user/beam.pdf", ToolOutputKind::Pdf, true},
      {"/plan.dxf", ToolOutputKind::Dxf, true},
      {"/out/plan.dxf.txt", ToolOutputKind::Dxf, false},
      {"/out/plan.dxf", ToolOutputKind::Pdf, false},  // the other kind's extension
      {"out/a.pdf", ToolOutputKind::Pdf, false},       // relative
      {"//server/share/a.pdf", ToolOutputKind::Pdf, false},
      {"/out//a.pdf", ToolOutputKind::Pdf, false},
      {"/out /a.pdf", ToolOutputKind::Pdf, false},  // component ending in a space
      {"/out./a.pdf", ToolOutputKind::Pdf, false},  // ... or in a dot
      {"/out/../a.pdf", ToolOutputKind::Pdf, false},
      {"/out/./a.pdf", ToolOutputKind::Pdf, false},
      {"/out/a.pdf/", ToolOutputKind::Pdf, false},
      {"/out/a\nb.pdf", ToolOutputKind::Pdf, false},
      {"/out/a\x7f.pdf", ToolOutputKind::Pdf, false},
      {"/out/a\xc2\x9f.pdf", ToolOutputKind::Pdf, false},  // U+009F
      {"/out/a\xff.pdf", ToolOutputKind::Pdf, false},      // not UTF-8
      {"/out/\xc3\xbc" "ber.pdf", ToolOutputKind::Pdf, true},
      {"/", ToolOutputKind::Pdf, false},
      {"", ToolOutputKind::Pdf, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_tool_output_path(c.path, c.kind), c.ok) << c.path;
  EXPECT_EQ(tool_output_kind_from_byte(0), ToolOutputKind::Pdf);
  EXPECT_EQ(tool_output_kind_from_byte(7), ToolOutputKind::Dxf);
  EXPECT_EQ(tool_output_filter(ToolOutputKind::Dxf).display, "DXF drawing (*.dxf)");
}

TEST(ToolDownloadGate, TwoDownloadsInOneInstantOneProceeds) {
  // Thread timing differs from run to run, so the race is repeated. Each round needs a fresh gate,
  // as a claimed one stays busy.
  for (int round = 0; round < 50; ++round) {
    ToolDownloadGate gate;
    std::atomic<int> proceeded{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> downloads;
    for (int i = 0; i < 2; ++i) {
      downloads.emplace_back([&] {
        // Both threads spin until go is set, so neither can claim while the other is still being
        // started.
        while (!go.load()) {
        }
        if (gate.try_claim(10'000)) ++proceeded;
      });
    }
    go.store(true);
    // Joined before the count is read and before the locals that the threads refer to go away.
    for (std::thread& t : downloads) t.join();
    EXPECT_EQ(proceeded.load(), 1);
  }
}

TEST(ToolDownloadGate, SpacesSavesFiveSecondsApart) {
  ToolDownloadGate gate;
  ASSERT_TRUE(gate.try_claim(10'000));
  EXPECT_FALSE(gate.try_claim(10'000));  // busy: a dialog is open
  // The claim itself already moves the next save to 10,000 + 5,000, before the first one has
  // ended.
  EXPECT_EQ(gate.next_allowed_ms(), 15'000u);
  gate.hold_off(20'000);  // the save ended
  gate.release();
  // hold_off(20'000) moved the limit to 25,000, so 23,000 is too early although the gate is free,
  // and 25,000 itself is allowed.
  EXPECT_FALSE(gate.try_claim(23'000));  // 3 seconds later
  EXPECT_FALSE(gate.busy());             // and the refusal claimed nothing
  EXPECT_TRUE(gate.try_claim(25'000));
  gate.hold_off(std::nullopt);  // no clock: no further save
  gate.release();
  // Even a time next to the largest possible is refused, so waiting does not reopen this gate.
  EXPECT_FALSE(gate.try_claim(UINT64_MAX - 1));
  ToolDownloadGate clockless;
  EXPECT_TRUE(clockless.try_claim(std::nullopt));  // counts as 0, not as open forever
}

}  // namespace
}  // namespace orlix::tool
