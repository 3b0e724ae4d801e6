/*
 * Checks the viewer's start-up steps against real pipes and a temporary folder, with the
 * environment replaced by a map, so no viewer process or window is needed. The page tests go from
 * container bytes to verdict, title and HTML; the instance and pid tests cover what is accepted
 * and what is refused. The last test drives the tool menu with a fake clock and a recording
 * terminator, which lets it see the order of effects and go on after the job's end was asked for.
 */
#include "core/tool/viewer_start.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/tool/testing/recording_terminator.hpp"
#include "core/tool/testing/tool_fixtures.hpp"
#include "core/tool/tool_error.hpp"
#include "core/tool/tool_menu.hpp"
#include "core/tool/viewer_texts.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

using testing::compatible_rows;
using testing::make_container;
using testing::make_manifest_json;
using testing::make_tool_page;

// The lookup keeps its own copy of the map, so it stays valid after the argument is gone. A
// missing name gives nullopt, which differs from a name set to an unusable value; the instance
// tests depend on that difference.
platform::EnvironmentLookup env_of(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ChooseToolPage, AnAcceptedToolShowsItsOwnHtmlUnderItsTitleLiterally) {
  const auto page = make_tool_page();
  auto manifest = make_manifest_json(page);
  // The markup characters must come back unchanged in the window title: nothing is escaped or
  // stripped, and only the suffix is added.
  manifest["title"] = "Beam <b>check</b> & more";
  const std::string bytes = make_container(manifest.dump(), page.html);
  const ToolPageChoice choice = choose_tool_page(bytes, compatible_rows(page));
  EXPECT_EQ(choice.verdict, ToolError::Accepted);
  EXPECT_EQ(*choice.page, page.html);
  EXPECT_EQ(choice.title, "Beam <b>check</b> & more \xE2\x80\x94 Orlix tool");
}

TEST(ChooseToolPage, ARefusedToolShowsTheErrorPageWithTheRefusalsText) {
  const auto page = make_tool_page();
  const std::string good = make_container(page);
  // Only the first eight bytes change and the length stays the same, so the refusal can come from
  // the magic alone.
  std::string not_a_tool = good;
  not_a_tool.replace(0, 8, "NOTATOOL");
  struct Case {
    std::string bytes;
    std::vector<Compatibility> rows;
    ToolError verdict;
  };
  // The good container fails only because its table has no rows. The last input is one byte too
  // long and also lacks the magic, so its Size verdict shows that the length is judged first.
  const Case cases[] = {
      {not_a_tool, compatible_rows(page), ToolError::Magic},
      {good, {}, ToolError::Unsupported},
      {std::string(kToolInputLimit, 'x'), compatible_rows(page), ToolError::Size},
  };
  for (const Case& c : cases) {
    const ToolPageChoice choice = choose_tool_page(c.bytes, c.rows);
    EXPECT_EQ(choice.verdict, c.verdict);
    EXPECT_EQ(choice.title, "Orlix tool could not open");
    EXPECT_EQ(*choice.page, render_tool_error_page(tool_error_text(c.verdict)));
  }
  // With a wrong magic and an empty table together, the magic decides. The sentence is spelled out
  // here because the loop above takes its expected text from the same functions as the code under
  // test.
  EXPECT_NE(choose_tool_page(not_a_tool, {}).page->find("<p role=\"alert\">This is not a Orlix tool file.</p>"),
            std::string::npos);
}

TEST(ReadToolInput, ReadsToTheEndButNeverPastTheLimit) {
  // The number is written out so that a change to the largest tool file size, 134,479,896 bytes,
  // cannot pass unnoticed.
  EXPECT_EQ(kToolInputLimit, 134'479'897u);
  // The three cases stop at the limit, stop at the end of the input before the limit, and give an
  // empty result rather than an error for no input.
  for (const auto& [sent, limit, want] : std::vector<std::tuple<std::string, std::uint64_t, std::string>>{
           {"abcdefgh", 4, "abcd"}, {"abc", 4, "abc"}, {"", 4, ""}}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // These few bytes fit in the pipe's buffer, so writing before anyone reads does not block. The
    // write end must be closed before the read: with "abc" and a limit of 4 the reader would
    // otherwise wait for a fourth byte.
    ASSERT_EQ(::write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ::close(ends[1]);
    auto got = read_tool_input(platform::system_files(), ends[0], limit);
    ::close(ends[0]);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want);
  }
}

TEST(ResolveToolInstanceId, AGivenIdMustBeExactAndOnlyAMissingVariableMeansNoLauncher) {
  const std::string good = "0123456789abcdef0123456789abcdef";
  auto given = resolve_tool_instance_id(env_of({{"ORLIX_TOOL_INSTANCE", good}}));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->id, good);
  EXPECT_TRUE(given->launched);

  auto fresh = resolve_tool_instance_id(env_of({}));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->id.size(), 32u);
  EXPECT_NE(fresh->id, good);
  EXPECT_FALSE(fresh->launched);

  // The byte 0xFF occurs nowhere in valid UTF-8, so this value is set but unreadable: it gets a
  // fresh id, yet still counts as launched.
  auto garbled = resolve_tool_instance_id(env_of({{"ORLIX_TOOL_INSTANCE", "\xFF\xFE"}}));
  ASSERT_TRUE(garbled);
  EXPECT_EQ(garbled->id.size(), 32u);
  EXPECT_TRUE(garbled->launched);

  // Among these are upper-case digits, 31 digits, 33 digits and a final "g"; a near miss is
  // refused, not repaired or replaced by a fresh id.
  for (const std::string& bad : {std::string("0123456789ABCDEF0123456789ABCDEF"), good.substr(1), good + "0",
                                 std::string(""), std::string("0123456789abcdef0123456789abcdeg")}) {
    auto refused = resolve_tool_instance_id(env_of({{"ORLIX_TOOL_INSTANCE", bad}}));
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, kInstanceInvalid);
  }
}

TEST(WriteOwnerPid, WritesTheDigitsAloneIntoANewFileAndRefusesAnExistingOne) {
  orlix::testing::TempFolder folder;
  ASSERT_TRUE(write_owner_pid(platform::system_files(), folder.path(), 4321));
  // Binary mode and a read of the whole file make a trailing line end show up as a difference.
  std::ifstream in(folder / "owner.pid", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "4321");
  // The same pid is refused too: that the file exists is enough, whatever it holds.
  EXPECT_FALSE(write_owner_pid(platform::system_files(), folder.path(), 4321));
}

TEST(ToolMenu, StopEndsTheJobWithZeroAndPrintSetsItsWindowBeforePrinting) {
  testing::RecordingTerminator end;
  FakeAwakeClock clock(50'000);
  std::atomic<std::uint64_t> print{0};
  std::vector<std::uint64_t> deadline_at_print;
  // The callback records the deadline as it stands when printing begins. Were the deadline stored
  // after the call, the first record would be 0.
  const ToolMenuContext context{.end = end, .print_deadline = print, .clock = clock, .print_page = [&] {
                                  deadline_at_print.push_back(print.load());
                                }};

  on_tool_menu_event("tool-print", context);
  clock.advance(1'000);
  on_tool_menu_event("tool-print", context);
  // Each print opens a window of 120,000 ms from its own time: 50,000 gives 170,000, and 51,000
  // gives 171,000.
  EXPECT_EQ(deadline_at_print, (std::vector<std::uint64_t>{170'000, 171'000}));

  // Without a readable clock the old deadline stays, but the page is still printed, hence the
  // third record.
  clock.set_readable(false);
  on_tool_menu_event("tool-print", context);
  EXPECT_EQ(print.load(), 171'000u);
  EXPECT_EQ(deadline_at_print.size(), 3u);

  // An unknown item neither prints nor ends the job.
  on_tool_menu_event("tool-other", context);
  EXPECT_TRUE(end.codes().empty());
  on_tool_menu_event("tool-stop", context);
  EXPECT_EQ(end.codes(), std::vector{ToolExit::stopped});
  EXPECT_EQ(deadline_at_print.size(), 3u);
}

}  // namespace
}  // namespace orlix::tool
