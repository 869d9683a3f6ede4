#pragma once

// Protection of the tokens kept with pending uploads: AES-256-GCM with a random nonce per
// value and the entity and column as associated data, under a 32-byte key kept in the
// desktop's Secret Service (or, where none answers, in a key file only the user reads).

#include <QByteArray>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/api/service/secret_store.h"
#include "app/objectbox/store.h"

namespace objectbox {

class TokenSealer final : public ColumnSealer {
 public:
  // `key` holds 32 bytes.
  explicit TokenSealer(QByteArray key);
  // "v1:" and the Base64 of nonce (12 bytes), cipher text and tag (16 bytes).
  QString seal(const QString& entity, const QString& column, const QString& plain) const override;
  // The empty text when the value does not open (one warning per sealer).
  QString open(const QString& entity, const QString& column, const QString& sealed) const override;

 private:
  QByteArray key_;
  mutable bool warned_ = false;
};

// The store's key: read from `keychain` (created and written there when missing); where
// the keychain does not answer (it throws), from the key file "lumaro_local_db.key" in
// `dataFolder` (made 0700), created 0600 with O_EXCL|O_NOFOLLOW. A key file that others
// can read or that is not the user's is not used. None (after one warning) when no key
// can be had.
std::optional<QByteArray> loadStoreKey(api::SecretStore* keychain, const std::filesystem::path& dataFolder);

// The sealer for `key`, or none (tokens are then not kept).
std::shared_ptr<const ColumnSealer> makeTokenSealer(const std::optional<QByteArray>& key);

// The desktop's Secret Service through QtKeychain; read and write throw
// std::runtime_error when it does not answer. Waits for each answer.
std::unique_ptr<api::SecretStore> makeKeychainSecretStore();

}  // namespace objectbox
