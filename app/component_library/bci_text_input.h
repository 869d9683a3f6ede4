#pragma once

// The styled text input: a floating label, the text in `body`, and an underline that is
// white 24 % when idle, 0xFF9DC4FF when focused and 0xFFFF626A while the value is
// invalid. The validator's error text shows below the field. No length counter.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

struct BciTextInputOptions {
  QString labelText = {};
  QString hintText = {};
  Qt::Alignment textAlign = Qt::AlignLeft;
  std::optional<int> maxLength = {};
  bool isReadOnly = false;
  bool obscureText = false;
  QWidget* suffix = nullptr;
  std::optional<QColor> textColor = {};
  // An error text for a value, or none.
  std::function<std::optional<QString>(const QString&)> validator = {};
  std::function<void(const QString&)> onChanged = {};
  // The error line keeps its one line of height while no error shows, so that a form
  // does not move when a message appears.
  bool reserveErrorLine = false;
};

class BciTextInput : public QWidget {
  Q_OBJECT

 public:
  explicit BciTextInput(BciTextInputOptions options, QWidget* parent = nullptr);

  // The text holder of the field.
  QLineEdit* controller() const { return edit_; }
  // Runs the validator (as a form does when it validates); true when the value is valid.
  bool validate();
  QColor underlineColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  BciTextInputOptions options_;
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QLabel* error_ = nullptr;
  bool invalid_ = false;
};
