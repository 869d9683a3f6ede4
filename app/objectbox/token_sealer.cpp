/*
 * Encrypts texts with AES-256-GCM and obtains the 32-byte key for it. loadStoreKey asks the secret
 * store it is given and turns to a key file when that store throws; makeTokenSealer then wraps the
 * key in a TokenSealer, or gives null when there is no key. Each value is bound to its entity and
 * column, so open needs the same pair that seal was given. The two differ on failure: seal throws,
 * while open returns an empty string.
 */
#include "app/objectbox/token_sealer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qt6keychain/keychain.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QEventLoop>

#include <cerrno>
#include <stdexcept>

#include "my_logger/my_logger.h"

namespace objectbox {
namespace {

constexpr int kKeySize = 32;
// This is OpenSSL's default nonce length for GCM, so the init calls below set no length of their
// own. Another value here would need an explicit one.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// The stored key is found by this name and the service below. If either changes, loadStoreKey
// finds no entry and makes a new key, and values sealed under the old one no longer open.
const QString kKeyName = QStringLiteral("lumaro_local_db_key");
const QString kService = QStringLiteral("Lumaro BCI");

void warn(const QString& message) {
  my_logger::MyLogger::log(QStringLiteral("OfflineStore"), my_logger::DataLogType::DATABASE, std::nullopt, message,
                           my_logger::LogLevel::WARNING);
}

// The zero byte marks where the entity ends: "ab" with "c" and "a" with "bc" would otherwise both
// give "abc", and a value could be opened under the wrong pair.
QByteArray associatedData(const QString& entity, const QString& column) {
  return entity.toUtf8() + '\0' + column.toUtf8();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Throws instead of returning the zero-filled buffer, because both keys and nonces are drawn here.
QByteArray randomBytes(int count) {
  QByteArray bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
    throw std::runtime_error("no random bytes");
  return bytes;
}

// Has three outcomes: nullopt when the file cannot be opened, an empty array when it was opened
// but refused, and otherwise the 32 key bytes. keyFromFile goes on to create a file only after the
// first, so a refused file is left as it is.
std::optional<QByteArray> readKeyFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // The spare byte exposes a file that is too long: with 40 bytes in it, read returns 33, which
  // fails the comparison with 32 just as a short file does.
  QByteArray key(kKeySize + 1, '\0');
  ssize_t got = -1;
  // The checks use the open descriptor, so they concern the very file that is read. The mask 077
  // covers the group and other bits: 0600 leaves 0 and passes, 0640 leaves 040 and fails.
  const bool trusted =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
  if (trusted) got = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (!trusted) {
    warn(QStringLiteral("The store's key file is readable by others or not the user's; it is not used"));
    return QByteArray();
  }
  if (got != kKeySize) {
    warn(QStringLiteral("The store's key file does not hold a key; it is not used"));
    return QByteArray();
  }
  key.truncate(kKeySize);
  return key;
}

std::optional<QByteArray> keyFromFile(const std::filesystem::path& dataFolder) {
  std::error_code error;
  // The error is not examined here; a folder that could not be made shows itself when the key file
  // cannot be created in it.
  std::filesystem::create_directories(dataFolder, error);
  ::chmod(dataFolder.c_str(), 0700);
  const auto file = dataFolder / "lumaro_local_db.key";
  if (auto existing = readKeyFile(file)) {
    if (existing->isEmpty()) return std::nullopt;
    return existing;
  }
  // O_EXCL fails when the file already exists, so a key that another process wrote since the read
  // above is not overwritten; this call then yields no key.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    warn(QStringLiteral("The store's key file cannot be created: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    return std::nullopt;
  }
  const QByteArray key = randomBytes(kKeySize);
  // The key counts only once it is synced to disk, as values sealed with a lost key could not be
  // opened again. After a short write the file is removed, or the next start would refuse it as
  // malformed.
  const bool written = ::write(fd, key.constData(), kKeySize) == kKeySize && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(file.c_str());
    warn(QStringLiteral("The store's key file cannot be written"));
    return std::nullopt;
  }
  return key;
}

// Turns QtKeychain's asynchronous jobs into blocking calls: a method prepares a job, hands it to
// run and looks at the job afterwards. In read, a missing entry is an empty optional, which leads
// loadStoreKey to make a key, while other errors throw and send it to the key file.
class KeychainSecretStore final : public api::SecretStore {
 public:
  std::optional<QString> read(const QString& key) override {
    QKeychain::ReadPasswordJob job(kService);
    // The job lives on the stack and is read after it has finished, so it must not delete itself.
    job.setAutoDelete(false);
    job.setKey(key);
    run(job);
    if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
    if (job.error() != QKeychain::NoError) throw std::runtime_error(job.errorString().toStdString());
    return job.textData();
  }
  void write(const QString& key, const QString& value) override {
    QKeychain::WritePasswordJob job(kService);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    run(job);
    if (job.error() != QKeychain::NoError) throw std::runtime_error(job.errorString().toStdString());
  }
  // Does not look at the job's error, so the caller is not told whether an entry was removed.
  void remove(const QString& key) override {
    QKeychain::DeletePasswordJob job(kService);
    job.setAutoDelete(false);
    job.setKey(key);
    run(job);
  }

 private:
  // The signal is connected before the start so that it cannot be missed. The nested loop goes on
  // handling the thread's events, so timers and slots may run before this returns.
  static void run(QKeychain::Job& job) {
    job.setInsecureFallback(false);  // never a plain file
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
  }
};

}  // namespace

TokenSealer::TokenSealer(QByteArray key) : key_(std::move(key)) {
  if (key_.size() != kKeySize) throw std::invalid_argument("the token key has 32 bytes");
}

// GCM keeps the length of the text: 10 bytes become 12 + 10 + 16 = 38 raw bytes, 52 Base64
// characters and 55 with the prefix. The fresh nonce makes two seals of the same text differ.
QString TokenSealer::seal(const QString& entity, const QString& column, const QString& plain) const {
  const QByteArray nonce = randomBytes(kNonceSize);
  const QByteArray aad = associatedData(entity, column);
  const QByteArray text = plain.toUtf8();
  QByteArray out(text.size() + 16, '\0');
  QByteArray tag(kTagSize, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0, total = 0;
  auto u = [](QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); };
  auto c = [](const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); };
  // An update with a null output takes in associated data without producing any cipher text; it
  // has to come before the update with the text.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, c(key_), c(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, c(aad), aad.size()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), u(out), &length, c(text), text.size()) != 1)
    throw std::runtime_error("token sealing failed");
  total = length;
  if (EVP_EncryptFinal_ex(ctx.get(), u(out) + total, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, u(tag)) != 1)
    throw std::runtime_error("token sealing failed");
  out.truncate(total + length);
  return QStringLiteral("v1:") + QString::fromLatin1((nonce + out + tag).toBase64());
}

QString TokenSealer::open(const QString& entity, const QString& column, const QString& sealed) const {
  auto fail = [this] {
    if (!std::exchange(warned_, true)) warn(QStringLiteral("A stored token does not decrypt; it reads as empty"));
    return QString();
  };
  if (!sealed.startsWith(QStringLiteral("v1:"))) return fail();
  const QByteArray raw = QByteArray::fromBase64(sealed.mid(3).toLatin1());
  // 12 + 16 = 28 bytes is what an empty text seals to. Anything shorter cannot be split into its
  // parts below.
  if (raw.size() < kNonceSize + kTagSize) return fail();
  const QByteArray nonce = raw.left(kNonceSize);
  QByteArray tag = raw.right(kTagSize);
  const QByteArray text = raw.mid(kNonceSize, raw.size() - kNonceSize - kTagSize);
  const QByteArray aad = associatedData(entity, column);
  QByteArray out(text.size() + 16, '\0');
  auto u = [](QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); };
  auto c = [](const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); };
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0, total = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, c(key_), c(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, c(aad), aad.size()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), u(out), &length, c(text), text.size()) != 1)
    return fail();
  total = length;
  // The tag must be set before the final call, which does the comparison. Until that succeeds the
  // bytes in `out` are unverified, so they become a text only afterwards.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, u(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), u(out) + total, &length) != 1)
    return fail();
  out.truncate(total + length);
  return QString::fromUtf8(out);
}

std::optional<QByteArray> loadStoreKey(api::SecretStore* keychain, const std::filesystem::path& dataFolder) {
  if (keychain) {
    try {
      if (auto stored = keychain->read(kKeyName)) {
        const QByteArray key = QByteArray::fromBase64(stored->toLatin1());
        // A stored value of the wrong length ends the search: it is neither overwritten nor
        // replaced by the key file.
        if (key.size() == kKeySize) return key;
        warn(QStringLiteral("The keychain's store key is malformed; tokens are not kept"));
        return std::nullopt;
      }
      const QByteArray key = randomBytes(kKeySize);
      // The key is returned only after the write. If the write throws, this key is dropped and the
      // key file is tried, so nothing gets sealed under a key that was not stored.
      keychain->write(kKeyName, QString::fromLatin1(key.toBase64()));
      return key;
    } catch (const std::exception&) {
      warn(QStringLiteral("No keychain answers; the store's key is kept in a key file"));
    }
  }
  auto key = keyFromFile(dataFolder);
  if (!key) warn(QStringLiteral("No key for the store; tokens of pending uploads are not kept"));
  return key;
}

// Only a missing key gives null; a present one that is not 32 bytes long makes the TokenSealer
// constructor throw.
std::shared_ptr<const ColumnSealer> makeTokenSealer(const std::optional<QByteArray>& key) {
  if (!key) return nullptr;
  return std::make_shared<TokenSealer>(*key);
}

std::unique_ptr<api::SecretStore> makeKeychainSecretStore() { return std::make_unique<KeychainSecretStore>(); }

}  // namespace objectbox
