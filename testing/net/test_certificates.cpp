/*
 * Makes P-256 keys and X.509 certificates in memory with libcrypto and hands them out as PEM text.
 * The constructor builds a self-signed CA and keeps only its two PEM strings; issue parses both
 * back, makes a fresh key and signs a server certificate with the CA's key. On both paths names
 * and extensions are complete before X509_sign runs, because the signature covers them and a later
 * change would break it.
 */
#include "testing/net/test_certificates.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace orlix::testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test certificates: %s failed\n", what);
  std::abort();
}

struct KeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

Key new_key() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) die("EVP_PKEY_Q_keygen");
  return key;
}

// The BIO keeps ownership of its buffer and data only points into it, so the bytes are copied out
// while the BIO is still alive.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string key_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) die("PEM_write_bio_PrivateKey");
  return bio_text(bio.get());
}

std::string cert_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_X509(bio.get(), cert)) die("PEM_write_bio_X509");
  return bio_text(bio.get());
}

Key read_key(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) die("PEM_read_bio_PrivateKey");
  return key;
}

Cert read_cert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) die("PEM_read_bio_X509");
  return cert;
}

// The context names issuer and subject so that values such as hash and keyid:always can be worked
// out from them. The subject's public key must therefore be set first, and the CA must have its
// key identifier before a server certificate refers to it. X509_add_ext stores a copy, so ext is
// freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || !X509_add_ext(cert, ext, -1)) die("X509_add_ext");
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const std::string& common_name) {
  Cert cert(X509_new());
  if (!cert) die("X509_new");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) die("RAND_bytes");
  // Keeps the DER form of the serial within 16 bytes: a first byte of 0xff becomes 0x7f, which
  // needs no extra zero byte in front to stay positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starts an hour in the past, so a peer whose clock runs a little behind still accepts it; with
  // the end 86400 seconds ahead the whole span is 25 hours.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  return cert;
}

bool is_ipv4(const std::string& name) {
  in_addr addr{};
  return ::inet_pton(AF_INET, name.c_str(), &addr) == 1;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() {
  Key key = new_key();
  Cert cert = new_cert(key.get(), "Orlix test CA");
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) die("X509_sign");
  certificate_pem_ = cert_pem(cert.get());
  private_key_pem_ = key_pem(key.get());
}

ServerCertificate TestCertificateAuthority::issue(const std::string& name) const {
  Key ca_key = read_key(private_key_pem_);
  Cert ca_cert = read_cert(certificate_pem_);
  Key key = new_key();
  Cert cert = new_cert(key.get(), name);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  add_extension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
  const std::string san = (is_ipv4(name) ? "IP:" : "DNS:") + name;
  add_extension(cert.get(), ca_cert.get(), NID_subject_alt_name, san.c_str());
  if (!X509_sign(cert.get(), ca_key.get(), EVP_sha256())) die("X509_sign");
  return ServerCertificate{cert_pem(cert.get()), key_pem(key.get())};
}

}  // namespace orlix::testing
