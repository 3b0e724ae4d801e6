/*
 * Runs both environment functions on mixed lists and compares the whole resulting map, so a
 * variable wrongly kept fails as surely as one wrongly lost.
 */
#include "core/services/worker_environment.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orlix::services {
namespace {

TEST(WorkerEnvironmentTest, OnlyTheTwelveInTheirOwnCase) {
  // Near misses such as LANG2, TMP_DIR and ALL_PROXY must go, and the value byte FF, which is not
  // UTF-8, must pass unchanged.
  const std::vector<std::string> entries = {
      "PATH=/usr/bin",        "Temp=/a",           "temp=/b",       "TMPDIR=/c",           "LANG=de_DE.UTF-8",
      "lc_all=C",             "SystemRoot=C:\\W",  "windir=C:\\W",  "SSL_CERT_FILE=/f",    "ssl_cert_dir=/d",
      "http_proxy=h",         "HTTPS_PROXY=s",     "No_Proxy=n",    "ALL_PROXY=x",         "USERPROFILE=/u",
      "HOME=/home/u",         "TMP=1",             "TMP=2",         "=odd",                "NOEQUALS",
      "LANG2=x",              "TMP_DIR=x",         "BAD=\xff\xfe",  "LC_ALL=\xff",
  };
  // Fourteen entries from twelve names: TEMP and LC_ALL each appear in two spellings. TMP is given
  // as 1, then 2, and keeps 2.
  const EnvironmentMap want = {
      {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "\xff"},     {"No_Proxy", "n"},     {"SSL_CERT_FILE", "/f"},
      {"SystemRoot", "C:\\W"}, {"TMP", "2"},           {"TMPDIR", "/c"},      {"Temp", "/a"},
      {"HTTPS_PROXY", "s"},    {"http_proxy", "h"},    {"lc_all", "C"},       {"ssl_cert_dir", "/d"},
      {"temp", "/b"},          {"windir", "C:\\W"},
  };
  EXPECT_EQ(inherited_environment(entries), want);
}

// "_PROXY" alone is removed, while "XPROXY" stays because it lacks the underscore.
TEST(WorkerEnvironmentTest, ProxyVariablesAreDropped) {
  EnvironmentMap env = {{"HTTP_PROXY", "1"}, {"https_proxy", "2"}, {"No_Proxy", "3"}, {"ALL_PROXY", "4"},
                        {"_PROXY", "5"},      {"XPROXY", "6"},      {"TEMP", "7"},     {"MY_PROXY", "8"}};
  drop_proxy_variables(env);
  EXPECT_EQ(env, (EnvironmentMap{{"TEMP", "7"}, {"XPROXY", "6"}}));
}

}  // namespace
}  // namespace orlix::services
