#pragma once

// The version text pages show (settings, device information, the update check), apart
// from the start-up sequence that also uses it for the window.

#include <QString>

// The application's version text: the host's version (QCoreApplication) up to "+";
// the whole version when it has no "+", empty when the host set none.
QString applicationVersionText();
