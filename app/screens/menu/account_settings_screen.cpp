/*
 * Shows the user's profile as a form and saves or deletes the account through AuthCubit. The first
 * build with an AuthCubit copies the profile into opened_ and the fields; edits then raise
 * edited_, from which rebuild() and the name validators decide whether Save is enabled. Picked
 * gender, age group and country are held as uuids beside that copy, and saveAccount() prefers them
 * to the copied values. The outcome comes back to afterSave(), which chooses the pop-up, while a
 * confirmed deletion clears the local user and starts the routes over. Callbacks that may outlast
 * the screen hold it through a QPointer.
 */
#include "app/screens/menu/account_settings_screen.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "app/api/service/local_storage_service.h"
#include "app/bloc/auth/registration_info_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_dropdown.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/bci_text_input.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/painters.h"
#include "app/component_library/policy_url.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/ui_utils.h"
#include "app/gui/widget_scope.h"
#include "app/l10n/translations.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/registration_steps.h"
#include "app/screens/menu/log_out.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/file_cache.h"
#include "app/utils/logic_utils.h"

namespace {

const QColor kDeleteRed(0xFFFF626A);

QString capitalized(const QString& text) { return app::capitalize(text); }

}  // namespace

AvatarWidget::AvatarWidget(std::shared_ptr<FileCache> cache, QWidget* parent)
    : QWidget(parent), cache_(std::move(cache)) {
  const int diameter = qRound(2 * units::w(100));  // a circle of radius 100 units
  setFixedSize(diameter, diameter);
  // A profile without an avatar is passed on as an empty address, which clears the picture and
  // brings back the placeholder.
  bind<AuthCubit>(this, {.build = [this](const AuthStatePtr&) {
                    if (auto auth = maybeReadProvided<AuthCubit>(this))
                      follow(auth->profile().avatarUrl.value_or(QString()));
                  }});
}

void AvatarWidget::follow(const QString& url) {
  // Auth states arrive for many reasons; an unchanged address returns here, so they cause neither
  // a repaint nor another download.
  if (url == url_) return;
  // Recorded before any loading starts, because the callback below compares its own address with
  // this one. The old picture is dropped at the same time, so the placeholder shows while the new
  // one loads.
  url_ = url;
  picture_ = QPixmap();
  update();
  // Only an https address is fetched, and only through the download cache.
  const QUrl address(url);
  if (url.isEmpty() || address.scheme() != QLatin1String("https") || !cache_) return;
  const auto cache = cache_;
  // The address is part of the key, so a new address misses the cache instead of finding the
  // previous picture.
  const QString key = QStringLiteral("avatar:") + url;
  QPointer<AvatarWidget> self(this);
  auto show = [self, url](const FileCacheEntry& entry) {
    // Drops a late result: if the address changes from A to B while A is still downloading, A's
    // file must not replace B's picture.
    if (!self || self->url_ != url) return;
    self->picture_ = QPixmap(entry.filePath);
    self->update();
  };
  if (auto entry = cache->getFileFromCache(key)) return show(*entry);
  // The callback holds no direct pointer to the widget; `show` checks the guarded one, so the
  // widget may be destroyed during the download. A failure is logged and the placeholder stays.
  cache->downloadFile(url, key, [show](FileCacheResult result) {
    if (result)
      show(*result);
    else
      qWarning("Avatar download failed: %s", qPrintable(result.error()));
  });
}

// The grey disc is painted first, so it stays behind the white placeholder icon and shows wherever
// a picture is transparent.
void AvatarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF707070));
  painter.drawEllipse(rect());
  if (!picture_.isNull()) {
    paintOvalPicture(painter, rect(), picture_);
    return;
  }
  // The icon is at most as wide as the widget and is centred in it. If a unit were one pixel, the
  // widget would be 200 wide and the icon 96, starting at (200 - 96) / 2 = 52.
  const double side = std::min<double>(units::w(96), width());
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  Assets::svg::avatar.paint(painter, box, QColor(Qt::white));
}

// The page stacks the progress indicator, the scrolled form and the gap under it; the footer
// stands apart from them and so does not scroll. The fields are empty until the AuthCubit binding
// at the end calls fill().
AccountSettingsScreen::AccountSettingsScreen(AccountSettingsDependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  const S& texts = S::current();
  auto* page = new QWidget(this);
  auto* stack = new QVBoxLayout(page);
  stack->setContentsMargins(0, 0, 0, 0);
  progress_ = new BciProgressIndicator(12, 4, page);
  progress_->hide();
  stack->addWidget(progress_, 1, Qt::AlignCenter);
  auto* scroll = new QScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The form is taller than the room above the footer in the program's window: it shows
  // that it scrolls, so that the e-mail and "Delete account" below are found.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Made without a parent because the scroll area takes ownership in setWidget() below.
  form_ = new QWidget();
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(qRound(units::w(28)), 0, qRound(units::w(28)), 0);
  column->setSpacing(0);
  const int avatarGap = qRound(units::h(40));
  const int fieldGap = qRound(units::h(32));
  column->addSpacing(avatarGap);
  avatar_ = new AvatarWidget(dependencies_.fileCache, form_);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  column->addSpacing(avatarGap);
  auto addField = [&](BciTextInput* field) {
    column->addWidget(field);
    column->addSpacing(fieldGap);
  };
  // Makes a validator that returns nothing for an accepted name and the given error text
  // otherwise, so both name fields share one rule with different messages.
  const auto nameValidator = [](QString error) {
    return [error](const QString& value) -> std::optional<QString> {
      if (app::validateName(value)) return std::nullopt;
      return error;
    };
  };
  firstName_ = new BciTextInput({.labelText = texts.registration_firstName(),
                                 .hintText = texts.registration_firstName(),
                                 .maxLength = 30,
                                 .validator = nameValidator(texts.registration_validation_name()),
                                 .onChanged =
                                     [this](const QString&) {
                                       // Text set by fill() is not the user's edit. The check also
                                       // keeps rebuild() from running before the fields and the
                                       // footer that it reads have been created.
                                       if (!filled_) return;
                                       edited_ = true;
                                       rebuild();
                                     }},
                                form_);
  addField(firstName_);
  lastName_ = new BciTextInput({.labelText = texts.registration_lastName(),
                                .hintText = texts.registration_lastName(),
                                .maxLength = 30,
                                .validator = nameValidator(texts.registration_validation_last_name()),
                                .onChanged =
                                    [this](const QString&) {
                                      // The same guard as for the first name: changes count once
                                      // fill() has finished.
                                      if (!filled_) return;
                                      edited_ = true;
                                      rebuild();
                                    }},
                               form_);
  addField(lastName_);
  // Builds a read-only field that opens a picker when tapped. The field holds just the text to
  // show; the uuid that gets saved is kept separately by the choose methods.
  auto choice = [&](const QString& label, std::function<void()> onTap) {
    auto* field = new BciTextInput({.labelText = label,
                                    .hintText = label,
                                    .isReadOnly = true,
                                    .suffix = Assets::svg::unfold.svg(Qt::white, 18, 18)},
                                   nullptr);
    column->addWidget(new BciScaleTap(field, std::move(onTap), 0.97, form_));
    column->addSpacing(fieldGap);
    return field;
  };
  gender_ = choice(texts.registration_gender(), [this] { showGenders(); });
  ageGroup_ = choice(texts.registration_age(), [this] { showAgeGroups(); });
  country_ = choice(texts.registration_country(), [this] { showCountries(); });
  // Shown for information: it is read-only and saveAccount() does not pass it on.
  email_ = new BciTextInput({.labelText = QStringLiteral("E-mail"),
                             .hintText = QStringLiteral("E-mail"),
                             .isReadOnly = true,
                             .textColor = QColor(0xFF999999)},
                            form_);
  addField(email_);
  auto* remove = kitLabel(texts.profile_accountScreen_deleteAccount(), AppTypography::body(), kDeleteRed, nullptr);
  remove->setAlignment(Qt::AlignLeft);
  column->addWidget(new BciScaleTap(
      remove, [this] { deleteAccount(); }, 0.97, form_));
  column->addSpacing(fieldGap);
  column->addStretch(1);
  scroll->setWidget(form_);
  stack->addWidget(scroll, 1);
  body_ = scroll;
  // Below the form, the room that keeps its lower edge from cutting through a row.
  edgeGap_ = new QWidget(page);
  edgeGap_->setFixedHeight(0);
  stack->addWidget(edgeGap_);
  // Both are watched because either can bring a row onto the lower edge: the scroll area by
  // changing the room, the form by moving its rows.
  scroll->installEventFilter(this);
  form_->installEventFilter(this);
  footer_ = new AuthFooter(
      texts.button_save(), [this] { saveAccount(); }, [] { appRouter.goBack(); }, this);
  footer_->setNextEnabled(false);
  layOutAuthScreen(this, page, footer_);
  dropFocusOnTapOutside(this);

  // The pickers take their options from this holder, so an error there closes the screen.
  bind<RegistrationInfoCubit>(this, {.listen = [](const RegistrationInfoState& s) {
                                if (s.kind == RegistrationInfoState::Kind::error) appRouter.goBack();
                              }});
  bind<AuthCubit>(this, {.build =
                             [this](const AuthStatePtr& state) {
                               // Runs until it succeeds once. Later states, such as the wait
                               // during a save, leave the fields alone, so what the user typed is
                               // not overwritten by the stored profile.
                               if (!filled_) fill();
                               renderAuth(*state);
                             },
                         .listen =
                             [](const AuthStatePtr& state) {
                               // Closes the pop-up or waiting indicator open over the screen.
                               if (state->status == AuthStatus::returnedError &&
                                   !appRouter.isCurrent(QStringLiteral("AccountSettingsScreen")))
                                 appRouter.goBack();
                             }});
}

void AccountSettingsScreen::fill() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  // This copy stays as it was at opening; saveAccount() takes from it the uuid of each choice that
  // the user did not change.
  opened_ = auth->profile();
  const S& texts = S::current();
  firstName_->controller()->setText(opened_.firstName.value_or(QString()));
  lastName_->controller()->setText(opened_.lastName.value_or(QString()));
  email_->controller()->setText(opened_.email.value_or(QString()));
  // A choice missing from the profile leaves its field empty, with the hint in place.
  if (opened_.ageGroup)
    ageGroup_->controller()->setText(
        capitalized(translateAgeGroups(texts, opened_.ageGroup->name.value_or(QString()))));
  if (opened_.country) country_->controller()->setText(opened_.country->name.value_or(QString()));
  if (opened_.gender)
    gender_->controller()->setText(capitalized(translateGenders(texts, opened_.gender->name.value_or(QString()))));
  // Filling is no edit: Save waits for the user's first change.
  filled_ = true;
  // Reset after the texts are set, so that nothing raised during filling counts as a change.
  edited_ = false;
  footer_->setNextEnabled(false);
}

// The indicator and the form take turns in the same place. The form is hidden and not destroyed,
// so its contents are still there if the save fails.
void AccountSettingsScreen::renderAuth(const AuthState& state) {
  const bool waiting = state.status == AuthStatus::waitingProfileUpdate;
  progress_->setVisible(waiting);
  body_->setVisible(!waiting);
  rebuild();
}

bool AccountSettingsScreen::saveEnabled() const { return footer_->nextEnabled(); }

void AccountSettingsScreen::rebuild() {
  // Right after opening the forms do not exist yet: Save waits for the first edit.
  if (!edited_) return footer_->setNextEnabled(false);
  // The e-mail counts as text too, so with an e-mail present the decision rests on the two name
  // validators. The country is not among the fields checked.
  bool anyText = false;
  for (BciTextInput* field : {firstName_, lastName_, email_, ageGroup_, gender_})
    anyText = anyText || !field->controller()->text().trimmed().isEmpty();
  // The checks run left to right and stop at the first failure: when both names are wrong, the
  // first name's validator is not reached in this pass.
  const bool enabled = anyText && lastName_->validate() && firstName_->validate();
  footer_->setNextEnabled(enabled);
}

// Pairs the uuid, which gets saved, with a translated title, which is just shown. The list is
// empty without a RegistrationInfoCubit above the screen or while its state holds no genders.
std::vector<BciDropdownOption> AccountSettingsScreen::genderOptions() const {
  std::vector<BciDropdownOption> out;
  if (auto info = maybeReadProvided<RegistrationInfoCubit>(this))
    for (const auto& item : info->state().genders)
      out.push_back({item.uuid.value_or(QString()), translateGenders(S::current(), item.name.value_or(QString()))});
  return out;
}

std::vector<BciDropdownOption> AccountSettingsScreen::ageGroupOptions() const {
  std::vector<BciDropdownOption> out;
  if (auto info = maybeReadProvided<RegistrationInfoCubit>(this))
    for (const auto& item : info->state().ageGroups)
      out.push_back({item.uuid.value_or(QString()), translateAgeGroups(S::current(), item.name.value_or(QString()))});
  return out;
}

// Built like the other two lists, except that country names are shown as received, without
// translation.
std::vector<BciDropdownOption> AccountSettingsScreen::countryOptions() const {
  std::vector<BciDropdownOption> out;
  if (auto info = maybeReadProvided<RegistrationInfoCubit>(this))
    for (const auto& item : info->state().countries)
      out.push_back({item.uuid.value_or(QString()), item.name.value_or(QString())});
  return out;
}

// The options are read at the moment the picker opens, so lists that arrived after the screen was
// built are included.
void AccountSettingsScreen::showGenders() {
  const S& texts = S::current();
  const auto& held = opened_.gender;
  showBciDropdown(
      {.title = texts.registration_gender(),
       .message = texts.registration_selectAndConfirm(),
       .options = genderOptions(),
       .selectedOption = held ? BciDropdownOption{held->uuid.value_or(QString()), held->name.value_or(QString())}
                              : BciDropdownOption{},
       .onSelected = [this](const BciDropdownOption& option) { chooseGender(option); }});
}

void AccountSettingsScreen::showAgeGroups() {
  const S& texts = S::current();
  const auto& held = opened_.ageGroup;
  showBciDropdown(
      {.title = texts.registration_age(),
       .message = texts.registration_selectAndConfirm(),
       .options = ageGroupOptions(),
       .selectedOption = held ? BciDropdownOption{held->uuid.value_or(QString()), held->name.value_or(QString())}
                              : BciDropdownOption{},
       .onSelected = [this](const BciDropdownOption& option) { chooseAgeGroup(option); }});
}

void AccountSettingsScreen::showCountries() {
  const S& texts = S::current();
  showBciDropdown({.title = texts.registration_country(),
                   .message = texts.registration_selectAndConfirm(),
                   .options = countryOptions(),
                   .onSelected = [this](const BciDropdownOption& option) { chooseCountry(option); }});
}

// Keeps the choice on the screen; the holder learns of it in saveAccount(), so leaving without
// saving changes nothing there.
void AccountSettingsScreen::chooseGender(const BciDropdownOption& option) {
  genderUuid_ = option.uuid;
  gender_->controller()->setText(capitalized(option.title));
  // Set by hand because the read-only field was given no change handler that would do it.
  edited_ = true;
  rebuild();
  holdFocus();
}

void AccountSettingsScreen::chooseAgeGroup(const BciDropdownOption& option) {
  ageGroupUuid_ = option.uuid;
  ageGroup_->controller()->setText(capitalized(option.title));
  edited_ = true;
  rebuild();
  holdFocus();
}

// Setting countryUuid_ has a second effect: after a successful save, afterSave() asks for that
// country's policies and shows the terms. This also holds when the user picks the country already
// in the profile.
void AccountSettingsScreen::chooseCountry(const BciDropdownOption& option) {
  countryUuid_ = option.uuid;
  country_->controller()->setText(capitalized(option.title));
  edited_ = true;
  rebuild();
  holdFocus();
}

bool AccountSettingsScreen::eventFilter(QObject* watched, QEvent* event) {
  // Once the form's layout has placed its rows at the new size.
  if ((watched == body_ || watched == form_) && event->type() == QEvent::Resize && !rowsCheckPending_) {
    // Several resizes in one turn lead to a single queued check.
    rowsCheckPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Lowered before the check, because changing the gap resizes the scroll area and queues
          // one more. That one finds the same sum of heights and, with the rows in place, the same
          // cut, and so ends the cycle.
          rowsCheckPending_ = false;
          keepWholeRows();
        },
        Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void AccountSettingsScreen::keepWholeRows() {
  // The form's lower edge above the footer moves up to the top of a line of text it would
  // cut through (a country name would lose the foot of its letters), leaving that line for
  // the scroll. Worked out when the sizes change, not while scrolling.
  const int room = body_->height() + edgeGap_->height();
  int cut = 0;
  const auto texts = form_->findChildren<QWidget*>();
  for (QWidget* text : texts) {
    if (!qobject_cast<QLineEdit*>(text) && !qobject_cast<QLabel*>(text)) continue;
    // Asks whether the text would show if the form did, so rows are measured even while the form
    // is hidden behind the progress indicator.
    if (!text->isVisibleTo(form_)) continue;
    // The form's y turns negative as it scrolls, so adding it converts a position in the form into
    // one in the visible area.
    const int top = form_->y() + text->mapTo(form_, QPoint(0, 0)).y();
    // When several texts cross the edge, the one that starts highest decides, since it needs the
    // largest gap.
    if (top < room && top + text->height() > room) cut = std::max(cut, room - top);
  }
  if (cut >= room) cut = 0;  // a text taller than the room stays as it is
  if (edgeGap_->height() == cut) return;
  edgeGap_->setFixedHeight(cut);
  // Applies the new height at once instead of on a later pass of the event loop.
  edgeGap_->parentWidget()->layout()->activate();
}

void AccountSettingsScreen::holdFocus() {
  // A picker leaves no widget with the focus, and a key would then go to the window: the
  // screen takes it, so that Enter still reaches the form's Save.
  QWidget* focused = window()->focusWidget();
  if (!focused || !isAncestorOf(focused)) setFocus();
}

// The names go to the holder through its setters; the three uuids are both set there and passed
// with the update. The reply may come after the screen has closed, hence the guarded pointer.
void AccountSettingsScreen::saveAccount() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  auth->setLastName(lastName_->controller()->text());
  auth->setFirstName(firstName_->controller()->text());
  // The user's pick wins over the profile's value. With "a" in the profile and "b" picked the
  // result is "b"; without a pick it is "a", and with neither it is an empty string.
  const auto uuidOf = [](const std::optional<QString>& chosen, const auto& held) {
    if (chosen) return *chosen;
    return held ? held->uuid.value_or(QString()) : QString();
  };
  const QString ageGroup = uuidOf(ageGroupUuid_, opened_.ageGroup);
  const QString country = uuidOf(countryUuid_, opened_.country);
  const QString gender = uuidOf(genderUuid_, opened_.gender);
  auth->setAgeGroupUuid(ageGroup);
  auth->setCountryUuid(country);
  auth->setGenderUuid(gender);
  QPointer<AccountSettingsScreen> self(this);
  auth->profileUpdate({.ageGroupUuid = ageGroup, .countryUuid = country, .genderUuid = gender},
                      [self](std::optional<ProfileData> profile) {
                        if (self) self->afterSave(profile.has_value());
                      });
}

// The update reports failure just by a missing profile, so the reason is read from the holder's
// status. A status not listed here shows no pop-up.
void AccountSettingsScreen::afterSave(bool updated) {
  const S& texts = S::current();
  if (!updated) {
    // The holder reported the failure; the error pop-up shows in place of the result.
    if (auto auth = maybeReadProvided<AuthCubit>(this)) {
      // Changes kept offline also arrive without a profile, but they get a message of their own
      // and not an error.
      if (auth->state()->status == AuthStatus::profileUpdateKeptOffline) {
        showBciPopUp(this, texts.popup_changesSavedOffline(), {.description = texts.popup_changesSavedOfflineDesc()});
      } else if (auth->state()->status == AuthStatus::errorProfileUpdate) {
        reactToProfileChange(this, *auth->state(), ProfileErrorOrder::messageThenError);
      } else if (auth->state()->status == AuthStatus::internalServerError500) {
        showServerErrorPopUp(this);
      } else if (auth->state()->status == AuthStatus::wifiErrorConnection) {
        showWifiErrorPopUp();
      }
    }
    return;
  }
  // A picked country brings the terms pop-up in place of the plain confirmation. If the policies
  // cannot be loaded it still appears, with an empty list of documents.
  if (countryUuid_) {
    QPointer<AccountSettingsScreen> self(this);
    getPolicies(*countryUuid_, [self](PoliciesResult result) {
      if (!self) return;
      showRestartAppWithTermsOfUsePopUp(self, result ? *result : std::vector<DocumentData>{});
    });
    return;
  }
  showBciPopUp(this, texts.popup_changesSaved(), {.description = texts.popup_changesSavedDesc()});
}

// Asks for confirmation; nothing is deleted until the user presses the red button.
void AccountSettingsScreen::deleteAccount() {
  const S& texts = S::current();
  QPointer<AccountSettingsScreen> self(this);
  showBciPopUp(this, texts.profile_accountScreen_deleteAccount() + QStringLiteral("?"),
               {.description = texts.popup_deleteAccountDesc(),
                .continueButtonText = texts.profile_accountScreen_deleteAccount(),
                .continueButtonColor = kDeleteRed,
                .dismissButtonText = texts.button_cancel(),
                .onContinueButtonPressed = [self] {
                  // The question is closed first, so that a pop-up about a failed deletion does
                  // not open on top of it.
                  appRouter.goBack();
                  if (self) self->confirmedDeletion();
                }});
}

void AccountSettingsScreen::confirmedDeletion() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  auto device = maybeReadProvided<DeviceScreenBloc>(this);
  if (!auth) return;
  QPointer<AccountSettingsScreen> self(this);
  // The holders and the storage are captured themselves and not reached through the screen,
  // because the cleanup after an accepted deletion has to finish even if the screen has closed
  // meanwhile.
  auth->deleteProfile([self, auth, device, storage = dependencies_.storage](bool accepted) {
    // A refused or failed deletion keeps the user signed in; the holder's state told why.
    if (!accepted) {
      // The connection pop-up needs no widget and is shown in either case; the server error is
      // shown over this screen and is left out once the screen is gone.
      if (auth->state()->status == AuthStatus::wifiErrorConnection)
        showWifiErrorPopUp();
      else if (self)
        showServerErrorPopUp(self);
      return;
    }
    // Local data is cleared after the backend has accepted, so a refused deletion leaves it
    // untouched.
    if (storage) storage->logOut();
    if (device) {
      // Monitoring is stopped before the devices it may be using are removed.
      device->stopMonitoring();
      device->deleteDevices({});
    }
    // The fuller cleanup needs a living widget; without one the holder is told directly, so the
    // user is forgotten on both paths.
    if (self)
      forgetPreviousUser(self);
    else
      auth->forgetUser();
    // Comes last because it replaces the routes, this screen's among them, while the steps above
    // may still use the screen.
    startOverAtStartScreen();
  });
}
