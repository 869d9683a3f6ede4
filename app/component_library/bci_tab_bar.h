#pragma once

// One tab of the navigation bar: its icon (28 (h) high) over its label, white when
// selected, 0xFF6D6D6D otherwise.

#include <QString>
#include <QWidget>

class BciTabBar : public QWidget {
  Q_OBJECT

 public:
  BciTabBar(bool isSelected, const QString& label, const QString& iconPath, QWidget* parent = nullptr);

  bool isSelected() const { return isSelected_; }
  const QString& label() const { return label_; }
  const QString& iconPath() const { return iconPath_; }
  QColor color() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool isSelected_;
  QString label_;
  QString iconPath_;
};
