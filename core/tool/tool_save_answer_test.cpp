#include "core/tool/tool_save_answer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

namespace fs = std::filesystem;
using orlix::testing::TempFolder;

TEST(ToolSaveAnswer, TheKindsExtensionIsAddedOnlyWhereNoFileWouldBeReplacedUnasked) {
  TempFolder root;
  fs::create_directory(root / "out");
  std::ofstream(root / "out/taken.pdf") << "old";
  std::ofstream(root / "out/plan") << "a file without extension";
  const std::string out = root / "out";
  struct Case {
    std::string chosen;
    ToolOutputKind kind;
    ToolSaveVerdict verdict;
    std::string path;
  };
  const Case cases[] = {
      // Chosen with the kind's extension, in any case: taken as it is.
      {out + "/plan.pdf", ToolOutputKind::Pdf, ToolSaveVerdict::take, out + "/plan.pdf"},
      {out + "/plan.DXF", ToolOutputKind::Dxf, ToolSaveVerdict::take, out + "/plan.DXF"},
      {out + "/taken.pdf", ToolOutputKind::Pdf, ToolSaveVerdict::take, out + "/taken.pdf"},
      // Without it: completed, as Windows' default extension would.
      {out + "/plan", ToolOutputKind::Pdf, ToolSaveVerdict::take, out + "/plan.pdf"},
      {out + "/report.final", ToolOutputKind::Dxf, ToolSaveVerdict::take, out + "/report.final.dxf"},
      // The completed name is a file the dialog never asked about.
      {out + "/taken", ToolOutputKind::Pdf, ToolSaveVerdict::ask_again, out + "/taken.pdf"},
      // The other kind's extension, or a place that is no output path.
      {out + "/plan.pdf", ToolOutputKind::Dxf, ToolSaveVerdict::refuse, ""},
      {out + "/plan.Dxf", ToolOutputKind::Pdf, ToolSaveVerdict::refuse, ""},
      {out + "/gone/plan.pdf", ToolOutputKind::Pdf, ToolSaveVerdict::refuse, ""},
      {out + "/../out/plan.pdf", ToolOutputKind::Pdf, ToolSaveVerdict::refuse, ""},
      {"plan.pdf", ToolOutputKind::Pdf, ToolSaveVerdict::refuse, ""},
  };
  for (const Case& c : cases) {
    const ToolSaveAnswer answer = judge_tool_save_answer(platform::system_files(), c.chosen, c.kind);
    EXPECT_EQ(answer.verdict, c.verdict) << c.chosen;
    EXPECT_EQ(answer.path, c.path) << c.chosen;
  }
}

}  // namespace
}  // namespace orlix::tool
