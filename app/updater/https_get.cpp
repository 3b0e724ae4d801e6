/*
 * Performs one blocking GET on a libcurl easy handle and hands the body on piece by piece, never
 * holding it whole. https_get sets the handle up and runs it; while it runs, libcurl calls back
 * into on_body and on_progress, which share one Transfer on the caller's stack. A callback can
 * only tell libcurl to stop, so it first records the reason in Transfer, and https_get reads those
 * records before it looks at libcurl's own result code.
 */
#include "app/updater/https_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orlix::app {
namespace {

// A long, because curl_easy_setopt is variadic and reads numeric options as long; a plain int
// would be read wrongly where the sizes differ.
constexpr long kMaxRedirects = 10;

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The outcome of the one initialisation is kept: if it fails, later calls get false again without
// a new attempt. Threads arriving meanwhile wait in call_once, so they read ready only after it is
// set.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// Whole multiples of a MiB are shortened, anything else is given exactly: 268435456 becomes "256
// MiB", 1500000 becomes "1500000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// State shared by https_get and its two callbacks. It holds references to the caller's arguments,
// so it must not outlive the call.
struct Transfer {
  const HttpsGetOptions& options;
  const HttpsGetStep& step;
  const BodySink& sink;
  CURL* curl = nullptr;
  bool status_checked = false;
  std::optional<long> refused_status = {};
  std::optional<base::Error> sink_error = {};
  bool stopped = false;
  // Bytes the sink has been offered so far; with a cap set it never exceeds max_bytes, which the
  // subtraction in on_body relies on.
  std::uint64_t received = 0;

  // Dereferences max_bytes, so call it only when a cap is set, as both callers check.
  base::Error too_large() const {
    return base::Error{std::string(step.subject) + " is larger than " + size_text(*options.max_bytes)};
  }
};

// Returns the full byte count to go on; CURL_WRITEFUNC_ERROR makes curl_easy_perform end with an
// error.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (!t.status_checked) {
    // Redirect answers never get here; this is the final one.
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    t.status_checked = true;
    if (status != 200) {
      t.refused_status = status;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // Subtracting from the cap avoids the overflow that adding to received could cause. With a cap
  // of 100 and 90 received, a piece of 10 passes and one of 11 is refused whole, before the sink
  // sees it.
  if (t.options.max_bytes && bytes > *t.options.max_bytes - t.received) {
    t.sink_error = t.too_large();
    return CURL_WRITEFUNC_ERROR;
  }
  t.received += bytes;
  if (auto delivered = t.sink(std::string_view(data, bytes)); !delivered) {
    t.sink_error = std::move(delivered).error();
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// A nonzero return aborts the transfer; stopped tells https_get that this was our own doing and
// not a network failure.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.options.keep_going && !t.options.keep_going()) {
    t.stopped = true;
    return 1;
  }
  return 0;
}

// Our own sentence for each kind of failure. libcurl's error buffer is
// never read: it quotes hosts and addresses from redirects and answers,
// which the server chooses.
std::string_view failure_text(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "the server's name could not be resolved";
    case CURLE_COULDNT_RESOLVE_PROXY: return "the proxy's name could not be resolved";
    case CURLE_COULDNT_CONNECT: return "could not connect to the server";
    case CURLE_OPERATION_TIMEDOUT: return "the transfer timed out";
    case CURLE_PEER_FAILED_VERIFICATION: return "the server's certificate was refused";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return "the secure connection was refused";
    case CURLE_TOO_MANY_REDIRECTS: return "the server redirected too many times";
    case CURLE_UNSUPPORTED_PROTOCOL: return "the address or a redirect is not https";
    case CURLE_URL_MALFORMAT: return "the address or a redirect is not a valid address";
    case CURLE_PROXY: return "the proxy refused the connection";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return "the connection broke off";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: return "the server's answer is not valid HTTP";
    case CURLE_OUT_OF_MEMORY: return "the HTTP library ran out of memory";
    default: return "the transfer failed";
  }
}

base::Error failure(const HttpsGetStep& step, std::string_view detail) {
  return base::Error{std::string(step.failure) + ": " + std::string(detail)};
}

}  // namespace

base::Result<void> https_get(const HttpsGetOptions& options, const HttpsGetStep& step, const BodySink& sink) {
  if (!curl_ready()) return std::unexpected(failure(step, "the HTTP library could not start"));
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(failure(step, "the HTTP library could not start"));
  Transfer t{.options = options, .step = step, .sink = sink, .curl = curl.get()};
  CURL* c = curl.get();

  // The first protocol option covers this address, the second the redirect targets; both are
  // needed to keep the whole chain on https.
  curl_easy_setopt(c, CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Blocking-pool threads: no signals for timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, options.no_proxy.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  if (options.total_timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
  if (options.low_speed_time) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time->count()));
  }
  if (options.max_bytes) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*options.max_bytes));
  }
  if (options.test_ca_pem) {
    // CURL_BLOB_COPY makes libcurl take its own copy, so the local blob may go out of scope before
    // the transfer starts.
    curl_blob blob{const_cast<char*>(options.test_ca_pem->data()), options.test_ca_pem->size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this line on_progress would never run and
  // keep_going would never be asked.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  // The records come before rc: after a stop from a callback, rc only says that a callback ended
  // the transfer, and failure_text would turn that into "the transfer failed".
  if (t.stopped) return std::unexpected(failure(step, "the program is closing"));
  if (t.sink_error) return std::unexpected(std::move(*t.sink_error));
  if (t.refused_status) {
    return base::fail(std::string(step.subject) + " answered HTTP " + std::to_string(*t.refused_status));
  }
  // Here libcurl itself applied the cap, for instance to an announced Content-Length, so on_body
  // may have recorded nothing.
  if (rc == CURLE_FILESIZE_EXCEEDED && options.max_bytes) return std::unexpected(t.too_large());
  if (rc != CURLE_OK) return std::unexpected(failure(step, failure_text(rc)));
  // An answer without a body may never reach on_body, so its status is still unchecked: an empty
  // 404 ends with CURLE_OK and is caught only here.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return base::fail(std::string(step.subject) + " answered HTTP " + std::to_string(status));
  return {};
}

}  // namespace orlix::app
