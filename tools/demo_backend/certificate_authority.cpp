#include "tools/demo_backend/certificate_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

namespace lumaro::test {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test certificate: ") + what);
  }
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the extension made here still has to be freed; -1 appends it at
  // the end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `commonName` with `key`, signed by the issuer (itself when null).
TestCertificateAuthority::Cert MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                                               long serial, bool authority) {
  TestCertificateAuthority::Cert cert(X509_new());
  Check(cert != nullptr, "new");
  // X.509 counts versions from zero: 2 means v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate is its own signer, so its subject name must be filled in
  // before it is copied as the issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // Clients match an IP host against this entry, not against the common name.
    AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, or 0 on failure.
  Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
  return cert;
}

}  // namespace

void TestCertificateAuthority::KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void TestCertificateAuthority::CertFree::operator()(X509* cert) const { X509_free(cert); }

TestCertificateAuthority::Folder::Folder() {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
  // is the real path only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "lumaro-ca-XXXXXX").string();
  Check(::mkdtemp(pattern.data()) != nullptr, "folder");
  path = pattern;
}

TestCertificateAuthority::Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

TestCertificateAuthority::TestCertificateAuthority(const std::string& name)
    : caFile_(folder_.path / "ca.pem"), caKey_(EVP_EC_gen("P-256")) {
  Check(caKey_ != nullptr, "key");
  ca_ = MakeCertificate(caKey_.get(), name.c_str(), nullptr, nullptr, 1, true);
  std::FILE* out = std::fopen(caFile_.c_str(), "w");
  Check(out != nullptr, "CA file");
  PEM_write_X509(out, ca_.get());
  std::fclose(out);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificateAuthority::ServerIdentity TestCertificateAuthority::IssueServerIdentity() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key");
  // Serial 1 went to the authority itself; counting on from 2 keeps serials unique under this
  // issuer.
  Cert cert = MakeCertificate(key.get(), "127.0.0.1", ca_.get(), caKey_.get(), nextSerial_++, false);
  return ServerIdentity{std::move(cert), std::move(key)};
}

}  // namespace lumaro::test
