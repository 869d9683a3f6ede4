#pragma once

// The card at the top of the tracking settings: the selected preset's name (one line) and
// description (three lines), the previous and next arrows that select the neighbouring
// preset through the tracking settings holder provided above the card, an optional edit
// action on the header, and the card's content (the threshold sliders) below.
// And the mode-colour choice among twelve fixed colours.

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class BciArrowButton;
class QLabel;

class PresetCardWidget : public QWidget {
  Q_OBJECT

 public:
  PresetCardWidget(const QString& title, const QString& description, bool isFirst, bool isLast, int index,
                   QWidget* content, std::function<void()> onEdit, QWidget* parent = nullptr);

  BciArrowButton* previousArrow() const { return previous_; }
  BciArrowButton* nextArrow() const { return next_; }
  bool hasEditAction() const { return static_cast<bool>(onEdit_); }
  QString titleText() const;
  QString descriptionText() const;
  // What a tap on the header does.
  void tapHeader();
  // What a tap on an arrow does (previous: -1, next: +1); nothing when it has no action.
  void step(int direction);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QString title_;
  QString description_;
  bool isFirst_;
  bool isLast_;
  int index_;
  std::function<void()> onEdit_;
  QLabel* titleLabel_ = nullptr;
  QLabel* descriptionLabel_ = nullptr;
  BciArrowButton* previous_ = nullptr;
  BciArrowButton* next_ = nullptr;
};

class ColorPickerWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::array<std::uint32_t, 12> kColors = {0xFFD7DF22, 0xFFB0B81D, 0xFFEBB32B, 0xFFE99C01,
                                                            0xFF71D086, 0xFF51CEB7, 0xFF6D9EBA, 0xFF6E93E6,
                                                            0xFF7072C4, 0xFF9D53CE, 0xFFBB5391, 0xFFC05E5F};

  ColorPickerWidget(std::uint32_t selected, std::function<void(std::uint32_t)> onChanged, QWidget* parent = nullptr);

  void setSelected(std::uint32_t selected);
  // The index of the marked dot; -1 when the selected colour is not in the list.
  int markedIndex() const;
  // What a tap on dot `index` does.
  void pick(int index);
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF dot(int index, int width) const;
  int dotAt(QPointF position) const;

  std::uint32_t selected_;
  std::function<void(std::uint32_t)> onChanged_;
  int pressed_ = -1;
};
