#pragma once

// Protected per-user storage of secrets (the access and refresh tokens), by name.

#include <QString>

#include <map>
#include <optional>

namespace api {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual std::optional<QString> read(const QString& key) = 0;
  // Throws std::runtime_error when the value cannot be stored.
  virtual void write(const QString& key, const QString& value) = 0;
  virtual void remove(const QString& key) = 0;
  // False when the secrets last for this run only (no protected store answers), so the
  // user signs in at each start.
  virtual bool keepsAcrossRuns() const { return true; }
};

// Secrets kept in memory for the run only: what stands in where no protected store
// runs. Nothing reaches a file.
class MemorySecretStore final : public SecretStore {
 public:
  std::optional<QString> read(const QString& key) override {
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional(it->second);
  }
  void write(const QString& key, const QString& value) override { values_[key] = value; }
  void remove(const QString& key) override { values_.erase(key); }

 private:
  std::map<QString, QString> values_;
};

}  // namespace api
