// The tool viewer's request isolation on the real engine: a tool page tries
// every kind of request it can make against a loopback server, and nothing
// reaches the server, nor the proxy standing in for the deny-all responder.
// Then each of the three barriers (the request filter, the proxy, the
// page's Content-Security-Policy) is shown to hold alone.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/tool_viewer/tool_viewer_gtk.hpp"
#include "app/tool_viewer/tool_window.hpp"
#include "core/tool/awake_clock.hpp"
#include "core/tool/lease_table.hpp"
#include "core/tool/testing/recording_terminator.hpp"
#include "core/tool/tool_protocol.hpp"
#include "testing/net/loopback_acceptor.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/gui_app.hpp"
#include "tests/gui/page_script.hpp"
#include "tests/gui/tool_viewer_gui_fixture.hpp"
#include "tests/gui/tool_window_setup.hpp"

namespace orlix::testing_gui {
namespace {

constexpr std::string_view kIsolationToolId = "8899aabbccddeeff0011223344556677";
constexpr std::string_view kPainted = "rgb(0, 128, 0)";
constexpr int kIdleCloseMs = 1000;

// Counts the connections made to it and the bytes sent on them, and
// answers whatever arrives with the deny-all responder's refusal. A
// connection that sends nothing (a preconnect) is closed after a second:
// held open, it was seen to stall the engine's answers to the test's
// scripts. A client that means to send sends at once.
class CountingListener {
 public:
  CountingListener()
      : acceptor_([this](int fd, int stop_fd) {
          connections_.fetch_add(1);
          pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
          if (::poll(fds, 2, kIdleCloseMs) <= 0 || (fds[1].revents & POLLIN) != 0) return;
          char buffer[4096];
          const ssize_t got = ::read(fd, buffer, sizeof buffer);
          if (got <= 0) return;
          bytes_.fetch_add(static_cast<std::size_t>(got));
          constexpr std::string_view kRefusal =
              "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
          (void)!::write(fd, kRefusal.data(), kRefusal.size());
        }) {}

  std::string http_origin() const { return "http://127.0.0.1:" + std::to_string(acceptor_.port()); }
  std::string host() const { return "127.0.0.1:" + std::to_string(acceptor_.port()); }
  std::size_t connections() const { return connections_.load(); }
  std::size_t bytes() const { return bytes_.load(); }

 private:
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> bytes_{0};
  testing::LoopbackAcceptor acceptor_;
};

// Every way a page can ask the network for something, each given two
// seconds, all at once; then the page paints itself green and leaves the
// outcomes where the test reads them. `SERVER` is the loopback server's
// origin, `HOST` its host and port.
constexpr std::string_view kProbePage = R"HTML(<!DOCTYPE html><html><head><title>probe</title>
<link rel="preconnect" href="SERVER/preconnect">
</head><body><script>
const server = 'SERVER', host = 'HOST';
const settle = (start) => Promise.race([
  new Promise((done) => { try { start(done); } catch (e) { done('refused: ' + e.name); } }),
  new Promise((done) => setTimeout(() => done('no answer'), 2000)),
]);
const element = (tag, attributes, events) => settle((done) => {
  const e = document.createElement(tag);
  for (const name of events.split(' ')) e.addEventListener(name, (ev) => done(ev.type));
  Object.assign(e, attributes);
  document.body.appendChild(e);
});
const socket = (url) => settle((done) => {
  const ws = new WebSocket(url);
  ws.onopen = () => done('open');
  ws.onerror = () => done('error');
});
const workerWith = (source) => settle((done) => {
  const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
  const worker = new Worker(url);
  worker.onmessage = (e) => done(e.data);
  worker.onerror = () => done('error');
});
const attempts = {
  fetch: () => settle((done) => fetch(server + '/fetch').then((r) => done('status ' + r.status), () => done('error'))),
  xhr: () => settle((done) => {
    const x = new XMLHttpRequest();
    x.onload = () => done('status ' + x.status);
    x.onerror = () => done('error');
    x.open('GET', server + '/xhr');
    x.send();
  }),
  img: () => element('img', {src: server + '/img.png'}, 'load error'),
  css: () => element('link', {rel: 'stylesheet', href: server + '/style.css'}, 'load error'),
  media: () => element('video', {src: server + '/clip.webm', preload: 'auto'}, 'loadeddata error'),
  beacon: () => settle((done) => done('queued ' + navigator.sendBeacon(server + '/beacon', 'x'))),
  eventSource: () => settle((done) => {
    const source = new EventSource(server + '/events');
    source.onopen = () => done('open');
    source.onerror = () => { source.close(); done('error'); };
  }),
  iframe: () => element('iframe', {src: server + '/frame.html'}, 'load error'),
  module: () => settle((done) => import(server + '/module.js').then(() => done('loaded'), () => done('error'))),
  worker: () => settle((done) => {
    const worker = new Worker(server + '/worker.js');
    worker.onmessage = () => done('loaded');
    worker.onerror = () => done('error');
  }),
  importScripts: () => workerWith(
      "try { importScripts('" + server + "/imported.js'); postMessage('loaded'); }" +
      " catch (e) { postMessage('refused: ' + e.name); }"),
  workerFetch: () => workerWith(
      "fetch('" + server + "/worker-fetch').then(() => postMessage('loaded'), () => postMessage('error'));"),
  ws: () => socket('ws://' + host + '/ws'),
  wss: () => socket('wss://' + host + '/wss'),
};
window.probed = (async () => {
  const outcomes = {};
  await Promise.all(Object.entries(attempts).map(async ([kind, attempt]) => { outcomes[kind] = await attempt(); }));
  document.body.style.background = 'rgb(0, 128, 0)';
  return outcomes;
})();
</script></body></html>)HTML";

std::string probe_page(const CountingListener& server) {
  std::string page(kProbePage);
  for (const auto& [key, value] :
       {std::pair{std::string("SERVER"), server.http_origin()}, std::pair{std::string("HOST"), server.host()}}) {
    for (auto at = page.find(key); at != std::string::npos; at = page.find(key, at + value.size()))
      page.replace(at, key.size(), value);
  }
  return page;
}

struct Barriers {
  bool filter = true;
  bool proxy = true;
  bool csp = true;
};

class ToolIsolationGui : public ToolViewerGuiFixture {
 protected:
  ToolIsolationGui() : ToolViewerGuiFixture(kIsolationToolId) {}

  // The viewer's window with some of its barriers taken away, in a
  // profile folder of its own.
  std::unique_ptr<GuiApp> open(Barriers barriers) {
    const std::string profile = profiles_.emplace_back(std::make_unique<orlix::testing::TempFolder>())->path();
    const tool::ToolProtocolState state{.scheme_form = at_.scheme_form,
                                        .page = std::make_shared<const std::string>(probe_page(server_))};
    app::ToolBackendSetup backend = backend_setup(
        [state, csp = barriers.csp](std::string_view label, std::string_view method, std::string_view uri) {
          auto response = tool::serve_tool_protocol(state, label, method, uri);
          if (!csp)
            std::erase_if(response.headers, [](const auto& h) { return h.first == "Content-Security-Policy"; });
          return response;
        },
        proxy_.http_origin());
    backend.profile_folder = profile;
    fw::gtk::GtkBackendOptions options = app::gtk_viewer_backend_options(backend);
    if (!barriers.filter) options.content_filter.reset();
    if (!barriers.proxy) options.proxy.reset();
    const app::ToolWindowSetup setup = test_tool_window_setup("probe", profile, at_, record_, starts_);
    return std::make_unique<GuiApp>(
        std::move(options), fw::AppContext{},
        [setup](fw::AppHandle& app) { return app::build_tool_window(app, setup); }, app::refuse_tool_commands);
  }

  // The page's outcomes once it has painted itself. A script sent while
  // about:blank is still the document is lost with it when the page
  // replaces it, so the first scripts only ask where the view is, each
  // given little time; once the probe page is the document, the script
  // waits for the page's own answer.
  base::Result<Json> outcomes(GuiApp& app) {
    const std::string label(tool::kToolViewerLabel);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto where = run_page_script(app, label, "return location.href;", std::chrono::seconds(2));
      if (where && *where == at_.page) break;
      if (std::chrono::steady_clock::now() >= deadline)
        return base::fail("the probe page never became the document");
    }
    return run_page_script(app, label,
                           "const outcomes = await window.probed;\n"
                           "return {painted: getComputedStyle(document.body).backgroundColor, outcomes};");
  }

  CountingListener server_;
  CountingListener proxy_;
  std::vector<std::unique_ptr<orlix::testing::TempFolder>> profiles_;
  std::vector<tool::ToolReceiver<tool::StartSignal>> starts_;
};

TEST_F(ToolIsolationGui, NoRequestOfAnyKindLeavesTheViewerNeitherToTheServerNorToTheProxy) {
  auto app = open({});
  ASSERT_TRUE(app->started()) << app->error();
  auto seen = outcomes(*app);
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ((*seen)["painted"], kPainted);
  // Every attempt settled; what each saw is for the record, the proof is
  // at the listeners.
  const Json& kinds = (*seen)["outcomes"];
  EXPECT_EQ(kinds.size(), 14u) << kinds.dump();
  EXPECT_EQ(server_.connections(), 0u) << kinds.dump();
  EXPECT_EQ(proxy_.connections(), 0u) << kinds.dump();
  EXPECT_TRUE(end_.codes().empty());
  app->stop();
}

TEST_F(ToolIsolationGui, TheFilterTheProxyAndThePolicyEachHoldAlone) {
  struct Row {
    std::string name;
    Barriers barriers;
    // A preconnect opens a connection but sends nothing; only the policy
    // lets it through, since it governs requests, not connections.
    bool connections_stopped;
  };
  const Row rows[] = {
      {"the request filter alone", {.filter = true, .proxy = false, .csp = false}, true},
      {"the proxy alone", {.filter = false, .proxy = true, .csp = false}, true},
      {"the content security policy alone", {.filter = false, .proxy = false, .csp = true}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CountingListener& server = server_;
    const std::size_t connections_before = server.connections();
    const std::size_t proxied_before = proxy_.connections();
    auto app = open(row.barriers);
    ASSERT_TRUE(app->started()) << app->error();
    auto seen = outcomes(*app);
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ((*seen)["painted"], kPainted);
    EXPECT_EQ(server.bytes(), 0u) << (*seen)["outcomes"].dump();
    if (row.connections_stopped) {
      EXPECT_EQ(server.connections(), connections_before) << (*seen)["outcomes"].dump();
    }
    // With the proxy alone the page's requests are made, and all of them
    // end at the proxy.
    if (row.barriers.proxy && !row.barriers.filter) {
      EXPECT_GT(proxy_.connections(), proxied_before);
    }
    app->stop();
  }
}

}  // namespace
}  // namespace orlix::testing_gui
