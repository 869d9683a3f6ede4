// The product's preferences: the file a QSettings without names uses, and typed writes
// that succeed when the value reached it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include "app/di/configure_dependencies.h"
#include "app/utils/typed_preferences.h"

namespace product_preferences_test {
namespace {

TEST(ProductPreferences, TypedWritesSucceedInTheFileTheProductHasAlwaysUsed) {
  const QString applicationName = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QStringLiteral("Lumaro BCI preferences test"));
  const auto preferences = productPreferences();
  EXPECT_EQ(preferences->fileName(), QSettings().fileName());
  EXPECT_TRUE(
      preferences->fileName().endsWith(QStringLiteral("/Unknown Organization/Lumaro BCI preferences test.conf")))
      << preferences->fileName().toStdString();

  QSettingsPreferences typed(preferences);
  const auto written = typed.setString(QStringLiteral("CALIBRATION_CHECK"), QStringLiteral("done"));
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().toStdString());
  EXPECT_EQ(
      QSettings(preferences->fileName(), QSettings::IniFormat).value(QStringLiteral("CALIBRATION_CHECK")).toString(),
      QStringLiteral("text:done"));

  QFile::remove(preferences->fileName());
  QCoreApplication::setApplicationName(applicationName);
}

}  // namespace
}  // namespace product_preferences_test
