// The program's own pages in a real WebKitGTK web view (under Xvfb in CI),
// each loaded straight from the embedded scheme with a query, driven as a
// user would (element.click(), a value plus an "input" event), its emits read
// by native listeners and its events sent with emit_to. The application
// context is the program's own, so the grants that let these windows emit
// and listen are the real ones.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/context/app_context.hpp"
#include "app/pages/program_pages.hpp"
#include "core/url/url.hpp"
#include "framework/app/app.hpp"
#include "tests/gui/gui_app.hpp"
#include "tests/gui/page_script.hpp"

namespace orlix::testing_gui {
namespace {

using fw::AppHandle;

// Every event a page sends to the shell.
constexpr const char* kPageEvents[] = {
    "shell://sign-in-cancelled", "shell://update-accept", "shell://update-defer",
    "shell://update-check",      "shell://download-desktop", "shell://bridge-toggle",
    "shell://forget-token",      "shell://send-run",          "shell://send-census-request"};

// Tells the test when a document (not a frame) has loaded, and which.
constexpr std::string_view kLoadedScript = R"JS(
addEventListener("load", () => window.__FW_IPC__.emit("test://loaded", location.pathname + location.search));
)JS";

// The three scripted pages in frames of a page of the test's own: nothing is
// injected into a frame.
constexpr std::string_view kFrameHost = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>frames</title></head><body>
<iframe id="settings" src="settings.html?version=0.2.3&staadEnabled=1&staadLine=Off&tokenLine=Stored&tokenForget=1&tokenForgetLabel=Forget+token"></iframe>
<iframe id="update" src="update.html?title=Orlix+Desktop+9.9.9+is+ready"></iframe>
<iframe id="wait" src="wait.html"></iframe>
</body></html>
)";

// Helpers every page script starts with.
constexpr std::string_view kPrelude = R"JS(
const $ = (id) => document.getElementById(id);
// Resolves once test() holds, re-checked on every change of the document.
const until = (test, what) => new Promise((resolve, reject) => {
  if (test()) return resolve();
  const observer = new MutationObserver(() => {
    if (!test()) return;
    observer.disconnect();
    clearTimeout(guard);
    resolve();
  });
  const guard = setTimeout(() => {
    observer.disconnect();
    reject(new Error("the page never showed " + what));
  }, 15000);
  observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
});
const type = (input, text) => {
  input.value = text;
  input.dispatchEvent(new Event("input", {bubbles: true}));
};
const pick = (select, value) => {
  select.value = value;
  select.dispatchEvent(new Event("change", {bubbles: true}));
};
const selectors = () => [...$("send-selectors").querySelectorAll('input[type="text"]')];
)JS";

// Gives the program's own pages plus frame-host.html. The host page has to sit in the same set,
// because its frames name settings.html, update.html and wait.html by relative address. If the
// program's pages cannot be built, the failure is recorded and the set is built from the host page
// alone, so the PagesApp constructor can still go on.
fw::EmbeddedPages test_pages() {
  auto program = app::program_pages();
  EXPECT_TRUE(program) << program.error().message;
  std::vector<fw::EmbeddedPage> all = program ? program->pages() : std::vector<fw::EmbeddedPage>{};
  // kFrameHost is a constant with static storage, so its bytes stay valid however long the pages
  // that view them live.
  all.push_back({.path = "frame-host.html", .bytes = fw::ByteData::view(kFrameHost)});
  return *fw::EmbeddedPages::create(std::move(all));
}

// Builds the context from the same pages that the backend serves. On an error the test is marked
// failed and an empty context is returned, because this runs inside a constructor's initializer
// list, where an ASSERT cannot return early.
fw::AppContext test_context(const fw::EmbeddedPages& pages) {
  auto context = app::build_app_context(pages);
  EXPECT_TRUE(context) << context.error().message;
  return context ? std::move(*context) : fw::AppContext{};
}

// The program's pages, the program's grants, and an inbox of every page event
// (payloads parsed, and "raw:" + name for the exact JSON text).
class PagesApp {
 public:
  using Extra = std::function<base::Result<void>(AppHandle&)>;
  // The initializers run in the order the members are declared: inbox, pages_, then app_. The
  // setup function given to app_ uses inbox, and the options and the context both read pages_, so
  // app_ has to come last. Setup registers the listeners before any window exists, since windows
  // are opened later by show(), so no early event of a page is missed.
  explicit PagesApp(Extra extra = nullptr)
      : pages_(test_pages()),
        app_({.pages = pages_, .init_scripts = {std::string(kLoadedScript)}}, test_context(pages_),
             [this, extra](AppHandle& a) -> base::Result<void> {
               // Each event gets two listeners. The first files the parsed payload under the
               // event's name, the second files the exact text under "raw:" and the name. A test
               // can therefore compare values or, where key order matters, characters.
               for (const char* event : kPageEvents) {
                 ORLIX_TRY_VOID(a.listen(event, inbox.sink()));
                 // Json(e.payload_json) makes a JSON string holding the text; it does not parse
                 // it. A parsed nlohmann::json object sorts its keys, so the order in which a page
                 // wrote them can be checked only on this copy. An event whose payload is null is
                 // filed here as the four characters "null".
                 ORLIX_TRY_VOID(a.listen(event, [this](const fw::Event& e) {
                   inbox.push("raw:" + e.name, Json(e.payload_json));
                 }));
               }
               // show() depends on this listener: kLoadedScript emits the path and query of each
               // loaded document under this name.
               ORLIX_TRY_VOID(a.listen("test://loaded", inbox.sink()));
               // The extra setup runs last, with the listeners above already in place. An error
               // from it becomes the result of the whole setup.
               return extra ? extra(a) : base::Result<void>{};
             }) {}

  bool started() const { return app_.started(); }
  const std::string& error() const { return app_.error(); }
  AppHandle& handle() { return app_.handle(); }

  // Opens (or, when it exists, sends) the window `label` to `page` and waits
  // until it has loaded; for Settings, until it has asked for the census,
  // which it does once every listener of the page is registered.
  ::testing::AssertionResult show(const std::string& label, const std::string& page) {
    // The page is given with its query, for example "update.html?title=x". The same text, with a
    // slash in front, is what the load message is compared with below.
    const std::string url = std::string(fw::kDefaultLocalPageBase) + page;
    // Counted before the window is sent anywhere, so that the request made by this load can be
    // told from those of earlier loads in the same test. With 2 requests so far, the wait below
    // needs a third.
    const std::size_t requests = inbox.all("shell://send-census-request").size();
    // A label that already has a window is navigated, so a test with many cases reuses one window
    // and keeps sending its events to one label.
    if (auto window = handle().get_window(label)) {
      if (!window->navigate(url)) return ::testing::AssertionFailure() << "cannot navigate " << label;
    } else {
      auto made = handle().create_window(
          {.label = label, .url = url, .inner_size = fw::LogicalSize{560, 620}, .resizable = false});
      if (!made) return ::testing::AssertionFailure() << made.error().message;
    }
    // The inbox keeps old messages, and this wait takes the first one that matches. A page shown
    // twice in one test therefore needs a different query each time, or the message of the earlier
    // load would end the wait at once. Tests that reload Settings with otherwise equal values add
    // a "case" pair for this.
    if (!inbox.wait_for("test://loaded", [&](const Json& j) { return j == "/" + page; }))
      return ::testing::AssertionFailure() << page << " did not load";
    // Without this wait an event sent by the test could reach Settings before its listeners exist
    // and be lost. The comparison is for equality, so a second request that has already arrived
    // fails as well as a missing one.
    if (page.starts_with("settings.html") &&
        inbox.wait_for_count("shell://send-census-request", requests + 1).size() != requests + 1)
      return ::testing::AssertionFailure() << page << " did not ask for the census";
    return ::testing::AssertionSuccess();
  }

  // The helpers and the script are joined into one function body that may use await and return.
  // The constants of kPrelude are thus in scope for the script and are declared afresh on each run
  // without clashing.
  base::Result<Json> run(const std::string& label, std::string_view script) {
    return run_page_script(app_, label, std::string(kPrelude) + std::string(script));
  }

  // Runs `script` and gives back its value, failing the test when it throws.
  Json value(const std::string& label, std::string_view script) {
    // The script's text is added to the failure message, since one test runs many scripts. After a
    // failure the caller gets a null value and goes on.
    auto result = run(label, script);
    EXPECT_TRUE(result) << result.error().message << "\nin:\n" << script;
    return result ? *result : Json();
  }

  // Declared before app_, so it is built first and destroyed last: the listeners hold a pointer to
  // this object and may push until the application has ended.
  Inbox inbox;

 private:
  // Declared before app_, whose constructor arguments are made from it.
  fw::EmbeddedPages pages_;
  GuiApp app_;
};

// Form encoding writes a space as "+" and escapes characters such as "&" and angle brackets, so
// "Orlix Desktop 9.9.9 is ready" becomes "Orlix+Desktop+9.9.9+is+ready". Values with markup in
// them can travel in an address this way and still arrive unchanged.
std::string form_query(const std::vector<url::FormPair>& pairs) { return url::serialize_form_urlencoded(pairs); }

// A Settings query as the shell builds it, with a few values changed.
std::vector<url::FormPair> settings_pairs(const std::vector<url::FormPair>& changes = {}) {
  // The base state: the bridge off but its switch usable, and no token to forget. Flags are text,
  // "1" for yes and the empty string for no, so staadOn and tokenForget are off here while
  // staadEnabled is on.
  std::vector<url::FormPair> pairs = {
      {"version", "0.2.3"},
      {"origin", "https://app.orlix.example"},
      {"telemetry", "This app sends nothing anywhere except to Orlix and to its own update check."},
      {"update", "Orlix Desktop 0.2.3 is up to date."},
      {"staadOn", ""},
      {"staadEnabled", "1"},
      {"staadLine", "Off"},
      {"staadDetail", ""},
      {"staadLink", ""},
      {"staadTooltip", ""},
      {"tokenLine", "No token yet — mint one in Orlix and hand it over"},
      {"tokenForget", ""},
      {"tokenForgetLabel", "Forget token"},
      {"sendDryRun", "Run a dry run first"},
      {"sendRefreshNote", "A dry run of a refresh reads the sheet, so it needs a token."},
  };
  // A change with a known name replaces the value in place, and one with a new name is added at
  // the end. The changes staadOn = "1" and case = "3" give the 15 base pairs with one value
  // altered, then case as the sixteenth. Keeping one pair per name leaves no doubt about which
  // value the page reads.
  for (const auto& change : changes) {
    bool found = false;
    for (auto& pair : pairs) {
      if (pair.name == change.name) {
        pair.value = change.value;
        found = true;
      }
    }
    if (!found) pairs.push_back(change);
  }
  return pairs;
}

// Gives the page name with its query, without a leading slash, in the form show() takes. With no
// changes it is the base state above.
std::string settings_page(const std::vector<url::FormPair>& changes = {}) {
  return "settings.html?" + form_query(settings_pairs(changes));
}

// What the Settings page shows, as one value.
constexpr std::string_view kReadSettings = R"JS(
const s = $("bridge-switch");
return {
  title: document.title,
  version: $("version").textContent,
  origin: $("origin").textContent,
  update: $("update-line").textContent,
  telemetry: $("telemetry").textContent,
  checked: s.getAttribute("aria-checked"),
  switchDisabled: s.disabled,
  tooltip: s.getAttribute("title"),
  line: $("staad-line").textContent,
  detail: $("staad-detail").textContent,
  link: $("staad-link").textContent,
  linkHidden: $("staad-link").hidden,
  token: $("token-line").textContent,
  forget: $("forget-token").textContent,
  forgetDisabled: $("forget-token").disabled,
  gate: $("send-gate").textContent,
  refresh: $("send-refresh-note").textContent,
  sendDisabled: $("send-run").disabled,
  reportHidden: $("send-report").hidden,
  sendOpen: $("send").open,
  sections: [$("nav-general").getAttribute("aria-current"), $("nav-staad").getAttribute("aria-current")],
  panesHidden: [$("general").hidden, $("staad").hidden],
  markup: document.body.querySelectorAll("b, i, img").length,
};
)JS";

// Checks the first drawing before the test has sent the page any event, so what shows can come
// only from the query. The texts with markup in them must appear character by character and create
// no elements.
TEST(LocalPagesGui, SettingsDrawsItsFirstStateFromTheQueryAloneAndAsText) {
  struct Case {
    std::string name;
    std::string page;
    // May name just some of the values that kReadSettings returns; those it leaves out are not
    // compared.
    Json want;
  };
  // The markup value counts the b, i and img elements in the body. In the first case staadDetail
  // carries a b and an img tag, so a count of 0 together with the unchanged text shows that the
  // value was set as text and not parsed. In the pairs for sections and panesHidden the General
  // pane comes first and the STAAD pane second.
  const Case cases[] = {
      {"a full query",
       settings_page({{"staadOn", "1"},
                      {"staadLine", "The bridge failed to start"},
                      {"staadDetail", "<b>STAAD.Pro</b> said <img src=x>"},
                      {"tokenForget", "1"},
                      {"tokenLine", "A token for this machine is stored in the system keyring"}}),
       {{"title", "Orlix Desktop"},
        {"version", "0.2.3"},
        {"origin", "https://app.orlix.example"},
        {"update", "Orlix Desktop 0.2.3 is up to date."},
        {"telemetry", "This app sends nothing anywhere except to Orlix and to its own update check."},
        {"checked", "true"},
        {"switchDisabled", false},
        {"tooltip", nullptr},
        {"line", "The bridge failed to start"},
        {"detail", "<b>STAAD.Pro</b> said <img src=x>"},
        {"link", ""},
        {"linkHidden", true},
        {"token", "A token for this machine is stored in the system keyring"},
        {"forget", "Forget token"},
        {"forgetDisabled", false},
        {"gate", "Run a dry run first"},
        {"refresh", "A dry run of a refresh reads the sheet, so it needs a token."},
        {"sendDisabled", true},
        {"reportHidden", true},
        {"sendOpen", false},
        {"sections", {"true", "false"}},
        {"panesHidden", {false, true}},
        {"markup", 0}}},
      {"STAAD.Pro absent and no token",
       settings_page({{"staadEnabled", ""}, {"staadTooltip", "STAAD.Pro is not installed on this machine."},
                      {"staadLink", "set one up"}, {"staadLine", "No token — set one up"}}),
       {{"checked", "false"},
        {"switchDisabled", true},
        {"tooltip", "STAAD.Pro is not installed on this machine."},
        {"line", "No token — set one up"},
        {"link", "set one up"},
        {"linkHidden", false},
        {"forgetDisabled", true}}},
      // Every missing key shows the empty text, not the markup's "—".
      {"no query",
       "settings.html",
       {{"title", "Orlix Desktop"},
        {"version", ""},
        {"origin", ""},
        {"update", ""},
        {"telemetry", ""},
        {"checked", "false"},
        {"switchDisabled", true},
        {"tooltip", nullptr},
        {"line", ""},
        {"detail", ""},
        {"link", ""},
        {"linkHidden", true},
        {"token", ""},
        {"forget", ""},
        {"forgetDisabled", true},
        {"gate", ""},
        {"refresh", ""},
        {"sendDisabled", true},
        {"reportHidden", true},
        {"sendOpen", false},
        {"sections", {"true", "false"}},
        {"panesHidden", {false, true}},
        {"markup", 0}}},
  };
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  // The cases share one application and one window. Their addresses differ, so each load can be
  // waited for without a "case" pair.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app.show("settings", c.page));
    const Json shown = app.value("settings", kReadSettings);
    // Goes through the expected keys, not the shown ones, so a case with a partial expectation
    // passes on the values it names.
    for (const auto& [key, want] : c.want.items()) EXPECT_EQ(shown[key], want) << key;
  }
}

TEST(LocalPagesGui, SettingsLoadsItsFontsAndTokensAndSwitchesSectionsInPlace) {
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(app.show("settings", settings_page()));
  // The value drawn is read before the explicit loads, so it reflects what the page's own drawing
  // had fetched. Browsers load a font face only when text needs it, so the script then loads each
  // face itself; a face whose file cannot be fetched makes the load reject, and the test fails
  // with that error.
  const Json fonts = app.value("settings", R"JS(
await document.fonts.ready;
const drawn = document.fonts.check("12px Geist");
const ours = [...document.fonts].filter((face) => /^"?Geist( Mono)?"?$/.test(face.family));
await Promise.all(ours.map((face) => face.load()));
return {
  drawn,
  faces: ours.length,
  statuses: [...new Set(ours.map((face) => face.status))],
  mono: document.fonts.check("12px 'Geist Mono'"),
  font: getComputedStyle(document.body).fontFamily,
  paper: getComputedStyle(document.body).backgroundColor,
  ink: getComputedStyle(document.body).color,
  sidebar: getComputedStyle(document.querySelector(".sidebar")).backgroundColor,
  current: getComputedStyle($("nav-general")).backgroundColor,
};
)JS");
  EXPECT_EQ(fonts["drawn"], true);
  // Counts the faces of both families together, since the script's pattern accepts Geist and Geist
  // Mono, with or without quotes.
  EXPECT_EQ(fonts["faces"], 10);
  // The script puts the statuses through a Set, so one entry means that the faces all share it.
  EXPECT_EQ(fonts["statuses"], Json::array({"loaded"}));
  EXPECT_EQ(fonts["mono"], true);
  EXPECT_TRUE(fonts["font"].get<std::string>().starts_with("Geist")) << fonts["font"];
  // The page's colours come from style rules, and computed styles give them in rgb() form whatever
  // notation the style sheet uses. A style sheet that failed to load would leave the browser's
  // defaults here.
  EXPECT_EQ(fonts["paper"], "rgb(255, 255, 255)");
  EXPECT_EQ(fonts["ink"], "rgb(17, 20, 24)");
  EXPECT_EQ(fonts["sidebar"], "rgb(244, 245, 247)");
  EXPECT_EQ(fonts["current"], "rgb(223, 231, 243)");

  // shown() is called after each click and reads the page at that moment. It compares the full
  // address with the one taken before the first click, so a switch that went through a fragment
  // such as "#staad" would be noticed.
  const Json sections = app.value("settings", R"JS(
const before = location.href;
const shown = () => ({
  current: [$("nav-general").getAttribute("aria-current"), $("nav-staad").getAttribute("aria-current")],
  hidden: [$("general").hidden, $("staad").hidden],
  same: location.href === before,
});
$("nav-staad").click();
const staad = shown();
$("nav-general").click();
return {staad, general: shown()};
)JS");
  // The pairs are in the order General, STAAD. The current section has aria-current "true" and its
  // pane is the one not hidden, so the two lists are each other's opposite.
  EXPECT_EQ(sections["staad"], (Json{{"current", {"false", "true"}}, {"hidden", {true, false}}, {"same", true}}));
  EXPECT_EQ(sections["general"], (Json{{"current", {"true", "false"}}, {"hidden", {false, true}}, {"same", true}}));
}

TEST(LocalPagesGui, TheGeneralPaneAsksForAChecksAndShowsTheLineTheShellSends) {
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(app.show("settings", settings_page()));
  // The click and the reading happen in one script with no await between them, so the text must be
  // set by the click itself. No listener in this test answers the request, so nothing replaces it
  // before the first line is sent below.
  EXPECT_EQ(app.value("settings", R"JS($("check-updates").click(); return $("update-line").textContent;)JS"),
            "Checking…");
  EXPECT_TRUE(app.inbox.wait_for("shell://update-check"));
  app.value("settings", R"JS($("download").click();)JS");
  EXPECT_TRUE(app.inbox.wait_for("shell://download-desktop"));

  // The payload need not be text: null must show as nothing and the number 42 as "42".
  // Neighbouring entries show different text, so the wait for one line cannot be satisfied by the
  // line before it.
  struct Line {
    Json payload;
    std::string shown;
  };
  const Line lines[] = {
      {"Orlix Desktop 9.9.9 is ready", "Orlix Desktop 9.9.9 is ready"},
      {"<b>ready</b> <img src=x>", "<b>ready</b> <img src=x>"},
      {nullptr, ""},
      {42, "42"},
  };
  for (const Line& line : lines) {
    ASSERT_TRUE(app.handle().emit_to("settings", "shell://update-line", line.payload));
    // dump() turns the expected text into a quoted and escaped literal that is also valid
    // JavaScript, so quotes or other special characters in it cannot break the script.
    const Json shown = app.value("settings", "await until(() => $('update-line').textContent === " +
                                                 Json(line.shown).dump() + ", 'the line');" +
                                                 "return document.body.querySelectorAll('b, img').length;");
    EXPECT_EQ(shown, 0) << line.payload;
  }
}

// Waits in the page until the state line reads `line`, then reads the switch.
std::string after_bridge_state(const std::string& line) {
  // The observer behind until() is called after the page's running code has finished. What the
  // page changes in the same turn as the line is therefore in place when the switch is read. The
  // line goes in through dump(), which quotes and escapes it for JavaScript.
  return "await until(() => $('staad-line').textContent === " + Json(line).dump() + ", 'the state line');" +
         R"JS(
const s = $("bridge-switch");
return {checked: s.getAttribute("aria-checked"), disabled: s.disabled, tooltip: s.getAttribute("title"),
        detail: $("staad-detail").textContent, link: $("staad-link").textContent,
        linkHidden: $("staad-link").hidden, markup: document.body.querySelectorAll("b, i, img").length};
)JS";
}

TEST(LocalPagesGui, TheSwitchFollowsTheShellAndKeepsTheEnabledStateAndTooltipOfItsQuery) {
  // One event sent to the page and what it must lead to. The line is kept apart from want because
  // it is the signal waited for before anything is compared.
  struct State {
    Json payload;
    std::string line;
    Json want;
  };
  // Each state's line differs from the one before, so its arrival shows.
  const State states[] = {
      {{{"on", true}, {"line", "Starting…"}, {"detail", nullptr}, {"link", nullptr}},
       "Starting…",
       {{"checked", "true"}, {"detail", ""}, {"link", ""}, {"linkHidden", true}}},
      {{{"on", true}, {"line", "No token — set one up"}, {"detail", nullptr}, {"link", "set one up"}},
       "No token — set one up",
       {{"checked", "true"}, {"detail", ""}, {"link", "set one up"}, {"linkHidden", false}}},
      {{{"on", true}, {"line", "The bridge failed to start"}, {"detail", "<b>no</b> <img src=x>"}, {"link", "<i>x</i>"}},
       "The bridge failed to start",
       {{"checked", "true"}, {"detail", "<b>no</b> <img src=x>"}, {"link", "<i>x</i>"}, {"markup", 0}}},
      {Json::object(), "", {{"checked", "false"}, {"detail", ""}, {"link", ""}, {"linkHidden", true}}},
      {{{"on", "true"}, {"line", 5}}, "5", {{"checked", "false"}}},
      {"not a state", "", {{"checked", "false"}, {"linkHidden", true}}},
  };

  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  struct Page {
    std::string name;
    std::vector<url::FormPair> query;
    // This and the tooltip are expected after each state. The payloads have no key for either, so
    // a page that recomputed them from an event would lose what its query said.
    bool disabled;
    Json tooltip;
  };
  const Page pages[] = {
      {"installed", {}, false, nullptr},
      {"not installed",
       {{"staadEnabled", ""}, {"staadTooltip", "STAAD.Pro is not installed on this machine."}},
       true,
       "STAAD.Pro is not installed on this machine."},
  };
  // The index goes into the query as "case", giving each entry an address of its own. Loading
  // again also puts the line back to "Off", which differs from the first state's "Starting…", so
  // that first wait is a real one.
  for (std::size_t p = 0; p < std::size(pages); ++p) {
    const Page& page = pages[p];
    SCOPED_TRACE(page.name);
    auto query = page.query;
    query.push_back({"case", std::to_string(p)});
    ASSERT_TRUE(app.show("settings", settings_page(query)));
    for (const State& state : states) {
      SCOPED_TRACE(state.payload.dump());
      // The states are sent one after another to the same document, so each must also clear what
      // the one before it left. The empty object, for example, has to remove the detail and the
      // link set by the failed start.
      ASSERT_TRUE(app.handle().emit_to("settings", "shell://bridge-state", state.payload));
      Json shown = app.value("settings", after_bridge_state(state.line));
      EXPECT_EQ(shown["disabled"], page.disabled);
      EXPECT_EQ(shown["tooltip"], page.tooltip);
      // A payload with "on" as the text "true" is expected to leave aria-checked "false": the page
      // must accept the boolean alone.
      for (const auto& [key, want] : state.want.items()) EXPECT_EQ(shown[key], want) << key;
    }
  }

  // Pressing: the installed page asks the shell and does not flip itself; a
  // disabled switch sends nothing (the download button's event, sent after,
  // is the mark that the page has acted).
  ASSERT_TRUE(app.show("settings", settings_page({{"case", "press"}})));
  EXPECT_EQ(app.value("settings", R"JS($("bridge-switch").click(); return $("bridge-switch").getAttribute("aria-checked");)JS"),
            "false");
  EXPECT_TRUE(app.inbox.wait_for("shell://bridge-toggle"));
  ASSERT_TRUE(app.show("settings", settings_page({{"staadEnabled", ""}, {"case", "press disabled"}})));
  app.value("settings", R"JS($("bridge-switch").click(); $("download").click();)JS");
  // No earlier step of this test pressed the download button, so a count of 1 is the click just
  // made.
  ASSERT_TRUE(app.inbox.wait_for_count("shell://download-desktop", 1).size() == 1);
  // The one event counted is the press on the usable switch further up. A second would mean that
  // the disabled switch had sent one too.
  EXPECT_EQ(app.inbox.all("shell://bridge-toggle").size(), 1u);
}

TEST(LocalPagesGui, TheStateLinkLeadsToTheTokenRowWithoutChangingTheAddress) {
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(app.show("settings", settings_page({{"staadOn", "1"}, {"staadLine", "No token — set one up"},
                                                  {"staadLink", "set one up"}})));
  // scrollIntoView is replaced for the length of the click by a function that notes the element's
  // id, so the test does not depend on the window's size or on layout. It is put back in the
  // finally block, even if the click throws. The address is taken after the section switch, so it
  // measures the link alone.
  const Json followed = app.value("settings", R"JS(
$("nav-staad").click();
const before = location.href;
const scrolled = [];
const scroll = Element.prototype.scrollIntoView;
Element.prototype.scrollIntoView = function () { scrolled.push(this.id); };
try {
  $("staad-link").click();
} finally {
  Element.prototype.scrollIntoView = scroll;
}
return {scrolled, same: location.href === before, target: $("staad-link").getAttribute("href")};
)JS");
  // The link keeps its "#token-row" target, and following that normally would add the fragment to
  // the address. The same value being true shows that the page scrolls by itself and holds back
  // the browser's own navigation.
  EXPECT_EQ(followed, (Json{{"scrolled", {"token-row"}}, {"same", true}, {"target", "#token-row"}}));
}

TEST(LocalPagesGui, TheTokenRowFollowsTheShellAndKeepsItsLabel) {
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  // Starts with tokenForget set, so the button is usable and the first press really sends its
  // event.
  ASSERT_TRUE(app.show("settings", settings_page({{"tokenForget", "1"},
                                                  {"tokenLine", "A token for this machine is stored in the system keyring"}})));
  app.value("settings", R"JS($("forget-token").click();)JS");
  EXPECT_TRUE(app.inbox.wait_for("shell://forget-token"));

  struct State {
    Json payload;
    std::string line;
    bool disabled;
  };
  // The last payload has no line, which must show as empty, and gives canForget as the text
  // "true", which must count as no. It comes last so that the button is left disabled for the
  // press that follows the loop.
  const State states[] = {
      {{{"line", "No token yet — mint one in Orlix and hand it over"}, {"canForget", false}},
       "No token yet — mint one in Orlix and hand it over",
       true},
      {{{"line", "<i>stored</i> <img src=x>"}, {"canForget", true}}, "<i>stored</i> <img src=x>", false},
      {{{"canForget", "true"}}, "", true},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.payload.dump());
    ASSERT_TRUE(app.handle().emit_to("settings", "shell://token-state", state.payload));
    const Json shown = app.value(
        "settings", "await until(() => $('token-line').textContent === " + Json(state.line).dump() + ", 'the token line');" +
                        R"JS(return {disabled: $("forget-token").disabled, label: $("forget-token").textContent,
                                     markup: document.body.querySelectorAll("i, img").length};)JS");
    // The payloads carry no label, so "Forget token" must survive from the query. Comparing whole
    // objects also checks that markup in the line made no elements.
    EXPECT_EQ(shown, (Json{{"disabled", state.disabled}, {"label", "Forget token"}, {"markup", 0}}));
  }
  // Disabled now: pressing it sends nothing before the download's event.
  app.value("settings", R"JS($("forget-token").click(); $("download").click();)JS");
  ASSERT_EQ(app.inbox.wait_for_count("shell://download-desktop", 1).size(), 1u);
  // Counts the press made while the button was usable; the later press on the disabled button must
  // not add to it.
  EXPECT_EQ(app.inbox.all("shell://forget-token").size(), 1u);
}

// One step of a "Send to Orlix" case.
struct Step {
  enum Kind { script, report, census } kind;
  std::string text;             // script: run in the page
  Json payload{};               // report or census: sent by the shell
  // With no value here the script is run for its effect and its result is not compared, though a
  // script that throws still fails the test.
  std::optional<Json> want{};   // script: what it must return
};
// A step that runs a script. The payload is null because script steps do not read it.
Step act(std::string script, std::optional<Json> want = std::nullopt) {
  return {Step::script, std::move(script), nullptr, std::move(want)};
}
Step report(Json payload) { return {Step::report, "", std::move(payload)}; }
// Sends a new census in the middle of a case, in addition to the one each case starts with.
Step census(Json payload) { return {Step::census, "", std::move(payload)}; }

// One pass through the form, starting from a fresh load of Settings: the census is sent, the steps
// are run in order, then the runs that the page has sent and the state of Send are checked.
struct SendCase {
  std::string name;
  Json census;
  std::vector<Step> steps;
  std::vector<std::string> runs;  // the exact send-run payloads, in order
  bool send_enabled;
};

// The text is put together by hand because nlohmann::json would sort the keys, while the page must
// send them in this order. The selectors come in as finished JSON for the same reason. For the
// tool read_table, no selectors, document doc-42 and a dry run it gives
// {"tool":"read_table","fromSelection":false,"selectors":{},"documentId":"doc-42","name":"","title":"","dryRun":true}.
std::string run_json(std::string_view tool, bool from_selection, std::string_view selectors,
                     std::string_view document_id, std::string_view name, std::string_view title, bool dry_run) {
  return R"({"tool":)" + Json(std::string(tool)).dump() + R"(,"fromSelection":)" + (from_selection ? "true" : "false") +
         R"(,"selectors":)" + std::string(selectors) + R"(,"documentId":)" + Json(std::string(document_id)).dump() +
         R"(,"name":)" + Json(std::string(name)).dump() + R"(,"title":)" + Json(std::string(title)).dump() +
         R"(,"dryRun":)" + (dry_run ? "true" : "false") + "}";
}

// Returns disabled, so true means that Send is not armed. It is added straight after a change in
// the same script, with no await, so the page has to disarm while it handles the change and not
// some time later.
constexpr std::string_view kSendState = R"JS(return $("send-run").disabled;)JS";

TEST(LocalPagesGui, SendToOrlixSendsExactlyItsFieldsAndArmsSendOnlyAfterASuccessfulDryRunOfTheSameInputs) {
  // The first read has a members argument, which brings the selection box; the second has none and
  // serves as the one to switch to.
  const Json members_census = Json::array({{{"name", "read_members"}, {"arguments", {"members", "load_case"}}},
                                          {{"name", "read_story"}, {"arguments", {"story"}}}});
  // Arms Send by a successful dry run before each change, which must disarm
  // it at once.
  const std::vector<std::string> changes = {
      R"JS(type(selectors()[0], "x");)JS",          R"JS($("send-from-selection").click();)JS",
      R"JS(type($("send-name"), "n");)JS",           R"JS(type($("send-title"), "t");)JS",
      R"JS($("target-existing").click();)JS",        R"JS(type($("send-document"), "d");)JS",
      R"JS($("target-new").click();)JS",             R"JS(pick($("send-read"), "read_story");)JS"};
  // Four steps for each of the 8 changes: dry run, successful report, Send enabled, then the
  // change with Send disabled. The number in the report's text makes each report different from
  // the last, so the wait for it cannot end on an old one.
  std::vector<Step> disarming;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    disarming.push_back(act(R"JS($("dry-run").click();)JS"));
    disarming.push_back(report({{"text", "armed " + std::to_string(i)}, {"dryRun", true}, {"code", 0}}));
    disarming.push_back(act(std::string(kSendState), false));
    disarming.push_back(act(changes[i] + std::string(kSendState), true));
  }
  const std::string x = R"({"members":"x","load_case":""})";
  // The form is not reset between changes, so each run carries the changes made before it. Run 0
  // is empty, run 1 has "x", run 2 the selection, run 3 the name, run 4 the title. Choosing the
  // existing table alters no field, so run 5 equals run 4. Run 6 has document "d", and run 7 drops
  // it again because the target is back to a new sheet. The last change, another read, is followed
  // by no run.
  const std::vector<std::string> disarming_runs = {
      run_json("read_members", false, R"({"members":"","load_case":""})", "", "", "", true),
      run_json("read_members", false, x, "", "", "", true),
      run_json("read_members", true, x, "", "", "", true),
      run_json("read_members", true, x, "", "n", "", true),
      run_json("read_members", true, x, "", "n", "t", true),
      run_json("read_members", true, x, "", "n", "t", true),
      run_json("read_members", true, x, "d", "n", "t", true),
      run_json("read_members", true, x, "", "n", "t", true),
  };

  // Send is armed by a report with dryRun true and the number 0 as its code, as long as the inputs
  // are still those of the dry run. A code of 1 or the text "0" leaves it disabled, and so does a
  // report whose inputs have changed since. A report of a real run disarms it. One case ends with
  // Send enabled: its last report has a null text but a code of 0, so the box is empty and Send is
  // armed all the same.
  const SendCase cases[] = {
      {"every change disarms an armed Send at once", members_census, disarming, disarming_runs, false},
      {"a read taking members shows the selection box; another read removes it",
       members_census,
       {act(R"JS(return {box: $("send-from-selection") !== null,
                        labels: [...$("send-selectors").querySelectorAll("label")].map((l) => l.textContent)};)JS",
            Json{{"box", true}, {"labels", {"members", "load_case", "Selection", "From STAAD selection"}}}),
        act(R"JS($("send-from-selection").click(); type(selectors()[0], "1 to 4"); $("dry-run").click();)JS"),
        act(R"JS(pick($("send-read"), "read_story"); type(selectors()[0], "2"); $("dry-run").click();
                return $("send-from-selection") === null;)JS",
            true)},
       {run_json("read_members", true, R"({"members":"1 to 4","load_case":""})", "", "", "", true),
        run_json("read_story", false, R"({"story":"2"})", "", "", "", true)},
       false},
      {"a successful dry run arms Send, which stays enabled when pressed until the next report",
       members_census,
       {act(R"JS(type($("send-name"), "Beams"); type($("send-title"), "Level 2"); type(selectors()[1], "3");
                $("dry-run").click();)JS"),
        report({{"text", "dry run: 12 rows"}, {"dryRun", true}, {"code", 0}}),
        act(std::string(kSendState), false),
        act(R"JS($("send-run").click(); return $("send-run").disabled;)JS", false),
        report({{"text", "sent 12 rows"}, {"dryRun", false}, {"code", 0}})},
       {run_json("read_members", false, R"({"members":"","load_case":"3"})", "", "Beams", "Level 2", true),
        run_json("read_members", false, R"({"members":"","load_case":"3"})", "", "Beams", "Level 2", false)},
       false},
      {"one character typed after the dry run keeps Send disabled",
       members_census,
       {act(R"JS($("dry-run").click(); type($("send-title"), "x");)JS"),
        report({{"text", "dry run ok"}, {"dryRun", true}, {"code", 0}})},
       {run_json("read_members", false, R"({"members":"","load_case":""})", "", "", "", true)},
       false},
      {"an existing table sends its Document; going back to a new sheet sends none and disarms",
       Json::array({{{"name", "read_table"}, {"arguments", Json::array()}}}),
       {act(R"JS($("target-existing").click(); type($("send-document"), "doc-42"); $("dry-run").click();
                return {newHidden: $("new-sheet").hidden, existingHidden: $("existing-table").hidden};)JS",
            Json{{"newHidden", true}, {"existingHidden", false}}),
        report({{"text", "refresh dry run ok"}, {"dryRun", true}, {"code", 0}}),
        act(std::string(kSendState), false),
        act(R"JS($("target-new").click(); $("dry-run").click();
                return {disabled: $("send-run").disabled, newHidden: $("new-sheet").hidden,
                        existingHidden: $("existing-table").hidden};)JS",
            Json{{"disabled", true}, {"newHidden", false}, {"existingHidden", true}})},
       {run_json("read_table", false, "{}", "doc-42", "", "", true), run_json("read_table", false, "{}", "", "", "", true)},
       false},
      {"a failed dry run, or a code that is not the number 0, leaves Send disabled; the box shows the last report",
       Json::array({{{"name", "read_loads"}, {"arguments", Json::array()}}}),
       {act(R"JS($("dry-run").click();)JS"),
        report({{"text", "failed:\n  no model   open"}, {"dryRun", true}, {"code", 1}}),
        act(R"JS(return {disabled: $("send-run").disabled, hidden: $("send-report").hidden,
                        text: $("send-report").textContent};)JS",
            Json{{"disabled", true}, {"hidden", false}, {"text", "failed:\n  no model   open"}}),
        act(R"JS($("dry-run").click();)JS"),
        report({{"text", "code as text"}, {"dryRun", true}, {"code", "0"}}),
        act(std::string(kSendState), true),
        act(R"JS($("dry-run").click();)JS"),
        report({{"text", nullptr}, {"dryRun", true}, {"code", 0}}),
        act(R"JS(return $("send-report").textContent;)JS", "")},
       {run_json("read_loads", false, "{}", "", "", "", true), run_json("read_loads", false, "{}", "", "", "", true),
        run_json("read_loads", false, "{}", "", "", "", true)},
       true},
      {"selector names are keys in field order, __proto__ included, and reads show as text",
       Json::array({{{"name", "<b>odd</b>"}, {"arguments", {"zeta", "__proto__", "alpha", "constructor"}}}}),
       {act(R"JS(selectors().forEach((input, i) => type(input, String(i + 1))); $("dry-run").click();
                return {text: $("send-read").options[0].textContent, markup: document.body.querySelectorAll("b").length};)JS",
            Json{{"text", "<b>odd</b>"}, {"markup", 0}})},
       {run_json("<b>odd</b>", false, R"({"zeta":"1","__proto__":"2","alpha":"3","constructor":"4"})", "", "", "", true)},
       false},
      {"an empty census sends no tool",
       Json::array(),
       {act(R"JS($("dry-run").click();)JS")},
       {run_json("", false, "{}", "", "", "", true)},
       false},
      {"a census that is not a list empties Read and disarms",
       Json::array({{{"name", "read_nodes"}, {"arguments", {"nodes"}}}}),
       {act(R"JS(type(selectors()[0], "7"); $("dry-run").click();)JS"),
        report({{"text", "nodes ok"}, {"dryRun", true}, {"code", 0}}),
        act(std::string(kSendState), false),
        census({{"name", "read_nodes"}, {"arguments", {"nodes"}}}),
        act(R"JS($("dry-run").click();
                return {disabled: $("send-run").disabled, reads: $("send-read").options.length,
                        fields: $("send-selectors").children.length};)JS",
            Json{{"disabled", true}, {"reads", 0}, {"fields", 0}})},
       {run_json("read_nodes", false, R"({"nodes":"7"})", "", "", "", true), run_json("", false, "{}", "", "", "", true)},
       false},
  };

  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const SendCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // The inbox holds the runs of the earlier cases too. The first case makes 8 runs, so the
    // second starts at 8, waits for 10 and compares the entries at 8 and 9.
    const std::size_t runs_before = app.inbox.all("raw:shell://send-run").size();
    ASSERT_TRUE(app.show("settings", settings_page({{"case", std::to_string(i)}})));

    // Sends the reads and waits until the list has as many options. Without the wait, the next
    // script could act on the fields of the previous census.
    auto send_census = [&](const Json& reads) {
      ASSERT_TRUE(app.handle().emit_to("settings", "shell://send-tools", reads));
      // A census that is not a list must empty the list of reads, so zero options are expected
      // even when the object sent looks like a single valid read.
      const std::size_t count = reads.is_array() ? reads.size() : 0;
      app.value("settings", "await until(() => $('send-read').options.length === " + std::to_string(count) +
                                 ", 'the census');");
    };
    send_census(c.census);
    // The order of the steps matters, since a later one relies on the fields, the reports and the
    // armed state left by those before it.
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::script: {
          const Json got = app.value("settings", step.text);
          if (step.want) {
            EXPECT_EQ(got, *step.want) << step.text;
          }
          break;
        }
        case Step::report: {
          ASSERT_TRUE(app.handle().emit_to("settings", "shell://send-report", step.payload));
          // The payload is const here, and nlohmann's const operator[] needs the key to exist, so
          // each report step must have a "text", even if it is null.
          const Json& text = step.payload["text"];
          // Waits for the box to be visible with this text, since what follows checks the state
          // the report leads to. A text that is not a string must show as empty. Two reports in a
          // row within a case need different texts for the wait to tell them apart.
          app.value("settings", "await until(() => !$('send-report').hidden && $('send-report').textContent === " +
                                    Json(text.is_string() ? text.get<std::string>() : "").dump() + ", 'the report');");
          break;
        }
        case Step::census:
          send_census(step.payload);
          break;
      }
    }
    // Presses reach the inbox some time after the script has returned, so the runs are waited for
    // and not just read.
    const auto runs = app.inbox.wait_for_count("raw:shell://send-run", runs_before + c.runs.size());
    // A run too many fails here just as a missing one does. It is an ASSERT because the loop below
    // indexes the list up to this size.
    ASSERT_EQ(runs.size(), runs_before + c.runs.size());
    // Compares the raw text, so key order, spacing and value types must match exactly, as well as
    // the order of the presses.
    for (std::size_t r = 0; r < c.runs.size(); ++r) EXPECT_EQ(runs[runs_before + r], c.runs[r]) << "run " << r;
    // Read after the last step, so it covers what the final report or change left behind.
    EXPECT_EQ(app.value("settings", "return !$('send-run').disabled;"), c.send_enabled);
  }
}

TEST(LocalPagesGui, ACensusSentTheMomentItIsAskedForReachesThePage) {
  const Json reads = Json::array({{{"name", "read_a"}, {"arguments", {"members"}}},
                                  {{"name", "read_b"}, {"arguments", Json::array()}}});
  PagesApp app([&](AppHandle& a) -> base::Result<void> {
    ORLIX_TRY_VOID(a.listen("shell://send-census-request", [a, reads](const fw::Event&) {
      (void)a.emit_to("settings", "shell://send-tools", reads);
    }));
    return {};
  });
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(app.show("settings", settings_page()));
  // The pairs are written with Json::array because nlohmann reads a braced list of two-element
  // lists that start with text as an object. There is one field because the first read, read_a, is
  // selected and has one argument. selectors() counts text inputs alone, so the selection
  // checkbox, shown for the members argument, is not part of that number.
  EXPECT_EQ(app.value("settings", R"JS(
await until(() => $("send-read").options.length === 2, "the census");
return {reads: [...$("send-read").options].map((o) => [o.value, o.textContent]),
        fields: selectors().length, box: $("send-from-selection") !== null};
)JS"),
            (Json{{"reads", Json::array({Json::array({"read_a", "read_a"}), Json::array({"read_b", "read_b"})})},
                  {"fields", 1},
                  {"box", true}}));
}

TEST(LocalPagesGui, TheUpdateCardShowsTheTitleOfItsQueryAndItsButtonsAnswerTheShell) {
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  struct Case {
    // Holds the leading "?" itself, so that the case without a query loads the bare address
    // update.html.
    std::string query;
    std::string heading;
  };
  // A missing title must give an empty heading, and one with an img tag must show as text. The
  // onerror in that tag would run script if the title were parsed as markup.
  const Case cases[] = {
      {"?" + form_query({{"title", "Orlix Desktop 9.9.9 is ready"}}), "Orlix Desktop 9.9.9 is ready"},
      {"", ""},
      {"?" + form_query({{"title", "<img src=x onerror=alert(1)> ready"}}), "<img src=x onerror=alert(1)> ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_TRUE(app.show("update", "update.html" + c.query));
    // The query's title goes into the heading, while the document's own title stays "Update" in
    // each case. The whole object is compared, so the fixed sentence and the button labels are
    // checked for each query too.
    EXPECT_EQ(app.value("update", R"JS(return {title: document.title, heading: $("title").textContent,
                                              text: document.querySelector("p").textContent,
                                              buttons: [...document.querySelectorAll("button")].map((b) => b.textContent),
                                              accent: $("accept").classList.contains("accent"),
                                              markup: document.body.querySelectorAll("img").length};)JS"),
              (Json{{"title", "Update"},
                    {"heading", c.heading},
                    {"text", "It installs when you quit. Nothing changes until then."},
                    {"buttons", {"Quit and update", "Later"}},
                    {"accent", true},
                    {"markup", 0}}));
  }
  // Both buttons are pressed on the card left by the last case; the first press must not stop the
  // second from sending its event.
  app.value("update", R"JS($("accept").click(); $("defer").click();)JS");
  EXPECT_TRUE(app.inbox.wait_for("shell://update-accept"));
  EXPECT_TRUE(app.inbox.wait_for("shell://update-defer"));
  // An event sent without a payload must arrive as JSON null. Comparing the whole list also shows
  // that one press sent one event.
  EXPECT_EQ(app.inbox.all("raw:shell://update-accept"), std::vector<Json>{"null"});
}

TEST(LocalPagesGui, TheWaitPageDrawsTheMarkAndCancelAnswersTheShell) {
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(app.show("main", "wait.html"));
  // getAttribute gives null for an attribute that is not there, so the result tells a missing
  // attribute from an empty one. Paths are listed in document order.
  const Json page = app.value("main", R"JS(
const host = $("mark");
const svg = host.querySelector("svg");
const attributes = (element, names) => Object.fromEntries(names.map((n) => [n, element.getAttribute(n)]));
return {
  title: document.title,
  heading: document.querySelector("h1").textContent,
  text: document.querySelector("p").textContent,
  hostHidden: host.getAttribute("aria-hidden"),
  svg: attributes(svg, ["width", "height", "viewBox", "fill", "stroke", "stroke-width", "stroke-linecap",
                        "stroke-linejoin", "role"]),
  paths: [...svg.querySelectorAll("path")].map((p) => attributes(p, ["d", "fill", "stroke", "stroke-width"])),
  button: $("cancel").textContent,
};
)JS");
  EXPECT_EQ(page["title"], "Orlix");
  EXPECT_EQ(page["heading"], "Continue in your browser");
  EXPECT_EQ(page["text"], "Sign in with Google opens in your default browser. This window fills in when you are done.");
  EXPECT_EQ(page["hostHidden"], "true");
  // These values are inherited by the paths: one that sets no fill or stroke of its own is drawn
  // as an unfilled line in the current text colour.
  EXPECT_EQ(page["svg"], (Json{{"width", "34"},
                               {"height", "34"},
                               {"viewBox", "0 0 24 24"},
                               {"fill", "none"},
                               {"stroke", "currentColor"},
                               {"stroke-width", "1.5"},
                               {"stroke-linecap", "square"},
                               {"stroke-linejoin", "miter"},
                               {"role", "presentation"}}));
  // The mark has two kinds of path. A filled one sets its fill and turns the inherited stroke off.
  auto filled = [](const char* d) { return Json{{"d", d}, {"fill", "currentColor"}, {"stroke", "none"}, {"stroke-width", nullptr}}; };
  // A line sets its width alone and takes fill and stroke from the svg element, so both must be
  // missing here, not merely equal.
  auto line = [](const char* d, const char* w) { return Json{{"d", d}, {"fill", nullptr}, {"stroke", nullptr}, {"stroke-width", w}}; };
  // Nine paths, three of them lines: the first has width 1.5 and the other two 1.1. The order is
  // part of the check, because the arrays are compared entry by entry.
  EXPECT_EQ(page["paths"], Json::array({filled("M12.2,3H21V5H8.74Z"), filled("M7.09,5.95H20.45V6.85H5.53Z"),
                                        line("M4,8.6H13", "1.5"), line("M4,10.8H20", "1.1"), line("M4,13.2H20", "1.1"),
                                        filled("M10.25,14.65H20.55L19.7,16.15H10.25Z"),
                                        filled("M3.55,17.15H18.7L17.8,18.05H3.55Z"), filled("M3,19H16.85L14.85,21H3Z"),
                                        filled("M20.55,19V21H18.55Z")}));
  EXPECT_EQ(page["button"], "Cancel");
  app.value("main", R"JS($("cancel").click();)JS");
  EXPECT_TRUE(app.inbox.wait_for("shell://sign-in-cancelled"));
}

TEST(LocalPagesGui, TheBlankPageIsOnlyThePageBackground) {
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(app.show("main", "blank.html"));
  // document.scripts counts script elements. The load message that show() waits for comes from an
  // injected script, which adds no such element, so the count can be 0 although a script has run.
  EXPECT_EQ(app.value("main", R"JS(return {title: document.title, children: document.body.children.length,
                                          scripts: document.scripts.length,
                                          background: getComputedStyle(document.body).backgroundColor};)JS"),
            (Json{{"title", "Orlix"}, {"children", 0}, {"scripts", 0}, {"background", "rgb(255, 255, 255)"}}));
}

TEST(LocalPagesGui, InAFrameAPageDrawsItsFirstStateItsButtonsDoNothingAndNoScriptFails) {
  PagesApp app;
  ASSERT_TRUE(app.started()) << app.error();
  // A document's load event comes after its frames have loaded, so the three pages are in place
  // when this returns. The name does not begin with "settings.html", so show() does not wait for a
  // census request, which a framed Settings page cannot send.
  ASSERT_TRUE(app.show("main", "frame-host.html"));
  // The error listeners are added after the frames have loaded and so would miss an early failure.
  // That is why each script is imported again: the import runs inside the frame through eval,
  // finds the module already loaded there, and rejects if it had failed. The zero timeout near the
  // end lets errors caused by the clicks arrive before the list is returned.
  const Json framed = app.value("main", R"JS(
const frame = (id) => $(id).contentWindow;
const errors = [];
for (const id of ["settings", "update", "wait"]) {
  frame(id).addEventListener("error", (e) => errors.push(id + ": " + e.message));
  frame(id).addEventListener("unhandledrejection", (e) => errors.push(id + ": " + e.reason));
}
// A module that failed while it ran fails every later import of it; this one
// also waits for the Settings script's last awaited step.
const loaded = {};
for (const [id, script] of [["settings", "./settings.js"], ["update", "./update.js"], ["wait", "./wait.js"]]) {
  loaded[id] = await frame(id).eval(`import("${script}")`).then(() => "ok", (e) => String(e));
}
const bridge = await frame("settings").eval('import("./bridge.js")');
const calls = [await bridge.emit("shell://update-check"), await bridge.listen("shell://update-line", () => {}),
               bridge.params().get("version")];
const s = frame("settings").document;
const byId = (id) => s.getElementById(id);
const first = {
  version: byId("version").textContent,
  enabled: !byId("bridge-switch").disabled,
  forget: !byId("forget-token").disabled,
  token: byId("token-line").textContent,
  heading: frame("update").document.getElementById("title").textContent,
  mark: frame("wait").document.querySelectorAll("#mark svg path").length,
  inFrames: [frame("settings"), frame("update"), frame("wait")].map((w) => w.__FW_IPC__ === undefined),
};
for (const id of ["bridge-switch", "forget-token", "download", "dry-run", "send-run", "nav-staad"]) byId(id).click();
frame("update").document.getElementById("accept").click();
frame("update").document.getElementById("defer").click();
frame("wait").document.getElementById("cancel").click();
await new Promise((resolve) => frame("settings").setTimeout(resolve, 0));
return {loaded, calls, first, after: {checked: byId("bridge-switch").getAttribute("aria-checked"),
                                      sendDisabled: byId("send-run").disabled}, errors};
)JS");
  EXPECT_EQ(framed["loaded"], (Json{{"settings", "ok"}, {"update", "ok"}, {"wait", "ok"}}));
  // Without the injected object, emit and listen still resolve, with nothing to report, which
  // arrives here as null. params() reads the frame's own address and works as usual.
  EXPECT_EQ(framed["calls"], (Json::array({nullptr, nullptr, "0.2.3"})));
  // The values are those in the src attributes of kFrameHost, and 9 is the number of paths in the
  // mark. Each true under inFrames says that the frame has no __FW_IPC__, which is the condition
  // this test is about.
  EXPECT_EQ(framed["first"], (Json{{"version", "0.2.3"},
                                   {"enabled", true},
                                   {"forget", true},
                                   {"token", "Stored"},
                                   {"heading", "Orlix Desktop 9.9.9 is ready"},
                                   {"mark", 9},
                                   {"inFrames", {true, true, true}}}));
  // The switch stays off and Send stays disabled after the clicks, since nothing answered and no
  // dry run was reported.
  EXPECT_EQ(framed["after"], (Json{{"checked", "false"}, {"sendDisabled", true}}));
  EXPECT_EQ(framed["errors"], Json::array());
  // The frames reached nothing: the top page's own event, sent after, is the
  // first of its kind to arrive.
  app.value("main", R"JS(await window.__FW_IPC__.emit("shell://update-defer");)JS");
  // The update frame's Later button was clicked earlier and uses this same event. Had that click
  // got through, there would be two of them by now.
  ASSERT_EQ(app.inbox.wait_for_count("shell://update-defer", 1).size(), 1u);
  for (const char* event : kPageEvents) {
    if (std::string_view(event) != "shell://update-defer") {
      EXPECT_TRUE(app.inbox.all(event).empty()) << event;
    }
  }
}

}  // namespace
}  // namespace orlix::testing_gui
