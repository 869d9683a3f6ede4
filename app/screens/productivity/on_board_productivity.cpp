/*
 * Walks through a fixed set of pages by changing one set of widgets in place. index_ is the shared
 * state: showPage() stores the new page there, swaps the picture and text, builds a new footer for
 * that page and repaints the indicator, which reads the same integer. The footer's two buttons
 * lead to next() and back(), which either call showPage() again or leave the screen through the
 * router.
 */
#include "app/screens/productivity/on_board_productivity.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

// images_ and texts_ are indexed by page, so each needs this many entries; the indicator divides
// its width by it too.
constexpr int kPages = 3;

// The three steps: white up to the current one, white at 24 % after it.
class StepIndicator final : public QWidget {
 public:
  // Keeps a reference to the owner's integer, not a copy, so update() is enough after a page
  // change. The integer must outlive this widget.
  StepIndicator(const int& index, QWidget* parent) : QWidget(parent), index_(index) { setFixedHeight(int(4_h)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double gap = 6_w;
    // With a width of 300 and a gap of 6 each step is (300 - 12) / 3 = 96 wide, and the steps
    // start at 0, 102 and 204.
    const double width = (this->width() - gap * (kPages - 1)) / kPages;
    for (int step = 0; step < kPages; ++step) {
      QColor color(Qt::white);
      if (step > index_) color.setAlphaF(0.24);
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawRoundedRect(QRectF(step * (width + gap), 0, width, height()), 2, 2);
    }
  }

 private:
  const int& index_;
};

}  // namespace

OnBoardProductivity::OnBoardProductivity(bool isHelpMode, QWidget* parent)
    : QWidget(parent),
      isHelpMode_(isHelpMode),
      images_{Assets::image::productivityConcentrationRelax.path(), Assets::image::productivityHeadphones.path(),
              Assets::image::productivityWeekend.path()} {
  const S& texts = S::current();
  texts_ = {texts.productivity_productivityOnBoarding1(), texts.productivity_productivityOnBoarding2(),
            texts.productivity_productivityOnBoarding3()};
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  picture_ = new AssetImageView(images_.at(0), ImageFit::cover, this);
  picture_->setFixedHeight(560);
  layout_->addWidget(picture_);
  // The text sits over the picture's lower part.
  auto* overlayLayout = new QVBoxLayout(picture_);
  overlayLayout->setContentsMargins(int(20_w), 0, int(20_w), int(16_h));
  overlayLayout->setSpacing(int(12_h));
  overlayLayout->addStretch(1);
  indicator_ = new StepIndicator(index_, picture_);
  overlayLayout->addWidget(indicator_);
  text_ = kitLabel({}, AppTypography::body().withColor(Qt::white), Qt::white, picture_);
  overlayLayout->addWidget(text_);
  layout_->addStretch(1);
  // Comes last, as it uses the picture, text and indicator made above and adds the first footer
  // below the stretch.
  showPage(0);
}

void OnBoardProductivity::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }

void OnBoardProductivity::showPage(int index) {
  index_ = index;
  static_cast<AssetImageView*>(picture_)->setAsset(images_.at(index));
  text_->setText(texts_.at(index));
  const S& texts = S::current();
  const bool last = index == kPages - 1;
  // The old footer may be the one being tapped right now.
  if (footer_) {
    footer_->hide();
    footer_->deleteLater();
  }
  footer_ = new BciFooterButton({.onPressed = [this] { next(); },
                                 .text = last ? texts.global_finish() : texts.global_next(),
                                 .onCancelPressed = [this] { back(); },
                                 .cancelText = index == 0 ? texts.global_skip() : texts.global_back(),
                                 .isLight = true},
                                this);
  layout_->addWidget(footer_);
  indicator_->update();
}

void OnBoardProductivity::next() {
  if (index_ < kPages - 1) return showPage(index_ + 1);
  if (!isHelpMode_) {
    // Without an AuthCubit nothing is stored, but the screen still closes. The whole record is
    // read, changed in one field and written back, so the other onboarding flags keep their
    // values.
    if (auto auth = readProvided<AuthCubit>(this)) {
      Onboarding onboarding = auth->onboarding();
      onboarding.productivityOnline = true;
      auth->updateSettings(onboarding.toJson());
    }
  }
  appRouter.goBack();
}

void OnBoardProductivity::back() {
  if (index_ == 0) return appRouter.goBack();
  showPage(index_ - 1);
}
