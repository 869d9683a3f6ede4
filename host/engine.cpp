/*
 * Builds every path of an engine project from one data folder: "data" beside a program in /opt/app
 * gives /opt/app/data/assets, while an absolute folder ignores the program's. The entry arguments
 * stay empty for the caller to fill.
 */
#include "host/engine.h"

#include "host/app_module.h"

namespace lumaro::host {

EngineProject EngineProject::FromFolder(const std::filesystem::path& folder,
                                        const std::filesystem::path& program_folder) {
  EngineProject project;
  project.data_folder = folder.is_absolute() ? folder : program_folder / folder;
  project.assets_folder = project.data_folder / "assets";
  project.app_module = project.data_folder / LUMARO_APP_MODULE_FILE;
  return project;
}

}  // namespace lumaro::host
