#pragma once

// The application's modal overlays, all routes on the one route stack:
// - showBciPopUp: the message pop-up, a frosted card rising from the bottom over a dark
//   backdrop. It closes only through its buttons: a backdrop tap or a drag does nothing.
//   A button without an action pops the route that holds the pop-up; a given action
//   replaces that default entirely.
// - showBciBottomSheet: any view in a sheet with a drag handle; it closes on a tap
//   outside, on a downward drag or when its content closes it.
// - showWaiting: the blocking waiting indicator; its opener closes it with a back step.
// Opening returns at once; code after the call runs while the overlay comes in.
// UI thread only.

#include <QColor>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <optional>
#include <vector>

#include "app/api/service/base_api_service.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/gui/route_future.h"

class QLabel;
class Navigator;
class PolicyUrl;
class S;

// The accent blue (0xFF9DC4FF) of pop-up labels.
QColor popUpAccentBlue();
// The texts for a view context: its localization scope's when it has one, else the
// current language's.
const S& popUpTexts(const QWidget* context);

// The kind of a pop-up; it sets the status chip and the card colour.
enum class PopUpType { success, recommendation, warning, error };

// "PopUpType." followed by the value's name.
QString toString(PopUpType type);

// The chip's fill and text colours of a kind.
QColor notificationChipFill(PopUpType type);
QColor notificationChipText(PopUpType type);
// The card fill of a kind; no kind gives the neutral grey 0xFF38383D at 70 % opacity.
QColor buildNotificationCardColor(std::optional<PopUpType> type);

// The pill-shaped text button of pop-ups: 48 high, at least 100 wide, corner radius 40;
// white label when no colour is given, no fill when no fill is given. Without an action
// it does nothing.
struct PopupButtonOptions {
  QString text = {};
  std::function<void()> onPressed = {};
  std::optional<QColor> textColor = {};
  std::optional<QColor> color = {};
};

class PopupButton : public PressableShell {
  Q_OBJECT

 public:
  explicit PopupButton(PopupButtonOptions options, QWidget* parent = nullptr);

  const QString& text() const { return options_.text; }
  QColor textColor() const { return options_.textColor.value_or(QColor(Qt::white)); }
  std::optional<QColor> fill() const { return options_.color; }

 private:
  class Face;
  PopupButtonOptions options_;
};

// The coloured chip that names the kind of a pop-up, in upper case.
class AppNotificationStatusText : public QWidget {
  Q_OBJECT

 public:
  explicit AppNotificationStatusText(PopUpType type, QWidget* parent = nullptr);

  PopUpType type() const { return type_; }
  QString shownText() const;
  // The kind's localized status text (not upper-cased), through `S` of the context.
  static QString buildNotificationStatusText(const QWidget* context, PopUpType type);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PopUpType type_;
  QLabel* label_ = nullptr;
};

struct BciPopUpArgs {
  std::optional<QString> description = {};
  std::optional<PopUpType> type = {};
  std::optional<QString> imagePath = {};
  std::optional<QString> continueButtonText = {};  // "Ok" in every language when absent
  std::optional<QColor> continueButtonColor = {};
  std::optional<QString> dismissButtonText = {};
  std::function<void()> onContinueButtonPressed = {};
  std::function<void()> onDismissButtonPressed = {};
  std::vector<DocumentData> policies = {};
};

// The card of a message pop-up. The card keeps the values it was given for its whole life.
class BciPopUpCard : public QWidget {
  Q_OBJECT

 public:
  BciPopUpCard(const QString& message, BciPopUpArgs args, QWidget* parent = nullptr);

  PopupButton* continueButton() const { return continue_; }
  PopupButton* dismissButton() const { return dismiss_; }
  AppNotificationStatusText* statusChip() const { return chip_; }
  PolicyUrl* policyLinks() const { return policyLinks_; }
  QColor cardColor() const { return buildNotificationCardColor(args_.type); }
  // The inset of the content below the buttons: 28 (h), 0 with policies.
  int bottomInset() const { return bottomInset_; }
  const QString& message() const { return message_; }
  QString description() const { return args_.description.value_or(QString()); }

 private:
  void runDefault();

  QString message_;
  BciPopUpArgs args_;
  PopupButton* continue_ = nullptr;
  PopupButton* dismiss_ = nullptr;
  AppNotificationStatusText* chip_ = nullptr;
  PolicyUrl* policyLinks_ = nullptr;
  int bottomInset_ = 0;
};

// The navigator nearest to `context`, or the application's navigator when the context
// is in none (or is null).
Navigator* navigatorNearest(const QWidget* context);

// The effective continue-label colour: the given one, else white without a dismiss button
// and accent blue 0xFF9DC4FF beside one.
QColor continueLabelColor(const BciPopUpArgs& args);

// Opens a message pop-up with `message` as its headline; returns at once.
void showBciPopUp(const QWidget* context, const QString& message, BciPopUpArgs args = {});

// The drag handle over a sheet: a white pill 40 x 6, named "bottomSheetHandle".
QWidget* newSheetHandle(QWidget* parent);

// Shows `view` in a bar-style sheet (drag handle, black 90 % barrier, 400 ms); the future
// completes when the sheet closes. Takes ownership of `view`.
RouteFuture<std::any> showBciBottomSheet(QWidget* view, const QWidget* context);

// The waiting indicator's content: black at 50 % over the whole window with the progress
// ring in its centre.
class BciWaitingView : public QWidget {
  Q_OBJECT

 public:
  explicit BciWaitingView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Opens the blocking waiting indicator; the future completes when it is closed.
RouteFuture<std::any> showWaiting(const QWidget* context);

namespace StringExtension {
// The text with its first character in upper case and all others in lower case.
QString capitalize(const QString& text);
}  // namespace StringExtension
