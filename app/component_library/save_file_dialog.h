#pragma once

#include <QWidget>

#include <memory>

#include "app/api/interceptors/network_logs.h"

class QFileDialog;

// Asks for the network log's file with Qt's save dialog, over the given window.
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
