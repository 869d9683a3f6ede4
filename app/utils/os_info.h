#pragma once

#include <QString>

namespace app {

// The operating system's product name, " v", and its version, for the environment
// report: "Debian GNU/Linux v12 (bookworm)".
QString getOSInfo();

// The same from the text of an os-release file (NAME and VERSION, else VERSION_ID);
// empty when the text names no product.
QString osInfoFromOsRelease(const QString& osRelease);

}  // namespace app
