/*
 * Checks how tokens are sealed, how a store behaves with a sealer, and where the store key comes
 * from. A sealed text is bound to its key, entity and column, and opening it under another of
 * these gives an empty string instead of an error. A store opened with a sealer keeps tokens
 * unreadable in its files, while loadStoreKey gets the key from a keychain or, when that throws,
 * from a key file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/objectbox/objectbox_model.h"
#include "app/objectbox/store_service.h"
#include "app/objectbox/token_sealer.h"
#include "support/temp_dir.h"

namespace {

using namespace objectbox;
using lumaro::test::TempDir;

const QByteArray kKey(32, 'k');

// Stands for a system without a keychain service: reading and writing throw, which loadStoreKey
// has to absorb and fall back to the key file.
class SilentKeychain final : public api::SecretStore {
 public:
  std::optional<QString> read(const QString&) override { throw std::runtime_error("no Secret Service"); }
  void write(const QString&, const QString&) override { throw std::runtime_error("no Secret Service"); }
  void remove(const QString&) override {}
};

TEST(TokenSealer, SealsWithAFreshNonceAndOpensOnlyForItsEntityAndColumn) {
  TokenSealer sealer(kKey);
  const QString one = sealer.seal("LocalSession", "accessToken", "secret-token");
  EXPECT_NE(one, sealer.seal("LocalSession", "accessToken", "secret-token"));
  EXPECT_FALSE(one.contains("secret"));
  EXPECT_EQ(sealer.open("LocalSession", "accessToken", one), "secret-token");
  EXPECT_EQ(sealer.open("LocalSession", "refreshToken", one), QString());
  EXPECT_EQ(sealer.open("LocalOtherRequest", "accessToken", one), QString());
  EXPECT_EQ(TokenSealer(QByteArray(32, 'x')).open("LocalSession", "accessToken", one), QString());
  QString tampered = one;
  // The replacement differs from whatever stood there: an A becomes B and any other character
  // becomes A.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  EXPECT_EQ(sealer.open("LocalSession", "accessToken", tampered), QString());
  EXPECT_EQ(sealer.open("LocalSession", "accessToken", "plain"), QString());
}

TEST(TokenSealer, StoredTokensNeverAppearInTheFilesAndRecordsStayWithoutAKey) {
  TempDir dir;
  LocalOtherRequest request;
  request.externalUuid = "u";
  request.accessToken = "ACCESS-SECRET";
  request.refreshToken = "REFRESH-SECRET";
  {
    Box<LocalOtherRequest> box(openStore(dir / "db", makeTokenSealer(kKey)));
    box.put(request);
    EXPECT_EQ(box.get(request.id), request);
    // The files are read while the box still holds the store open, because the write may so far be
    // in the -wal file alone. "SECRET" occurs in both tokens, so one search covers the two.
    for (const char* name : {"data.db", "data.db-wal"}) {
      const auto text = lumaro::test::ReadFileText(dir / "db" / name);
      EXPECT_EQ(text.find("SECRET"), std::string::npos) << name;
    }
  }
  // Another key (or none): the record stays, its tokens read empty.
  for (auto sealer : {makeTokenSealer(QByteArray(32, 'o')), makeTokenSealer(std::nullopt)}) {
    const auto read = Box<LocalOtherRequest>(openStore(dir / "db", sealer)).get(request.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->externalUuid, "u");
    EXPECT_EQ(read->accessToken, QString());
    EXPECT_EQ(read->refreshToken, QString());
  }
}

TEST(StoreKey, ComesFromTheKeychainAndStaysThere) {
  TempDir dir;
  api::MemorySecretStore keychain;
  const auto key = loadStoreKey(&keychain, dir / "data");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32);
  EXPECT_EQ(loadStoreKey(&keychain, dir / "data"), key);
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "lumaro_local_db.key"));
}

TEST(StoreKey, WithoutAKeychainGoesToAKeyFileOnlyTheUserReads) {
  TempDir dir;
  SilentKeychain keychain;
  const auto key = loadStoreKey(&keychain, dir / "data");
  ASSERT_TRUE(key);
  struct stat info {};
  ASSERT_EQ(::lstat((dir / "data" / "lumaro_local_db.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::lstat((dir / "data").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The second load returns the same key, so it read the file and did not make a new key over it.
  EXPECT_EQ(loadStoreKey(&keychain, dir / "data"), key);

  ::chmod((dir / "data" / "lumaro_local_db.key").c_str(), 0644);
  // A key file that group and others can read is refused: the result is no key, not the old one
  // and not a new one.
  EXPECT_FALSE(loadStoreKey(&keychain, dir / "data"));

  std::filesystem::remove(dir / "data" / "lumaro_local_db.key");
  { std::ofstream(dir / "elsewhere") << std::string(32, 'e'); }
  ::chmod((dir / "elsewhere").c_str(), 0600);
  // The target has 32 bytes and mode 0600, so size and permissions give no reason to refuse it;
  // being a link is what does.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "data" / "lumaro_local_db.key");
  EXPECT_FALSE(loadStoreKey(&keychain, dir / "data"));
}

}  // namespace
