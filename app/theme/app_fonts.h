#pragma once

// The font family "Mont" of the theme is served by the free Inter family (Debian's
// fonts-inter, which the build also copies into the "fonts" folder of the asset bundle):
// Inter's files are registered with the application when the system does not already
// offer them, and "Mont" is made a substitute name for Inter.
// Call once after the application object exists.

#include <QString>
#include <QStringList>

// Folders searched for Inter's files when the system font list lacks it: the bundle's
// own first, then Debian's.
QStringList appFontFolders();

// True when "Mont" now resolves to the stand-in family.
bool installAppFonts();

inline const QString kMontStandIn = QStringLiteral("Inter");
