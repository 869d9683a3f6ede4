#pragma once

// Clean-up of the device library's local databases and of the sessions folder.
// Deletions touch only the fixed file names in the library's data folder, never follow
// symbolic links, and never fail their caller. UI thread only.

#include <QString>
#include <QtGlobal>

#include <exception>
#include <filesystem>
#include <memory>

#include "app/core/async_done.h"

class ChartScreenBloc;
class CourseCubit;
class DeviceScreenBloc;

// Runs one step of a clean-up; a failure is logged as "<context>: <name> failed" and the
// caller goes on with its next step.
template <typename Step>
void runGuarded(const char* context, const char* name, Step&& step) {
  try {
    step();
  } catch (const std::exception& error) {
    qWarning("%s: %s failed: %s", context, name, error.what());
  } catch (...) {
    qWarning("%s: %s failed", context, name);
  }
}

// The device library's data folder by the library's own rule: "Kestrel Data" in
// $XDG_DATA_HOME (by default ~/.local/share).
std::filesystem::path kestrelDataFolder();

// The databases in that folder. Each goes with its "-journal", "-wal" and "-shm" files.
inline constexpr auto kOldKestrelDatabase = "kestrel_local_db.db";
inline constexpr auto kKestrelDatabase = "kestrel_local_db_v1.db";

// At the first start of an installation: deletes both databases, each guarded.
void clearCacheFromMain(const std::filesystem::path& folder = kestrelDataFolder());

// Deletes "kestrel_local_db_v1.db" (a file, or a folder with its content) and its
// companions.
void clearKestrelLocalDB(const std::filesystem::path& folder = kestrelDataFolder());

// The sessions-folder step: deletes the folder at `path` with its content. The empty
// path (the one start-up passes) names no folder, so nothing is deleted; it is never
// taken as the working folder.
void clearSessionsDirectory(const QString& path = QString());

// The logout clean-up: resets the device, chart and course holders and ends the device
// library's client (each step guarded and logged), then deletes the library's database,
// then replaces the device holder through myAppKey. The deletion and the replacement
// always run.
void clearCacheOnLogout(std::shared_ptr<ChartScreenBloc> chart, std::shared_ptr<CourseCubit> course,
                        std::shared_ptr<DeviceScreenBloc> device, AsyncDone done = {},
                        const std::filesystem::path& folder = kestrelDataFolder());
