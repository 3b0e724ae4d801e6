#pragma once
// A certificate authority made for one test, and server certificates it
// issues, so an HTTPS client can be pointed at a loopback server without
// the system's trust store knowing anything about it.
//   - TestCertificateAuthority(): a new P-256 key and a self-signed CA
//     certificate valid for a day.
//   - issue(name): a new key and a certificate for that name, signed by the
//     CA; an IPv4 address in dotted form becomes an IP subjectAltName,
//     anything else a DNS one.
// Aborts when libcrypto fails: a test without its certificates cannot run.
// Thread: one owner; the PEM texts may be shared.
//
// Usage:
//   TestCertificateAuthority ca;
//   ServerCertificate leaf = ca.issue("127.0.0.1");
//   HttpsServer server(leaf);
//   client_options.ca_pem = ca.certificate_pem();

#include <string>

namespace orlix::testing {

struct ServerCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

class TestCertificateAuthority {
 public:
  TestCertificateAuthority();
  const std::string& certificate_pem() const { return certificate_pem_; }
  ServerCertificate issue(const std::string& name) const;

 private:
  std::string certificate_pem_;
  std::string private_key_pem_;
};

}  // namespace orlix::testing
