#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "app/api/interceptors/network_logs.h"

class QFileDialog;

// Asks for a file to write with Qt's save dialog, over the given window. The dialog opens
// in the user's documents folder (the home folder when there is none) with the suggested
// name; its filter shows the files of the suggested name's own kind and of `extension`.
class SaveFileDialog final : public api::SaveFileChooser {
 public:
  explicit SaveFileDialog(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<QString> chooseSaveFile(const QString& title, const QString& suggestedName,
                                        const QString& extension) override;

  // The dialog that chooseSaveFile runs, not yet shown.
  static std::unique_ptr<QFileDialog> makeDialog(QWidget* parent, const QString& title, const QString& suggestedName,
                                                 const QString& extension);

 private:
  QWidget* parent_;
};

// Passes the question on to `chooser` and keeps the path it answered, so that the caller
// can say where the file went (none after a cancel).
class RememberingChooser final : public api::SaveFileChooser {
 public:
  explicit RememberingChooser(std::shared_ptr<api::SaveFileChooser> chooser) : chooser_(std::move(chooser)) {}
  std::optional<QString> chooseSaveFile(const QString& title, const QString& suggestedName,
                                        const QString& extension) override {
    chosen_ = chooser_->chooseSaveFile(title, suggestedName, extension);
    return chosen_;
  }
  const std::optional<QString>& chosen() const { return chosen_; }

 private:
  std::shared_ptr<api::SaveFileChooser> chooser_;
  std::optional<QString> chosen_;
};
