#pragma once

// Builds a custom preset (name, description, three metrics with a threshold band each and
// a mode colour), or changes or deletes one. It stores nothing itself: its bottom bar hands
// the result to the tracking settings holder and closes; a done state of the holder (a
// deletion ends with one) returns to the main screen on its Tracking tab. The primary
// button stays disabled until three metrics are on and the name is neither empty nor
// another preset's name. UI thread only.

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/models/tracking/tracking_models.h"

class BciFooterButton;
class BciTextInput;
class QVBoxLayout;
class TrackingSettingsCubit;
class DeviceScreenBloc;

struct CustomPresetArguments {
  std::optional<QString> name = {};
  std::optional<QString> description = {};
  // Given in edit mode only.
  std::optional<std::vector<TrackingModel>> trackings = {};
  // The preset's own colour (edit mode); 0xFFD7DF22 when absent.
  std::optional<std::uint32_t> color = {};
};

// A metric's row: its scale, step, unit and the band before any change.
struct CustomPresetMetric {
  TypeTracking type;
  double start, end, step;
  QString unit;
  double lower, upper;
};
const std::vector<CustomPresetMetric>& customPresetMetrics();

class TrackingCustomPresetScreen : public QWidget {
  Q_OBJECT

 public:
  explicit TrackingCustomPresetScreen(CustomPresetArguments arguments = {}, QWidget* parent = nullptr);

  bool isEditMode() const { return arguments_.trackings.has_value(); }
  const std::vector<TrackingModel>& selectedTrackings() const { return selectedTrackings_; }
  int selectedCount() const { return selectedCount_; }
  std::uint32_t presetColor() const { return presetColor_; }
  std::pair<double, double> band(TypeTracking type) const;
  bool _isActiveToggle(TypeTracking type) const;
  // The metrics whose rows are shown.
  std::vector<TypeTracking> shownMetrics() const;
  bool isPrimaryEnabled() const;
  BciTextInput* nameField() const { return name_; }
  BciTextInput* descriptionField() const { return description_; }

  // A press on a metric's switch asking for `on`.
  void toggle(TypeTracking type, bool on);
  void moveBand(TypeTracking type, double lower, double upper);
  void pickColor(std::uint32_t argb);
  void onPrimary();
  void onSecondary();
  void showDeleteConfirmation();

 protected:
  bool event(QEvent* event) override;

 private:
  void initState();
  void renderRows();
  void renderFooter();
  QString email() const;

  CustomPresetArguments arguments_;
  bool initialised_ = false;
  std::shared_ptr<TrackingSettingsCubit> expBloc_;
  std::shared_ptr<DeviceScreenBloc> _deviceBloc;
  std::vector<TrackingModel> selectedTrackings_;
  int selectedCount_ = 0;
  std::vector<std::pair<double, double>> bands_;
  std::uint32_t presetColor_ = 0xFFD7DF22;
  BciTextInput* name_ = nullptr;
  BciTextInput* description_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QVBoxLayout* footerSlot_ = nullptr;
  BciFooterButton* footer_ = nullptr;
  class ColorPickerWidget* picker_ = nullptr;
};
