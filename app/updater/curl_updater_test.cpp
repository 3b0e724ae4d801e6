/*
 * Drives the updater end to end against a loopback HTTPS server, with the environment, desktop
 * proxy, file operations and limits supplied by the fixture. A test scripts the server's replies,
 * builds an updater through curl_updater_builder, calls check(), download() or install(), and
 * compares the outcome or error text; several also count requests to show what was not fetched.
 * Order matters for the limits: parts() copies them, so they are changed before an updater is
 * built. The environment, desktop proxy and keep_going_ are read through the fixture at call time,
 * so changing them affects an updater that already exists.
 */
#include "app/updater/curl_updater.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "platform/fault_injecting_files.hpp"
#include "testing/file_wait.hpp"
#include "testing/installer_report.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/net/connect_proxy.hpp"
#include "testing/net/https_server.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

using Json = nlohmann::ordered_json;
using testing::HttpsReply;

// Names the folder under the cache home; staging() spells the same text out, so the two must
// change together.
constexpr std::string_view kIdentifier = "com.orlix.test";
// Must agree with the package name in input() and the version in offer(): a download compares the
// signed comment with both and refuses a mismatch as another release.
constexpr std::string_view kComment = "orlix-desktop 0.3.0 linux x86_64";

// The desktop's proxy settings as a table.
class TableProxySettings final : public platform::ProxySettingsReader {
 public:
  // Keyed "schema/key", for example "org.gnome.system.proxy/mode". A key that is not in the table
  // reads as unset, not as an empty string or zero.
  std::map<std::string, std::string> strings;
  std::map<std::string, std::int32_t> ints;
  std::optional<std::string> get_string(std::string_view schema, std::string_view key) override {
    const auto it = strings.find(std::string(schema) + "/" + std::string(key));
    return it == strings.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::int32_t> get_int(std::string_view schema, std::string_view key) override {
    const auto it = ints.find(std::string(schema) + "/" + std::string(key));
    return it == ints.end() ? std::nullopt : std::optional(it->second);
  }
  // List settings read as unset whatever is asked, so no list of bypassed hosts can come from the
  // desktop in these tests.
  std::optional<std::vector<std::string>> get_strings(std::string_view, std::string_view) override {
    return std::nullopt;
  }
};

// The updaters built here hold callbacks that capture the fixture and a pointer to files_, so none
// may outlive the test that made it.
class CurlUpdaterTest : public ::testing::Test {
 protected:
  // Keeps staged files inside the temporary folder. The lookup in parts() answers from env_ alone,
  // so the cache folder and proxy variables of the machine running the tests have no effect.
  CurlUpdaterTest() { env_["XDG_CACHE_HOME"] = home_ / "cache"; }

  // Mixes copies with live views: limits_ and the CA text are copied now, while the environment
  // and desktop proxy go through `this` and files_ by address. A limit changed after this call
  // does not reach an updater built from the result.
  CurlUpdaterParts parts() {
    return CurlUpdaterParts{
        .environment = [this](std::string_view name) -> std::optional<std::string> {
          const auto it = env_.find(std::string(name));
          return it == env_.end() ? std::nullopt : std::optional(it->second);
        },
        .open_system_proxy = [this]() -> std::unique_ptr<platform::ProxySettingsReader> {
          // An empty system_proxy_ stands for a desktop without proxy settings. Otherwise each
          // opening gets a fresh copy of the table, so an edit is seen the next time the reader is
          // opened.
          if (!system_proxy_) return nullptr;
          return std::make_unique<TableProxySettings>(*system_proxy_);
        },
        .files = &files_,
        .limits = limits_,
        .test_ca_pem = ca_.certificate_pem(),
    };
  }

  fw::UpdaterBuildInput input(Json settings) {
    // The build input carries only a pointer to the settings, so they are kept in a member that
    // outlives this call. A second call overwrites what the first input points to.
    settings_ = std::move(settings);
    // The running version is 0.2.3, which the feed versions in the tests are compared with.
    // keep_going calls through to keep_going_, so a test may replace that function even after the
    // updater is built.
    return fw::UpdaterBuildInput{
        .settings = &settings_,
        .package = fw::PackageInfo{.name = "Orlix Desktop",
                               .version = fw::SemVer{.major = 0, .minor = 2, .patch = 3},
                               .package_name = "orlix-desktop"},
        .identifier = std::string(kIdentifier),
        .keep_going = [this] { return keep_going_(); },
    };
  }

  Json settings(std::vector<std::string> endpoints) {
    return Json{{"pubkey", signer_.public_key_line()}, {"endpoints", endpoints}};
  }

  // A refused build is recorded as a test failure with the builder's message and gives null. Tests
  // that expect a refusal call the builder themselves.
  std::shared_ptr<fw::Updater> updater(std::vector<std::string> endpoints, CurlUpdaterParts with) {
    auto built = curl_updater_builder(std::move(with))(input(settings(std::move(endpoints))));
    EXPECT_TRUE(built.has_value()) << built.error().message;
    return built ? *built : nullptr;
  }
  std::shared_ptr<fw::Updater> updater(std::vector<std::string> endpoints) { return updater(std::move(endpoints), parts()); }
  std::shared_ptr<fw::Updater> feed_updater() { return updater({server_.url("/latest.json")}); }

  // The Windows entry comes first on purpose: the updater has to pick by target, not by position.
  // It also makes the entry under test number 2, the number an error about its address carries.
  static std::string feed(std::string_view version, const std::string& url, const std::string& signature,
                          std::string_view target = "linux") {
    return Json{{"version", version},
                {"installers", Json::array({Json{{"target", "windows"}, {"arch", "x86_64"},
                                                 {"url", "https://dl.example/o.exe"}, {"signature", "x"}},
                                            Json{{"target", target}, {"arch", "x86_64"}, {"url", url},
                                                 {"signature", signature}}})}}
        .dump();
  }

  // A signature the check accepts for that version: the file is not known
  // until the download, so any bytes do.
  std::string release_signature(std::string_view version) const {
    return signer_.sign("installer", "orlix-desktop " + std::string(version) + " linux x86_64");
  }

  // Serves an installer with its feed entry; returns what check() offers.
  fw::UpdateInfo offer(const std::string& bytes, HttpsReply reply, std::string_view comment = kComment) {
    // The signature covers `bytes`, not the body in `reply`, so a caller can sign one content and
    // serve another. The offer is put together by hand, without a check() first, so download() is
    // exercised on its own.
    const std::string signature = signer_.sign(bytes, comment);
    server_.script("/installer", std::move(reply));
    return fw::UpdateInfo{.version = "0.3.0", .current_version = "0.2.3", .download_url = server_.url("/installer"),
                      .signature = signature};
  }
  fw::UpdateInfo offer(const std::string& bytes) { return offer(bytes, HttpsReply::ok(bytes)); }

  std::string staging() const { return home_ / "cache/com.orlix.test/updates"; }
  std::vector<std::string> staged_names() const {
    std::vector<std::string> names;
    // directory_iterator throws on a missing folder. Counting that as empty lets the tests for "no
    // file left" hold for downloads refused before the folder was created, too.
    if (!std::filesystem::exists(staging())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(staging())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::TempFolder home_;
  std::map<std::string, std::string> env_;
  std::optional<TableProxySettings> system_proxy_;
  // Passes work on to the system's files, so downloads really reach the disk; a test adds rules to
  // make chosen operations fail on chosen paths.
  platform::FaultInjectingFiles files_{platform::system_files()};
  // Set before parts() is called; later changes are not seen.
  UpdateTransferLimits limits_;
  std::function<bool()> keep_going_ = [] { return true; };
  // Stays above server_: members are initialized in declaration order, and server_ gets its
  // certificate from this authority.
  testing::TestCertificateAuthority ca_;
  // The certificate is for the address the test URLs use. Another name would fail host
  // verification even though the authority is accepted.
  testing::HttpsServer server_{ca_.issue("127.0.0.1")};
  testing::MinisignSigner signer_;
  Json settings_;
};

// Folds the three possible results into one string so that tables can compare them. The error case
// goes first because a failed result has no value to dereference.
std::string outcome(const base::Result<std::optional<fw::UpdateInfo>>& r) {
  if (!r) return "error: " + r.error().message;
  return *r ? "newer " + (*r)->version : "nothing newer";
}

TEST_F(CurlUpdaterTest, TheFeedsVersionDecidesWhetherThereIsSomethingNewer) {
  struct Case {
    std::string version;
    std::string_view target;
    std::string_view want;
  };
  // Precedence decides: 0.2.4-rc.1 is above 0.2.3 because its patch number is higher, 0.2.3-rc.1
  // is below it because a pre-release comes before its release, and 0.2.3+build.7 equals it
  // because build metadata does not count.
  const Case cases[] = {
      {"0.3.0", "linux", "newer 0.3.0"},
      {"0.2.3", "linux", "nothing newer"},
      {"0.2.2", "linux", "nothing newer"},
      {"0.2.4-rc.1", "linux", "newer 0.2.4-rc.1"},
      {"0.2.3-rc.1", "linux", "nothing newer"},
      {"0.2.3+build.7", "linux", "nothing newer"},
      {"9.9.9", "darwin", "nothing newer"},  // newer, but nothing for this system
  };
  for (const Case& c : cases) {
    // The signature is made for the case's own version, so a bad envelope cannot be what decides
    // the result.
    server_.script("/latest.json", HttpsReply::ok(feed(c.version, "https://dl.example/i",
                                                       release_signature(c.version), c.target)));
    EXPECT_EQ(outcome(feed_updater()->check()), c.want) << c.version;
  }
  const std::string signature = release_signature("0.3.0");
  server_.script("/latest.json", HttpsReply::ok(feed("0.3.0", "https://dl.example/i", signature)));
  auto found = feed_updater()->check();
  ASSERT_TRUE(found && *found);
  // outcome() shows only the version, so the whole offer is compared once here: the address and
  // signature must come through as the feed gave them, since download() works from them.
  EXPECT_EQ(**found, (fw::UpdateInfo{.version = "0.3.0",
                                     .current_version = "0.2.3",
                                     .download_url = "https://dl.example/i",
                                     .signature = signature}));
}

TEST_F(CurlUpdaterTest, ANewerReleaseWhoseSignatureCannotBeGoodIsAFailedCheck) {
  const testing::MinisignSigner stranger;
  const std::string good = release_signature("0.3.0");
  // The same signature with its trusted comment edited: the global
  // signature no longer covers it.
  std::string edited = good;
  // Swaps five characters for five, so the text keeps its shape and still reads as a signature
  // file. Only the verification of the comment can fail, which sets this case apart from "signed
  // for another version", whose signature is intact.
  edited.replace(edited.find("0.3.0"), 5, "0.3.1");
  struct Case {
    const char* name;
    std::string signature;
    std::string_view want;
  };
  // The feed offers 0.3.0 throughout and only the signature changes. The last row is the control:
  // with a good signature the same feed is offered, so the errors above it come from the
  // signatures.
  const Case cases[] = {
      {"not a signature", "sig\n", "error: the installer's signature is not a minisign signature file"},
      {"legacy form", signer_.sign_legacy("installer", kComment),
       "error: the installer's signature uses minisign's legacy form, which is not accepted"},
      {"another key", stranger.sign("installer", kComment), "error: the installer was signed with another key"},
      {"edited trusted comment", edited, "error: the installer's trusted comment does not verify"},
      {"signed for another version", release_signature("0.3.1"),
       "error: the installer's signature is for another release"},
      {"signed for another system", signer_.sign("installer", "orlix-desktop 0.3.0 linux aarch64"),
       "error: the installer's signature is for another release"},
      {"good", good, "newer 0.3.0"},
  };
  for (const Case& c : cases) {
    server_.script("/latest.json", HttpsReply::ok(feed("0.3.0", "https://dl.example/i", c.signature)));
    EXPECT_EQ(outcome(feed_updater()->check()), c.want) << c.name;
  }
  // A release that is not newer is not offered, so its signature is not read.
  server_.script("/latest.json", HttpsReply::ok(feed("0.2.3", "https://dl.example/i", "sig\n")));
  // The text "sig\n" failed the check for 0.3.0 above; here it goes unnoticed because 0.2.3 is the
  // running version.
  EXPECT_EQ(outcome(feed_updater()->check()), "nothing newer");
}

TEST_F(CurlUpdaterTest, AVersionTextPastTheBoundIsRefused) {
  // "1.0.0-" is 6 bytes, so 58 letters make exactly 64, the longest accepted text; one more letter
  // makes 65.
  const std::string at_bound = "1.0.0-" + std::string(kMaxVersionBytes - 6, 'a');
  const std::string past_bound = at_bound + "a";
  // Two copies of about 400 KiB stay under the feed's 1 MiB cap, so the version bound has to
  // answer here, not the size limit.
  const std::string huge = "9.9.9-" + std::string(400 * 1024, 'x');  // twice in the feed: version, signature
  // The versions are held by reference to avoid copying the large one; the strings above outlive
  // the table.
  struct Case {
    const std::string& version;
    std::string want;
  };
  const Case cases[] = {
      {at_bound, "newer " + at_bound},
      {past_bound, "error: the release feed's version is longer than 64 bytes"},
      {huge, "error: the release feed's version is longer than 64 bytes"},
  };
  for (const Case& c : cases) {
    server_.script("/latest.json",
                   HttpsReply::ok(feed(c.version, "https://dl.example/i", release_signature(c.version))));
    EXPECT_EQ(outcome(feed_updater()->check()), c.want) << c.version.size();
  }
  // The download holds to the same bound before fetching anything.
  const fw::UpdateInfo long_offer{.version = past_bound,
                                  .download_url = server_.url("/installer"),
                                  .signature = release_signature(past_bound)};
  auto file = feed_updater()->download(long_offer, {});
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "the offered version is longer than 64 bytes");
  // Three checks made three requests; the refused download added none.
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(CurlUpdaterTest, UnusableAnswersAreErrorsThatNameTheFeed) {
  struct Case {
    HttpsReply reply;
    std::string_view want;
  };
  // The second row's body must not show up in the message, which gives the status alone. The
  // oversized row is valid in no other way either: one byte over the cap, it has to be reported as
  // too large and not as malformed JSON.
  const Case cases[] = {
      {{.status = 404}, "error: the release feed answered HTTP 404"},
      {{.status = 500, .body = std::make_shared<const std::string>("<h1>server text</h1>")},
       "error: the release feed answered HTTP 500"},
      {HttpsReply::ok("{\"version\": "), "error: the release feed is not valid JSON (malformed)"},
      {HttpsReply::ok(R"({"version": "1.0.0", "version": "2.0.0", "installers": []})"),
       "error: the release feed is not valid JSON (a key given twice)"},
      {HttpsReply::ok(std::string(update::kMaxFeedBytes + 1, ' ')), "error: the release feed is larger than 1 MiB"},
      {HttpsReply::ok(feed("v1.0", "https://dl.example/i", "")),
       "error: the release feed's version is not a semantic version"},
      {HttpsReply::ok(feed("1.0.0", "http://dl.example/i", "")),
       "error: installer 2 of the release feed has no absolute https address"},
  };
  for (const Case& c : cases) {
    server_.script("/latest.json", c.reply);
    EXPECT_EQ(outcome(feed_updater()->check()), c.want);
  }
  // Over the limit by Content-Length alone, before any byte arrives.
  server_.script("/latest.json",
                 {.body = std::make_shared<const std::string>("{}"), .declared_length = update::kMaxFeedBytes + 1});
  // The body is two bytes, well under the cap, so only the declared length can cause this refusal.
  EXPECT_EQ(outcome(feed_updater()->check()), "error: the release feed is larger than 1 MiB");
}

TEST_F(CurlUpdaterTest, ThePlaceholdersReachTheServerFilledIn) {
  // Scripted without the query: the server matches on the path, while the recorded request keeps
  // the query, so the version filled in after "?v=" can be compared below.
  server_.script("/feed/linux/x86_64/installer", HttpsReply::ok(feed("0.2.3", "https://dl.example/i", "")));
  EXPECT_EQ(outcome(updater({server_.url("/feed/{target}/{arch}/{bundle_type}?v={current_version}")})->check()),
            "nothing newer");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/feed/linux/x86_64/installer?v=0.2.3");
  EXPECT_EQ(server_.requests()[0].host, "127.0.0.1:" + std::to_string(server_.port()));
}

// Uses a path with no script, /first.json, as the failing endpoint: the server answers it with
// 404.
TEST_F(CurlUpdaterTest, EndpointsAreTriedInOrderAndTheLastErrorStands) {
  server_.script("/second.json",
                 HttpsReply::ok(feed("0.3.0", "https://dl.example/i", release_signature("0.3.0"))));
  EXPECT_EQ(outcome(updater({server_.url("/first.json"), server_.url("/second.json")})->check()), "newer 0.3.0");
  server_.script("/third.json", {.status = 500});
  // The endpoints fail with 500 and then 404, so the 404 in the result shows that the later error
  // replaced the earlier one.
  EXPECT_EQ(outcome(updater({server_.url("/third.json"), server_.url("/first.json")})->check()),
            "error: the release feed answered HTTP 404");
  std::vector<std::string> asked;
  for (const auto& r : server_.requests()) asked.push_back(r.target);
  // Four requests in this order show that an endpoint is asked once per check, with no retry after
  // a failure.
  EXPECT_EQ(asked, (std::vector<std::string>{"/first.json", "/second.json", "/third.json", "/first.json"}));
}

TEST_F(CurlUpdaterTest, RedirectsAreFollowedOnlyToHttps) {
  server_.script("/latest.json",
                 HttpsReply::ok(feed("0.3.0", "https://dl.example/i", release_signature("0.3.0"))));
  server_.script("/moved", {.status = 302, .headers = {"Location: " + server_.url("/latest.json")}});
  EXPECT_EQ(outcome(updater({server_.url("/moved")})->check()), "newer 0.3.0");
  server_.script("/to-http",
                 {.status = 301, .headers = {"Location: http://127.0.0.1:" + std::to_string(server_.port()) + "/x"}});
  EXPECT_EQ(outcome(updater({server_.url("/to-http")})->check()),
            "error: cannot fetch the release feed: the address or a redirect is not https");
  server_.script("/loop", {.status = 302, .headers = {"Location: " + server_.url("/loop")}});
  EXPECT_EQ(outcome(updater({server_.url("/loop")})->check()),
            "error: cannot fetch the release feed: the server redirected too many times");
  // /moved costs two requests, the redirect and its target. /to-http costs one, because the plain
  // address is refused without being asked.
  EXPECT_EQ(server_.requests().size(), 2u + 1u + 11u);  // the loop: the first ask and 10 redirects
}

TEST_F(CurlUpdaterTest, OnlyACertificateForTheHostFromATrustedCaIsAccepted) {
  server_.script("/latest.json", HttpsReply::ok(feed("0.2.3", "https://dl.example/i", "")));
  CurlUpdaterParts system_store = parts();
  // Without the test CA the distribution's bundle is used, which does not know the authority that
  // signed this server's certificate.
  system_store.test_ca_pem.reset();
  EXPECT_EQ(outcome(updater({server_.url("/latest.json")}, system_store)->check()),
            "error: cannot fetch the release feed: the server's certificate was refused");

  testing::HttpsServer other_host(ca_.issue("other.example"));
  other_host.script("/latest.json", HttpsReply::ok(feed("0.2.3", "https://dl.example/i", "")));
  EXPECT_EQ(outcome(updater({other_host.url("/latest.json")})->check()),
            "error: cannot fetch the release feed: the server's certificate was refused");
  EXPECT_TRUE(other_host.requests().empty());  // no request was sent
  // The control: the same server is accepted once both the authority and the host name match.
  EXPECT_EQ(outcome(feed_updater()->check()), "nothing newer");
}

TEST_F(CurlUpdaterTest, TheBuilderRefusesSettingsThatCannotDriveIt) {
  // One builder serves all the rows, so a refused build must leave it usable for the next.
  const auto builder = curl_updater_builder(parts());
  const std::string feed_url = server_.url("/latest.json");
  struct Case {
    Json settings;
    std::string_view error;
  };
  // Dropping four Base64 characters removes three decoded bytes and keeps the text valid Base64,
  // so the second row gets past decoding and fails on the key's form. In the last row one plain
  // http address refuses the whole list, although the first address is good.
  const Case cases[] = {
      {Json{{"pubkey", "not a key"}, {"endpoints", {feed_url}}}, "the update key is not Base64"},
      {Json{{"pubkey", signer_.public_key_line().substr(4)}, {"endpoints", {feed_url}}},
       "the update key is not a minisign public key"},
      {Json{{"endpoints", {feed_url}}}, "the update key is missing"},
      {Json{{"pubkey", signer_.public_key_line()}, {"endpoints", Json::array()}},
       "the updater has no release feed address"},
      {Json{{"pubkey", signer_.public_key_line()}, {"endpoints", {feed_url, "http://a.example/l.json"}}},
       "a release feed address is not an https address with a host"},
  };
  for (const Case& c : cases) {
    auto built = builder(input(c.settings));
    ASSERT_FALSE(built.has_value()) << c.settings.dump();
    EXPECT_EQ(built.error().message, c.error) << c.settings.dump();
  }
  fw::UpdaterBuildInput none;
  EXPECT_EQ(builder(none).error().message, "the updater has no settings");
}

TEST_F(CurlUpdaterTest, TheProxyIsReadAtEachCheckFromTheEnvironmentThenTheDesktop) {
  server_.script("/latest.json", HttpsReply::ok(feed("0.2.3", "https://dl.example/i", "")));
  const std::string target = "127.0.0.1:" + std::to_string(server_.port());
  testing::ConnectProxy proxy;
  // Built once, before a proxy is set, and used for the three checks below. A proxy read when the
  // updater is built would never be seen here.
  auto updater = feed_updater();

  env_["https_proxy"] = proxy.address();
  EXPECT_EQ(outcome(updater->check()), "nothing newer");
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{target});

  env_["no_proxy"] = "127.0.0.1";
  EXPECT_EQ(outcome(updater->check()), "nothing newer");
  // Still the one tunnel from the first check: no_proxy wins although https_proxy remains set.
  EXPECT_EQ(proxy.targets().size(), 1u);  // straight to the server

  // The environment is asked before the desktop, so its variables have to go before the desktop's
  // settings can show an effect.
  env_.erase("https_proxy");
  env_.erase("no_proxy");
  system_proxy_.emplace();
  system_proxy_->strings["org.gnome.system.proxy/mode"] = "manual";
  system_proxy_->strings["org.gnome.system.proxy.https/host"] = "127.0.0.1";
  // The desktop keeps host and port apart, so the port is cut from behind the last colon of the
  // proxy's address.
  system_proxy_->ints["org.gnome.system.proxy.https/port"] =
      std::stoi(proxy.address().substr(proxy.address().rfind(':') + 1));
  EXPECT_EQ(outcome(updater->check()), "nothing newer");
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{target, target}));
  // The server saw all three checks while the proxy saw two, so the bypassed one did arrive.
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(CurlUpdaterTest, TransfersStopOnceTheApplicationsLoopHasEnded) {
  server_.script("/latest.json", {.body = std::make_shared<const std::string>("{\"version\""), .stall_after = 2});
  // Turns false once the server has recorded the request, so the stop comes in the middle of a
  // transfer and not before it starts. The reply stalls, so without this stop the check would wait
  // for the feed timeout and report that instead.
  keep_going_ = [this] { return server_.requests().empty(); };
  EXPECT_EQ(outcome(feed_updater()->check()), "error: cannot fetch the release feed: the program is closing");
}

TEST_F(CurlUpdaterTest, DownloadsAVerifiedExecutableInThePrivateFolderAfterClearingIt) {
  const std::string bytes(300 * 1024, 'i');
  // Left by an earlier run: a file, and a link that must be removed, not followed.
  const std::string outside = home_ / "outside";
  // The target lies outside the staging folder, so its content afterwards tells whether clearing
  // removed the link or went through it.
  std::ofstream(outside) << "keep me";
  // The folder is made beforehand and given mode 0755, so the 0700 expected below shows that an
  // existing folder is tightened, not just a new one created privately.
  std::filesystem::create_directories(staging());
  ::chmod(staging().c_str(), 0755);
  std::ofstream(staging() + "/orlix-desktop-0.2.9-linux-x86_64") << "old";
  std::filesystem::create_symlink(outside, staging() + "/link");

  auto file = feed_updater()->download(offer(bytes), {});
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(*file, (fw::DownloadedUpdate{.version = "0.3.0", .path = staging() + "/orlix-desktop-0.3.0-linux-x86_64",
                                     .folder = staging()}));
  EXPECT_EQ(testing::read_whole_file(file->path), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(file->path.c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits as well as the permissions, so the
  // comparison also proves that none of those is set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(staging().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(staged_names(), std::vector<std::string>{"orlix-desktop-0.3.0-linux-x86_64"});
  EXPECT_EQ(testing::read_whole_file(outside), "keep me");
}

TEST_F(CurlUpdaterTest, EveryDownloadFaultIsAClearErrorAndLeavesNoFile) {
  // Both limits are lowered before an updater is built: a 2 MiB body is enough to pass the cap,
  // and the stalled case ends after about a second instead of a minute. The ordinary 64 KiB body
  // stays well under the cap.
  limits_.max_installer_bytes = 1024 * 1024;
  limits_.stall_time = std::chrono::seconds(1);
  const std::string bytes(64 * 1024, 'b');
  const std::string big(2 * 1024 * 1024, 'B');
  // The staged file's name, used to aim the injected faults at the installer alone and leave other
  // files alone.
  const std::string name = "orlix-desktop-0.3.0-linux-x86_64";
  auto body = [](std::string text) { return std::make_shared<const std::string>(std::move(text)); };
  using platform::FileOp;
  const testing::MinisignSigner stranger;
  struct Case {
    const char* name;
    HttpsReply reply;
    std::string signature;
    std::optional<FileOp> fault;
    std::string_view error;  // the start of it
  };
  const std::string good = signer_.sign(bytes, kComment);
  // The first two rows separate the two size checks: one sends 10 bytes but declares 2 MiB, the
  // other declares nothing, so only counting can stop it. The flipped byte keeps the length:
  // `bytes` is 65536 times 'b', so dropping the first and adding 'c' changes just the last byte,
  // which only the file signature can notice.
  const Case cases[] = {
      {"over the cap by Content-Length",
       {.body = body(big.substr(0, 10)), .declared_length = big.size()},
       signer_.sign(big, kComment),
       std::nullopt,
       "the installer is larger than 1 MiB"},
      {"over the cap while streaming",
       {.body = body(big), .no_length = true},
       signer_.sign(big, kComment),
       std::nullopt,
       "the installer is larger than 1 MiB"},
      {"truncated",
       {.body = body(bytes.substr(0, 1000)), .declared_length = bytes.size()},
       good,
       std::nullopt,
       "cannot download the installer: the connection broke off"},
      {"stalled",
       {.body = body(bytes), .stall_after = 0},
       good,
       std::nullopt,
       "cannot download the installer: the transfer timed out"},
      {"not found", {.status = 404}, good, std::nullopt, "the installer answered HTTP 404"},
      {"a flipped byte", HttpsReply::ok(bytes.substr(1) + "c"), good, std::nullopt,
       "the installer's signature does not verify"},
      {"another key", HttpsReply::ok(bytes), stranger.sign(bytes, kComment), std::nullopt,
       "the installer was signed with another key"},
      {"another release's comment", HttpsReply::ok(bytes),
       signer_.sign(bytes, "orlix-desktop 0.2.9 linux x86_64"), std::nullopt,
       "the installer's signature is for another release"},
      {"legacy signature", HttpsReply::ok(bytes), signer_.sign_legacy(bytes, kComment), std::nullopt,
       "the installer's signature uses minisign's legacy form"},
      {"write fault", HttpsReply::ok(bytes), good, FileOp::write,
       "cannot write the installer: Input/output error"},
      {"fsync fault", HttpsReply::ok(bytes), good, FileOp::fsync,
       "cannot write the installer: Input/output error"},
      {"chmod fault", HttpsReply::ok(bytes), good, FileOp::set_mode,
       "cannot make the installer executable: Input/output error"},
  };
  for (const Case& c : cases) {
    // files_ is shared by the rows, so the previous row's fault is removed first; otherwise it
    // would hit the next download too.
    files_.clear_rules();
    if (c.fault) files_.fail(*c.fault, platform::path_ends_with(name), EIO);
    server_.script("/installer", c.reply);
    const fw::UpdateInfo update{.version = "0.3.0", .download_url = server_.url("/installer"), .signature = c.signature};
    auto file = feed_updater()->download(update, {});
    ASSERT_FALSE(file.has_value()) << c.name;
    EXPECT_TRUE(file.error().message.starts_with(c.error)) << c.name << ": " << file.error().message;
    // Checked after each row, so a leftover is blamed on the fault that caused it and not hidden
    // by the clearing that the next download does.
    EXPECT_TRUE(staged_names().empty()) << c.name;
  }
}

// Every bound of an update transfer reaches libcurl as a whole number of
// its own unit (milliseconds for the timeouts, seconds for the low-speed
// time), where 0 means no bound at all: the defaults must be real ones. The
// trickle test below shows the deadline given is the one applied; this one
// that the program's default gives one, and a bounded one: the quit waits
// for the download with nothing on screen.
TEST(UpdateTransferLimitsTest, EveryDefaultBoundIsARealOneAndTheDownloadHasALimit) {
  const UpdateTransferLimits limits{};
  struct Case {
    std::string_view name;
    // A long because that is the type libcurl takes for these options; the comparison with 0 is
    // made on the value after the cast.
    long as_set;  // what libcurl is given
  };
  const Case cases[] = {
      {"connect timeout (CURLOPT_CONNECTTIMEOUT_MS)", static_cast<long>(limits.connect_timeout.count())},
      {"feed timeout (CURLOPT_TIMEOUT_MS)", static_cast<long>(limits.feed_timeout.count())},
      {"installer deadline (CURLOPT_TIMEOUT_MS)", static_cast<long>(limits.installer_deadline.count())},
      {"stall time (CURLOPT_LOW_SPEED_TIME)", static_cast<long>(limits.stall_time.count())},
  };
  for (const Case& c : cases) EXPECT_GT(c.as_set, 0) << c.name;
  // Not above an hour, the longest a quit may take with nothing on screen...
  EXPECT_LE(limits.installer_deadline, std::chrono::hours(1));
  // 256 MiB at 128 KiB/s is 2048 s, or 2,048,000 ms, which fits a long; a larger count would
  // change value in the cast.
  EXPECT_LE(limits.installer_deadline.count(), std::numeric_limits<long>::max());
  // ...and long enough for an installer at the cap over the slowest line.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::seconds>(limits.installer_deadline).count() *
                kSlowestInstallerBytesPerSecond,
            limits.max_installer_bytes);
}

TEST_F(CurlUpdaterTest, ATricklingInstallerEndsAtTheDeadlineAsADownloadError) {
  // 2 bytes a second passes the stall cut; only the deadline ends it.
  limits_.installer_deadline = std::chrono::seconds(2);
  // Atomic because the download's thread reads it through keep_going_ while this thread writes it.
  std::atomic<bool> give_up = false;
  keep_going_ = [&give_up] { return !give_up.load(); };
  const std::string bytes(64 * 1024, 't');
  // At one byte every 500 ms the 65536 bytes would take over nine hours, so the transfer cannot
  // finish before the deadline.
  const fw::UpdateInfo update = offer(bytes, {.body = std::make_shared<const std::string>(bytes),
                                              .byte_interval = std::chrono::milliseconds(500)});
  auto updater = feed_updater();
  const auto started = std::chrono::steady_clock::now();
  // launch::async forces a thread of its own. A deferred call would not start until get(), and
  // wait_for() would return at once without having waited.
  auto download = std::async(std::launch::async, [&] { return updater->download(update, {}); });
  const bool ended = download.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - started;
  give_up = true;  // a download still going stops within a second
  // Collected before the assertions, which may leave the test early: the thread uses locals of
  // this function and has to be finished by then.
  auto file = download.get();
  ASSERT_TRUE(ended) << "still downloading after 30 s";
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "cannot download the installer: the transfer timed out");
  // The lower bound shows that the transfer ran until the two-second deadline and did not fail for
  // an earlier reason.
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_TRUE(staged_names().empty());
}

TEST_F(CurlUpdaterTest, TransferFailuresAreOurOwnSentencesWithNothingTheServerNamed) {
  // The .invalid domain is reserved and never resolves. The words in the name are searched for in
  // the error texts below, so any part of it that leaks into a message is found.
  const std::string evil = "visit-evil-example-com-for-the-fix.invalid";
  // A port nothing listens on: bound, never listening.
  const int unused = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(unused, 0);
  // Port 0 lets the system choose a free one; getsockname() below reads back which, in network
  // byte order.
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
  ASSERT_EQ(::bind(unused, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(unused, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string closed_port = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json";

  server_.script("/to-invalid", {.status = 302, .headers = {"Location: https://" + evil + "/latest.json"}});
  server_.script("/to-closed", {.status = 307, .headers = {"Location: " + closed_port}});
  server_.script("/slow.json", {.body = std::make_shared<const std::string>("{}"), .stall_after = 0});
  // Set before the updaters in the loop are built, so the stalled feed ends after a second.
  limits_.feed_timeout = std::chrono::seconds(1);
  struct Case {
    std::string url;
    std::string_view want;
  };
  // The unresolvable name is tried as a redirect and as the endpoint itself: the sentence must be
  // the same whether the server or the settings supplied the address.
  const Case cases[] = {
      {server_.url("/to-invalid"),
       "error: cannot fetch the release feed: the server's name could not be resolved"},
      {"https://" + evil + "/latest.json",
       "error: cannot fetch the release feed: the server's name could not be resolved"},
      {server_.url("/to-closed"), "error: cannot fetch the release feed: could not connect to the server"},
      {server_.url("/slow.json"), "error: cannot fetch the release feed: the transfer timed out"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(updater({c.url})->check());
    EXPECT_EQ(got, c.want) << c.url;
    // The loopback address is on the list as well, so not even the configured server's own address
    // may appear in the text.
    for (const std::string_view part : {"visit", "evil", "example", "fix", "invalid", "127.0.0.1"}) {
      EXPECT_EQ(got.find(part), std::string::npos) << got;
    }
  }
  // The installer's download says the same, in its own words.
  server_.script("/installer", {.status = 302, .headers = {"Location: https://" + evil + "/installer"}});
  // The signature is good for this version, so the download gets past the envelope check and
  // reaches the transfer that is meant to fail.
  const fw::UpdateInfo update{.version = "0.3.0",
                              .download_url = server_.url("/installer"),
                              .signature = release_signature("0.3.0")};
  auto file = feed_updater()->download(update, {});
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "cannot download the installer: the server's name could not be resolved");
  ::close(unused);
}

TEST_F(CurlUpdaterTest, TheInstallerStartsDetachedInTheStagingFolderAndOutlivesInstall) {
  // Real program bytes are needed here, since the downloaded file is actually run.
  const std::string bytes = testing::read_whole_file(ORLIX_FAKE_INSTALLER);
  ASSERT_FALSE(bytes.empty());
  auto updater = feed_updater();
  auto file = updater->download(offer(bytes), {});
  ASSERT_TRUE(file.has_value()) << file.error().message;
  ASSERT_TRUE(updater->install(*file).has_value());

  const std::string name = std::filesystem::path(file->path).filename().string();
  // The started program writes its report beside itself as "<name>.ran". install() does not wait
  // for the program, so the test waits for that file before reading it.
  ASSERT_TRUE(testing::wait_for_file(file->folder, name + ".ran", std::chrono::seconds(20)));
  auto report = testing::read_installer_report(file->path + ".ran");
  const pid_t pid = std::stoi(report["pid"]);
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);  // still running after install() returned
  // Only the program's own name: no arguments were passed.
  EXPECT_EQ(report["argc"], "1");
  EXPECT_EQ(report["argv0"], file->path);
  EXPECT_EQ(report["cwd"], file->folder);
  EXPECT_EQ(report["sid"], report["pid"]);  // leads a session of its own
  // A different session from the test's own, so the installer does not belong to the session of
  // the program that started it.
  EXPECT_NE(std::stoi(report["sid"]), ::getsid(0));
  // The installer is a direct child, with no shell or helper process between. That is also what
  // lets the test reap it with waitpid() at the end.
  EXPECT_EQ(report["ppid"], std::to_string(::getpid()));
  EXPECT_EQ(report["stdin"], "/dev/null");
  EXPECT_EQ(report["stdout"], "/dev/null");
  EXPECT_EQ(report["stderr"], "/dev/null");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(CurlUpdaterTest, AnInstallerThatCannotStartIsAnError) {
  // The folder exists and only the file is missing, so the error is about the program itself. It
  // comes back from install() although the program is started in a process of its own.
  auto started = feed_updater()->install(
      {.version = "0.3.0", .path = home_ / "missing-installer", .folder = home_.path()});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "cannot start the installer: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orlix::app
