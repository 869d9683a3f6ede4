#pragma once

// The prompt form of the authorization screens: a centred title, an optional grey
// subtitle and one or two text fields. With a subtitle the first field is centred and
// takes at most 6 characters; otherwise it starts at the left and takes `maxLength`
// (no limit when absent). The second field has no limit. A field with a tap action is a
// picker: it cannot be typed into, shows the unfold icon and runs the action on a tap.

#include <QWidget>

#include <functional>
#include <optional>

class BciTextInput;
class QLineEdit;

struct PromptField {
  QString label = {};  // also the hint
  std::function<std::optional<QString>(const QString&)> validator = {};
  bool obscureText = false;
  std::function<void()> onTap = {};
  // Only digits can be typed (the code fields).
  bool digitsOnly = false;
};

struct PromptWidgetOptions {
  QString title = {};
  std::optional<QString> subtitle = {};
  PromptField first = {};
  std::optional<PromptField> second = {};
  std::function<void(const QString&)> onChanged = {};
  std::optional<int> maxLength = {};
};

class PromptWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PromptWidget(PromptWidgetOptions options, QWidget* parent = nullptr);

  BciTextInput* firstField() const { return first_; }
  BciTextInput* secondField() const { return second_; }
  QLineEdit* controller() const;
  QLineEdit* secondController() const;
  // Runs every field's validator (showing the error texts); true when all pass.
  bool validate();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  BciTextInput* makeField(const PromptField& field, std::optional<int> maxLength, bool centred);

  PromptWidgetOptions options_;
  BciTextInput* first_ = nullptr;
  BciTextInput* second_ = nullptr;
};

// The page of an authorization step: its child in the upper three quarters of the height.
class RegistrationLayout : public QWidget {
  Q_OBJECT

 public:
  explicit RegistrationLayout(QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }

 private:
  QWidget* child_;
};
