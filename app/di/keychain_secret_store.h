#pragma once

// The tokens in the desktop's Secret Service (through QtKeychain), under the service
// name "Lumaro BCI". Values read or written are also kept in memory for the run. Where
// no Secret Service answers (no session bus, no keyring, a refused or timed-out call),
// one log line says so and the store keeps the tokens in memory for the run only: never
// in a plain file. Values never reach a log. Each call waits for the service's answer
// (at most a few seconds) in a local event loop. UI thread only.

#include <QString>

#include <chrono>
#include <map>
#include <optional>

#include "app/api/service/secret_store.h"

class KeychainSecretStore final : public api::SecretStore {
 public:
  explicit KeychainSecretStore(QString service = QStringLiteral("Lumaro BCI"),
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));

  std::optional<QString> read(const QString& key) override;
  void write(const QString& key, const QString& value) override;
  void remove(const QString& key) override;

  // False once the Secret Service failed to answer; the tokens are in memory only then.
  bool usesSecretService() const { return available_; }
  bool keepsAcrossRuns() const override { return available_; }

 private:
  void fallBack(const QString& operation, const QString& reason);

  QString service_;
  std::chrono::milliseconds timeout_;
  bool available_ = true;
  // Known values (an empty optional: known to be absent).
  std::map<QString, std::optional<QString>> known_;
};
