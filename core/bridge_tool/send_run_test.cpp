/*
 * Runs jobs end to end against a fake bridge that reports the arguments and environment it
 * received, so the checks see what a child process really gets. The fixture holds a temporary data
 * folder and a token store in memory, and context() wires both into a new SendContext on each
 * call. The fake is steered through this process's own environment, so a test that sets its
 * variables must clear them before it ends.
 */
#include "core/bridge_tool/send_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/supervisor/run_once.hpp"
#include "testing/captured_stream.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::bridge_tool {
namespace {

// Keeps the token in memory. A set read_error wins over the token, so a test can make the store
// unreadable without changing what it holds. An error and an empty optional are different answers:
// the first means the store could not be read, the second that nothing is stored.
class OneTokenStore : public TokenStore {
 public:
  explicit OneTokenStore(std::optional<std::string> token) : token_(std::move(token)) {}
  std::expected<std::optional<std::string>, std::string> read() override {
    if (read_error) return std::unexpected(*read_error);
    return token_;
  }
  base::Result<void> store(const std::string& token) override {
    token_ = token;
    return {};
  }
  base::Result<void> forget() override {
    token_.reset();
    return {};
  }

  std::optional<std::string> read_error;

 private:
  std::optional<std::string> token_;
};

class SendRunTest : public ::testing::Test {
 protected:
  // The context points at store_ and does not own it, so it must not outlive the test, and a later
  // change to the store is seen by contexts made earlier. Pass std::nullopt for a missing base
  // address; leaving the argument out gives a usable one.
  SendContext context(std::optional<std::string> base_url = "https://orlix.example") {
    return SendContext{
        .program = ORLIX_FAKE_STAAD_BRIDGE,
        .job_host = ORLIX_JOB_HOST,
        .env = {.proxy = {.https = "http://proxy:3128", .http = std::nullopt, .no_proxy = std::nullopt},
                .local_data_folder = dir_.path(),
                .files = &platform::system_files()},
        .store = &store_,
        .base_url = std::move(base_url)};
  }
  static SendJob job(std::string_view payload) { return make_send_job(*parse_send_request(payload)); }

  testing::TempFolder dir_;
  OneTokenStore store_{std::string("secret-token")};
};

// The fake's report of its arguments and environment.
Json report_text(const Json& report) { return Json::parse(report["text"].get<std::string>()); }

TEST_F(SendRunTest, CredentialsReachOnlyTheRunsThatNeedThem) {
  const Json dry = run_send_job(job(R"({"tool":"read_nodes","name":"N","dryRun":true})"), context());
  EXPECT_EQ(dry["code"], 0);
  EXPECT_EQ(dry["dryRun"], true);
  const Json dry_seen = report_text(dry);
  EXPECT_EQ(dry_seen["arguments"], Json::parse(R"(["send","read_nodes","--name","N","--dry-run"])"));
  // The store does hold a token at this point, so its absence shows that it was withheld and not
  // that there was none.
  EXPECT_FALSE(dry_seen["environment"].contains("VORNA_ACCESS_TOKEN"));
  EXPECT_FALSE(dry_seen["environment"].contains("VORNA_BASE_URL"));
  // Both kinds of run get this path, with or without credentials.
  EXPECT_EQ(dry_seen["environment"]["STAAD_BRIDGE_CONFIG"], dir_ / "no-config.toml");
  EXPECT_EQ(dry_seen["environment"]["HTTPS_PROXY"], "http://proxy:3128");

  // The address is given with a space at each end and must reach the child without them:
  // credentials_for_run trims it, as send_args trims the id " d-1 " to "d-1".
  const Json real =
      run_send_job(job(R"({"tool":"read_nodes","documentId":" d-1 "})"), context(" https://orlix.example "));
  const Json real_seen = report_text(real);
  EXPECT_EQ(real_seen["arguments"], Json::parse(R"(["refresh","read_nodes","--document","d-1"])"));
  EXPECT_EQ(real_seen["environment"]["VORNA_ACCESS_TOKEN"], "secret-token");
  EXPECT_EQ(real_seen["environment"]["VORNA_BASE_URL"], "https://orlix.example");
  EXPECT_EQ(real_seen["environment"]["STAAD_BRIDGE_CONFIG"], dir_ / "no-config.toml");
}

TEST_F(SendRunTest, WithoutUsableCredentialsNothingRuns) {
  const Json needs = Json::parse(
      R"({"code":2,"text":"Send to Orlix needs a usable stored token and deployment. Check the Token row in Settings.","dryRun":true})");
  // A dry run on an existing table still needs credentials, so these cases match the one expected
  // report with dryRun true.
  EXPECT_EQ(run_send_job(job(R"({"tool":"t","documentId":"d","dryRun":true})"), context(std::nullopt)), needs);
  // The http address does not pass is_bridge_base_address, so the stored token is not handed out.
  EXPECT_EQ(run_send_job(job(R"({"tool":"t","documentId":"d","dryRun":true})"), context("http://orlix.example")),
            needs);
  // The temporary stream closes at the end of the statement, so the file exists before the next
  // run. It stays for the rest of the test, and the closing dry run succeeds in spite of it.
  std::ofstream(dir_ / "no-config.toml") << "";  // occupied: no config path, so no credentials
  EXPECT_EQ(run_send_job(job(R"({"tool":"t","documentId":"d","dryRun":true})"), context()), needs);
  store_.forget();
  EXPECT_EQ(run_send_job(job(R"({"tool":"t","documentId":"d","dryRun":true})"), context())["code"], 2);
  // A dry run for a new sheet needs none.
  EXPECT_EQ(run_send_job(job(R"({"tool":"t","dryRun":true})"), context())["code"], 0);
}

// A store that cannot be read gives the report its fixed text, whatever the
// store's reason; the reason goes to the diagnostics alone.
TEST_F(SendRunTest, ATokenStoreThatCannotBeReadGivesTheFixedReport) {
  store_.read_error = "Couldn't access platform storage: the system keyring is locked";
  orlix::testing::CapturedStream diagnostics;
  SendContext with_diagnostics = context();
  with_diagnostics.diagnostics = diagnostics.file();
  // The whole report is compared as text, so a store's reason leaking into it would fail the
  // check.
  const std::string report = run_send_job(job(R"({"tool":"t","documentId":"d"})"), with_diagnostics).dump();
  EXPECT_EQ(
      report,
      R"({"code":2,"text":"Send to Orlix needs a usable stored token and deployment. Check the Token row in )"
      R"(Settings.","dryRun":false})");
  EXPECT_EQ(
      diagnostics.text(),
      "Orlix Desktop: the bridge token could not be read \xE2\x80\x94 Couldn't access platform storage: the "
      "system keyring is locked\n");
  // The store is still unreadable here; the run succeeds because this kind of job does not read
  // it.
  EXPECT_EQ(run_send_job(job(R"({"tool":"t","dryRun":true})"), with_diagnostics)["code"], 0) << "needs no token";
}

TEST_F(SendRunTest, CodesAndTextsOfTheRun) {
  const SendJob dry = job(R"({"tool":"t","dryRun":true})");
  // The run's own code and text go out unchanged; a signal N is 128 + N.
  ::setenv("FAKE_BRIDGE_EXIT", "3", 1);
  ::setenv("FAKE_BRIDGE_STDERR", "nothing to send\n", 1);
  // The text holds the fake's JSON first and its error output after it, hence the closing brace
  // before the message.
  const Json three = run_send_job(dry, context());
  EXPECT_EQ(three["code"], 3);
  EXPECT_TRUE(three["text"].get<std::string>().ends_with("}\nnothing to send\n"));
  ::setenv("FAKE_BRIDGE_SIGNAL", "15", 1);
  // 128 + 15 = 143. FAKE_BRIDGE_EXIT is still set to 3, so the signal takes precedence over the
  // exit code.
  EXPECT_EQ(run_send_job(dry, context())["code"], 143);
  // Cleared so that fakes started later in this process behave normally again.
  for (const char* name : {"FAKE_BRIDGE_EXIT", "FAKE_BRIDGE_STDERR", "FAKE_BRIDGE_SIGNAL"}) ::unsetenv(name);

  SendContext missing = context();
  // Nothing exists at this path in the temporary folder, so the start fails with system error 2,
  // which ends up in the report's text.
  missing.program = dir_ / "staad-bridge";
  EXPECT_EQ(run_send_job(dry, missing),
            send_report_json(-1,
                             dir_ / "staad-bridge" +
                                 " could not be started \u2014 No such file or directory (os error 2)",
                             true));
  // The context names a working program, so the -1 comes from the argument check before a start is
  // tried.
  EXPECT_EQ(run_send_job(job(R"({"tool":"-x","dryRun":true})"), context()),
            send_report_json(-1, "Send to Orlix cannot pass the name \"-x\" to the bridge.", true));
}

TEST_F(SendRunTest, TwoRunsGoSideBySide) {
  // Each floods both outputs: neither waits for the other, nor stalls on a pipe.
  const SendContext flood = context();
  ::setenv("FAKE_BRIDGE_SCENARIO", "flood", 1);
  ::setenv("FAKE_BRIDGE_FLOOD_MIB", "5", 1);
  Json first;
  Json second;
  // The threads share the context, which is const, and each writes its own Json, so no lock is
  // needed; the results are read after the joins.
  std::thread a([&] { first = run_send_job(job(R"({"tool":"a","dryRun":true})"), flood); });
  std::thread b([&] { second = run_send_job(job(R"({"tool":"b","dryRun":true})"), flood); });
  // Both joins must come before the variables are unset, since changing the environment while
  // another thread may read it is a data race.
  a.join();
  b.join();
  ::unsetenv("FAKE_BRIDGE_SCENARIO");
  ::unsetenv("FAKE_BRIDGE_FLOOD_MIB");
  EXPECT_EQ(first["code"], 0);
  EXPECT_EQ(second["code"], 0);
  // The size comes from the cap, kRunKeepBytes for each of the two outputs plus one byte, and not
  // from how much the fake wrote.
  EXPECT_EQ(first["text"].get<std::string>().size(), 2 * supervisor::kRunKeepBytes + 1);
}

}  // namespace
}  // namespace orlix::bridge_tool
