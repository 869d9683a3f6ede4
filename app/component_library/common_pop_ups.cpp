/*
 * Fills the shared pop-up frame with translated texts and button actions, and builds the sheet
 * that explains a tracked metric. Most functions open on the caller's context; the network and
 * used-email pop-ups go to the application navigator instead. Button handlers run later, after the
 * opening function has returned, so they look up navigators and other state when pressed rather
 * than holding on to them. The device pop-up is recognised again by its message text, which ties
 * isDevicePopUpOpen() to the texts used for opening.
 */
#include "app/component_library/common_pop_ups.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/frosted_backdrop.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/screens/menu/menu_flow.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

// Makes the start screen the only route, as a restart of the flow.
void restartWithStartScreen() {
  // Looked up at the moment of the press; without a current navigator the restart does nothing.
  Navigator* navigator = appRouter.navigatorKey()->currentNavigator();
  if (!navigator) return;
  const ScreenRequest start{QStringLiteral("StartScreen")};
  // The predicate accepts no route, so the removal finds none to stop at and the pop-up that
  // started the restart goes too.
  navigator->pushAndRemoveUntil(RouteSpec::page(start.routeName), screenFactory().create(start),
                                [](const Route&) { return false; });
}

QWidget* applicationContext() { return appRouter.navigatorKey()->currentContext(); }

}  // namespace

void showWifiErrorPopUp() {
  const S& texts = S::current();
  showBciPopUp(applicationContext(), texts.global_noNetwork(),
               {.description = texts.global_noNetworkDesc(), .type = PopUpType::warning});
}

void showServerErrorPopUp(const QWidget* context) {
  const S& texts = popUpTexts(context);
  showBciPopUp(context, texts.api_error500(), {.description = texts.api_error500Desc()});
}

void showAuthExceptionsPopUps(const QWidget* context, std::optional<int> responseStatus) {
  // An empty optional compares unequal to 409, so a missing status takes the server error path
  // without a check of its own.
  if (responseStatus == 409) {
    const S& texts = popUpTexts(context);
    // `context` only chooses the language here; the pop-up itself opens on the application
    // navigator.
    showBciPopUp(applicationContext(), texts.auth_error_already_used_email_title(),
                 {.description = texts.auth_error_already_used_email_desc(), .type = PopUpType::error});
    return;
  }
  showServerErrorPopUp(context);
}

bool isDevicePopUpOpen(const QWidget* context) {
  Navigator* navigator = appRouter.navigatorKey()->currentNavigator();
  if (!navigator) return false;
  const S& texts = popUpTexts(context);
  // Pop-ups carry no kind to ask for, so they are matched by message. These must stay the same
  // translations that the pop-ups are opened with, or an open one is not found.
  const QString messages[] = {texts.device_deviceConnectError(), texts.device_deviceDisconnected()};
  for (const Route& route : navigator->stack().routes()) {
    const QWidget* content = navigator->contentOf(route.id);
    if (!content) continue;
    // The card may be the route's content itself or sit deeper inside it, so the cast is tried
    // first and then a search through the descendants. Routes without a card are passed over.
    auto* card = qobject_cast<const BciPopUpCard*>(content);
    if (!card) card = content->findChild<const BciPopUpCard*>();
    if (card && std::ranges::find(messages, card->message()) != std::end(messages)) return true;
  }
  return false;
}

void showDeviceConnectionErrorPopUp(const QWidget* context) {
  if (isDevicePopUpOpen(context)) return;
  const S& texts = popUpTexts(context);
  showBciPopUp(context, texts.device_deviceConnectError(),
               {.description = texts.device_deviceConnectErrorDesc(),
                .continueButtonText = texts.global_learnMore(),
                .continueButtonColor = popUpAccentBlue(),
                .dismissButtonText = texts.global_skip(),
                .onContinueButtonPressed = [] { connect_device_flow::goToDeviceTroubleshooting(); }});
}

void showInstructionsPopUp(const QWidget* context) {
  const S& texts = popUpTexts(context);
  showBciPopUp(context, texts.popup_howReturnToInstructions(),
               {.description = texts.popup_howReturnToInstructionsDesc(),
                .imagePath = Assets::image::instructions.path(),
                .continueButtonText = texts.profile_instructions(),
                .dismissButtonText = texts.global_skip(),
                .onContinueButtonPressed = [] {
                  // The order matters: going back after the settings were opened would close them
                  // and leave the pop-up standing.
                  appRouter.goBack();
                  menu_flow::goToGeneralSettings();
                }});
}

void showRestartAppWithTermsOfUsePopUp(const QWidget* context, const std::vector<DocumentData>& policies) {
  const S& texts = popUpTexts(context);
  showBciPopUp(context, texts.popup_restartAppHeader(),
               {.description = texts.profile_restartAppDesc(),
                .continueButtonText = texts.button_restart(),
                .dismissButtonText = texts.button_cancel(),
                .onContinueButtonPressed = restartWithStartScreen,
                .policies = policies});
}

void showRestartAppPopUp(const QWidget* context) {
  const S& texts = popUpTexts(context);
  showBciPopUp(context, texts.profile_restartApp(),
               {.description = texts.profile_restartAppDesc(),
                .continueButtonText = texts.button_restart(),
                .continueButtonColor = popUpAccentBlue(),
                .onContinueButtonPressed = restartWithStartScreen});
}

void showDeviceNeedsToBeSetUpPopUp(const QWidget* context) {
  const S& texts = popUpTexts(context);
  // Held weakly because the handler may run after the bloc is gone, and the pop-up should not keep
  // it alive. A null `context` leaves the pointer empty.
  std::weak_ptr<DeviceScreenBloc> device = context ? maybeReadProvided<DeviceScreenBloc>(context) : nullptr;
  showBciPopUp(context, texts.trainings_deviceNeedsToBeSetUp(),
               {.description = texts.trainings_deviceNeedsToBeSetUpDesc(),
                .continueButtonText = texts.global_pair(),
                .dismissButtonText = texts.button_cancel(),
                .onContinueButtonPressed = [device] {
                  // The tab changes only if the bloc still exists; the connection screen opens
                  // either way.
                  if (auto bloc = device.lock()) bloc->changeTab(1);
                  connect_device_flow::goToDeviceConnect();
                }});
}

// --- the metric explanation sheet ---

TrackingInfoSheet::TrackingInfoSheet(TypeTracking type, const QString& value, QWidget* parent) : QWidget(parent) {
  using namespace design_literals;
  setObjectName(QStringLiteral("trackingInfoSheet"));
  const S& texts = S::current();
  // The ellipse's diameter is half the scaled design width: 195 px when units::w(390) is 390.
  const int circle = qRound(units::w(390) / 2);

  auto* outer = new QVBoxLayout(this);
  // The top margin lowers the card by half the ellipse, so the ellipse's upper half stands above
  // the card's edge. With a diameter of 195 the card starts at y = 97.
  outer->setContentsMargins(0, circle / 2, 0, 0);
  auto* card = new FrostedBackdrop(32, QColor(0xFF171717), this);
  // `false` rounds all four corners, not just the top two.
  card->setCorners(units::r(40), false);
  outer->addWidget(card);

  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* padded = new QVBoxLayout;
  padded->setContentsMargins(qRound(28_w), qRound(24_h), qRound(28_w), qRound(24_h));
  padded->setSpacing(0);
  padded->addSpacing(qRound(16_h));

  // Value and unit are copies of one heading style that differ only in size, 82 against 42.
  TextStyle big = AppTypography::heading2().withWeight(400);
  big.size = 82;
  big.height = 1.0;
  TextStyle small = AppTypography::heading2().withWeight(400);
  small.size = 42;
  small.height = 1.0;
  // The stretches at both ends centre the pair, and the baseline alignment sets the small unit on
  // the same writing line as the large value.
  auto* valueRow = new QHBoxLayout;
  valueRow->addStretch();
  auto* valueLabel = kitLabel(value, big, Qt::white, card);
  valueLabel->setWordWrap(false);
  auto* unitLabel = kitLabel(TypeTrackingExtension::unitOfMeasurement(type), small, Qt::white, card);
  unitLabel->setWordWrap(false);
  valueRow->addWidget(valueLabel, 0, Qt::AlignBaseline);
  valueRow->addWidget(unitLabel, 0, Qt::AlignBaseline);
  valueRow->addStretch();
  value_ = valueLabel;
  unit_ = unitLabel;
  padded->addLayout(valueRow);
  padded->addSpacing(qRound(8_h));
  auto* title =
      kitLabel(TypeTrackingExtension::title(type, texts), AppTypography::heading2().withWeight(400), Qt::white, card);
  title->setAlignment(Qt::AlignCenter);
  padded->addWidget(title);
  padded->addSpacing(qRound(8_h));
  // The style's colour is optional; white stands in when it has none.
  auto* description = kitLabel(TypeTrackingExtension::desc(type, texts), AppTypography::body(),
                               AppTypography::body().color.value_or(Qt::white), card);
  description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The description takes 130 px whatever the length of its text, so the footer does not move from
  // metric to metric on its account.
  description->setFixedHeight(130);
  padded->addWidget(description);
  column->addLayout(padded);

  auto* footer = new BciFooterButton({.onPressed =
                                          [this] {
                                            // The navigator is looked up on the press, because
                                            // during construction the sheet is not yet on any
                                            // route.
                                            if (Navigator* nav = Navigator::of(this)) nav->pop();
                                          },
                                      .text = texts.button_close(),
                                      .isEnabled = true,
                                      .isLight = true,
                                      .isColumn = false},
                                     card);
  close_ = footer->primary();
  column->addWidget(footer);

  // The ellipse is a child of the sheet and belongs to no layout, which lets it overlap the card's
  // top edge; its size and place are therefore set by hand.
  auto* ellipse = new AssetImageView(Assets::image::blurEllipseWhite.path(), ImageFit::cover, this);
  ellipse->setObjectName(QStringLiteral("trackingInfoEllipse"));
  ellipse->setFixedSize(circle, circle);
  // Centres it within the design width, not the sheet's actual width: (390 - 195) / 2 = 97 at
  // scale 1.
  ellipse->move((qRound(units::w(390)) - circle) / 2, 0);
  // Keeps the ellipse above its sibling, the card, which covers the lower half of the same area.
  ellipse->raise();
}

// The cast is unchecked and relies on the constructor storing a label in `value_`; the same holds
// for `unit_` below.
QString TrackingInfoSheet::shownValue() const { return static_cast<QLabel*>(value_)->text(); }
QString TrackingInfoSheet::shownUnit() const { return static_cast<QLabel*>(unit_)->text(); }

void showTrackingInfoBottomSheet(const QWidget* context, TypeTracking type, const QString& value) {
  // Checked before the sheet is created, so no widget is left without an owner when there is no
  // navigator.
  Navigator* navigator = navigatorNearest(context);
  if (!navigator) return;
  RouteSpec spec = RouteSpec::sheet();
  // Replaces the barrier of the sheet preset with black at 80 % opacity.
  spec.barrier = QColor::fromRgbF(0, 0, 0, 0.8f);
  navigator->push(spec, new TrackingInfoSheet(type, value));
}
