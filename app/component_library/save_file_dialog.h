#pragma once

#include <QWidget>

#include "app/api/interceptors/network_logs.h"

// Asks for the network log's file with Qt's save dialog, over the given window.
class SaveFileDialog final : public api::SaveFileChooser {
 public:
  explicit SaveFileDialog(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<QString> chooseSaveFile(const QString& title, const QString& suggestedName,
                                        const QString& extension) override;

 private:
  QWidget* parent_;
};
