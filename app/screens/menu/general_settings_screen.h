#pragma once

// The settings menu: the header with the device card, the card "General" with the
// account, log-out, help, log export and language entries, and the version line.
// UI thread only.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/screens/menu/log_out.h"

class BciTextInput;
class SvgGenImage;
class ProfileHeaderWidget;
class QLabel;
class VersionWidget;
struct BciDropdownOption;

// One menu row: icon, label and an arrow, with a divider under it; runs its action on a
// tap and scales to 0.97 while pressed.
class SettingsButton : public QWidget {
  Q_OBJECT

 public:
  SettingsButton(const QString& label, const SvgGenImage& icon, std::function<void()> onTap, QWidget* parent = nullptr);

  QString label() const;
  void setLabel(const QString& label);
  void tap() { onTap_(); }

 private:
  QLabel* label_ = nullptr;
  std::function<void()> onTap_;
};

// The card "General". When first shown, the current language comes from the account
// holder's onboarding record, or without one from the interface's language. A code that
// no option has leaves the language field empty.
namespace api {
class SaveFileChooser;
}

// What the settings' rows reach besides the holders: the log-out's services, and where
// the network log goes (a save dialog over the window when empty).
struct GeneralSettingsDependencies {
  LogOutServices logOut;
  std::shared_ptr<api::SaveFileChooser> chooser;
};

class GeneralSettingsWidget : public QWidget {
  Q_OBJECT

 public:
  explicit GeneralSettingsWidget(GeneralSettingsDependencies dependencies, QWidget* parent = nullptr);

  SettingsButton* accountRow() const { return account_; }
  SettingsButton* logOutRow() const { return logOut_; }
  SettingsButton* instructionsRow() const { return instructions_; }
  SettingsButton* logsRow() const { return logs_; }
  BciTextInput* languageField() const { return language_; }
  const QString& languageCode() const { return languageCode_; }

  // The rows' actions.
  void openAccount();
  void showLogoutConfirmation();
  void openFAQs();
  void downloadLogs();
  void openLanguages();
  // What confirming a language in the drop-down does.
  void chooseLanguage(const BciDropdownOption& option);

 signals:
  // The interface's language changed; the texts around the card follow it.
  void languageChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showLanguage(const QString& code);
  void retranslate();
  void confirmedLogOut();

  GeneralSettingsDependencies dependencies_;
  QLabel* heading_ = nullptr;
  SettingsButton* account_ = nullptr;
  SettingsButton* logOut_ = nullptr;
  SettingsButton* instructions_ = nullptr;
  SettingsButton* logs_ = nullptr;
  BciTextInput* language_ = nullptr;
  QString languageCode_ = QStringLiteral("en");
  bool started_ = false;
};

class GeneralSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit GeneralSettingsScreen(GeneralSettingsDependencies dependencies, QWidget* parent = nullptr);

  ProfileHeaderWidget* header() const { return header_; }
  GeneralSettingsWidget* general() const { return general_; }
  VersionWidget* version() const { return version_; }

 private:
  ProfileHeaderWidget* header_ = nullptr;
  GeneralSettingsWidget* general_ = nullptr;
  VersionWidget* version_ = nullptr;
};
