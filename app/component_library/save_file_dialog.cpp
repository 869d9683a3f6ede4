#include "app/component_library/save_file_dialog.h"

#include <QFileDialog>

std::optional<QString> SaveFileDialog::chooseSaveFile(const QString& title, const QString& suggestedName,
                                                      const QString& extension) {
  const QString path =
      QFileDialog::getSaveFileName(parent_, title, suggestedName, QStringLiteral("*.%1").arg(extension));
  if (path.isEmpty()) return std::nullopt;
  return path;
}
