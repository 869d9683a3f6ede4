/*
 * Keeps what precedes the first plus sign: "1.4.2+87" gives "1.4.2".
 */
#include "app/utils/app_version.h"

#include <QCoreApplication>

QString applicationVersionText() { return QCoreApplication::applicationVersion().section(QLatin1Char('+'), 0, 0); }
