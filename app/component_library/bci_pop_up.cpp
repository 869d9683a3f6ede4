/*
 * Builds the content of the application's overlays and pushes it as a route on the navigator
 * nearest to the caller, or on the application's own when the caller is in none. Each show
 * function finds the navigator first, returns without opening anything when there is none, and
 * otherwise hands over a new widget. The default action of a card's buttons looks the navigator up
 * again on the press, because the card is in no route while it is being built. Colours follow from
 * the kind of the pop-up.
 */
#include "app/component_library/bci_pop_up.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/curves.h"
#include "app/component_library/frosted_backdrop.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/policy_url.h"
#include "app/generated/l10n.h"
#include "app/gui/asset_gen_image.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

// Holds the sheet's handle above its frosted box; the box takes the view.
class BottomSheetFrame : public QWidget {
 public:
  // Adding the view to the inner layout makes it a child of the box, so the frame owns it from
  // here on.
  explicit BottomSheetFrame(QWidget* view) {
    using namespace design_literals;
    setObjectName(QStringLiteral("bciBottomSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(newSheetHandle(this), 0, Qt::AlignHCenter);
    auto* box = new FrostedBackdrop(23, QColor(0xFF171717), this);
    box->setCorners(units::r(40), true);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(view);
    column->addWidget(box);
  }
};

}  // namespace

QWidget* newSheetHandle(QWidget* parent) {
  auto* handle = new QWidget(parent);
  handle->setObjectName(QStringLiteral("bottomSheetHandle"));
  handle->setFixedSize(40, 6);
  // A radius of 3 is half of the height of 6, which rounds the ends fully.
  handle->setStyleSheet(QStringLiteral("background: white; border-radius: 3px;"));
  return handle;
}

QColor popUpAccentBlue() { return QColor::fromRgba(0xFF9DC4FF); }

const S& popUpTexts(const QWidget* context) { return S::ofOrCurrent(context); }

QString toString(PopUpType type) {
  switch (type) {
    case PopUpType::success: return QStringLiteral("PopUpType.success");
    case PopUpType::recommendation: return QStringLiteral("PopUpType.recommendation");
    case PopUpType::warning: return QStringLiteral("PopUpType.warning");
    case PopUpType::error: return QStringLiteral("PopUpType.error");
  }
  // Reached only by a value outside the enum. With no default case, compilers can warn when a new
  // kind is not handled here.
  return {};
}

QColor notificationChipFill(PopUpType type) {
  switch (type) {
    case PopUpType::success: return QColor::fromRgba(0xFF475546);
    case PopUpType::recommendation: return QColor::fromRgba(0xFF555346);
    // Warning and error share their colours here, in the chip's text and in the card; the wording
    // of the chip tells them apart.
    case PopUpType::warning:
    case PopUpType::error: return QColor::fromRgba(0xFF554745);
  }
  return {};
}

QColor notificationChipText(PopUpType type) {
  switch (type) {
    case PopUpType::success: return QColor::fromRgba(0xFFAAFFA8);
    case PopUpType::recommendation: return QColor::fromRgba(0xFFFFECA8);
    case PopUpType::warning:
    case PopUpType::error: return QColor::fromRgba(0xFFFFA8A9);
  }
  return {};
}

QColor buildNotificationCardColor(std::optional<PopUpType> type) {
  if (!type) {
    QColor neutral = QColor::fromRgba(0xFF38383D);
    neutral.setAlphaF(0.7f);
    return neutral;
  }
  switch (*type) {
    // fromRgba() keeps the alpha byte, which the QColor constructor would ignore. 0xB2 is 178 of
    // 255, about 70 %, the same opacity as the neutral card.
    case PopUpType::success: return QColor::fromRgba(0xB23C453F);
    case PopUpType::recommendation: return QColor::fromRgba(0xB245433C);
    case PopUpType::warning:
    case PopUpType::error: return QColor::fromRgba(0xB2453C3C);
  }
  return {};
}

// --- PopupButton ---

class PopupButton::Face : public QWidget {
 public:
  explicit Face(PopupButton* button) : QWidget(button), button_(button) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // The buttons of the message pop-up are given no fill, so for them only the label shows.
    if (!button_->fill()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Capped at half of the height: at 48 high the radius is at most 24, which gives the pill
    // shape.
    const double radius = std::min(units::r(40), height() / 2.0);
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, *button_->fill());
  }

 private:
  PopupButton* button_;
};

PopupButton::PopupButton(PopupButtonOptions options, QWidget* parent)
    : PressableShell(parent), options_(std::move(options)) {
  using namespace design_literals;
  setObjectName(QStringLiteral("popupButton"));
  setPressScale(0.97, curves::spring);
  auto* face = new Face(this);
  auto* row = new QHBoxLayout(face);
  row->setContentsMargins(16, 0, 16, 0);
  // The parameter has been moved from, so the body reads options_ throughout.
  auto* label = new QLabel(options_.text, face);
  TextStyle style = AppTypography::body().withWeight(400);
  style.size = units::sp(17);
  style.height = 1.6;
  label->setFont(style.font(label->font()));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, textColor());
  label->setPalette(palette);
  label->setAlignment(Qt::AlignCenter);
  row->addWidget(label);
  const int height = qRound(48_h);
  const int minWidth = qRound(100_w);
  face->setMinimumSize(minWidth, height);
  setMinimumSize(minWidth, height);
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFace(face);
  setOnPressed(options_.onPressed);
}

// --- AppNotificationStatusText ---

AppNotificationStatusText::AppNotificationStatusText(PopUpType type, QWidget* parent) : QWidget(parent), type_(type) {
  setObjectName(QStringLiteral("notificationStatusText"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  TextStyle style = AppTypography::captionSmall().withWeight(500);
  style.size = units::sp(12);
  // The text is looked up once, here, and upper-cased only for display;
  // buildNotificationStatusText() returns it as translated.
  label_ = kitLabel(buildNotificationStatusText(parent, type).toUpper(), style, notificationChipText(type), this);
  label_->setWordWrap(false);
  row->addWidget(label_);
  // A fixed policy keeps the chip at the size of its one-line label plus margins instead of
  // letting a layout stretch it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString AppNotificationStatusText::shownText() const { return label_->text(); }

QString AppNotificationStatusText::buildNotificationStatusText(const QWidget* context, PopUpType type) {
  const S& texts = popUpTexts(context);
  switch (type) {
    case PopUpType::success: return texts.notification_status_text_success();
    case PopUpType::recommendation: return texts.notification_status_text_recommendation();
    case PopUpType::warning: return texts.notification_status_text_warning();
    case PopUpType::error: return texts.notification_status_text_error();
  }
  return {};
}

void AppNotificationStatusText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 5, 5);
  painter.fillPath(shape, notificationChipFill(type_));
}

// --- the pop-up ---

QColor continueLabelColor(const BciPopUpArgs& args) {
  if (args.continueButtonColor) return *args.continueButtonColor;
  return args.dismissButtonText ? popUpAccentBlue() : QColor(Qt::white);
}

BciPopUpCard::BciPopUpCard(const QString& message, BciPopUpArgs args, QWidget* parent)
    : QWidget(parent), message_(message), args_(std::move(args)) {
  using namespace design_literals;
  setObjectName(QStringLiteral("bciPopUp"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, qRound(23_h));
  // cardColor() reads args_, which the initializer list has already filled.
  auto* card = new FrostedBackdrop(32, cardColor(), this);
  card->setCorners(units::r(40), false);
  outer->addWidget(card);

  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(0);
  auto* content = new QVBoxLayout;
  // With policies, the links follow under the content inside the same card, so the content gives
  // up its own bottom inset.
  bottomInset_ = args_.policies.empty() ? qRound(28_h) : 0;
  content->setContentsMargins(qRound(28_w), qRound(28_h), qRound(28_w), bottomInset_);
  content->setSpacing(0);
  cardColumn->addLayout(content);

  if (args_.imagePath) {
    auto* picture = new AssetImageView(*args_.imagePath, ImageFit::cover, card);
    picture->setObjectName(QStringLiteral("popUpImage"));
    picture->setFixedHeight(qRound(160_h));
    content->addWidget(picture);
    content->addSpacing(32);
  }
  if (args_.type) {
    chip_ = new AppNotificationStatusText(*args_.type, card);
    content->addWidget(chip_, 0, Qt::AlignLeft);
    content->addSpacing(qRound(8_h));
  }
  auto* headline = kitLabel(message_, AppTypography::heading3(), Qt::white, card);
  headline->setObjectName(QStringLiteral("popUpMessage"));
  content->addWidget(headline);
  // This gap stays without a description too, so headline and buttons are then 4 + 32 = 36 scaled
  // units apart.
  content->addSpacing(qRound(4_h));
  if (args_.description) {
    auto* description =
        kitLabel(*args_.description, AppTypography::body(), AppTypography::body().color.value_or(Qt::white), card);
    description->setObjectName(QStringLiteral("popUpDescription"));
    content->addWidget(description);
  }
  content->addSpacing(qRound(32_h));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  // Stretches on both sides centre a lone button; with two, the free space is shared equally left,
  // between and right.
  buttons->addStretch();
  if (args_.dismissButtonText) {
    auto action = args_.onDismissButtonPressed;
    // A given action replaces runDefault() and is not followed by it, so it has to close the
    // pop-up itself if the pop-up should go. The captured this stays valid because the button sits
    // inside this card and is deleted with it.
    dismiss_ = new PopupButton(
        {.text = *args_.dismissButtonText, .onPressed = action ? action : [this] { runDefault(); }}, card);
    dismiss_->setObjectName(QStringLiteral("popUpDismiss"));
    buttons->addWidget(dismiss_);
    buttons->addStretch();
  }
  auto action = args_.onContinueButtonPressed;
  // Without a colour of its own, this label is white when alone and blue beside a dismiss button,
  // whose label stays white.
  continue_ = new PopupButton({.text = args_.continueButtonText.value_or(QStringLiteral("Ok")),
                               .onPressed = action ? action : [this] { runDefault(); },
                               .textColor = continueLabelColor(args_)},
                              card);
  continue_->setObjectName(QStringLiteral("popUpContinue"));
  buttons->addWidget(continue_);
  buttons->addStretch();
  content->addLayout(buttons);

  if (!args_.policies.empty()) {
    // showBciPopUp() builds the card without a parent, so this text then comes from the current
    // language and not from a localization scope.
    policyLinks_ = new PolicyUrl(args_.policies, popUpTexts(parent).popup_restartingYouAgree(), nullptr, card);
    cardColumn->addWidget(policyLinks_);
  }
}

// The lookup happens on the press, when the card sits in its route. In a card that is in no
// navigator the press does nothing.
void BciPopUpCard::runDefault() {
  // Pops the top route of the navigator that holds the pop-up.
  if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}

Navigator* navigatorNearest(const QWidget* context) {
  // A null context skips the search. The result can still be null, so the functions that open
  // overlays check it.
  if (Navigator* navigator = context ? Navigator::of(context) : nullptr) return navigator;
  return appRouter.navigatorKey()->currentNavigator();
}

void showBciPopUp(const QWidget* context, const QString& message, BciPopUpArgs args) {
  Navigator* navigator = navigatorNearest(context);
  // Leaving before the card is made means nothing has to be freed; the message is then not shown.
  if (!navigator) return;
  auto* card = new BciPopUpCard(message, std::move(args));
  navigator->push(RouteSpec::popUp(), card);
}

RouteFuture<std::any> showBciBottomSheet(QWidget* view, const QWidget* context) {
  Navigator* navigator = navigatorNearest(context);
  if (!navigator) {
    // Ownership of the view passed to this function with the call, so it is deleted even though no
    // sheet opens. Callers cannot count on the pointer being valid afterwards.
    delete view;
    return {};
  }
  return navigator->push(RouteSpec::sheet(), new BottomSheetFrame(view));
}

BciWaitingView::BciWaitingView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bciWaiting"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new BciProgressIndicator(12, 4, this), 0, Qt::AlignCenter);
}

// The temporary painter lives until the end of the statement, so painting is finished on return.
// An alpha of 128 out of 255 is about 50 %.
void BciWaitingView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 128)); }

RouteFuture<std::any> showWaiting(const QWidget* context) {
  Navigator* navigator = navigatorNearest(context);
  // Without a navigator no indicator opens, and the caller gets a default-constructed future.
  if (!navigator) return {};
  return navigator->push(RouteSpec::waiting(), new BciWaitingView);
}

namespace StringExtension {

QString capitalize(const QString& text) {
  if (text.isEmpty()) return text;
  // hELLO wORLD becomes Hello world: all that follows the first character is lowered, later words
  // included.
  return text.left(1).toUpper() + text.mid(1).toLower();
}

}  // namespace StringExtension
