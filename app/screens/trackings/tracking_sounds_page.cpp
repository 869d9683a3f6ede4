#include "app/screens/trackings/tracking_sounds_page.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <memory>

#include "app/bloc/base/widget_scope.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/di/get_it.h"
#include "app/screens/trackings/utils/tracking_sounds.h"
#include "app/utils/screen_factory.h"

namespace {

// The live values of the library's device session holder, read at the moment of use.
class DeviceSessionLiveValues final : public TrackingLiveValues {
 public:
  explicit DeviceSessionLiveValues(std::shared_ptr<KestrelDeviceScreenBloc> device) : device_(std::move(device)) {}

  double getTypeTrackingValue(TypeTracking type) const override { return device_->getTypeTrackingValue(type); }
  bool hasDevice() const override { return device_->hasDevice(); }
  double acFatigueValue() const override { return device_->acFatigueValue; }
  double acFatigueComparatorY() const override { return device_->acFatigueComparatorY; }

 private:
  std::shared_ptr<KestrelDeviceScreenBloc> device_;
};

// A child of the page: owns the engine and follows the page's visibility.
class TrackingSoundsOwner final : public QObject {
 public:
  TrackingSoundsOwner(QWidget* page, std::unique_ptr<TrackingSounds> sounds)
      : QObject(page), sounds_(std::move(sounds)) {
    page->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) sounds_->setVisible(false);
    if (event->type() == QEvent::Show) sounds_->setVisible(true);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::unique_ptr<TrackingSounds> sounds_;
};

}  // namespace

std::shared_ptr<TrackingLiveValues> trackingLiveValues(const std::shared_ptr<DeviceScreenBloc>& device) {
  if (auto values = std::dynamic_pointer_cast<TrackingLiveValues>(device)) return values;
  if (auto session = std::dynamic_pointer_cast<KestrelDeviceScreenBloc>(device))
    return std::make_shared<DeviceSessionLiveValues>(std::move(session));
  return nullptr;
}

void attachTrackingSounds(QWidget* page) {
  auto* placeholder = qobject_cast<PlaceholderScreen*>(page);
  if (!placeholder || placeholder->routeName() != QLatin1String("TrackingScreen")) return;
  auto device = maybeReadProvided<DeviceScreenBloc>(page);
  auto values = trackingLiveValues(device);
  auto settings = maybeReadProvided<TrackingSettingsCubit>(page);
  if (!values || !settings) return;
  auto sounds = std::make_unique<TrackingSounds>(device, values, settings, maybeReadProvided<PlaylistCubit>(page),
                                                 getIt.isRegistered<FileCache>() ? getIt.get<FileCache>() : nullptr);
  new TrackingSoundsOwner(page, std::move(sounds));
}
