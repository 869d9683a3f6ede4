/*
 * Deletes the device library's database files and runs the logout sequence. Every deletion ends in
 * removeEntry, which logs a failure and returns. At logout the devices are deleted first; its
 * completion then clears the holders, destroys the client, removes the database, replaces the
 * device holder and reports done, in that order.
 */
#include "app/gui/cache_clearing.h"

#include <QStandardPaths>

#include <exception>
#include <system_error>
#include <utility>

#include "app/bloc/chart/chart_screen_bloc.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/gui/my_app.h"

namespace fs = std::filesystem;

namespace {

// Removes what stands at `path` without following a symbolic link (a link is removed
// itself; a folder goes with its content); nothing there is no failure.
void removeEntry(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  // Only the last path component is logged, so the home folder stays out of the log.
  if (error) qDebug("Could not delete %s: %s", path.filename().c_str(), error.message().c_str());
}

void removeDatabase(const fs::path& folder, const char* name) {
  const fs::path database = folder / name;
  // The suffix is joined to the string, not with "/": "kestrel_local_db_v1.db" and "-wal" give
  // "kestrel_local_db_v1.db-wal", a sibling file. The empty suffix is the database itself.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) removeEntry(fs::path(database.string() + suffix));
}

}  // namespace

fs::path kestrelDataFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return fs::path(data.toStdString()) / "Kestrel Data";
}

void clearCacheFromMain(const fs::path& folder) {
  removeDatabase(folder, kOldKestrelDatabase);
  removeDatabase(folder, kKestrelDatabase);
}

void clearKestrelLocalDB(const fs::path& folder) { removeDatabase(folder, kKestrelDatabase); }

void clearSessionsDirectory(const QString& path) {
  if (path.isEmpty()) return;
  const fs::path folder(path.toStdString());
  std::error_code error;
  // symlink_status looks at the entry itself, so a link to a folder is not a directory here and
  // stays, as does a plain file.
  if (fs::is_directory(fs::symlink_status(folder, error))) removeEntry(folder);
}

namespace {

template <typename Step>
void guarded(const char* name, Step&& step) {
  runGuarded("Logout clean-up", name, std::forward<Step>(step));
}

// Disconnecting comes before destroying, and the holders are cleared while the client still
// exists.
void clearBlocs(ChartScreenBloc& chart, CourseCubit& course, DeviceScreenBloc& device) {
  guarded("stopMonitoring", [&] { device.stopMonitoring(); });
  guarded("clearEmotions", [&] { device.clearEmotions(); });
  guarded("clearTrackingsBuffers", [&] { device.clearTrackingsBuffers(); });
  guarded("clearCharts", [&] { chart.clearCharts(); });
  guarded("clearState", [&] { course.clearState(); });
  guarded("disconnect", [&] { device.client().disconnect(); });
  guarded("destroy", [&] { device.client().destroy(); });
}

}  // namespace

void clearCacheOnLogout(std::shared_ptr<ChartScreenBloc> chart, std::shared_ptr<CourseCubit> course,
                        std::shared_ptr<DeviceScreenBloc> device, AsyncDone done, const fs::path& folder) {
  // Everything is captured by value: the holders must outlive an asynchronous deletion, and
  // `folder` may refer to a default argument that is gone once this call returns.
  auto finish = [chart, course, device, done, folder](AsyncResult deleted) {
    if (!deleted) qWarning("Logout clean-up: deleteDevices failed: %s", qUtf8Printable(deleted.error()));
    clearBlocs(*chart, *course, *device);
    // The database goes only now that the client is destroyed.
    clearKestrelLocalDB(folder);
    // There may be no application state; the replacement is then skipped and `done` is still
    // completed.
    if (auto* state = myAppKey.currentState()) state->changeDeviceBloc();
    complete(done);
  };
  try {
    // `finish` is passed as a copy, because the handler below needs it when deleteDevices throws.
    device->deleteDevices(finish);
  } catch (const std::exception& error) {
    finish(std::unexpected(QString::fromUtf8(error.what())));
  }
}
