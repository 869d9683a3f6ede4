/*
 * Lays out the prompt form and turns taps on its picker fields into their actions. The constructor
 * has makeField() create each input; for a field with a tap action this widget also becomes the
 * event filter of the input's parts, and eventFilter() works out which field was hit. The options
 * are kept as a member because the filter runs the actions from them later on. Without a second
 * field second_ stays null, which the methods using it have to allow for.
 */
#include "app/screens/authorization/prompt_widget.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/component_library/bci_text_input.h"
#include "app/component_library/kit_label.h"
#include "app/gui/images.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

PromptWidget::PromptWidget(PromptWidgetOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(units::w(16)), 0, qRound(units::w(16)), 0);
  column->setSpacing(qRound(units::h(16)));
  column->addStretch(1);
  auto* title = kitLabel(options_.title, AppTypography::heading2(), Qt::white, this);
  title->setObjectName(QStringLiteral("promptTitle"));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  if (options_.subtitle) {
    auto* subtitle = kitLabel(*options_.subtitle, AppTypography::body(), AppColors::white60(), this);
    subtitle->setObjectName(QStringLiteral("promptSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
  }
  const bool centred = options_.subtitle.has_value();
  // The subtitle outranks the caller's limit: with a subtitle and a maxLength of 10 the field
  // takes 6 characters, without the subtitle 10.
  first_ = makeField(options_.first, centred ? std::optional<int>(6) : options_.maxLength, centred);
  column->addWidget(first_);
  // A second field with an empty label is not built, and secondController() then returns null.
  if (options_.second && !options_.second->label.isEmpty()) {
    second_ = makeField(*options_.second, std::nullopt, false);
    column->addWidget(second_);
  }
  column->addStretch(1);
}

BciTextInput* PromptWidget::makeField(const PromptField& field, std::optional<int> maxLength, bool centred) {
  QWidget* suffix = field.onTap ? Assets::svg::unfold.svg(Qt::white, units::w(24), units::w(24)) : nullptr;
  auto* input = new BciTextInput({.labelText = field.label,
                                  .hintText = field.label,
                                  .textAlign = centred ? Qt::AlignHCenter : Qt::AlignLeft,
                                  .maxLength = maxLength,
                                  .isReadOnly = static_cast<bool>(field.onTap),
                                  .obscureText = field.obscureText,
                                  .suffix = suffix,
                                  .textColor = {},
                                  .validator = field.validator,
                                  .onChanged = options_.onChanged,
                                  // The centred form stays where it stands when a message appears.
                                  .reserveErrorLine = true},
                                 this);
  // This validator blocks other characters as they are typed, while field.validator judges the
  // text and supplies the message. The line edit owns it.
  if (field.digitsOnly)
    input->controller()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), input->controller()));
  if (field.onTap) {
    // A mouse event goes to the innermost widget under the pointer, so the input, its line edit
    // and the icon each need the filter.
    input->installEventFilter(this);
    input->controller()->installEventFilter(this);
    if (suffix) suffix->installEventFilter(this);
  }
  return input;
}

bool PromptWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    // Accepts the field itself, its line edit or a widget inside it. The null check covers a form
    // with one field, and the type check must come before the cast.
    const auto tapped = [watched](BciTextInput* field) {
      return field && (watched == field || watched == field->controller() ||
                       (watched->isWidgetType() && field->isAncestorOf(static_cast<QWidget*>(watched))));
    };
    if (tapped(first_) && options_.first.onTap) {
      options_.first.onTap();
      return true;
    }
    if (tapped(second_) && options_.second && options_.second->onTap) {
      options_.second->onTap();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QLineEdit* PromptWidget::controller() const { return first_->controller(); }
QLineEdit* PromptWidget::secondController() const { return second_ ? second_->controller() : nullptr; }

bool PromptWidget::validate() {
  bool valid = first_->validate();
  // The second validator stands before the && so that it runs even when the first field has
  // failed; both messages then show at once.
  if (second_) valid = second_->validate() && valid;
  return valid;
}

RegistrationLayout::RegistrationLayout(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // With stretches of 3 and 1, a page 800 pixels high gives the child 600 and leaves 200 empty
  // below, as long as the child's minimum size allows it.
  column->addWidget(child, 3);
  column->addStretch(1);
}
