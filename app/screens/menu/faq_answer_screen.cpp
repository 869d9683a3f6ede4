/*
 * Builds two help pages on the same black scroll area and connect-screen layout. The first is
 * fixed once constructed, while the second keeps an optional yes/no answer that drives its
 * question card and footer. A tap on either radio button goes through choose(), which stores the
 * answer, scrolls up if it is "No" and then calls rebuild() to make both parts anew from the
 * stored value.
 */
#include "app/screens/menu/faq_answer_screen.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/component_library/bci_markdown.h"
#include "app/component_library/curves.h"
#include "app/component_library/kit_animation.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/settings_rows.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace std::chrono_literals;

namespace {

// Wraps the content in a frameless scroll area that takes ownership of it. Callers fill the
// content's layout first, because QScrollArea expects the layout to exist when setWidget is
// called.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content->setObjectName(QStringLiteral("faqContent"));
  // The id selector keeps the black background on the content widget itself; a bare rule would
  // cascade to its children.
  content->setStyleSheet(QStringLiteral("#faqContent { background: black; }"));
  scroll->setWidget(content);
  return scroll;
}

}  // namespace

FAQAnswerScreen::FAQAnswerScreen(const QString& title, const QString& markdown,
                                 std::optional<BciFooterButtonOptions> footer, QWidget* parent)
    : QWidget(parent) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* heading = kitLabel(title, AppTypography::heading2(), Qt::white, content);
  heading->setObjectName(QStringLiteral("faqTitle"));
  // The indent belongs to a layout: Qt recomputes a label's own contents margins (it is a
  // frame) when it is shown.
  auto* headingBox = new QVBoxLayout;
  headingBox->setContentsMargins(qRound(units::w(24)), qRound(units::h(28)), qRound(units::w(24)), 0);
  headingBox->addWidget(heading);
  column->addLayout(headingBox);
  markdown_ = new BciMarkdown(markdown, content);
  column->addWidget(markdown_);
  // The stretch takes up spare height, so a short answer stays at the top instead of spreading
  // out.
  column->addStretch(1);
  if (!footer)
    footer = BciFooterButtonOptions{
        .onPressed = [] { appRouter.goBack(); }, .text = connectTexts(this).global_back(), .isLight = true};
  footer_ = new BciFooterButton(std::move(*footer), this);
  layOutConnectScreen(this, scrolling(content, this), footer_);
}

FAQAnswerWithRadioButtons::FAQAnswerWithRadioButtons(const QStringList& markdowns, QWidget* parent) : QWidget(parent) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, qRound(units::h(16)));
  column->setSpacing(0);
  for (qsizetype i = 0; i < markdowns.size(); ++i) {
    auto* text = new BciMarkdown(markdowns[i], content);
    text->setObjectName(QStringLiteral("markdown%1").arg(i));
    column->addWidget(text);
  }
  column->addSpacing(qRound(units::h(8)));
  cardSlot_ = new QWidget(content);
  // A layout constructed with a widget installs itself there, so layout() on the next line is not
  // null.
  new QVBoxLayout(cardSlot_);
  cardSlot_->layout()->setContentsMargins(qRound(units::w(16)), 0, qRound(units::w(16)), 0);
  column->addWidget(cardSlot_);
  column->addStretch(1);
  scroll_ = scrolling(content, this);
  footer_ = new FooterSlot(this);
  layOutConnectScreen(this, scroll_, footer_);
  // The animation holds its own value and copies it to the scroll bar on each step. It has to
  // exist before choose(false) can run.
  scrollBack_ = std::make_unique<KitAnimation>(
      0, 500ms, curves::decelerate, [this] { scroll_->verticalScrollBar()->setValue(qRound(scrollBack_->value())); });
  rebuild();
}

// Defined here because the header only forward-declares KitAnimation, and unique_ptr needs the
// complete type to delete it.
FAQAnswerWithRadioButtons::~FAQAnswerWithRadioButtons() = default;

void FAQAnswerWithRadioButtons::choose(bool clear) {
  answer_ = clear;
  if (!clear) {
    // Back to the top, so the instructions can be read again.
    scrollBack_->jumpTo(scroll_->verticalScrollBar()->value());
    // The user's scrolling never reaches the animation, so it is first set to the bar's position.
    // From 340 it then runs 340 to 0 rather than starting at a stale value.
    scrollBack_->animateTo(0);
  }
  rebuild();
}

void FAQAnswerWithRadioButtons::rebuild() {
  const S& texts = connectTexts(this);
  if (card_) {
    // The tap that leads here comes from a radio button inside this card, so the card is hidden at
    // once but deleted only when control is back in the event loop.
    card_->hide();
    card_->deleteLater();
  }
  auto* choices = new QWidget;
  auto* lines = new QVBoxLayout(choices);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->addWidget(new SettingsRadioButton<std::optional<bool>>(texts.feedback_radio_group_instructions_not_clear(),
                                                                std::nullopt, answer_, false,
                                                                [this](const std::optional<bool>&) { choose(false); }));
  lines->addWidget(new SettingsRadioButton<std::optional<bool>>(texts.feedback_radio_group_instructions_clear(),
                                                                std::nullopt, answer_, true,
                                                                [this](const std::optional<bool>&) { choose(true); }));
  card_ = new SettingsCard(texts.feedback_radio_group_title(), std::nullopt, false, choices, cardSlot_);
  cardSlot_->layout()->addWidget(card_);
  // With no answer yet, answer_ == true is false, so Next is enabled only after "Yes".
  footer_->set({.onPressed = [] { connect_device_flow::goToDeviceConnect(); },
                .text = texts.global_next(),
                .onCancelPressed = [] { appRouter.goBack(); },
                .cancelText = texts.global_back(),
                .isEnabled = answer_ == true,
                .isLight = true});
}
