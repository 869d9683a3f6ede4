#include "support/fake_collector.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <strings.h>

#include <cstdio>
#include <stdexcept>

namespace lumaro::test {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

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
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `commonName` with `key`, signed by the issuer (itself when null).
Cert MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                     bool authority) {
  Cert cert(X509_new());
  Check(cert != nullptr, "new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
  return cert;
}

}  // namespace

struct FakeCollector::Server {
  Server(X509* cert, EVP_PKEY* key) : https(cert, key) {}
  httplib::SSLServer https;
};

std::string FakeCollector::Request::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) {
      return value;
    }
  }
  return {};
}

int FakeCollector::Request::HeaderCount(const std::string& name) const {
  int count = 0;
  for (const auto& [key, value] : headers) {
    count += strcasecmp(key.c_str(), name.c_str()) == 0 ? 1 : 0;
  }
  return count;
}

FakeCollector::FakeCollector() : caFile_(dir_ / "collector-ca.pem") {
  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  Check(caKey && serverKey, "key");
  Cert ca = MakeCertificate(caKey.get(), "Test Collector CA", nullptr, nullptr, 1, true);
  Cert server = MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2, false);
  {
    std::FILE* out = std::fopen(caFile_.c_str(), "w");
    Check(out != nullptr, "CA file");
    PEM_write_X509(out, ca.get());
    std::fclose(out);
  }
  server_ = std::make_unique<Server>(server.get(), serverKey.get());
  Check(server_->https.is_valid(), "server");

  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Request recorded{req.method, req.target, {}, req.body, {}};
    for (const auto& [key, value] : req.headers) {
      recorded.headers.emplace(key, value);
    }
    for (const auto& [key, file] : req.files) {
      recorded.parts.push_back(Part{file.name, file.filename, file.content_type, file.content});
    }
    Reply reply;
    std::unique_lock lock(mutex_);
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    }
    requests_.push_back(std::move(recorded));
    changed_.notify_all();
    if (reply.hold) {
      ++held_;
      changed_.notify_all();
      const unsigned generation = releases_;
      changed_.wait(lock, [&] { return stopping_ || releases_ != generation; });
      --held_;
    }
    lock.unlock();
    res.status = reply.status;
    if (reply.drop) {
      res.set_content_provider(reply.body.size() + 64, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(reply.body, "application/json");
  };
  server_->https.Get(".*", handler);
  server_->https.Post(".*", handler);
  server_->https.Put(".*", handler);
  server_->https.Delete(".*", handler);
  port_ = server_->https.bind_to_any_port("127.0.0.1");
  Check(port_ > 0, "bind");
  thread_ = std::thread([this] { server_->https.listen_after_bind(); });
  while (!server_->https.is_running()) {
    std::this_thread::yield();
  }
}

FakeCollector::~FakeCollector() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->https.stop();
  thread_.join();
}

std::string FakeCollector::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void FakeCollector::Script(std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  for (auto& r : replies) {
    script_.push_back(std::move(r));
  }
}

void FakeCollector::Release() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

std::vector<FakeCollector::Request> FakeCollector::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeCollector::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool FakeCollector::WaitForHeld(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ > 0; });
}

}  // namespace lumaro::test
