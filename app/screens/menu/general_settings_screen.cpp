/*
 * Builds the settings page and runs the actions behind its rows. A tap goes from a SettingsButton
 * through its stored function into GeneralSettingsWidget, which opens a route, a pop-up or a
 * drop-down, or exports the log. The shown language is the card's main state: showEvent sets it at
 * the first show and chooseLanguage replaces it. A choice must load the new texts before the card
 * is relabelled and languageChanged is emitted, because the listeners read the current texts.
 * Confirming the log-out puts up a waiting pop-up, runs logOut and ends at the start screen.
 */
#include "app/screens/menu/general_settings_screen.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/api/interceptors/network_logs.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_dropdown.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/bci_text_input.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/save_file_dialog.h"
#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/language_options.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/menu/log_out.h"
#include "app/screens/menu/menu_flow.h"
#include "app/screens/menu/profile_header_widget.h"
#include "app/screens/menu/version_widget.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

// The menu's page: under its rows it paints the device card's glow, which spreads well
// past the card.
class GlowingMenuPage final : public QWidget {
 public:
  using QWidget::QWidget;
  // The header is made with the page as its parent, so it can't be passed to the constructor. The
  // page doesn't own it through this pointer, and until it is set no glow is painted.
  void setHeader(ProfileHeaderWidget* header) { header_ = header; }

 protected:
  // A widget's painting is clipped to its own rectangle, so a glow wider than the card has to be
  // painted by a widget that surrounds it. This runs before the children paint, which puts the
  // glow beneath them.
  void paintEvent(QPaintEvent*) override {
    DeviceComponent* device = header_ ? header_->deviceInfo()->deviceComponent() : nullptr;
    if (!device) return;
    QPainter painter(this);
    device->paintGlow(painter, this);
  }

 private:
  ProfileHeaderWidget* header_ = nullptr;
};

QColor whiteAt(double opacity) {
  QColor colour(Qt::white);
  colour.setAlphaF(opacity);
  return colour;
}

class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

 protected:
  // The temporary painter ends with the statement, before paintEvent returns, as Qt requires.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), whiteAt(0.1)); }
};

// The match is exact, which is why showEvent cuts a locale name down to its language part before
// asking. No match gives nullopt, which showLanguage turns into an empty field.
std::optional<BciDropdownOption> optionOf(const QString& code) {
  for (const auto& option : languageOptions())
    if (option.uuid == code) return option;
  return std::nullopt;
}

}  // namespace

// The function must not be empty: both a tap on the row and tap() call it unchecked, and calling
// an empty std::function throws.
SettingsButton::SettingsButton(const QString& label, const SvgGenImage& icon, std::function<void()> onTap,
                               QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  auto* face = new QWidget();
  auto* column = new QVBoxLayout(face);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* row = new QHBoxLayout();
  row->setSpacing(11);
  row->addWidget(icon.svg(whiteAt(0.43), 24, 24, face));
  label_ = kitLabel(label, AppTypography::body(), Qt::white, face);
  // The stretch gives the label the spare width and so keeps the arrow at the right edge.
  row->addWidget(label_, 1);
  row->addWidget(Assets::svg::arrowRight.svg(Qt::white, 24, 24, face));
  column->addLayout(row);
  column->addWidget(new Divider(face));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The lambda reads onTap_ through the row instead of holding a copy, so a pointer tap and tap()
  // run the same function.
  layout->addWidget(new BciScaleTap(
      face, [this] { onTap_(); }, 0.97, this));
}

QString SettingsButton::label() const { return label_->text(); }
void SettingsButton::setLabel(const QString& label) { label_->setText(label); }

// The language field stays without a value here, because the account holder can't be found before
// the card has its place in the widget tree. showEvent fills it in.
GeneralSettingsWidget::GeneralSettingsWidget(GeneralSettingsDependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 28, 24, 28);
  column->setSpacing(24);
  const S& texts = S::current();
  heading_ = kitLabel(texts.profile_general(), AppTypography::heading2(), Qt::white, this);
  column->addWidget(heading_);
  account_ = new SettingsButton(
      texts.profile_account(), Assets::svg::user, [this] { openAccount(); }, this);
  logOut_ = new SettingsButton(
      texts.profile_logOut(), Assets::svg::logOut, [this] { showLogoutConfirmation(); }, this);
  instructions_ = new SettingsButton(
      texts.profile_instructions(), Assets::svg::circleHelp, [this] { openFAQs(); }, this);
  logs_ = new SettingsButton(
      texts.button_download_logs(), Assets::svg::downloadLogs, [this] { downloadLogs(); }, this);
  for (QWidget* row : {static_cast<QWidget*>(account_), static_cast<QWidget*>(logOut_),
                       static_cast<QWidget*>(instructions_), static_cast<QWidget*>(logs_)})
    column->addWidget(row);
  language_ = new BciTextInput({.labelText = texts.language_selection_title(),
                                .hintText = texts.language_selection_title(),
                                .isReadOnly = true,
                                .suffix = Assets::svg::rightArrow.svg(Qt::white, 22, 22)},
                               this);
  // Mouse events go to the innermost widget under the pointer, so the filter watches both the
  // field and the editor inside it.
  language_->controller()->installEventFilter(this);
  language_->installEventFilter(this);
  column->addWidget(new BciScaleTap(
      language_, [this] { openLanguages(); }, 0.97, this));
}

void GeneralSettingsWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(whiteAt(0.1));
  painter.drawRoundedRect(rect(), units::r(40), units::r(40));
}

void GeneralSettingsWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt can send several show events in a widget's life. Without this check a later one would
  // overwrite the language chosen in the meantime.
  if (started_) return;
  started_ = true;
  // The holder is found once the card stands under the root view's scopes.
  std::optional<QString> code;
  if (auto auth = maybeReadProvided<AuthCubit>(this)) code = auth->onboarding().languageCode;
  // A locale name joins language and territory with an underscore; the first section is the
  // language alone. With no code on record, "de_DE" becomes "de".
  showLanguage(code.value_or(QLocale().name().section(u'_', 0, 0)));
}

bool GeneralSettingsWidget::eventFilter(QObject* watched, QEvent* event) {
  // The read-only field reacts to a tap as a whole.
  if ((watched == language_->controller() || watched == language_) && event->type() == QEvent::MouseButtonRelease) {
    openLanguages();
    // Consuming the release keeps it from travelling on to the BciScaleTap around the field, whose
    // action would open the drop-down as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// The code is kept even when no option has it. openLanguages then passes that code with an empty
// title as the selected option.
void GeneralSettingsWidget::showLanguage(const QString& code) {
  languageCode_ = code;
  const auto option = optionOf(code);
  language_->controller()->setText(option ? option->title : QString());
}

// The labels hold copies of the texts, so loading another language doesn't change them. This must
// run after S::load, since S::current() is read here.
void GeneralSettingsWidget::retranslate() {
  const S& texts = S::current();
  heading_->setText(texts.profile_general());
  account_->setLabel(texts.profile_account());
  logOut_->setLabel(texts.profile_logOut());
  instructions_->setLabel(texts.profile_instructions());
  logs_->setLabel(texts.button_download_logs());
}

void GeneralSettingsWidget::openLanguages() {
  const S& texts = S::current();
  showBciDropdown({.title = texts.language_selection_title(),
                   .message = texts.language_selection_message(),
                   .options = languageOptions(),
                   .selectedOption = BciDropdownOption{languageCode_, language_->controller()->text()},
                   .onSelected = [this](const BciDropdownOption& option) { chooseLanguage(option); }});
}

// The interface changes at once, before the account is updated. Without an account holder the
// choice is not recorded there, and the restart pop-up follows directly.
void GeneralSettingsWidget::chooseLanguage(const BciDropdownOption& option) {
  S::load(intl::Locale::fromTag(option.uuid));
  showLanguage(option.uuid);
  retranslate();
  emit languageChanged();
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return showRestartAppPopUp(this);
  // Works on a copy of the whole record, so the update sends the other onboarding values along
  // with the new code.
  Onboarding onboarding = auth->onboarding();
  onboarding.languageCode = option.uuid;
  QPointer<GeneralSettingsWidget> self(this);
  // The returned profile is ignored, so the pop-up appears with or without one. The card may be
  // gone when the answer arrives; the QPointer is then null and the pop-up gets no context widget.
  auth->updateSettings(onboarding.toJson(), [self](std::optional<ProfileData>) {
    showRestartAppPopUp(self ? static_cast<const QWidget*>(self.data()) : nullptr);
  });
}

void GeneralSettingsWidget::openAccount() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return menu_flow::goToAccountSettings();
  // The account page opens from the callback, once the profile request has ended. A failed request
  // is logged and still leads there. The callback captures nothing, so it doesn't depend on this
  // card being alive.
  auth->profileView([](std::expected<ProfileData, QString> profile) {
    if (!profile) qWarning("Profile fetch failed: %s", qPrintable(profile.error()));
    menu_flow::goToAccountSettings();
  });
}

void GeneralSettingsWidget::openFAQs() { menu_flow::goToFAQs(); }

// Ends in one of three ways: an error pop-up with the failure's text, silence after a cancelled
// choice, or a success pop-up with the path.
void GeneralSettingsWidget::downloadLogs() {
  std::shared_ptr<api::SaveFileChooser> chooser = dependencies_.chooser;
  if (!chooser) chooser = std::make_shared<SaveFileDialog>(window());
  // A successful result alone doesn't tell a written file from a cancelled dialog. The wrapper
  // remembers the chosen path, and an empty one means cancelled, so the error has to be tested
  // first.
  RememberingChooser asked(chooser);
  const auto written = api::exportNetworkLogsFile(asked);
  const S& texts = S::ofOrCurrent(this);
  if (!written) {
    qWarning("Log export failed: %s", qPrintable(written.error()));
    showBciPopUp(this, texts.notification_status_text_error(),
                 {.description = written.error(), .type = PopUpType::error});
    return;
  }
  // Cancelled: nothing was written and nothing is said.
  if (!asked.chosen()) return;
  // Qt paths use forward slashes; on Windows "C:/logs/a.txt" is shown as "C:\logs\a.txt".
  showBciPopUp(this, texts.global_dataWasSaved(),
               {.description = QDir::toNativeSeparators(*asked.chosen()), .type = PopUpType::success});
}

void GeneralSettingsWidget::showLogoutConfirmation() {
  const S& texts = S::current();
  QPointer<GeneralSettingsWidget> self(this);
  showBciPopUp(this, texts.popup_logOutAccount(),
               {.description = texts.popup_logOutAccountDesc(),
                .continueButtonText = texts.profile_logOut(),
                .dismissButtonText = texts.button_cancel(),
                .onContinueButtonPressed = [self] {
                  // The confirmation is closed before confirmedLogOut puts up the waiting pop-up.
                  // In the other order, going back would take away the waiting pop-up instead.
                  appRouter.goBack();
                  if (self) self->confirmedLogOut();
                }});
}

void GeneralSettingsWidget::confirmedLogOut() {
  showWaiting(this);
  // The result is not looked at: the waiting pop-up is taken away and the start screen opened
  // either way. The callback captures nothing because the clean-up may replace the widgets under
  // it.
  logOut(this, dependencies_.logOut, [](AsyncResult) {
    appRouter.goBack();
    startOverAtStartScreen();
  });
}

GeneralSettingsScreen::GeneralSettingsScreen(GeneralSettingsDependencies dependencies, QWidget* parent)
    : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  // Window is the colour that the automatic background fill uses. Children without a palette of
  // their own inherit it.
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new GlowingMenuPage();
  page->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new ProfileHeaderWidget(page);
  page->setHeader(header_);
  // The glow is part of the page's painting, so the page must repaint when the card moves.
  // qOverload<>() picks the update() without arguments from its overloads.
  connect(header_->deviceInfo(), &GeneralMenuDeviceInfo::glowMoved, page, qOverload<>(&QWidget::update));
  column->addWidget(header_);
  general_ = new GeneralSettingsWidget(std::move(dependencies), page);
  column->addWidget(general_);
  column->addSpacing(28);
  version_ = new VersionWidget(page);
  column->addWidget(version_);
  // The page is at least as tall as the viewport, and this stretch takes the spare height so that
  // the rows stay at the top.
  column->addStretch(1);
  // The scroll area takes ownership of the page here. The page's layout has to be set before this
  // call.
  scroll->setWidget(page);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);
  connect(general_, &GeneralSettingsWidget::languageChanged, header_, &ProfileHeaderWidget::retranslate);
}
