/*
 * Shows and hides a tab's help button from the states of the HelperCubit, and builds the pop-up
 * that a tap opens. The first show event binds to the cubit and sends the first request; the
 * states that come back reach render(), which stores the help's content, fits the button to its
 * icons and starts the scale animation. The animation's callback feeds the scale to the face and
 * hides the button once it has shrunk away. The pop-up is built from the content stored last and
 * keeps no link to the button.
 */
#include "app/screens/tab_helper/tab_helper_floating_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

#include "app/bloc/helper/helper_cubit.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_markdown.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/curves.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

const QColor kIconColor = QColor::fromRgba(0xFF1B181E);
constexpr int kSingle = 48;

// `onlyPopUp` matches neither this nor hasFaq, so its pop-up has the help text and no shortcuts.
bool hasSettings(HelperFloatingButtonType type) {
  return type == HelperFloatingButtonType::both || type == HelperFloatingButtonType::onlySettings;
}
bool hasFaq(HelperFloatingButtonType type) {
  return type == HelperFloatingButtonType::both || type == HelperFloatingButtonType::onlyFaq;
}

// One icon of the button: a 48 x 48 circle with the picture at 24 x 24.
struct TabHelperSingleButton {
  SvgGenImage icon;
  void paint(QPainter& painter, QPointF topLeft) const {
    icon.paint(painter, QRectF(topLeft + QPointF(12, 12), QSizeF(24, 24)), kIconColor);
  }
};

// The close button over the help text: a 32 circle with the close picture.
class ClosePopUpButton : public QWidget {
 public:
  explicit ClosePopUpButton(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF2E2E2E));
    painter.drawEllipse(QRectF(rect()));
    Assets::svg::close.paint(painter, QRectF(rect()), QColor::fromRgba(0xFFABABAB));
  }
};

}  // namespace

// The white face of the button with its icon layout, painted at the swap's scale.
class TabHelperFace : public QWidget {
 public:
  explicit TabHelperFace(QWidget* parent = nullptr) : QWidget(parent) { setType(HelperFloatingButtonType::onlyPopUp); }

  // The constructor's first call asks for the very type that type_ starts with; typed_ lets it
  // through so that the fixed size gets set. Later calls with the same type return early and cause
  // no repaint. For `both` the height is 2 * 48 + 1 = 97, the extra 1 being the dividing line.
  void setType(HelperFloatingButtonType type) {
    if (typed_ && type == type_) return;
    typed_ = true;
    type_ = type;
    setFixedSize(kSingle, type == HelperFloatingButtonType::both ? 2 * kSingle + 1 : kSingle);
    update();
  }
  void setScale(double scale) {
    scale_ = scale;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the face scale about its middle. At scale 0.5
    // a 48 x 48 face covers 12 to 36 on each axis instead of shrinking into the top-left corner.
    painter.translate(centre);
    painter.scale(scale_, scale_);
    painter.translate(-centre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // A radius of 24 is half the width, so a single icon gets a circle and the 97 high column gets
    // rounded ends.
    painter.drawRoundedRect(QRectF(rect()), 24, 24);
    const TabHelperSingleButton help{Assets::svg::helpCircle};
    const TabHelperSingleButton settings{Assets::svg::sliderSettings};
    if (type_ == HelperFloatingButtonType::both) {
      help.paint(painter, {0, 0});
      QColor line = kIconColor;
      line.setAlphaF(0.1f);
      painter.fillRect(QRectF(0, kSingle, kSingle, 1), line);
      // The line fills y 48 to 49, so the second icon starts at 49 and ends exactly at the face's
      // height of 97.
      settings.paint(painter, {0, kSingle + 1.0});
    } else if (type_ == HelperFloatingButtonType::onlySettings) {
      settings.paint(painter, {0, 0});
    } else {
      // Reached by `onlyFaq` as well as `onlyPopUp`: both show the help icon and differ only in
      // the pop-up.
      help.paint(painter, {0, 0});
    }
  }

 private:
  HelperFloatingButtonType type_ = HelperFloatingButtonType::onlyPopUp;
  bool typed_ = false;
  double scale_ = 1;
};

// The animation's callback uses face_ and button_, which are set in the body, so nothing may start
// the swap before then. The button is hidden only when the animation has ended and shown_ is still
// false; this keeps it visible while it scales out, and keeps it if a new show turns the swap
// round midway.
TabHelperFloatingButton::TabHelperFloatingButton(HelperParentName parentName, QWidget* parent)
    : QWidget(parent), parentName_(parentName), swap_(0, std::chrono::milliseconds(200), curves::linear, [this] {
        face_->setScale(swap_.value());
        if (!shown_ && !swap_.isRunning()) button_->hide();
      }) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  face_ = new TabHelperFace;
  button_ = new BciScaleTap(face_, [this] { showInfoPopUp(); });
  button_->setObjectName(QStringLiteral("helpButton"));
  layout->addWidget(button_);
  button_->hide();
}

TabHelperFloatingButton::~TabHelperFloatingButton() = default;

// Follows the face's current type, which is what lets adjustSize() in render() pick up a new icon
// layout.
QSize TabHelperFloatingButton::sizeHint() const { return face_->size(); }

void TabHelperFloatingButton::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown many times; the guard keeps it to one binding and one first request.
  // Until then setParentName() just stores the tab, and the first show asks for the latest one.
  if (bound_) return;
  bound_ = true;
  bind<HelperCubit>(this, {.build = [this](const HelperState& state) {
                      // The states one request brings at once (its loading and its answer)
                      // show as the last of them, as one frame would show them.
                      if (requesting_) {
                        pending_ = state;
                        return;
                      }
                      render(state);
                    }});
  request();
}

void TabHelperFloatingButton::setParentName(HelperParentName parentName) {
  parentName_ = parentName;
  if (bound_) request();
}

// States that arrive inside initTabHelper() are held in pending_, each replacing the one before;
// those that arrive after it has returned are rendered directly by the binding. So loading
// followed by the same help within one call leaves the button still, where rendering both would
// start it scaling out and in. The exchange empties pending_, so no state is rendered twice.
// Without a cubit the button stays as it is.
void TabHelperFloatingButton::request() {
  auto helper = maybeReadProvided<HelperCubit>(this);
  if (!helper) return;
  requesting_ = true;
  helper->initTabHelper(parentName_);
  requesting_ = false;
  if (auto state = std::exchange(pending_, std::nullopt)) render(*state);
}

bool TabHelperFloatingButton::showsButton() const { return shown_; }

void TabHelperFloatingButton::render(const HelperState& state) {
  // The two cases that show nothing leave the stored content and the face's type alone, so the
  // button keeps its icons while it scales out.
  const bool show = state.when(
      [] { return false; }, [] { return false; },
      [this](const QString& markdown, HelperFloatingButtonType type, const auto& faqs, const auto& settings) {
        markdown_ = markdown;
        buttonType_ = type;
        faqsScreen_ = faqs;
        settingsScreen_ = settings;
        face_->setType(type);
        return true;
      });
  // The main screen anchors the button at its bottom-right corner; a new icon layout
  // keeps that corner. The main screen asks again at every state of the device session:
  // the same layout moves and repaints nothing.
  if (face_->size() != laidOutFor_) {
    laidOutFor_ = face_->size();
    const QPoint corner = geometry().bottomRight();
    updateGeometry();
    adjustSize();
    // QRect::bottomRight() is the last pixel inside, hence the - 1. A 48 x 48 button at (300, 500)
    // has its corner at (347, 547); grown to 48 x 97 it moves to (300, 451) and the corner stays.
    move(corner - QPoint(width() - 1, height() - 1));
  }
  if (show == shown_) return;
  shown_ = show;
  if (show) button_->show();
  swap_.animateTo(show ? 1 : 0);
}

// Before any help has arrived this builds a pop-up with an empty text and no shortcuts.
void TabHelperFloatingButton::showInfoPopUp() {
  showBciBottomSheet(new TabHelperInfoPopUp(markdown_, faqsScreen_, settingsScreen_, buttonType_), this);
}

TabHelperInfoPopUp::TabHelperInfoPopUp(const QString& markdown, std::optional<ScreenRequest> faqsScreen,
                                       std::optional<ScreenRequest> settingsScreen, HelperFloatingButtonType type,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("TabHelperInfoPopUp"));
  const S& s = S::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* text = new BciMarkdown(markdown, this);
  layout->addWidget(text);
  auto* close = new BciScaleTap(
      new ClosePopUpButton, [] { appRouter.goBack(); }, 0.9, this);
  close->setObjectName(QStringLiteral("closePopUp"));
  close->setFixedSize(close->sizeHint());  // placed by hand, outside the layout

  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 12, 12, 20);
  row->setSpacing(0);
  row->addStretch(1);
  // A shortcut needs both a fitting type and a screen to open; if either is missing it is left
  // out. The request is captured by value, so the press does not depend on the button's later
  // states.
  if (hasFaq(type) && faqsScreen) {
    auto* faqs = new BciButton({.onPressed = [faqsScreen] { openScreen(*faqsScreen); },
                                .text = s.global_faqs(),
                                .color = QColor::fromRgba(0xFF303030),
                                .icon = Assets::svg::helpCircle},
                               this);
    faqs->setObjectName(QStringLiteral("faqsButton"));
    row->addWidget(faqs);
    row->addStretch(1);
  }
  row->addSpacing(12);
  row->addStretch(1);
  if (hasSettings(type) && settingsScreen) {
    auto* settings = new BciButton({.onPressed =
                                        [settingsScreen] {
                                          // The pop-up is left first and the settings opened
                                          // second; the other way round, goBack() would act on the
                                          // screen just opened. The FAQ shortcut does not go back,
                                          // so the pop-up stays beneath it.
                                          appRouter.goBack();
                                          openScreen(*settingsScreen);
                                        },
                                    .text = s.profile_settings(),
                                    .color = QColor::fromRgba(0xFF303030),
                                    .icon = Assets::svg::sliderSettings},
                                   this);
    settings->setObjectName(QStringLiteral("settingsButton"));
    row->addWidget(settings);
    row->addStretch(1);
  }
  layout->addLayout(row);
  // Keeps the close button above its siblings, since it overlaps the text and no layout keeps them
  // apart.
  close->raise();
}

void TabHelperInfoPopUp::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(0xFF1F1F1F));
}

void TabHelperInfoPopUp::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Over the top-right corner of the text: 24 from the top, 28 from the right.
  if (auto* close = findChild<QWidget*>(QStringLiteral("closePopUp"))) close->move(width() - 28 - close->width(), 24);
}
