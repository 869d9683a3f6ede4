#pragma once

// The rows that settings screens are made of: a header, a titled card, a toggle, a check
// box line, a radio line and the information bubble. None keeps state: each shows what
// it is given and hands taps to its callback.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class SettingsHeader : public QWidget {
  Q_OBJECT
 public:
  SettingsHeader(const QString& title, const QString& description, QWidget* parent = nullptr);
};

// A panel of white 10 % (corner radius 40r) around a title, an optional description and
// the content.
class SettingsCard : public QWidget {
  Q_OBJECT
 public:
  SettingsCard(const QString& title, std::optional<QString> description, bool hasContentGap, QWidget* child,
               QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A card with a title, a switch and a description. The switch shows `value` and hands
// every change to onChanged; the screen passes the new value back.
class SettingsToggleButton : public SettingsCard {
  Q_OBJECT
 public:
  SettingsToggleButton(const QString& title, const QString& description, std::function<void(bool)> onChanged,
                       bool value, QWidget* parent = nullptr);
  QWidget* toggle() const { return toggle_; }

 private:
  QWidget* toggle_ = nullptr;
};

// One line of a multiple choice; without onTap it is shown at half emphasis and ignores
// taps.
class SettingsCheckBox : public QWidget {
  Q_OBJECT
 public:
  SettingsCheckBox(const QString& title, bool isChecked, std::function<void()> onTap, bool isLast,
                   QWidget* parent = nullptr);
  double emphasis() const { return emphasis_; }
  bool hasDivider() const { return !isLast_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool isChecked_;
  std::function<void()> onTap_;
  bool isLast_;
  double emphasis_;
  QRect titleBox_;
};

// The part of a radio line that does not depend on the value type.
class SettingsRadioLine : public QWidget {
  Q_OBJECT
 public:
  SettingsRadioLine(const QString& title, std::optional<QString> subtitle, bool selected, std::function<void()> onTap,
                    QWidget* parent = nullptr);
  bool isSelected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool selected_;
  std::function<void()> onTap_;
};

// One line of a single choice; a tap anywhere calls onChanged(value), also when the line
// is already chosen.
template <typename T>
class SettingsRadioButton : public SettingsRadioLine {
 public:
  SettingsRadioButton(const QString& title, std::optional<QString> subtitle, T groupValue, T value,
                      std::function<void(const T&)> onChanged, QWidget* parent = nullptr)
      : SettingsRadioLine(
            title, std::move(subtitle), value == groupValue,
            [value, onChanged = std::move(onChanged)] {
              if (onChanged) onChanged(value);
            },
            parent) {}
};

// A black speech bubble with a text, its top edge at `top` in its parent; it takes no
// taps.
class BciInfoBubble : public QWidget {
  Q_OBJECT
 public:
  BciInfoBubble(std::optional<QString> text, double top, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
