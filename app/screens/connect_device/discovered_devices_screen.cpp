/*
 * Lists the devices held in the bloc's state and connects to the one the user selects. Each new
 * state rebuilds the cards, and a tap on a card updates the selection and rebuilds them as well.
 * The selection is kept twice, as an id in the screen and as an index in the shared bloc, and
 * selectDevice() sets both. Connecting takes two asynchronous steps: the backend first checks the
 * serial number, and only an unrestricted device is then passed to the bloc. The callbacks check
 * that the screen still exists before they continue.
 */
#include "app/screens/connect_device/discovered_devices_screen.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/api/service/base_api_service.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/asset_gen_image.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/screens/connect_device/connected_device_screen.h"
#include "app/screens/connect_device/device_restricted_screen.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

// The card's face: the device picture, then its name above its id.
class CardFace final : public SelectableCardFace {
 public:
  CardFace(const DeviceInfo& device, bool selected, QWidget* parent) : SelectableCardFace(selected, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(qRound(units::w(16)), qRound(units::h(12)), qRound(units::w(16)), qRound(units::h(12)));
    row->addWidget(new AssetImageView(DeviceTypeName::bigImagePath(device.type), ImageFit::contain, this));
    // Item 0 is the picture just added, so this line depends on the picture being the first item
    // in the row.
    row->itemAt(0)->widget()->setFixedSize(qRound(units::w(72)), qRound(units::w(72)));
    auto* texts = new QVBoxLayout;
    texts->addWidget(fading(device.name, AppTypography::heading3(), Qt::white));
    texts->addWidget(fading(device.id, AppTypography::body(), QColor(255, 255, 255, 153)));
    row->addLayout(texts, 1);
  }

 private:
  // One line that fades out where it overflows.
  QLabel* fading(const QString& text, const TextStyle& style, const QColor& color) {
    QLabel* label = kitLabel(text, style, color, this);
    // Without wrapping, a long name would ask for its full width. The Ignored policy makes the
    // layout disregard that width, so the label takes what the row has left and cannot push the
    // card wider than the list.
    label->setWordWrap(false);
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
  }
};

}  // namespace

DiscoveredDeviceWidget::DiscoveredDeviceWidget(const DeviceInfo& device, bool selected, std::function<void()> onTap,
                                               QWidget* parent)
    : QWidget(parent), id_(device.id), name_(device.name), selected_(selected), onTap_(std::move(onTap)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The face gets the same selected flag as the card, and neither changes later; a new selection
  // means new cards.
  layout->addWidget(new BciScaleTap(
      new CardFace(device, selected, nullptr), [this] { tap(); }, 0.97, this));
}

void DiscoveredDeviceWidget::tap() {
  if (onTap_) onTap_();
}

DiscoveredDevicesScreen::DiscoveredDevicesScreen(std::shared_ptr<DeviceScreenBloc> bloc,
                                                 std::shared_ptr<BaseApiService> api, QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc)), api_(std::move(api)) {
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(qRound(units::w(16)), qRound(units::h(28)), qRound(units::w(16)), 0);
  column->addWidget(kitLabel(connectTexts(this).device_chooseDevice(), AppTypography::heading2(), Qt::white, content));
  column->addSpacing(qRound(units::h(16)));
  auto* scroll = new QScrollArea(content);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  list_ = new QWidget;
  auto* cards = new QVBoxLayout(list_);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(qRound(units::h(8)));
  // The stretch stays the last item and keeps a short list at the top. rebuild() inserts cards in
  // front of it.
  cards->addStretch(1);
  // The scroll area takes ownership of the list, whose layout has to be set before this call.
  scroll->setWidget(list_);
  column->addWidget(scroll, 1);
  footer_ = new FooterSlot(this);
  layOutConnectScreen(this, content, footer_);
  if (bloc_) bind(this, bloc_, {.build = [this](const DeviceScreenStatePtr&) { rebuild(); }});
}

// The trailing stretch has no widget, so the cast gives null for it and it is skipped.
std::vector<DiscoveredDeviceWidget*> DiscoveredDevicesScreen::cards() const {
  std::vector<DiscoveredDeviceWidget*> found;
  auto* layout = list_->layout();
  for (int i = 0; i < layout->count(); ++i)
    if (auto* card = qobject_cast<DiscoveredDeviceWidget*>(layout->itemAt(i)->widget())) found.push_back(card);
  return found;
}

// Works as a switch: tapping the device at index 1 stores its id and 1, and tapping it again
// clears the id and stores -1. The bloc needs no null check because cards are only made from a
// bloc's devices.
void DiscoveredDevicesScreen::selectDevice(const QString& id, int index) {
  if (selectedId_ == id) {
    selectedId_.reset();
    bloc_->selectedDeviceIndex = -1;
  } else {
    selectedId_ = id;
    bloc_->selectedDeviceIndex = index;
  }
  rebuild();
}

void DiscoveredDevicesScreen::rebuild() {
  auto* layout = qobject_cast<QVBoxLayout*>(list_->layout());
  // The old cards must leave the layout before new ones go in, or the insert positions below would
  // be wrong. They are deleted later because one of them may be handling the tap that led here.
  for (DiscoveredDeviceWidget* card : cards()) {
    layout->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  // Works on a copy of the list, which keeps the references in the loop valid. Without a bloc the
  // list is empty.
  const std::vector<DeviceInfo> devices = bloc_ ? bloc_->state()->devices : std::vector<DeviceInfo>{};
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceInfo& device = devices[i];
    const int index = static_cast<int>(i);
    // The highlight is matched by id, so it stays with the device if its position in the list
    // changes. The id is copied into the callback, which outlives this loop.
    auto* card = new DiscoveredDeviceWidget(
        device, selectedId_ == device.id, [this, id = device.id, index] { selectDevice(id, index); }, list_);
    // With the old cards gone, the device index is also the layout position: three devices take 0,
    // 1 and 2, and the stretch moves to 3.
    layout->insertWidget(index, card);
  }
  const S& texts = connectTexts(this);
  footer_->set({.onPressed = [this] { connect(); },
                .text = texts.button_connect(),
                .onCancelPressed = [this] { back(); },
                .cancelText = texts.global_back(),
                .isEnabled = selectedId_.has_value(),
                .isLight = true});
}

// Starts the check and then the connection. The flag makes further presses do nothing while an
// answer is pending.
void DiscoveredDevicesScreen::connect() {
  if (!selectedId_ || connecting_) return;
  // The copy ties both steps to one device: if the selection changes during the check, the id that
  // was checked is still the one connected.
  const QString id = *selectedId_;
  connecting_ = true;
  QPointer<DiscoveredDevicesScreen> self(this);
  api_->authValidateDevice(api::DeviceVerificationRequest{.serialNumber = id},
                           [self, id](api::ApiResult<api::DeviceVerificationResponse> answer) {
                             if (!self) return;
                             // Cleared before the answer is examined, so the user can try again
                             // after a failed or a restricted result.
                             self->connecting_ = false;
                             // A failed check ends the action here: the list and the selection stay.
                             if (!answer) return;
                             if (answer->data.isRestricted) {
                               appRouter.goTo(new DeviceRestrictedScreen());
                               return;
                             }
                             if (!self->bloc_) return;
                             // Passing false with an id asks for a connection instead of a search.
                             // The result is not examined here, since ConnectedDeviceScreen deals
                             // with a failed connection itself.
                             self->bloc_->onClickedRequestDevices(false, id, [self](AsyncResult) {
                               if (self) appRouter.goTo(new ConnectedDeviceScreen());
                             });
                           });
}

void DiscoveredDevicesScreen::back() {
  // The bloc is shared and outlives this screen, and DeviceConnectScreen reads the index for its
  // button text, so the selection is reset before leaving.
  if (bloc_) bloc_->selectedDeviceIndex = -1;
  appRouter.goBack();
}
