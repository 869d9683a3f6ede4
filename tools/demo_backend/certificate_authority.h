#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace lumaro::test {

// A certificate authority made by a test: its certificate in a PEM file (for the
// client's trust store) and server certificates for 127.0.0.1 that it signs.
class TestCertificateAuthority {
 public:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const;
  };
  struct CertFree {
    void operator()(X509* cert) const;
  };
  using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
  using Cert = std::unique_ptr<X509, CertFree>;

  struct ServerIdentity {
    Cert certificate;
    Key key;
  };

  explicit TestCertificateAuthority(const std::string& name = "Test CA");
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  const std::filesystem::path& CaFile() const { return caFile_; }
  // A key and a certificate for the server at 127.0.0.1 (IP subject alternative name),
  // valid from an hour ago for a week.
  ServerIdentity IssueServerIdentity();

 private:
  // The folder of the authority's certificate file, removed with the authority.
  struct Folder {
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::filesystem::path path;
  };
  Folder folder_;
  std::filesystem::path caFile_;
  Key caKey_;
  Cert ca_;
  long nextSerial_ = 2;
};

}  // namespace lumaro::test
