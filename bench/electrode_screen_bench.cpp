// One frame of the electrode check with its moving arrows at 780 x 1532 pixels (the
// design size at twice its scale): the head, the dots, two arrow marks with their glow,
// the "Connection" panel and the footer. Each iteration moves the animation by one
// 16 ms frame, so every frame paints the arrows at a new height.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "app/generated/l10n.h"
#include "app/generated/localization_scope.h"
#include "app/gui/widget_scope.h"
#include "app/screens/connect_device/electrodes_connect_screen.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/manual_scheduler.h"
#include "app/theme/design_units.h"

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "electrode_screen_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

}  // namespace

static void BM_ElectrodeCheckFrame(benchmark::State& state) {
  application();
  lumaro::test::ManualScheduler scheduler;
  const auto texts = S::load(intl::Locale::fromTag(u"en"));
  DesignUnits::setScreenSize(QSizeF(780, 1532));
  auto bloc = std::make_shared<lumaro::test::FakeDeviceScreenBloc>();
  bloc->model = DeviceModel{
      .deviceType = BciDeviceType::OrvaneBand, .name = QStringLiteral("Headband"), .id = QStringLiteral("HB-0001")};
  // Electrode 0 and the middle pair lack contact: two arrows move.
  bloc->setElectrodeContacts({false, true, false, true});
  bloc->resistanceList = {{QStringLiteral("O1"), 2.5e6},
                          {QStringLiteral("T3"), 4e5},
                          {QStringLiteral("T4"), 3.1e6},
                          {QStringLiteral("O2"), 8e5}};
  auto auth = std::make_shared<lumaro::test::FakeAuthCubit>();
  QWidget host;
  host.resize(780, 1532);
  provide<DeviceScreenBloc>(&host, [bloc] { return std::static_pointer_cast<DeviceScreenBloc>(bloc); });
  provide<AuthCubit>(&host, [auth] { return std::static_pointer_cast<AuthCubit>(auth); });
  new LocalizationScope(texts, &host);
  auto* screen = new ElectrodesConnectScreen(false, &host);
  screen->resize(780, 1532);
  host.show();
  QApplication::processEvents();
  QImage frame(780, 1532, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    scheduler.advance(std::chrono::milliseconds(16));
    screen->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["arrows"] = static_cast<double>(screen->headPicture()->arrows().size());
}
BENCHMARK(BM_ElectrodeCheckFrame)->Unit(benchmark::kMillisecond);
