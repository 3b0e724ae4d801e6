/*
 * Checks the launch plan at three levels: the maps as plain values, the local paths against a real
 * temporary folder, and the environment that a started child reports back. Injected file errors
 * cover the failures that are hard to bring about on a real disk. The last test changes this
 * process's own environment, because inheritance can only be seen from a child, and it removes its
 * variables again at the end.
 */
#include "core/supervisor/launch_plan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/supervisor/run_once.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::supervisor {
namespace {

using Env = shell::ChildEnvironment;

TEST(LaunchPlan, TheBridgeIsLookedForBesideTheProgram) {
  EXPECT_EQ(bridge_exe_path("/opt/orlix/orlix_desktop"), "/opt/orlix/staad-bridge");
  // The folder is the root itself, so its slash must be kept for the result to stay absolute.
  EXPECT_EQ(bridge_exe_path("/orlix_desktop"), "/staad-bridge");
  EXPECT_EQ(bridge_exe_path("orlix_desktop"), "staad-bridge");
  EXPECT_EQ(bridge_exe_path(""), "staad-bridge");
}

TEST(LaunchPlan, TheMapHoldsCredentialsOnlyWhenGiven) {
  // One proxy is left unset to show that an absent value adds neither spelling of its name, while
  // each of the others adds both.
  const shell::ProxyConfig proxy{.https = "http://p:1", .http = std::nullopt, .no_proxy = "localhost"};
  // The blanks around the token must come out unchanged in the map.
  const BridgeCredentials credentials{.base_url = "https://orlix.example", .token = " t "};
  // A config path alone adds nothing, since it only counts together with credentials.
  EXPECT_EQ(bridge_env({}, std::nullopt, std::nullopt, "/c"), Env{});
  EXPECT_EQ(bridge_env(proxy, "/gen", std::nullopt, "/c"), (Env{{"HTTPS_PROXY", "http://p:1"},
                                                                {"NO_PROXY", "localhost"},
                                                                {"STAAD_BRIDGE_GEN_DIR", "/gen"},
                                                                {"https_proxy", "http://p:1"},
                                                                {"no_proxy", "localhost"}}));
  EXPECT_EQ(bridge_env({}, std::nullopt, credentials, std::nullopt),
            (Env{{"VORNA_ACCESS_TOKEN", " t "}, {"VORNA_BASE_URL", "https://orlix.example"}}));
  EXPECT_EQ(bridge_env({}, std::nullopt, credentials, "/c"), (Env{{"STAAD_BRIDGE_CONFIG", "/c"},
                                                                  {"VORNA_ACCESS_TOKEN", " t "},
                                                                  {"VORNA_BASE_URL", "https://orlix.example"}}));

  // The map handed in has both credential variables, so their absence below is the work of
  // serve_plan. The config path is not a credential and stays.
  const LaunchPlan serve = serve_plan("/b/staad-bridge", bridge_env(proxy, "/gen", credentials, "/c"));
  EXPECT_EQ(serve.program, "/b/staad-bridge");
  EXPECT_EQ(serve.arguments, std::vector<std::string>{"serve"});
  EXPECT_EQ(serve.environment.count("VORNA_ACCESS_TOKEN"), 0u);
  EXPECT_EQ(serve.environment.count("VORNA_BASE_URL"), 0u);
  EXPECT_EQ(serve.environment.at("STAAD_BRIDGE_CONFIG"), "/c");
}

TEST(LaunchPlan, LocalDataPathsAreMadeOrLeftOut) {
  testing::TempFolder dir;
  platform::Files& files = platform::system_files();
  // Neither "data" nor the folder in it exists yet, so the first call that succeeds has to make
  // several levels.
  const std::string local = dir / "data/com.orlix.desktop";

  EXPECT_EQ(comtypes_gen_dir(std::nullopt, files), std::nullopt);
  EXPECT_EQ(no_config_path(std::nullopt, files), std::nullopt);
  EXPECT_EQ(comtypes_gen_dir(local, files), local + "/comtypes-gen");
  struct stat st {};
  ASSERT_EQ(::stat((local + "/comtypes-gen").c_str(), &st), 0);
  // The mask keeps the permission bits and leaves out the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The path is returned while nothing is there. The function only names the file and does not
  // create it, so the loop below starts with the path free.
  EXPECT_EQ(no_config_path(local, files), local + "/no-config.toml");

  // Anything at that path takes the config away: a file, a folder, a link.
  for (const std::string kind : {"file", "folder", "link"}) {
    const std::string path = local + "/no-config.toml";
    if (kind == "file") std::ofstream(path) << "x";
    if (kind == "folder") {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    if (kind == "link") {
      // The link's target does not exist. A check that followed the link would report ENOENT and
      // take the path for free.
      ASSERT_EQ(::symlink("/nonexistent", path.c_str()), 0);
    }
    EXPECT_EQ(no_config_path(local, files), std::nullopt) << kind;
    // Each kind is removed before the next one is made at the same path, and a folder needs rmdir
    // where a file or a link needs unlink.
    if (kind == "folder") {
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }

  platform::FaultInjectingFiles faulty(files);
  // The folder itself can still be checked, as the rule matches only the config path. What fails
  // is the question whether something is there, and with EACCES the answer must be no path.
  faulty.fail(platform::FileOp::stat, platform::path_ends_with("/no-config.toml"), EACCES);
  EXPECT_EQ(no_config_path(local, faulty), std::nullopt);
  // Without this the earlier rule would stay in force beside the next one.
  faulty.clear_rules();
  faulty.fail(platform::FileOp::mkdir, platform::any_path(), EACCES);
  // A folder that does not exist yet is needed here: make_folders ignores mkdir errors and would
  // succeed with one that is already there.
  const std::string fresh = dir / "fresh";
  EXPECT_EQ(comtypes_gen_dir(fresh, faulty), std::nullopt);
  EXPECT_EQ(no_config_path(fresh, faulty), std::nullopt);
}

TEST(LaunchPlan, CredentialedMapsNeedCredentialsAndAConfigPath) {
  testing::TempFolder dir;
  const BridgeEnvInputs inputs{.proxy = {.https = std::nullopt, .http = "http://h:2", .no_proxy = std::nullopt},
                               .local_data_folder = dir.path(),
                               .files = &platform::system_files()};
  const BridgeCredentials credentials{.base_url = "https://orlix.example", .token = "tok"};
  // This call also makes comtypes-gen in the temporary folder, so the call with credentials below
  // finds it in place.
  const Env plain = bridge_env_without_credentials(inputs);
  EXPECT_EQ(plain, (Env{{"HTTP_PROXY", "http://h:2"},
                        {"STAAD_BRIDGE_CONFIG", dir / "no-config.toml"},
                        {"STAAD_BRIDGE_GEN_DIR", dir / "comtypes-gen"},
                        {"http_proxy", "http://h:2"}}));
  // Missing credentials give no map at all, not a map without them, so a caller cannot start such
  // a run by mistake.
  EXPECT_EQ(bridge_env_with_credentials(inputs, std::nullopt), std::nullopt);
  auto with = bridge_env_with_credentials(inputs, credentials);
  ASSERT_TRUE(with);
  EXPECT_EQ(with->at("VORNA_ACCESS_TOKEN"), "tok");
  EXPECT_EQ(with->at("STAAD_BRIDGE_CONFIG"), dir / "no-config.toml");

  // An empty file is enough, because only its presence is asked and its content is not read. The
  // map with credentials is then refused, while the one without them merely loses its config
  // variable.
  std::ofstream(dir / "no-config.toml") << "";
  EXPECT_EQ(bridge_env_with_credentials(inputs, credentials), std::nullopt);
  EXPECT_EQ(bridge_env_without_credentials(inputs).count("STAAD_BRIDGE_CONFIG"), 0u);
}

// What a bridge child sees, through the fake's report of its environment.
Env seen_by_child(const Env& map) {
  // The child is really started, so the result shows the map after it has been laid over this
  // process's environment and not merely the map itself.
  auto run = run_once({.program = ORLIX_FAKE_STAAD_BRIDGE,
                       .arguments = {"send"},
                       .environment = map,
                       .job_host = ORLIX_JOB_HOST});
  EXPECT_TRUE(run) << run.error().message;
  // EXPECT_TRUE records a failure but goes on, so this return keeps run->text from being read when
  // there is no result.
  if (!run) return {};
  Env seen;
  const nlohmann::json report = nlohmann::json::parse(run->text);
  for (const auto& [name, value] : report.at("environment").items()) {
    seen[name] = value.get<std::string>();
  }
  return seen;
}

TEST(LaunchPlan, InheritedCredentialsNeverReachABridgeAndTheMapWins) {
  // Proxy settings of the machine that runs the tests would otherwise be inherited and spoil the
  // exact comparisons.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                           "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  ::setenv("VORNA_BASE_URL", "https://inherited.example", 1);
  ::setenv("VORNA_ACCESS_TOKEN", "inherited-token", 1);
  ::setenv("STAAD_BRIDGE_CONFIG", "/inherited.toml", 1);
  ::setenv("STAAD_BRIDGE_GEN_DIR", "/inherited-gen", 1);
  ::setenv("https_proxy", "http://inherited:1", 1);
  ::setenv("VORNA_OTHER", "inherited", 1);

  struct Case {
    std::string name;
    Env map;
    Env want;
  };
  const BridgeCredentials credentials{.base_url = "https://orlix.example", .token = "tok"};
  // Credentials are put in on purpose, to show that they reach the child neither from the map,
  // where serve_plan erases them, nor from the inherited values set above.
  const Env serve_map = serve_plan("x", bridge_env({}, std::nullopt, credentials, "/c")).environment;
  // With an empty map the two credentials and the config variable are gone, while the other
  // inherited values pass through. In the second case the one https value replaces the inherited
  // lower-case variable and adds the upper-case one, and VORNA_OTHER stays because only exact
  // names are dropped, not a prefix.
  const Case cases[] = {
      {"empty map",
       {},
       {{"STAAD_BRIDGE_GEN_DIR", "/inherited-gen"},
        {"VORNA_OTHER", "inherited"},
        {"https_proxy", "http://inherited:1"}}},
      {"the map wins",
       bridge_env({.https = "http://map:2", .http = std::nullopt, .no_proxy = std::nullopt}, "/gen", credentials,
                  "/c"),
       {{"HTTPS_PROXY", "http://map:2"},
        {"STAAD_BRIDGE_CONFIG", "/c"},
        {"STAAD_BRIDGE_GEN_DIR", "/gen"},
        {"VORNA_ACCESS_TOKEN", "tok"},
        {"VORNA_BASE_URL", "https://orlix.example"},
        {"VORNA_OTHER", "inherited"},
        {"https_proxy", "http://map:2"}}},
      {"serve never has credentials",
       serve_map,
       {{"STAAD_BRIDGE_CONFIG", "/c"},
        {"STAAD_BRIDGE_GEN_DIR", "/inherited-gen"},
        {"VORNA_OTHER", "inherited"},
        {"https_proxy", "http://inherited:1"}}},
  };
  // The case's name is printed with a failure, since the maps alone do not tell which case it was.
  for (const Case& c : cases) EXPECT_EQ(seen_by_child(c.map), c.want) << c.name;

  // Other tests in the same process would inherit these values, so each one set above is removed.
  for (const char* name : {"VORNA_BASE_URL", "VORNA_ACCESS_TOKEN", "STAAD_BRIDGE_CONFIG", "STAAD_BRIDGE_GEN_DIR",
                           "https_proxy", "VORNA_OTHER"}) {
    ::unsetenv(name);
  }
}

}  // namespace
}  // namespace orlix::supervisor
