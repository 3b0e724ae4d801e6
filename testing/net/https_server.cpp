/*
 * Answers one HTTPS request per connection as the script for its path says. The TLS context is
 * built once from the certificate, and each connection thread makes its own SSL object from it.
 * serve() does the handshake, reads the request head, records the request and copies the reply
 * under the mutex, then writes with the lock released. A slow answer therefore holds up neither
 * script() and requests() nor other connections.
 */
#include "testing/net/https_server.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>


namespace orlix::testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "https server: %s failed\n", what);
  std::abort();
}

// An unlisted status still gets a well-formed line, such as "HTTP/1.1 503 Status".
std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The search starts after the first CRLF, which skips the request line. Requiring the colon right
// after the name keeps "Host" from matching "Hostname: x". A missing header gives an empty string.
std::string header_value(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    const std::string_view line = head.substr(at, head.find("\r\n", at) - at);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

}  // namespace

struct HttpsServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

// Made before the acceptor starts, so no connection meets a half-made context.
std::unique_ptr<HttpsServer::Tls> HttpsServer::make_tls(const ServerCertificate& certificate) {
  auto tls = std::make_unique<Tls>();
  tls->ctx = SSL_CTX_new(TLS_server_method());
  if (tls->ctx == nullptr) die("SSL_CTX_new");
  // The BIO reads the PEM text in place without copying it, so the certificate's strings must stay
  // alive until BIO_free.
  BIO* cert_bio = BIO_new_mem_buf(certificate.certificate_pem.data(), static_cast<int>(certificate.certificate_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(certificate.private_key_pem.data(), static_cast<int>(certificate.private_key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(tls->ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey(tls->ctx, key) != 1) {
    die("loading the server certificate");
  }
  // The context took its own references to both objects, so these calls drop only the local ones.
  X509_free(cert);
  EVP_PKEY_free(key);
  return tls;
}

HttpsServer::HttpsServer(const ServerCertificate& certificate) : tls_(make_tls(certificate)) {}

// Defaulted here, where Tls is complete, so that unique_ptr can delete it.
HttpsServer::~HttpsServer() = default;

void HttpsServer::script(std::string path, HttpsReply reply) {
  std::lock_guard lock(mutex_);
  // A second script for a path replaces the first; an answer already under way keeps the copy it
  // took.
  scripts_[std::move(path)] = std::move(reply);
}

std::vector<HttpsRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::serve(int fd, int stop_fd) {
  // A client that connects and says nothing must not hold the test forever.
  timeval timeout{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  SSL* ssl = SSL_new(tls_->ctx);
  // The descriptor is attached without ownership: SSL_free leaves it open for the acceptor to
  // close.
  SSL_set_fd(ssl, fd);
  // Frees the SSL object on each of the returns below.
  struct SslFree {
    SSL* ssl;
    ~SslFree() { SSL_free(ssl); }
  } owner{ssl};
  // A client that rejects the certificate ends here. The error queue belongs to the thread and is
  // emptied before leaving.
  if (SSL_accept(ssl) != 1) {
    ERR_clear_error();
    return;
  }
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t sp1 = head.find(' ');
  const std::size_t sp2 = head.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  // "/latest.json?v=1" finds the script for "/latest.json", while the recorded target keeps its
  // query. Without a '?' the whole target is the path.
  const std::string path = target.substr(0, target.find('?'));
  HttpsReply reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({target, header_value(head, "Host")});
    const auto it = scripts_.find(path);
    // The copy shares the body through its shared_ptr, so a large body is not duplicated under the
    // lock.
    reply = it != scripts_.end() ? it->second : HttpsReply{.status = 404};
  }
  const std::string& body = *reply.body;
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason(reply.status)) +
                    "\r\nConnection: close\r\n";
  if (!reply.no_length) {
    // A declared_length of 100 with a 40-byte body promises 60 bytes that never come.
    out += "Content-Length: " + std::to_string(reply.declared_length.value_or(body.size())) + "\r\n";
  }
  for (const std::string& line : reply.headers) out += line + "\r\n";
  out += "\r\n";
  // With a 10-byte body, stall_after 4 sends 4 bytes; stall_after 50 sends all 10 and then still
  // stalls.
  const std::size_t send_size = std::min(body.size(), reply.stall_after.value_or(body.size()));
  bool broken = SSL_write(ssl, out.data(), static_cast<int>(out.size())) <= 0;
  constexpr std::size_t kPiece = 256 * 1024;
  // A piece of 256 KiB at most also keeps the length within the int that SSL_write takes.
  const std::size_t piece = reply.byte_interval ? 1 : kPiece;
  for (std::size_t at = 0; !broken && at < send_size; at += piece) {
    if (reply.byte_interval && at > 0) {
      pollfd stop{stop_fd, POLLIN, 0};
      // The poll serves as the pause between bytes: 0 means the interval passed, anything else
      // ends the answer because the server is stopping. The first byte goes out at once, so 5
      // bytes at 100 ms take about 400 ms.
      if (::poll(&stop, 1, static_cast<int>(reply.byte_interval->count())) != 0) return;
    }
    const std::size_t n = std::min(piece, send_size - at);
    broken = SSL_write(ssl, body.data() + at, static_cast<int>(n)) <= 0;
  }
  if (reply.stall_after && !broken) {
    // Hold the connection open, sending nothing, until the client closes
    // it or the server stops.
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) break;
      // Reads the raw socket beneath TLS, since the bytes are thrown away and only the end of the
      // connection matters.
      if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    return;
  }
  if (broken) {
    ERR_clear_error();
    return;
  }
  // Sends TLS's close_notify, which tells the client that the stream ended on purpose. This
  // matters when no_length makes the close the end of the body. Stalled and broken answers return
  // before it.
  SSL_shutdown(ssl);
}

}  // namespace orlix::testing
