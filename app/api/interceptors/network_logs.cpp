/*
 * Reports the device environment to the logger, and exports or empties the log store behind it.
 * The environment lines go into the log through MyLogger, while export and deletion work on the
 * LogsProvider singleton. The export reads all entries first, then asks for a path, and masks each
 * entry as it is written.
 */
#include "app/api/interceptors/network_logs.h"

#include <QCoreApplication>
#include <QFile>

#include "app/generated/l10n.h"
#include "app/utils/os_info.h"
#include "my_logger/my_logger.h"
#include "my_logger/services/logs_provider.h"
#include "my_logger/utils/secret_mask.h"

namespace api {
namespace {

void writeEnvironmentLog(const QString& text) {
  my_logger::MyLogger::log(std::nullopt, my_logger::DataLogType::DEVICE, std::nullopt, text, my_logger::LogLevel::INFO);
}

}  // namespace

void writeEnvironmentInfoLogs(const std::optional<EnvironmentDevice>& device, const QString& firmwareVersion) {
  // Stands in for a missing device or serial number, so all six lines are written in every case.
  const QString null = QStringLiteral("null");
  writeEnvironmentLog(QStringLiteral("Lumaro BCI v") + QCoreApplication::applicationVersion());
  writeEnvironmentLog(QStringLiteral("OS name: Linux"));
  writeEnvironmentLog(QStringLiteral("OS info: ") + app::getOSInfo());
  writeEnvironmentLog(QStringLiteral("Device name: ") + (device ? device->name : null));
  writeEnvironmentLog(QStringLiteral("Device Serial Number: ") +
                      (device && device->serialNumber ? *device->serialNumber : null));
  writeEnvironmentLog(QStringLiteral("Device firmware: v") + firmwareVersion);
}

std::expected<void, QString> exportNetworkLogsFile(SaveFileChooser& chooser) {
  // Read before the dialog opens: a store error returns without asking the user, and entries
  // logged while the dialog is open are not exported.
  auto entries = my_logger::LogsProvider::instance().getAll();
  if (!entries) return std::unexpected(entries.error());
  const auto path =
      chooser.chooseSaveFile(S::current().save_file_title(), QStringLiteral("network_logs.log"), QStringLiteral("txt"));
  if (!path) return {};
  // The log holds e-mail addresses and names: the file is the user's alone, also one that
  // was there before.
  const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  QFile file(*path);
  // The permissions given to open() apply only to a file it creates, so setPermissions() is needed
  // for an existing one. Append keeps what such a file already holds.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append, owner) || !file.setPermissions(owner))
    return std::unexpected(QStringLiteral("Cannot open %1: %2").arg(*path, file.errorString()));
  for (const auto& entry : *entries) {
    const QByteArray text = my_logger::maskSecrets(entry.toString()).toUtf8();
    // Compares UTF-8 bytes, not characters; a failed write returns -1 and so differs too.
    if (file.write(text) != text.size())
      return std::unexpected(QStringLiteral("Cannot write %1: %2").arg(*path, file.errorString()));
  }
  // QFile buffers writes, so a full disk may show up only here; leaving it to the destructor would
  // lose that error.
  if (!file.flush()) return std::unexpected(QStringLiteral("Cannot write %1: %2").arg(*path, file.errorString()));
  return {};
}

void deleteNetworkLogsBufferFile() { my_logger::LogsProvider::instance().deleteAll(); }

}  // namespace api
