/*
 * Pins the constant tables and small pure functions of the presentation core to literal expected
 * values: slides, mark strokes, stage texts, colours, settings rules and control numbers. Each
 * test carries its own expectations, either walking them in step with a core table or passing them
 * to one function at a time. The tests share no changing state and open no window, so their order
 * does not matter. A deliberate change to a wording, coordinate or colour has to be made here as
 * well.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "installer_ui/core/colors.hpp"
#include "installer_ui/core/feature_slides.hpp"
#include "installer_ui/core/mark_strokes.hpp"
#include "installer_ui/core/presentation_types.hpp"
#include "installer_ui/core/system_settings.hpp"
#include "installer_ui/core/texts.hpp"

namespace orlix::installer {
namespace {

TEST(FeatureSlides, FiveSlidesWordForWord) {
  struct Row {
    std::wstring_view title, body, picture;
    // Left, top, width and height as fractions of the picture, which is why the first and third,
    // and the second and fourth, are summed below.
    double highlight[4];
  };
  const Row kRows[] = {
      {L"Build an engineering worksheet",
       L"See unit-aware calculations and a beam drawing beside the Math ribbon, Navigator and Inspector.",
       L"feature-1.bmp",
       {0.345, 0.35, 0.26, 0.59}},
      {L"Organize a project workspace",
       L"Browse projects, sheets and reusable assemblies. Preview the inputs and outputs of a baseplate bolt "
       L"pattern.",
       L"feature-2.bmp",
       {0.814, 0.45, 0.178, 0.28}},
      {L"Connect ChatGPT through MCP",
       L"Connect ChatGPT to Orlix to read and work with worksheets you have permission to access.", L"feature-3.bmp",
       {0.185, 0.23, 0.613, 0.22}},
      {L"Manage Claude\u2019s MCP access",
       L"Review the worksheet permissions for a sample Claude connection and revoke its access from Settings.",
       L"feature-4.bmp",
       {0.188, 0.81, 0.796, 0.105}},
      {L"Ask Ollama in Orlix Desktop",
       L"Choose an installed Ollama model in Desktop settings and ask it a text question in the Assistant dock.",
       L"feature-5.bmp",
       {0.754, 0.081, 0.238, 0.188}},
  };
  // The loop is bounded by the core table but also indexes kRows, so a different count has to stop
  // the test here, before a sixth slide reads past the five rows.
  ASSERT_EQ(kFeatureSlides.size(), 5u);
  for (std::size_t i = 0; i < kFeatureSlides.size(); ++i) {
    const FeatureSlide& s = kFeatureSlides[i];
    EXPECT_EQ(std::wstring_view(s.titleText), kRows[i].title) << i;
    EXPECT_EQ(std::wstring_view(s.bodyText), kRows[i].body) << i;
    EXPECT_EQ(std::wstring_view(s.pictureName), kRows[i].picture) << i;
    EXPECT_TRUE(IsValidPictureName(s.pictureName)) << i;
    // Exact comparison of doubles works when both tables spell the same decimal literal and no
    // arithmetic comes between.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.highlight[k], kRows[i].highlight[k]) << i << "/" << k;
    // A highlight box stays inside its picture.
    EXPECT_LE(s.highlight[0] + s.highlight[2], 1.0 + 1e-9) << i;
    // The fourth slide, for example, reaches 0.81 + 0.105 = 0.915 of the height. The 1e-9 absorbs
    // rounding in the sum for a box that ends right on the edge.
    EXPECT_LE(s.highlight[1] + s.highlight[3], 1.0 + 1e-9) << i;
  }
  // The index counts from 0 and the digit from 1, so slide 4 shows "5"; an index past the last
  // slide gives an empty string, not a "6".
  EXPECT_EQ(std::wstring_view(SlideDigit(0)), L"1");
  EXPECT_EQ(std::wstring_view(SlideDigit(4)), L"5");
  EXPECT_EQ(std::wstring_view(SlideDigit(5)), L"");
}

// A picture name is a bare file name of 1 to 64 characters. The samples with a slash, backslash or
// colon are refused because, once joined to the folder, such a name could point to another folder,
// another drive or a named stream of the file.
TEST(PictureNames, AcceptedAndRefused) {
  struct Case {
    std::wstring name;
    bool ok;
  };
  const Case kCases[] = {
      {L"feature-1.bmp", true},
      {L"x", true},
      {std::wstring(64, L'a'), true},
      {std::wstring(65, L'a'), false},
      {L"", false},
      {L"sub/feature-1.bmp", false},
      {L"..\\feature-1.bmp", false},
      {L"C:feature-1.bmp", false},
      {L"feature-1.bmp:stream", false},
  };
  // The nine names all differ in length, so the length alone tells which row failed.
  for (const Case& c : kCases) EXPECT_EQ(IsValidPictureName(c.name), c.ok) << c.name.size();
}

TEST(PicturePath, JoinsWithABackslashAndKeepsTheFolderAsGiven) {
  // The result is an optional, and an empty one compares unequal to a string, so this checks
  // presence and value together.
  EXPECT_EQ(PicturePath(L"C:\\Temp\\nsA1.tmp", L"feature-1.bmp"), std::wstring(L"C:\\Temp\\nsA1.tmp\\feature-1.bmp"));
  // A trailing separator is not trimmed.
  EXPECT_EQ(PicturePath(L"C:\\Temp\\", L"feature-2.bmp"), std::wstring(L"C:\\Temp\\\\feature-2.bmp"));
  // A missing folder gives no path at all. Joining an empty one would produce \feature-1.bmp,
  // which Windows takes from the root of the current drive.
  EXPECT_FALSE(PicturePath(nullptr, L"feature-1.bmp").has_value());
  EXPECT_FALSE(PicturePath(L"", L"feature-1.bmp").has_value());
  EXPECT_FALSE(PicturePath(L"C:\\Temp", L"").has_value());
  EXPECT_FALSE(PicturePath(L"C:\\Temp", L"..\\..\\secret.bmp").has_value());
}

TEST(MarkStrokes, NineShapesAsTheLocalPagesDrawThem) {
  struct Row {
    std::vector<MarkPoint> points;
    double width;
    bool filled;
  };
  const Row kRows[] = {
      {{{12.2, 3}, {21, 3}, {21, 5}, {8.74, 5}}, 1.5, true},
      {{{7.09, 5.95}, {20.45, 5.95}, {20.45, 6.85}, {5.53, 6.85}}, 1.5, true},
      {{{4, 8.6}, {13, 8.6}}, 1.5, false},
      {{{4, 10.8}, {20, 10.8}}, 1.1, false},
      {{{4, 13.2}, {20, 13.2}}, 1.1, false},
      {{{10.25, 14.65}, {20.55, 14.65}, {19.7, 16.15}, {10.25, 16.15}}, 1.5, true},
      {{{3.55, 17.15}, {18.7, 17.15}, {17.8, 18.05}, {3.55, 18.05}}, 1.5, true},
      {{{3, 19}, {16.85, 19}, {14.85, 21}, {3, 21}}, 1.5, true},
      {{{20.55, 19}, {20.55, 21}, {18.55, 21}}, 1.5, true},
  };
  ASSERT_EQ(kMarkStrokes.size(), 9u);
  for (std::size_t i = 0; i < kMarkStrokes.size(); ++i) {
    const MarkStroke& s = kMarkStrokes[i];
    // A wrong count ends the test here, since the point comparisons below would then only add
    // noise.
    ASSERT_EQ(s.pointCount, kRows[i].points.size()) << i;
    // Runs over the whole fixed array, not just the points in use: the third stroke has two
    // points, so its slots 2 to 7 must still hold a default MarkPoint.
    for (std::size_t k = 0; k < 8; ++k) {
      const MarkPoint want = k < kRows[i].points.size() ? kRows[i].points[k] : MarkPoint{};
      EXPECT_EQ(s.points[k], want) << i << "/" << k;
    }
    EXPECT_EQ(s.strokeWidth, kRows[i].width) << i;
    EXPECT_EQ(s.filled, kRows[i].filled) << i;
  }
  EXPECT_TRUE(MarkTableValid());
}

TEST(MarkStrokes, ARowWithTooFewOrTooManyPointsRefusesTheTable) {
  // A stroke needs at least 2 points and has room for 8. Each count goes into a fresh copy of the
  // good table, which shows that one bad row in the middle is enough to refuse the whole.
  for (std::uint32_t count : {0u, 1u, 9u, 100u}) {
    std::array<MarkStroke, kMarkStrokeCount> broken = kMarkStrokes;
    broken[5].pointCount = count;
    EXPECT_FALSE(MarkTableValid(broken)) << count;
  }
  for (std::uint32_t count : {2u, 8u}) {
    std::array<MarkStroke, kMarkStrokeCount> edge = kMarkStrokes;
    // The first stroke really has 4 points. Raising the count to 8 takes in default points and
    // still passes, so the check is about the count and not the coordinates.
    edge[0].pointCount = count;
    EXPECT_TRUE(MarkTableValid(edge)) << count;
  }
}

TEST(MarkStrokes, TheSquareFrom3To21FillsTheWindow) {
  const double unit = MarkUnit(23);
  // The drawing runs from 3 to 21, 18 units wide, so one unit is the window size divided by 18. A
  // point maps to (value - 3) * unit: 3 lands on 0 and 21 on 18 * 23 / 18 = 23.
  EXPECT_DOUBLE_EQ(unit, 23.0 / 18.0);
  EXPECT_EQ(MarkPointToDevice({3, 3}, unit), (MarkPoint{0, 0}));
  const MarkPoint far = MarkPointToDevice({21, 21}, unit);
  EXPECT_DOUBLE_EQ(far.x, 23.0);
  EXPECT_DOUBLE_EQ(far.y, 23.0);
  // At 36 pixels the unit is 2, so the fourth stroke's width of 1.1 becomes 2.2.
  EXPECT_DOUBLE_EQ(MarkPenWidth(kMarkStrokes[3], MarkUnit(36)), 2.2);
  EXPECT_EQ(MarkColor(false, NormalColorSet()), kAccent);
  // In high contrast the mark gives up the accent for the text colour, the second argument of
  // HighContrastColorSet.
  EXPECT_EQ(MarkColor(true, HighContrastColorSet(Rgb(0), Rgb(0xFFFFFF))), Rgb(0xFFFFFF));
}

TEST(StageTexts, CaptionsTitlesAndSentencesPerStage) {
  struct Case {
    Stage stage;
    std::wstring_view caption, title, text;
  };
  const Case kCases[] = {
      {Stage::welcome, L"STEP 1 OF 3", L"Welcome to Orlix Desktop",
       L"Installs for your Windows account. Internet access is required."},
      {Stage::install, L"STEP 2 OF 3", L"Installing Orlix", L""},
      {Stage::ready, L"STEP 3 OF 3", L"Orlix is ready", L"Open Orlix and sign in to your workspace."},
  };
  for (const Case& c : kCases) {
    const StageTexts& t = TextsForStage(c.stage);
    EXPECT_EQ(std::wstring_view(t.stepCaption), c.caption);
    EXPECT_EQ(std::wstring_view(t.pageTitle), c.title);
    EXPECT_EQ(std::wstring_view(t.pageText), c.text);
  }
  // The harness finds the card and progress windows by this class name and their titles, so a
  // change to those strings has to be carried over there too.
  EXPECT_EQ(std::wstring_view(kWindowClassName), L"Orlix.InstallerPresentation.1");
  EXPECT_EQ(std::wstring_view(text::kFrameTitle), L"Installing Orlix");
  EXPECT_EQ(std::wstring_view(text::kCardTitle), L"Feature preview");
  EXPECT_EQ(std::wstring_view(text::kProgressTitle), L"Installation progress");
  EXPECT_EQ(std::wstring_view(text::kCreateShortcut), L"Create a desktop shortcut");
}

TEST(StaticColours, AccentMutedOrTextByControlAndStage) {
  const ColorSet colors = NormalColorSet();
  struct Case {
    Control control;
    Stage stage;
    Color want;
  };
  // A step label takes the accent on its own stage and is muted while that stage is still ahead:
  // the second label is muted on welcome and accented on install. Titles and the check box use the
  // text colour, sentences the muted one.
  const Case kCases[] = {
      {Control::stepCaption, Stage::welcome, kAccent},
      {Control::percentLabel, Stage::install, kAccent},
      {Control::stepLabel0, Stage::welcome, kAccent},
      {Control::stepLabel1, Stage::welcome, Rgb(0x5B6470)},
      {Control::stepLabel1, Stage::install, kAccent},
      {Control::stepLabel2, Stage::install, Rgb(0x5B6470)},
      {Control::stepLabel2, Stage::ready, kAccent},
      {Control::pageText, Stage::install, Rgb(0x5B6470)},
      {Control::slideBody, Stage::ready, Rgb(0x5B6470)},
      {Control::pageTitle, Stage::install, Rgb(0x111418)},
      {Control::slideTitle, Stage::welcome, Rgb(0x111418)},
      {Control::ownCheckBox, Stage::ready, Rgb(0x111418)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(StaticTextColor(c.control, c.stage, colors), c.want)
        << static_cast<int>(c.control) << " on " << static_cast<int>(c.stage);
  }
}

TEST(Colours, TokensAndColourReferences) {
  // The order is background, text, muted text.
  EXPECT_EQ(NormalColorSet(), (ColorSet{Rgb(0xFFFFFF), Rgb(0x111418), Rgb(0x5B6470)}));
  EXPECT_EQ(ToColorRef(kAccent), 0x9F6846u);  // 0x00BBGGRR
  EXPECT_EQ(FromColorRef(0x9F6846u), kAccent);
  EXPECT_EQ(kShadow, (Color{0x10, 0x1C, 0x34, 76}));
  // High contrast has no separate muted shade: the second colour fills both text places.
  EXPECT_EQ(HighContrastColorSet(Rgb(1), Rgb(2)), (ColorSet{Rgb(1), Rgb(2), Rgb(2)}));
}

TEST(SystemSettings, UnreadableSettingsAreTheCautiousChoice) {
  struct Case {
    SettingsReading reading;
    SystemSettings want;
  };
  // A reading is two pairs, whether the query worked and what it said, first for high contrast and
  // then for animations. The result says whether high contrast applies and whether motion is
  // stopped. High contrast, on or unreadable, stops motion even when animations are on.
  constexpr Case kCases[] = {
      {{true, false, true, true}, {false, false}},
      {{true, false, true, false}, {false, true}},   // animations off
      {{true, false, false, true}, {false, true}},   // animation query failed
      {{true, true, true, true}, {true, true}},      // high contrast on
      {{false, false, true, true}, {true, true}},    // high-contrast query failed
  };
  for (const Case& c : kCases) EXPECT_EQ(InterpretSystemSettings(c.reading), c.want);

  // The loose arguments are the two settings now in use and whether a brush exists. A difference
  // in either setting counts as a change, and so does a missing brush when both settings agree.
  EXPECT_FALSE(SettingsChanged({false, false}, false, false, true));
  EXPECT_TRUE(SettingsChanged({false, false}, false, false, false));  // no brush yet
  EXPECT_TRUE(SettingsChanged({false, true}, false, false, true));
  EXPECT_TRUE(SettingsChanged({true, true}, false, true, true));
}

TEST(Identifiers, StageExportAndCommandRules) {
  struct Case {
    std::int32_t stage;
    bool box, inside, ok;
  };
  // Stage 2 is refused along with the numbers outside 1 to 3; the harness enters it through
  // attach, not attachStage.
  constexpr Case kCases[] = {
      {1, false, false, true}, {3, false, false, true}, {3, true, true, true},
      {2, false, false, false}, {0, false, false, false}, {4, false, false, false}, {-1, false, false, false},
      {1, true, true, false},   // a check box only on the ready stage
      {3, true, false, false},  // ... and only from inside the page
  };
  for (const Case& c : kCases) EXPECT_EQ(AcceptsAttachStage(c.stage, c.box, c.inside), c.ok) << c.stage;

  for (int id : {200, 201, 202, 210, 212, 214}) EXPECT_TRUE(IsCarouselCommand(id)) << id;
  // In the harness 203 is Show details and 204 the shortcut check box, so neither may be taken for
  // a carousel button.
  for (int id : {203, 204, 209, 215, 1, 2}) EXPECT_FALSE(IsCarouselCommand(id)) << id;
  EXPECT_TRUE(IsCustomDrawnOwnButton(203));
  EXPECT_FALSE(IsCustomDrawnOwnButton(204));
  EXPECT_EQ(CurrentStepIndex(Stage::ready), 2);
}

}  // namespace
}  // namespace orlix::installer
