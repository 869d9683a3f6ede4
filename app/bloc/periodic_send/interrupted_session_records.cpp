/*
 * Finds the end of interrupted sessions on disk and writes it into the stored records that lack
 * one. closeInterruptedSessionRecords walks the sessions folder, takes a folder's name as the
 * session id, and calls interruptedSessionEnd only when that id has a record with no end. A
 * description that fails a check yields no end, and its record stays as it was.
 */
#include "app/bloc/periodic_send/interrupted_session_records.h"

#include <QStandardPaths>

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "app/models/network/json_record.h"
#include "app/objectbox/local_repositories.h"
#include "app/utils/date_time_formats.h"

namespace {

constexpr std::uintmax_t kDescriptionBound = 1 << 20;

}  // namespace

std::filesystem::path librarySessionsFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return std::filesystem::path(data.toStdString()) / "Kestrel Data" / "Sessions";
}

std::optional<QDateTime> interruptedSessionEnd(const std::filesystem::path& sessionFolder) {
  const auto file = sessionFolder / "session.dat";
  std::error_code error;
  // symlink_status does not follow links, so a linked session.dat fails this test instead of being
  // read through.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kDescriptionBound) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // With exceptions off, broken JSON gives a discarded value, which the object test below turns
  // away.
  const auto description = api::OrderedJson::parse(text, nullptr, false);
  if (!description.is_object()) return std::nullopt;
  const auto info = description.find("sessionInfo");
  if (info == description.end() || !info->is_object()) return std::nullopt;
  const auto interrupted = info->find("interrupted");
  if (interrupted == info->end() || *interrupted != true) return std::nullopt;
  const auto id = info->find("kestrelSessionId");
  // A missing id is accepted; one that is present must be text equal to the folder's name.
  if (id != info->end() && (!id->is_string() || id->get<std::string>() != sessionFolder.filename().string()))
    return std::nullopt;
  const auto end = info->find("endUTCUnixTimestamp");
  if (end == info->end() || !end->is_number_integer() || end->get<std::int64_t>() <= 0) return std::nullopt;
  // Microseconds become milliseconds by whole division: 5000999 gives 5000, five seconds after the
  // epoch.
  return QDateTime::fromMSecsSinceEpoch(end->get<std::int64_t>() / 1000, Qt::UTC);
}

int closeInterruptedSessionRecords(LocalSessionRepository& records, const std::filesystem::path& sessions) {
  std::error_code error;
  std::filesystem::directory_iterator folders(sessions, error);
  if (error) return 0;
  int closed = 0;
  for (const auto& entry : folders) {
    std::error_code kind;
    // is_directory follows links, so the link test is needed to keep linked folders out.
    if (!entry.is_directory(kind) || entry.is_symlink(kind)) continue;
    const QString id = QString::fromStdString(entry.path().filename().string());
    auto record = records.getSessionByUuid(id);
    // An end time stored as empty text counts as no end.
    if (!record || (record->endTime && !record->endTime->isEmpty())) continue;
    const auto end = interruptedSessionEnd(entry.path());
    if (!end) continue;
    record->endTime = app::formatDateTimeZ(*end);
    record->isUploaded = false;
    records.setSession(*record);
    ++closed;
  }
  return closed;
}
