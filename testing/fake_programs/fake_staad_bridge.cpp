// A stand-in for the STAAD bridge sidecar, for tests of the program that
// drives it. It never reaches STAAD.Pro; what it answers is chosen by
// FAKE_BRIDGE_SCENARIO.
//
// "serve" speaks MCP: one JSON-RPC object per line on standard input and
// output. Every scenario answers "initialize" (id 1) and "tools/list";
// "tools/call" of get_model_info names the model FAKE_BRIDGE_MODEL_FILE
// (default "frame.std"; "a.std|b.std" names a.std first, then b.std from
// the second call on) and FAKE_BRIDGE_STAAD_VERSION (default "2024"), and
// any other tool echoes its arguments as its text. Scenarios:
//   connected (default), echo  as above
//   no_model           get_model_info: the no-model sentence on standard
//                      error, then it exits 2
//   is_error           every tool call is answered "isError": true
//   hang               reads its input and never answers
//   hang_after_handshake  answers initialize only
//   deaf_after_handshake  answers initialize, then stops reading its input
//   after_notification answers initialize only once the notification came
//   die_mid_line       the first request after the handshake gets half a
//                      line, a reason on standard error, then exit 1
//   stderr_flood       1 MiB on standard error before anything else
//   ignore_eof         at the end of its input it goes on running
//   noise              log text, a notification, replies to other ids, an
//                      id written as a string and a blank line before each
//                      reply; replies end in CR LF
//   unusable           replies to requests are {"jsonrpc","id"} only
//   over_long          before the first reply after the handshake, one
//                      line of 64 MiB + 1 bytes
//   non_utf8           before the first reply after the handshake, a line
//                      that is not UTF-8
// FAKE_BRIDGE_GATE, when set, names a file that must exist before a call of
// any tool but get_model_info is answered (the fake looks every 10 ms), so
// a test can hold a call in flight.
// FAKE_BRIDGE_LOG, when set, names a file that gets "pid <n>" and then
// every line received, each on a line of its own.
// FAKE_BRIDGE_GRANDCHILD, when set, makes it start (in every mode) a child
// of its own that leaves its session, ignores SIGTERM, lets go of the
// standard streams and lives on until it is killed.
//
// "send" and "refresh" print one JSON object {"arguments", "environment"}
// (the arguments after the command, and every variable named VORNA_*,
// STAAD_BRIDGE_* or *_proxy/*_PROXY) and exit with FAKE_BRIDGE_EXIT
// (default 0), or die of signal FAKE_BRIDGE_SIGNAL when that is set.
// FAKE_BRIDGE_STDERR, when set, is written to standard error.
// Scenario never_end makes it sleep for good; flood writes
// FAKE_BRIDGE_FLOOD_MIB MiB (default 8) to each output first.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

const std::string kScenario = env_or("FAKE_BRIDGE_SCENARIO", "connected");

void log_line(const std::string& line) {
  const char* path = std::getenv("FAKE_BRIDGE_LOG");
  if (path == nullptr) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

void write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::_Exit(3);
    done += static_cast<std::size_t>(n);
  }
}

void send_line(const Json& message) {
  const std::string end = kScenario == "noise" ? "\r\n" : "\n";
  write_all(STDOUT_FILENO, message.dump(-1, ' ', false, Json::error_handler_t::replace) + end);
}

void sleep_for_good() {
  for (;;) ::pause();
}

void start_grandchild() {
  if (std::getenv("FAKE_BRIDGE_GRANDCHILD") == nullptr) return;
  const pid_t child = ::fork();
  if (child != 0) return;
  ::setsid();
  std::signal(SIGTERM, SIG_IGN);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  sleep_for_good();
}

Json text_result(const Json& id, const std::string& text, bool is_error) {
  Json result = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
  if (is_error) result["isError"] = true;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

Json tools_list(const Json& id) {
  const Json tools = Json::array({
      {{"name", "get_model_info"},
       {"description", "The open model"},
       {"inputSchema", {{"type", "object"}, {"properties", Json::object()}}}},
      {{"name", "read_nodes"},
       {"description", "Node coordinates"},
       {"inputSchema",
        {{"type", "object"}, {"properties", {{"nodes", {{"type", "string"}}}, {"case", {{"type", "string"}}}}}}}},
      {{"name", "read_supports"}},
  });
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"tools", tools}}}};
}

Json answer(const Json& request) {
  const Json& id = request["id"];
  const std::string method = request.value("method", "");
  if (kScenario == "unusable") return {{"jsonrpc", "2.0"}, {"id", id}};
  if (method == "tools/list") return tools_list(id);
  if (method != "tools/call")
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "no such method"}}}};
  const Json& params = request["params"];
  const std::string tool = params.value("name", "");
  if (kScenario == "is_error") {
    return text_result(id, Json{{"message", "STAAD.Pro refused the read"}}.dump(), true);
  }
  if (tool == "get_model_info") {
    static int calls = 0;
    const std::string files = env_or("FAKE_BRIDGE_MODEL_FILE", "frame.std");
    const std::size_t bar = files.find('|');
    const std::string file =
        bar == std::string::npos || calls++ == 0 ? files.substr(0, bar) : files.substr(bar + 1);
    const Json info = {{"model", {{"file", file}}},
                       {"staadVersion", env_or("FAKE_BRIDGE_STAAD_VERSION", "2024")}};
    return text_result(id, info.dump(), false);
  }
  return text_result(id, params.contains("arguments") ? params["arguments"].dump() : "{}", false);
}

void write_noise(const Json& id) {
  write_all(STDOUT_FILENO, "bridge: looking at STAAD.Pro\n\n");
  send_line({{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", {{"progress", 1}}}});
  send_line(text_result(id.get<long long>() + 100, "not yours", false));
  send_line(text_result(std::to_string(id.get<long long>()), "id as a string", false));
}

int serve() {
  log_line("pid " + std::to_string(::getpid()));
  if (kScenario == "stderr_flood") write_all(STDERR_FILENO, std::string(1 << 20, 'e'));
  bool initialize_pending = false;
  bool first_request_answered = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    log_line(line);
    if (kScenario == "hang") continue;
    Json request;
    try {
      request = Json::parse(line);
    } catch (const std::exception&) {
      continue;
    }
    const std::string method = request.value("method", "");
    if (method == "initialize") {
      if (kScenario == "after_notification") {
        initialize_pending = true;
      } else {
        send_line({{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", {{"protocolVersion", "2026-07-28"}}}});
      }
      continue;
    }
    if (method == "notifications/initialized") {
      if (initialize_pending) send_line({{"jsonrpc", "2.0"}, {"id", 1}, {"result", Json::object()}});
      initialize_pending = false;
      if (kScenario == "deaf_after_handshake") sleep_for_good();
      continue;
    }
    if (!request.contains("id") || kScenario == "hang_after_handshake") continue;
    if (kScenario == "no_model" && request["params"].value("name", "") == "get_model_info") {
      write_all(STDERR_FILENO, "STAAD.Pro is running with no model open\n");
      return 2;
    }
    if (kScenario == "die_mid_line") {
      write_all(STDOUT_FILENO, R"({"jsonrpc":"2.0","id":)");
      write_all(STDERR_FILENO, "\r\n  \nthe bridge lost STAAD.Pro\nmore\n");
      return 1;
    }
    if (!first_request_answered && kScenario == "over_long") {
      write_all(STDOUT_FILENO, std::string((64 << 20) + 1, 'x') + "\n");
    }
    if (!first_request_answered && kScenario == "non_utf8") write_all(STDOUT_FILENO, "\xff\xfe\n");
    if (kScenario == "noise") write_noise(request["id"]);
    if (const char* gate = std::getenv("FAKE_BRIDGE_GATE");
        gate != nullptr && method == "tools/call" && request["params"].value("name", "") != "get_model_info") {
      while (::access(gate, F_OK) != 0) ::usleep(10'000);
    }
    send_line(answer(request));
    first_request_answered = true;
  }
  if (kScenario == "ignore_eof") sleep_for_good();
  return 0;
}

bool reported_variable(const std::string& name) {
  auto ends_with = [&](const char* tail) {
    const std::size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  return name.starts_with("VORNA_") || name.starts_with("STAAD_BRIDGE_") || ends_with("_proxy") ||
         ends_with("_PROXY");
}

int one_shot(int argc, char** argv) {
  if (kScenario == "never_end") sleep_for_good();
  if (kScenario == "flood") {
    const std::string mib(1 << 20, 'f');
    const int count = std::atoi(env_or("FAKE_BRIDGE_FLOOD_MIB", "8").c_str());
    // Alternating, so a reader that waits on one stream alone stalls us.
    for (int i = 0; i < count; ++i) {
      write_all(STDERR_FILENO, mib);
      write_all(STDOUT_FILENO, mib);
    }
  }
  Json report = {{"arguments", Json::array()}, {"environment", Json::object()}};
  for (int i = 1; i < argc; ++i) report["arguments"].push_back(argv[i]);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos && reported_variable(text.substr(0, eq))) {
      report["environment"][text.substr(0, eq)] = text.substr(eq + 1);
    }
  }
  write_all(STDOUT_FILENO, report.dump(-1, ' ', false, Json::error_handler_t::replace));
  const std::string err = env_or("FAKE_BRIDGE_STDERR", "");
  if (!err.empty()) write_all(STDERR_FILENO, err);
  if (const int signal = std::atoi(env_or("FAKE_BRIDGE_SIGNAL", "0").c_str()); signal > 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return std::atoi(env_or("FAKE_BRIDGE_EXIT", "0").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  start_grandchild();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "serve") return serve();
  if (command == "send" || command == "refresh") return one_shot(argc, argv);
  std::fputs("usage: staad-bridge serve | send | refresh\n", stderr);
  return 64;
}
