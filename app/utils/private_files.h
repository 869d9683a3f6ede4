#pragma once

// Files and folders that only their user may read: the app's own files are 0600 in 0700
// folders, as its stores are. Neither function follows a link in place of the path.

#include <QString>

namespace app {

// Makes `folder` and its missing parents, each new one 0700, and narrows `folder` itself to
// 0700 when it is wider. False when it cannot be made or narrowed, or is not a folder of
// this user.
bool makePrivateFolder(const QString& folder);

// Makes `file` (empty) when it is missing and narrows it to 0600 when it is wider. False
// when it cannot be made or narrowed, or is not a regular file of this user.
bool makePrivateFile(const QString& file);

}  // namespace app
