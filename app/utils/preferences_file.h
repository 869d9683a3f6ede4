// Where the product's preferences file lives: "<configuration folder>/Lumaro/<application
// name>.conf". Earlier versions named no organisation, so Qt kept the file under
// "<configuration folder>/Unknown Organization/"; such a file is moved to the new place
// once, with its mode. UI thread, at start.
#pragma once

#include <QString>

// The organisation the preferences file is filed under.
inline constexpr char kPreferencesOrganization[] = "Lumaro";

// The preferences file, after moving an earlier one there when the new place has none. A
// file already in the new place is never replaced (the earlier one is then left where it
// is); when the move fails the earlier file is the one returned, so no setting is lost.
QString productPreferencesFile();
