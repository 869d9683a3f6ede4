// The program's icon, as launchers and task bars show it, for every window of the host.
#pragma once

#include <QIcon>
#include <filesystem>

namespace lumaro::host {

// The desktop entry's name without ".desktop"; also the icon's name in the icon theme
// and the window's class name (the instance part, from the program's name), so that a
// launcher ties the running window to its entry.
inline constexpr const char* kDesktopEntryName = "lumaro_bci";

// The icon's sizes under <assets>/icon/lumaro_bci_<n>.png (tools/make_assets.py draws
// them); null when none is there.
QIcon ProgramIcon(const std::filesystem::path& assets_folder);

}  // namespace lumaro::host
