#pragma once

// The network log functions of the settings menu and the connected-device screen.

#include <QString>

#include <expected>
#include <optional>

namespace api {

// The device part of the environment report.
struct EnvironmentDevice {
  QString name;
  std::optional<QString> serialNumber;
};

// Six DEVICE lines: the application's version, "OS name: Linux", the operating system's
// description, the device's name, serial number (the word null for what is missing) and
// firmware version.
void writeEnvironmentInfoLogs(const std::optional<EnvironmentDevice>& device, const QString& firmwareVersion);

// Asks where to save the network log (a save dialog in the product).
class SaveFileChooser {
 public:
  virtual ~SaveFileChooser() = default;
  // The chosen path, or none when the user cancels.
  virtual std::optional<QString> chooseSaveFile(const QString& title, const QString& suggestedName,
                                                const QString& extension) = 0;
};

// Appends every entry of the log store, in store order and masked, to the file the user
// chooses ("network_logs.log" suggested). Cancelling does nothing. A failed write ends
// the export with its error; what was written stays.
std::expected<void, QString> exportNetworkLogsFile(SaveFileChooser& chooser);

// Empties the log store.
void deleteNetworkLogsBufferFile();

}  // namespace api
