/*
 * Turns the keychain's asynchronous jobs into blocking calls and keeps a map of known values in
 * front of them. A read asks the keychain only for a key the map lacks, while writes and removals
 * change the map first and the keychain second. The first timeout or real error switches the
 * keychain off for the rest of the object's life, and the map alone answers from then on.
 */
#include "app/di/keychain_secret_store.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {

// Runs the job and waits for its end; false when it did not end in time.
bool runAndWait(QKeychain::Job& job, std::chrono::milliseconds timeout) {
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  // The timer ends the wait, not the job; finished stays false then, which is how a timeout is
  // told from an end. With the loop as its context, a timer still pending when the loop is
  // destroyed does nothing.
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  // The job lives on the caller's stack, so it must not delete itself when it finishes, as
  // QtKeychain jobs do by default.
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.start();
  // Should the job end inside start(), its quit() came before the loop ran and has no effect;
  // exec() would then block until the timeout.
  if (!finished) loop.exec();
  return finished;
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

// Nothing sets available_ back to true, so the warning appears once per object.
void KeychainSecretStore::fallBack(const QString& operation, const QString& reason) {
  if (!available_) return;
  available_ = false;
  qWarning("No Secret Service answered (%s: %s): the tokens are kept in memory for this run", qUtf8Printable(operation),
           qUtf8Printable(reason));
}

std::optional<QString> KeychainSecretStore::read(const QString& key) {
  if (auto it = known_.find(key); it != known_.end()) return it->second;
  if (!available_) return std::nullopt;
  QKeychain::ReadPasswordJob job(service_);
  job.setKey(key);
  if (!runAndWait(job, timeout_)) {
    fallBack(QStringLiteral("read"), QStringLiteral("no answer in time"));
    return std::nullopt;
  }
  if (job.error() == QKeychain::NoError) return known_[key] = job.textData();
  // A missing entry is an answer too: it is remembered as an empty optional, and the next read
  // skips the keychain.
  if (job.error() == QKeychain::EntryNotFound) return known_[key] = std::nullopt;
  fallBack(QStringLiteral("read"), job.errorString());
  return std::nullopt;
}

void KeychainSecretStore::write(const QString& key, const QString& value) {
  // Stored before the availability test, so the value can be read back in this run even when the
  // keychain does not take it.
  known_[key] = value;
  if (!available_) return;
  QKeychain::WritePasswordJob job(service_);
  job.setKey(key);
  job.setTextData(value);
  if (!runAndWait(job, timeout_)) return fallBack(QStringLiteral("write"), QStringLiteral("no answer in time"));
  if (job.error() != QKeychain::NoError) fallBack(QStringLiteral("write"), job.errorString());
}

void KeychainSecretStore::remove(const QString& key) {
  // The key is marked absent rather than erased: an erased key would send the next read to the
  // keychain, which may still hold the old value after a failed removal.
  known_[key] = std::nullopt;
  if (!available_) return;
  QKeychain::DeletePasswordJob job(service_);
  job.setKey(key);
  if (!runAndWait(job, timeout_)) return fallBack(QStringLiteral("remove"), QStringLiteral("no answer in time"));
  // Removing an entry that does not exist has the wanted result and does not count as a failure.
  if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
    fallBack(QStringLiteral("remove"), job.errorString());
}
