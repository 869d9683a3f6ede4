#include "app/component_library/save_file_dialog.h"

#include <QFileDialog>

std::unique_ptr<QFileDialog> SaveFileDialog::makeDialog(QWidget* parent, const QString& title,
                                                        const QString& suggestedName, const QString& extension) {
  auto dialog = std::make_unique<QFileDialog>(parent, title, suggestedName, QStringLiteral("*.%1").arg(extension));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // Qt's own dialog speaks the language chosen in the app; a desktop's native one would
  // speak the system's.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  return dialog;
}

std::optional<QString> SaveFileDialog::chooseSaveFile(const QString& title, const QString& suggestedName,
                                                      const QString& extension) {
  const auto dialog = makeDialog(parent_, title, suggestedName, extension);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog->selectedFiles().constFirst();
  if (path.isEmpty()) return std::nullopt;
  return path;
}
