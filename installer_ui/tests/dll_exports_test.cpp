// The deliverable DLLs as a loader sees them: machine, exactly three
// undecorated exports, and imports from system DLLs only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>

#include "installer_ui/tests/process_runner.hpp"

namespace orlix::installer::testing {
namespace {

struct PeFacts {
  std::string format;
  std::set<std::string> exports;
  std::set<std::string> imports;        // upper-cased DLL names
  std::set<std::string> comctl32_by;    // "ordinal N" or the imported name
};

PeFacts Inspect(const std::string& objdump, const std::string& dll, const std::string& log) {
  EXPECT_EQ(RunProcess({objdump, "-p", dll}, {}, log, 60), 0);
  const std::string text = ReadFile(log);
  PeFacts facts;
  std::smatch m;
  if (std::regex_search(text, m, std::regex("file format (\\S+)"))) facts.format = m[1];

  // Names of the export table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
  const auto names_at = text.find("[Ordinal/Name Pointer] Table");
  if (names_at != std::string::npos) {
    const std::string tail = text.substr(names_at);
    const std::regex row("\\n\\s*\\[\\s*\\d+\\]\\s+(\\S+)");
    for (auto it = std::sregex_iterator(tail.begin(), tail.end(), row); it != std::sregex_iterator(); ++it) {
      facts.exports.insert((*it)[1]);
    }
  }

  const std::regex dll_name("DLL Name: (\\S+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), dll_name); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    facts.imports.insert(name);
  }

  // The block of COMCTL32's imports: "vma: Hint/Ord Member-Name" rows until a blank line.
  const auto comctl = text.find("DLL Name: COMCTL32.dll");
  if (comctl != std::string::npos) {
    const auto end = text.find("\n\n", comctl);
    const std::string block = text.substr(comctl, end == std::string::npos ? std::string::npos : end - comctl);
    // The thunk's value: an ordinal import has the top bit set and the
    // ordinal in its low 16 bits (the printed hint column differs by width).
    const std::regex entry("\\n\\s*([0-9a-fA-F]{8,16})\\s+\\S+\\s+(\\S+)");
    for (auto it = std::sregex_iterator(block.begin(), block.end(), entry); it != std::sregex_iterator(); ++it) {
      const std::string member = (*it)[2];
      const unsigned long long thunk = std::stoull((*it)[1], nullptr, 16);
      facts.comctl32_by.insert(member == "<none>" ? "ordinal " + std::to_string(thunk & 0xFFFF) : member);
    }
  }
  return facts;
}

const std::set<std::string> kSystemDlls = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "GDIPLUS.DLL",
                                           "COMCTL32.DLL", "MSVCRT.DLL", "UCRTBASE.DLL", "ADVAPI32.DLL"};

void ExpectDeliverableShape(const PeFacts& facts) {
  EXPECT_EQ(facts.exports, (std::set<std::string>{"OrlixAttach", "OrlixAttachStage", "OrlixDetach"}));
  for (const std::string& dll : facts.imports) {
    const bool api_set = dll.rfind("API-MS-WIN-CRT-", 0) == 0;
    EXPECT_TRUE(kSystemDlls.count(dll) == 1 || api_set) << "imports " << dll;
  }
  for (const char* runtime : {"LIBSTDC++-6.DLL", "LIBGCC_S_DW2-1.DLL", "LIBGCC_S_SEH-1.DLL", "LIBWINPTHREAD-1.DLL"}) {
    EXPECT_EQ(facts.imports.count(runtime), 0u) << runtime;
  }
  // Subclassing comes from comctl32 by ordinal only.
  EXPECT_EQ(facts.comctl32_by, (std::set<std::string>{"ordinal 410", "ordinal 412", "ordinal 413"}));
}

TEST(InstallerUiDll, The32BitDeliverableHasExactlyThreeExportsAndSystemImports) {
  const PeFacts facts = Inspect(ORLIX_OBJDUMP_I686, ORLIX_INSTALLER_DLL_I686, ORLIX_INSTALLER_TEST_WORK "/objdump-i686.log");
  EXPECT_EQ(facts.format, "pei-i386");
  ExpectDeliverableShape(facts);
}

TEST(InstallerUiDll, The64BitBuildForWineHasTheSameShape) {
  const PeFacts facts =
      Inspect(ORLIX_OBJDUMP_X86_64, ORLIX_INSTALLER_DLL_X86_64, ORLIX_INSTALLER_TEST_WORK "/objdump-x86_64.log");
  EXPECT_EQ(facts.format, "pei-x86-64");
  ExpectDeliverableShape(facts);
}

}  // namespace
}  // namespace orlix::installer::testing
