/*
 * Lets the user pick one of two headset kinds and opens the instructions for it. The choice is
 * held in an optional that starts empty. A tapped card calls choose(), which stores the kind and
 * has rebuild() recreate the cards and the footer, so the highlight and the enabled state of Next
 * always come from that one value. Next then uses the stored kind to select the instruction text.
 */
#include "app/screens/connect_device/devices_onboarding_selection_screen.h"

#include <QVBoxLayout>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/settings_rows.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/menu/faq_answer_screen.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

class TypeCardFace final : public SelectableCardFace {
 public:
  TypeCardFace(const QString& title, const SvgGenImage& picture, bool selected, QWidget* parent)
      : SelectableCardFace(selected, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(qRound(units::w(16)), qRound(units::h(12)), qRound(units::w(16)), qRound(units::h(12)));
    row->addWidget(picture.svg({}, {}, units::h(108), this), 3);
    row->addWidget(kitLabel(title, AppTypography::heading3(), Qt::white, this), 4);
  }
};

}  // namespace

DeviceTypeButton::DeviceTypeButton(const QString& title, const SvgGenImage& picture, bool selected,
                                   std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), title_(title), selected_(selected), onTap_(std::move(onTap)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new BciScaleTap(
      new TypeCardFace(title, picture, selected, nullptr), [this] { tap(); }, 0.97, this));
}

// The card may be built with an empty callback, and a tap then does nothing.
void DeviceTypeButton::tap() {
  if (onTap_) onTap_();
}

DevicesOnboardingSelectionScreen::DevicesOnboardingSelectionScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = connectTexts(this);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new SettingsHeader(texts.faqs_title(), texts.faqs_description(), content));
  cardsBox_ = new QWidget(content);
  auto* cards = new QVBoxLayout(cardsBox_);
  cards->setContentsMargins(qRound(units::w(16)), 0, qRound(units::w(16)), 0);
  cards->setSpacing(qRound(units::h(8)));
  column->addWidget(cardsBox_);
  column->addStretch(1);
  footer_ = new FooterSlot(this);
  layOutConnectScreen(this, content, footer_);
  rebuild();
}

// Reads the cards from the layout, so a card that was removed but is still waiting for deletion is
// not returned.
std::vector<DeviceTypeButton*> DevicesOnboardingSelectionScreen::cards() const {
  std::vector<DeviceTypeButton*> found;
  auto* layout = cardsBox_->layout();
  for (int i = 0; i < layout->count(); ++i)
    if (auto* card = qobject_cast<DeviceTypeButton*>(layout->itemAt(i)->widget())) found.push_back(card);
  return found;
}

// A second tap on the chosen card keeps it chosen; a choice can be changed but not withdrawn.
void DevicesOnboardingSelectionScreen::choose(BciDeviceType type) {
  chosen_ = type;
  rebuild();
}

void DevicesOnboardingSelectionScreen::rebuild() {
  const S& texts = connectTexts(this);
  // cards() returns its own vector, so taking cards out of the layout does not disturb the loop.
  // Deletion is deferred because the tapped card may still be inside its callback.
  for (DeviceTypeButton* card : cards()) {
    cardsBox_->layout()->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  // The order of this table is the order of the cards on screen.
  const struct {
    BciDeviceType type;
    SvgGenImage picture;
  } kinds[] = {{BciDeviceType::OrvaneHeadphones, Assets::svg::headphones},
               {BciDeviceType::OrvaneBand, Assets::svg::headband}};
  for (const auto& kind : kinds) {
    // An empty optional never equals a kind, so no card is highlighted at first. The kind is
    // captured by value because the table is gone once this method returns.
    cardsBox_->layout()->addWidget(new DeviceTypeButton(
        DeviceTypeName::title(kind.type, texts), kind.picture, chosen_ == kind.type,
        [this, type = kind.type] { choose(type); }, cardsBox_));
  }
  // Set again on each rebuild, since Next becomes enabled only with the first choice.
  footer_->set({.onPressed = [this] { next(); },
                .text = texts.global_next(),
                .onCancelPressed = [] { main_flow::startWithMain(0); },
                .cancelText = texts.global_back(),
                .isEnabled = chosen_.has_value(),
                .isLight = true});
}

void DevicesOnboardingSelectionScreen::next() {
  // Reading an empty optional would be undefined behaviour, so the method checks for itself and
  // does not rely on the disabled button.
  if (!chosen_) return;
  appRouter.goTo(new FAQAnswerWithRadioButtons(
      {DeviceTypeName::faqsConnectingInstructionsMarkdown(*chosen_, connectTexts(this))}));
}
