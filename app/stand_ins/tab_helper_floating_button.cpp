/*
 * Ties a help button to the HelperCubit found above the widget. The first show binds render to the
 * cubit's states and sends the first request; render then keeps the help text and shows or hides
 * the button. A tap opens a sheet with the text kept at that moment.
 */
#include "app/stand_ins/tab_helper_floating_button.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/bloc/base/bind.h"
#include "app/bloc/base/widget_scope.h"
#include "app/bloc/helper/helper_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/constants/images.h"

TabHelperFloatingButton::TabHelperFloatingButton(HelperParentName parentName, QWidget* parent)
    : QWidget(parent), parentName_(parentName) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* face = new QWidget;
  face->setFixedSize(48, 48);
  face->setStyleSheet(QStringLiteral("background: white; border-radius: 24px;"));
  auto* faceLayout = new QVBoxLayout(face);
  faceLayout->setContentsMargins(12, 12, 12, 12);
  faceLayout->addWidget(Assets::svg::helpCircle.svg(QColor(0xFF1B181E), 24, 24));
  // The text is read at the tap, not captured here, so the sheet shows what render stored last.
  button_ = new BciScaleTap(face, [this] {
    auto* text = new QLabel;
    text->setTextFormat(Qt::MarkdownText);
    text->setWordWrap(true);
    text->setText(markdown_);
    text->setContentsMargins(20, 24, 20, 20);
    showBciBottomSheet(text, this);
  });
  button_->setObjectName(QStringLiteral("helpButton"));
  layout->addWidget(button_);
  button_->hide();
}

void TabHelperFloatingButton::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the widget reappears; the flag keeps it from binding and
  // asking again.
  if (bound_) return;
  bound_ = true;
  // Binding comes before the request so that render is attached when the request changes the
  // state.
  bind<HelperCubit>(this, {.build = [this](const HelperState& state) { render(state); }});
  request();
}

// Before the first show the name is only stored, and showEvent asks with the latest one. Later
// calls ask at once, even for an unchanged name.
void TabHelperFloatingButton::setParentName(HelperParentName parentName) {
  parentName_ = parentName;
  if (bound_) request();
}

void TabHelperFloatingButton::request() {
  if (auto helper = maybeReadProvided<HelperCubit>(this)) helper->initTabHelper(parentName_);
}

// isVisibleTo ignores hidden ancestors, so this reports the button's own state even while the
// screen is not on display.
bool TabHelperFloatingButton::showsButton() const { return button_->isVisibleTo(this); }

void TabHelperFloatingButton::render(const HelperState& state) {
  // The first two cases hide the button but leave the old markdown_ in place; the third replaces
  // it before showing the button.
  state.when([this] { button_->hide(); }, [this] { button_->hide(); },
             [this](const QString& markdown, HelperFloatingButtonType, const auto&, const auto&) {
               markdown_ = markdown;
               button_->show();
             });
}
