#pragma once

// The verification code input: a hidden field that takes digits only (other characters
// are dropped on entry, pasted text included) up to `length`, under a row of dots; dot i
// is filled (white, 12 x 12) when the code has at least i digits, else small (white
// 30 %, 8 x 8). Size and colour changes follow an ease-in curve over 300 ms.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/component_library/kit_animation.h"

class QLineEdit;

// The digits of `text`, at most `length` of them.
QString pinCodeFilter(const QString& text, int length = 6);
// The field's validator: "Please enter a number" when empty.
std::optional<QString> pinCodeValidator(const QString& code);

class BciPinCodeInput : public QWidget {
  Q_OBJECT

 public:
  explicit BciPinCodeInput(std::function<void(const QString&)> onChanged, int length = 6, QWidget* parent = nullptr);
  ~BciPinCodeInput() override;

  // The text holder of the hidden field.
  QLineEdit* controller() const { return edit_; }
  // The current side of dot `index` (0-based), in logical pixels.
  double dotSize(int index) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(const QString&)> onChanged_;
  int length_;
  QLineEdit* edit_ = nullptr;
  std::vector<std::unique_ptr<KitAnimation>> dots_;  // 0 small .. 1 filled
};
