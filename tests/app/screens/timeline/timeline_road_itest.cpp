// The timeline road: a real offline store with two sessions, the real timeline card and a
// chooser that answers with a path holding a link: minutes are selected, sessions
// stepped, and the download writes the selected session's CSV over the link.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>

#include "app/api/interceptors/network_logs.h"
#include "app/di/get_it.h"
#include "app/gui/widget_scope.h"
#include "app/screens/timeline/timeline_panel.h"
#include "app/screens/timeline/timeline_stats_screen.h"
#include "app/screens/timeline/timeline_store_fixture.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/kit_fixture.h"
#include "library_test_paths.h"

namespace {

using namespace timeline;

class LinkChooser final : public api::SaveFileChooser {
 public:
  explicit LinkChooser(QString path) : path_(std::move(path)) {}
  std::optional<QString> chooseSaveFile(const QString& title, const QString& suggestedName,
                                        const QString& extension) override {
    asked << title << suggestedName << extension;
    return path_;
  }
  QStringList asked;

 private:
  QString path_;
};

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TimelineRoad : public lumaro::test::TimelineScreenFixture {
 protected:
  lumaro::test::TempDir files;
};

TEST_F(TimelineRoad, SelectStepAndExportTheSelectedSessionOverALink) {
  const QString elsewhere = QString::fromStdString((files / "elsewhere.txt").string());
  {
    QFile file(elsewhere);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  const QString chosen = QString::fromStdString((files / "export.csv").string());
  ASSERT_TRUE(QFile::link(elsewhere, chosen));
  auto chooser = std::make_shared<LinkChooser>(chosen);
  getIt.registerLazySingleton<api::SaveFileChooser>(
      [chooser] { return std::static_pointer_cast<api::SaveFileChooser>(chooser); });

  QWidget window;
  auto tracking = std::make_shared<lumaro::test::FakeTrackingSettingsCubit>();
  TrackingSettingsState presets;
  presets.allPresets = {readyPresets().front()};
  tracking->set(presets);
  provide<TrackingSettingsCubit>(&window,
                                 [tracking] { return std::static_pointer_cast<TrackingSettingsCubit>(tracking); });
  window.resize(390, 1200);
  auto* screen = new TimelineStatsScreen(userId, *timelineDependenciesFromContainer(), &window);
  screen->setGeometry(0, 0, 390, 1200);
  window.show();
  lumaro::test::drainEvents();
  ASSERT_FALSE(screen->showsNoData());
  ASSERT_NE(screen->panel(), nullptr);
  // The chart jumped towards now and the indicator reported the minute under it.
  EXPECT_GT(screen->panel()->scrollController()->value(), 0);
  ASSERT_TRUE(screen->selectedTime().has_value());
  ASSERT_EQ(screen->sessions().size(), 2u);

  // Step back to the morning session: its third minute is selected and its values show.
  screen->selectSession(DateDirection::before);
  EXPECT_EQ(screen->selectedSession()->externalSessionId, "morning");
  EXPECT_EQ(screen->selectedTime(), local(12, 17).addSecs(40));
  ASSERT_NE(screen->grid(), nullptr);
  EXPECT_TRUE(screen->grid()->downloadEnabled());
  // The scroll animation ends; the indicator reports the minute under it once the scroll rests.
  scheduler.advance(std::chrono::milliseconds(1000));
  lumaro::test::drainEvents();
  EXPECT_TRUE(screen->selectedTime().has_value());

  // Select a minute of the morning by hand and download.
  screen->setSelectedTime(local(12, 18));
  lumaro::test::drainEvents();
  screen->grid()->download();
  EXPECT_EQ(chooser->asked, QStringList({"Save your file", "2026-03-09 12-15.csv", "csv"}));
  EXPECT_FALSE(QFileInfo(chosen).isSymLink());
  QFile golden(QStringLiteral(LUMARO_FIXTURES_DIR "/timeline/morning.csv"));
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  EXPECT_EQ(readAll(chosen), golden.readAll());
  EXPECT_EQ(readAll(elsewhere), "keep me");

  // Forward again to noon.
  screen->selectSession(DateDirection::after);
  EXPECT_EQ(screen->selectedSession()->externalSessionId, "noon");
  delete screen;
}

}  // namespace
