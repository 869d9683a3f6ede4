#pragma once

// The result of a rest: the rested share in percent in its band's colour with a sentence,
// "Ok" (resets the accumulated fatigue through the device session, starts a new work
// period and returns to the main screen on the current tab) and "Repeat" (back to the
// rest offer under it; nothing is reset). UI thread only.

#include <QColor>
#include <QWidget>

class BciFooterButton;

class ResultRestScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ResultRestScreen(int percent, QWidget* parent = nullptr);

  int percent() const { return percent_; }
  // The band colour: red up to 33, yellow up to 66, green above.
  static QColor bandColor(int percent);
  // The band's sentence.
  QString getTitle() const;
  BciFooterButton* footer() const { return footer_; }

  void onOk();
  void onRepeat();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int percent_;
  BciFooterButton* footer_ = nullptr;
};
