/*
 * Builds the two update sheets and hands each one to the nearest navigator. The first sheet
 * compares the current and latest versions and adds a block and a button for each part that
 * differs; its firmware button opens the second sheet, which lists the steps with the store links,
 * and its download button asks the browser for the downloads page. Web addresses are read from the
 * settings and opened through one helper that logs failures. The button and link handlers keep the
 * launcher as a raw pointer, so a launcher passed in must outlive the sheets.
 */
#include "app/component_library/update_pop_ups.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/frosted_backdrop.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/url_utils.h"
#include "my_logger/my_logger.h"

namespace {

const QColor kButtonText(0xFF1F1F1F);

// A null launcher falls back to the default one. A std::exception ends here as a logged warning,
// so the caller carries on as if the page had opened and gets no sign of the failure.
void openLink(const QString& address, app::UrlLauncher* launcher) {
  try {
    app::launchInBrowser(address, launcher ? *launcher : app::defaultUrlLauncher());
  } catch (const std::exception& error) {
    my_logger::MyLogger::log(QStringLiteral("UpdatePopUps"), my_logger::DataLogType::ERRORS, QStringLiteral("openLink"),
                             QString::fromUtf8(error.what()), my_logger::LogLevel::WARNING);
  }
}

RouteSpec updateSheetSpec() {
  RouteSpec spec = RouteSpec::popUp();  // closes neither on a backdrop tap nor on a drag
  // Black at 80 % opacity, so the screen behind stays faintly visible.
  spec.barrier = QColor::fromRgbF(0, 0, 0, 0.8f);
  return spec;
}

// Takes over `content`, which arrives without a parent.
void pushSheet(const QWidget* context, QWidget* content) {
  Navigator* navigator = navigatorNearest(context);
  if (!navigator) {
    // With no navigator nothing would ever own the sheet, so it is deleted here; callers must not
    // touch `content` after this call.
    delete content;
    return;
  }
  navigator->push(updateSheetSpec(), content);
}

// One version block: caption, "current → latest", caption.
QWidget* versionBlock(const QString& heading, const QString& current, const QString& latest, const QString& note,
                      QWidget* parent) {
  using namespace design_literals;
  auto* block = new QWidget(parent);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(qRound(4_h));
  // A text style may carry no colour; white is then used, which stays readable on the dark card.
  const QColor caption = AppTypography::captionBig().color.value_or(Qt::white);
  column->addWidget(kitLabel(heading, AppTypography::captionBig(), caption, block));
  // For example, "1.2" and "1.3" are shown as "1.2 → 1.3".
  column->addWidget(kitLabel(current + QStringLiteral(" → ") + latest, AppTypography::heading2(), Qt::white, block));
  column->addWidget(kitLabel(note, AppTypography::captionBig(), caption, block));
  // Takes up spare height, so the texts stay at the top when the neighbouring block is taller
  // because its captions wrap.
  column->addStretch();
  return block;
}

// A step link of the firmware pop-up: accent blue with the hand cursor.
QWidget* storeLink(const QString& text, const QString& address, app::UrlLauncher* launcher, QWidget* parent) {
  auto* label = kitLabel(text, AppTypography::captionBig(), QColor(0xFF9DC4FF), nullptr);
  // Keeps the link on one line, since it sits inside a row of text.
  label->setWordWrap(false);
  // The address is captured by value: the tap comes long after the caller's UpdateLinks has gone.
  auto* tap = new BciScaleTap(
      label, [address, launcher] { openLink(address, launcher); }, 1.0, parent);
  tap->setCursor(Qt::PointingHandCursor);
  return tap;
}

}  // namespace

// The settings are read on each call, so a changed value takes effect the next time a link or
// sheet is opened. A default is used only when its key is absent; a key stored as an empty text
// comes back empty.
UpdateLinks UpdateLinks::fromSettings() {
  QSettings settings;
  settings.beginGroup(QStringLiteral("updates"));
  return {settings.value(QStringLiteral("downloadsHost"), QStringLiteral("lumaro.example")).toString(),
          settings
              .value(QStringLiteral("androidStoreUrl"),
                     QStringLiteral("https://play.google.com/store/apps/details?id=example.firmware"))
              .toString(),
          settings.value(QStringLiteral("iosStoreUrl"), QStringLiteral("https://apps.apple.com/app/id0000000000"))
              .toString()};
}

// The setting must be a bare host name: a scheme in it would appear twice in the result, and a
// trailing slash would be doubled before "downloads".
QString UpdateLinks::downloadsPage() const {
  return QStringLiteral("https://") + downloadsHost + QStringLiteral("/downloads");
}

// `body` may be null, which leaves a card with only its header.
UpdatePopUpFrame::UpdatePopUpFrame(const QString& title, QWidget* body, QWidget* parent) : QWidget(parent) {
  using namespace design_literals;
  setObjectName(QStringLiteral("updatePopUp"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new FrostedBackdrop(32, QColor(0xFF171717), this);
  card->setCorners(units::r(40), false);
  outer->addWidget(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(qRound(28_w), qRound(24_h), qRound(28_w), qRound(24_h));
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(0);
  auto* titleLabel = kitLabel(title, AppTypography::heading2(), Qt::white, card);
  // The stretch gives the title all the free width and so pushes the close button to the right
  // edge.
  header->addWidget(titleLabel, 1);
  header->addSpacing(qRound(24_w));
  QColor iconColor(Qt::white);
  iconColor.setAlphaF(0.6f);
  auto* icon = Assets::svg::close.svg(iconColor, 32, 32);
  icon->setObjectName(QStringLiteral("closeIcon"));
  icon->setAutoFillBackground(false);
  // The design's radius of 20 is more than half the 32 box: drawn, it rounds the box
  // into a circle (a style-sheet radius above half the side would draw no fill at all).
  icon->setFixedSize(32, 32);
  // With the fixed height of 32 this gives min(20, 16) = 16px, so setFixedSize has to come first.
  icon->setStyleSheet(
      QStringLiteral("background: rgba(255,255,255,26); border-radius: %1px;").arg(std::min(20, icon->height() / 2)));
  // Makes the widget paint its style-sheet background; a plain QWidget subclass may otherwise
  // leave it undrawn.
  icon->setAttribute(Qt::WA_StyledBackground);
  // The tap asks the router to go back instead of closing the frame itself, so the route and its
  // sheet go together.
  auto* close = new BciScaleTap(
      icon, [] { appRouter.goBack(); }, 0.97, card);
  close->setObjectName(QStringLiteral("updateClose"));
  // Keeps the tappable wrapper, not the icon inside it, so closeButton() returns the widget that
  // reacts to taps.
  close_ = close;
  header->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(header);
  if (body) {
    // The body was built without a parent; from here on it is deleted together with the card.
    body->setParent(card);
    column->addWidget(body);
  }
}

// goBack() is reached even when the browser fails, because openLink handles the error itself.
void onUpdateAppClick(app::UrlLauncher* launcher) {
  openLink(UpdateLinks::fromSettings().downloadsPage(), launcher);
  appRouter.goBack();
}

void showUpdateAvailablePopUp(const QWidget* context, const QString& currentAppVersion,
                              const QString& currentFirmwareVersion, const QString& latestAppVersion,
                              const QString& latestFirmwareVersion, app::UrlLauncher* launcher) {
  using namespace design_literals;
  const S& texts = S::current();
  // Any difference in the text counts: "1.0" and "1.0.0" differ, and so does a latest version
  // lower than the current one. When both pairs match, the sheet still opens, with neither blocks
  // nor buttons.
  const bool firmwareDiffers = currentFirmwareVersion != latestFirmwareVersion;
  const bool appDiffers = currentAppVersion != latestAppVersion;

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addSpacing(qRound(12_h));
  column->addWidget(kitLabel(texts.popup_newVersionAvailableDesc(), AppTypography::body(),
                             AppTypography::body().color.value_or(Qt::white), body));
  column->addSpacing(qRound(24_h));

  auto* blocks = new QHBoxLayout;
  blocks->setSpacing(0);
  if (firmwareDiffers) {
    auto* block = versionBlock(texts.popup_updateFirmware(), currentFirmwareVersion, latestFirmwareVersion,
                               texts.popup_updateFirmwareDesc(), body);
    block->setObjectName(QStringLiteral("firmwareBlock"));
    // Both blocks use stretch 1: two share the width equally, a single one fills the row.
    blocks->addWidget(block, 1);
  }
  // The gap is needed only between two blocks; with one it would push the block off the edge.
  if (firmwareDiffers && appDiffers) blocks->addSpacing(qRound(24_w));
  if (appDiffers) {
    auto* block =
        versionBlock(texts.popup_updateApp(), currentAppVersion, latestAppVersion, texts.popup_updateAppDesc(), body);
    block->setObjectName(QStringLiteral("appBlock"));
    blocks->addWidget(block, 1);
  }
  column->addLayout(blocks);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(qRound(12_w), qRound(12_h), qRound(12_w), qRound(28_h));
  buttons->setSpacing(0);
  if (firmwareDiffers) {
    // The version is copied into the handler, and null is passed instead of `context`, so the
    // handler does not depend on a widget that may be gone by the time of the tap.
    auto* instructions =
        new PopupButton({.text = texts.instructions(),
                         .onPressed = [latestFirmwareVersion,
                                       launcher] { showUpdateFirmwarePopUp(nullptr, latestFirmwareVersion, launcher); },
                         .textColor = kButtonText,
                         .color = QColor(Qt::white)},
                        body);
    instructions->setObjectName(QStringLiteral("instructionsButton"));
    instructions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(instructions, 1);
  }
  if (firmwareDiffers && appDiffers) buttons->addSpacing(qRound(12_w));
  if (appDiffers) {
    auto* download = new PopupButton({.text = texts.download(),
                                      .onPressed = [launcher] { onUpdateAppClick(launcher); },
                                      .textColor = kButtonText,
                                      .color = QColor(Qt::white)},
                                     body);
    download->setObjectName(QStringLiteral("downloadButton"));
    download->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(download, 1);
  }
  column->addLayout(buttons);
  pushSheet(context, new UpdatePopUpFrame(texts.popup_newVersionAvailable(), body));
}

void showUpdateFirmwarePopUp(const QWidget* context, const QString& latestFirmwareVersion, app::UrlLauncher* launcher) {
  using namespace design_literals;
  const S& texts = S::current();
  // Read once while the sheet is built; each link then keeps its own copy of the address.
  const UpdateLinks links = UpdateLinks::fromSettings();
  const QColor caption = AppTypography::captionBig().color.value_or(Qt::white);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(qRound(4_h));
  column->addSpacing(qRound(16_h));
  column->addWidget(kitLabel(texts.popup_updateFirmwareDesc(), AppTypography::body(),
                             AppTypography::body().color.value_or(Qt::white), body));
  column->addSpacing(qRound(16_h));
  // Captures by reference, which holds because it is called only within this function. Each step
  // gets the same object name, so a search by that name finds all of them.
  auto step = [&](const QString& text) {
    auto* label = kitLabel(text, AppTypography::captionBig(), caption, body);
    label->setObjectName(QStringLiteral("firmwareStep"));
    column->addWidget(label);
  };
  step(texts.device_firmwareUpdate_1());
  // The second step is a row of its own because two of its parts can be tapped: text, Android
  // link, "or", iOS link. The spacing is 0, and the blanks inside the link texts separate the
  // words.
  auto* linkRow = new QHBoxLayout;
  linkRow->setSpacing(0);
  auto* second = kitLabel(texts.device_firmwareUpdate_2(), AppTypography::captionBig(), caption, body);
  second->setObjectName(QStringLiteral("firmwareStep"));
  second->setWordWrap(false);
  linkRow->addWidget(second);
  auto* android = storeLink(QStringLiteral(" Android "), links.androidStoreUrl, launcher, body);
  android->setObjectName(QStringLiteral("androidLink"));
  linkRow->addWidget(android);
  auto* orLabel = kitLabel(texts.or_(), AppTypography::captionBig(), caption, body);
  orLabel->setWordWrap(false);
  linkRow->addWidget(orLabel);
  auto* ios = storeLink(QStringLiteral(" iOS "), links.iosStoreUrl, launcher, body);
  ios->setObjectName(QStringLiteral("iosLink"));
  linkRow->addWidget(ios);
  // Keeps the parts packed to the left instead of spreading them over the width.
  linkRow->addStretch();
  column->addLayout(linkRow);
  step(texts.device_firmwareUpdate_3());
  step(texts.device_firmwareUpdate_4(latestFirmwareVersion));
  step(texts.device_firmwareUpdate_5());
  step(texts.device_firmwareUpdate_6());
  pushSheet(context, new UpdatePopUpFrame(texts.popup_updateFirmware(), body));
}
