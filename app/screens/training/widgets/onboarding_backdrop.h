#pragma once

// The backdrop of a training's onboarding page: its picture across the full width and
// `pictureHeight` high, covering that box, with a band along the picture's lower edge
// that fades to black, and over all of it a black shade whose opacity the page sets as
// its text scrolls up. The page's content goes in the backdrop's layout and is drawn
// over it. UI thread only.

#include <QPixmap>
#include <QWidget>

class OnboardingBackdrop final : public QWidget {
  Q_OBJECT

 public:
  OnboardingBackdrop(QPixmap picture, int pictureHeight, QWidget* parent = nullptr);

  // The shade's opacity, held within 0…1.
  void setShade(double opacity);
  double shade() const { return shade_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  int pictureHeight_;
  double shade_ = 0;
};
