// The product's preferences: the file under the product's organisation, the move of the
// file earlier versions kept elsewhere, and typed writes that succeed when the value
// reached it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <ostream>

#include "app/di/configure_dependencies.h"
#include "app/utils/preferences_file.h"
#include "app/utils/typed_preferences.h"

// The test framework finds PrintTo in the namespace of the argument's type. These macros open Qt's
// namespace when Qt was built with one and expand to nothing otherwise.
QT_BEGIN_NAMESPACE
// Paths in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
QT_END_NAMESPACE

namespace product_preferences_test {
namespace {

// A private configuration folder and application name for one test.
class ProductPreferencesTest : public testing::Test {
 protected:
  // Both the application name and the settings path are process-wide, so the old name is kept for
  // the destructor. The path and name must be set before a QSettings is created, because its file
  // name is worked out in the constructor.
  ProductPreferencesTest() : applicationName_(QCoreApplication::applicationName()) {
    QCoreApplication::setApplicationName(QStringLiteral("Lumaro BCI preferences test"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
  }
  ~ProductPreferencesTest() override {
    // QSettings has no getter for this path, so the usual configuration folder is set again
    // instead of a saved value.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    QCoreApplication::setApplicationName(applicationName_);
  }

  // Qt uses the folder "Unknown Organization" when no organisation name is set.
  QString earlierFile() const {
    return folder_.filePath(QStringLiteral("Unknown Organization/Lumaro BCI preferences test.conf"));
  }
  QString newFile() const { return folder_.filePath(QStringLiteral("Lumaro/Lumaro BCI preferences test.conf")); }

  static void write(const QString& file, const QString& address, QFile::Permissions mode) {
    QDir().mkpath(QFileInfo(file).path());
    // The temporary QSettings writes its file when it is destroyed at the end of this statement.
    // The mode is set after that, because the file may not exist earlier.
    QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("BACKEND_BASE_URL"), address);
    QFile::setPermissions(file, mode);
  }
  static QString address(const QString& file) {
    return QSettings(file, QSettings::IniFormat).value(QStringLiteral("BACKEND_BASE_URL")).toString();
  }

  QTemporaryDir folder_;
  QString applicationName_;
};

// Qt reports the owner's rights and the current user's rights as separate flags. A 0600 file read
// by its owner has both sets, so an exact comparison needs both.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

TEST_F(ProductPreferencesTest, TypedWritesSucceedInTheFileUnderTheProductsOrganisation) {
  const auto preferences = productPreferences();
  EXPECT_EQ(preferences->fileName(), newFile());
  const QFile::Permissions folder = QFileInfo(QFileInfo(newFile()).path()).permissions();
  // The current user's flags are dropped since they depend on who runs the test. What remains must
  // be exactly 0700, with no bit for group or others.
  EXPECT_EQ(folder & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
      << "the folder is the user's alone";

  QSettingsPreferences typed(preferences);
  const auto written = typed.setString(QStringLiteral("CALIBRATION_CHECK"), QStringLiteral("done"));
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().toStdString());
  // Read through a separate QSettings on the file. The stored form carries a prefix: "done" is
  // kept as "text:done".
  EXPECT_EQ(QSettings(newFile(), QSettings::IniFormat).value(QStringLiteral("CALIBRATION_CHECK")).toString(),
            QStringLiteral("text:done"));
}

TEST_F(ProductPreferencesTest, AnEarlierFileMovesOnceWithItsValuesAndMode) {
  write(earlierFile(), QStringLiteral("https://stored.example"), kOwnerOnly);

  // Asking for the path is what performs the move, so the checks below must follow it.
  EXPECT_EQ(productPreferencesFile(), newFile());

  EXPECT_EQ(address(newFile()), QStringLiteral("https://stored.example"));
  EXPECT_EQ(QFileInfo(newFile()).permissions(), kOwnerOnly);
  EXPECT_FALSE(QFileInfo::exists(earlierFile()));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(earlierFile()).path())) << "the empty folder goes too";

  // A later change stays: the move is not made again.
  write(newFile(), QStringLiteral("https://changed.example"), kOwnerOnly);
  EXPECT_EQ(productPreferencesFile(), newFile());
  EXPECT_EQ(address(newFile()), QStringLiteral("https://changed.example"));
}

TEST_F(ProductPreferencesTest, AFileInTheNewPlaceIsNeverReplaced) {
  write(earlierFile(), QStringLiteral("https://earlier.example"), kOwnerOnly);
  write(newFile(), QStringLiteral("https://current.example"), kOwnerOnly);

  // With a file in both places the new one wins, and neither is changed or removed.
  EXPECT_EQ(productPreferencesFile(), newFile());

  EXPECT_EQ(address(newFile()), QStringLiteral("https://current.example"));
  EXPECT_EQ(address(earlierFile()), QStringLiteral("https://earlier.example")) << "left where it was, not lost";
}

}  // namespace
}  // namespace product_preferences_test
