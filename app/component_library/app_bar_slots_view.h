#pragma once

// The app bar's status slot: the fatigue icon and the time worked, coloured by the
// status (see app_bar_status.h). It reads the backend client's offline flag when made
// and follows its network listener: going offline shows disabled and "..." until the
// next set of values. No timer of its own: the text advances when values are set.

#include <QWidget>

#include <memory>
#include <optional>

#include "app/component_library/app_bar_status.h"

class BaseApiService;

struct AppBarSlotValues {
  std::optional<app::Instant> startTime = {};
  double lowerFatigueLimit = 30;
  double upperFatigueLimit = 60;
  int fatigueValue = 0;
};

class AppBarSlotsView : public QWidget {
  Q_OBJECT

 public:
  // `api` is the backend client whose network state the view shows; it must be given.
  AppBarSlotsView(AppBarSlotValues values, std::shared_ptr<BaseApiService> api, QWidget* parent = nullptr);
  ~AppBarSlotsView() override;

  void setValues(AppBarSlotValues values);
  const AppBarSlotStatus& shown() const { return shown_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setStatus();
  void onNoConnectionChanged();

  AppBarSlotValues values_;
  std::shared_ptr<BaseApiService> api_;
  int listenerId_ = 0;
  bool offline_ = false;
  AppBarSlotStatus shown_;
};
