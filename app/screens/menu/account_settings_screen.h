#pragma once

// The account screen: the avatar, the names, gender, age group and country (editable),
// the e-mail (read-only), saving through the account holder and the account deletion.
// The lists of choices come from the RegistrationInfoCubit provided with the screen.
// The fields are filled once, from the profile the account holder has when the screen is
// made. UI thread only.

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_dropdown_option.h"

class AuthFooter;
class FileCache;
namespace api {
class LocalStorageService;
}
class BciProgressIndicator;
class BciTextInput;
class QLabel;

// The round profile picture: the avatar fetched from the profile's https address
// through the download cache, otherwise the default picture. It follows the account
// holder.
class AvatarWidget : public QWidget {
  Q_OBJECT

 public:
  // The picture is fetched through `cache`; without one the default picture shows.
  explicit AvatarWidget(std::shared_ptr<FileCache> cache, QWidget* parent = nullptr);

  // Whether the fetched picture shows (otherwise the default one does).
  bool showsAvatar() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow(const QString& url);

  std::shared_ptr<FileCache> cache_;
  QString url_;
  QPixmap picture_;
};

// What the account's page reaches besides its holders: the download cache for the
// avatar, the stored tokens dropped after a deletion; either may be empty.
struct AccountSettingsDependencies {
  std::shared_ptr<FileCache> fileCache;
  std::shared_ptr<api::LocalStorageService> storage;
};

class AccountSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AccountSettingsScreen(AccountSettingsDependencies dependencies, QWidget* parent = nullptr);

  BciTextInput* firstName() const { return firstName_; }
  BciTextInput* lastName() const { return lastName_; }
  BciTextInput* gender() const { return gender_; }
  BciTextInput* ageGroup() const { return ageGroup_; }
  BciTextInput* country() const { return country_; }
  BciTextInput* email() const { return email_; }
  AuthFooter* footer() const { return footer_; }
  AvatarWidget* avatar() const { return avatar_; }
  bool saveEnabled() const;

  // What confirming an option in each drop-down does.
  void chooseGender(const BciDropdownOption& option);
  void chooseAgeGroup(const BciDropdownOption& option);
  void chooseCountry(const BciDropdownOption& option);
  // The drop-downs' options from the loaded lists (empty while none are loaded).
  std::vector<BciDropdownOption> genderOptions() const;
  std::vector<BciDropdownOption> ageGroupOptions() const;
  std::vector<BciDropdownOption> countryOptions() const;

  void saveAccount();
  // Asks for confirmation, then deletes the account.
  void deleteAccount();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill();
  void rebuild();
  void holdFocus();
  void keepWholeRows();
  void renderAuth(const AuthState& state);
  void afterSave(bool updated);
  void confirmedDeletion();
  void showGenders();

  AccountSettingsDependencies dependencies_;
  void showAgeGroups();
  void showCountries();

  ProfileData opened_;
  std::optional<QString> genderUuid_;
  std::optional<QString> ageGroupUuid_;
  std::optional<QString> countryUuid_;
  bool edited_ = false;
  bool filled_ = false;
  QWidget* body_ = nullptr;
  QWidget* edgeGap_ = nullptr;
  bool rowsCheckPending_ = false;
  AvatarWidget* avatar_ = nullptr;
  BciTextInput* firstName_ = nullptr;
  BciTextInput* lastName_ = nullptr;
  BciTextInput* gender_ = nullptr;
  BciTextInput* ageGroup_ = nullptr;
  BciTextInput* country_ = nullptr;
  BciTextInput* email_ = nullptr;
  QWidget* form_ = nullptr;
  BciProgressIndicator* progress_ = nullptr;
  AuthFooter* footer_ = nullptr;
};
