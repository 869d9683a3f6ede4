/*
 * Builds and runs a save dialog. makeDialog does the whole setup, so it can be examined without
 * being shown, and chooseSaveFile runs it and turns the outcome into a path or nothing.
 */
#include "app/component_library/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Where the dialog opens: the documents folder when it exists, else the home folder.
QString startFolder() {
  // Qt may name a folder that does not exist, hence the check on disk.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

}  // namespace

std::unique_ptr<QFileDialog> SaveFileDialog::makeDialog(QWidget* parent, const QString& title,
                                                        const QString& suggestedName, const QString& extension) {
  QStringList patterns;
  const QString suffix = QFileInfo(suggestedName).suffix();
  if (!suffix.isEmpty()) patterns << QStringLiteral("*.%1").arg(suffix);
  // The extension comes without its dot. "log.txt" with "zip" gives "*.txt *.zip", while "log.txt"
  // with "txt" lists the pattern once.
  if (!extension.isEmpty() && extension != suffix) patterns << QStringLiteral("*.%1").arg(extension);
  auto dialog = std::make_unique<QFileDialog>(parent, title, QDir(startFolder()).filePath(suggestedName),
                                              patterns.join(QLatin1Char(' ')));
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
  // exec blocks in its own event loop until the dialog closes. A cancel, an empty selection and an
  // empty path all come back as nullopt.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog->selectedFiles().constFirst();
  if (path.isEmpty()) return std::nullopt;
  return path;
}
