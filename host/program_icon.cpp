/*
 * Builds one QIcon from the PNG files found for eight fixed sizes; absent sizes are skipped, and
 * with none present the icon stays null.
 */
#include "host/program_icon.h"

#include <QString>

namespace lumaro::host {

QIcon ProgramIcon(const std::filesystem::path& assets_folder) {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::filesystem::path file =
        assets_folder / "icon" / (std::string(kDesktopEntryName) + "_" + std::to_string(size) + ".png");
    if (std::filesystem::is_regular_file(file)) {
      icon.addFile(QString::fromStdString(file.string()), QSize(size, size));
    }
  }
  return icon;
}

}  // namespace lumaro::host
