// The application's end (the module's stop) with the real device library: no library
// worker may still run when the process ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>
#include <vector>

#include "app/bloc/device/client.h"
#include "app/gui/my_app.h"
#include "app/support/sine_device_road.h"
#include "app/utils/scheduler.h"

namespace lumaro::test {
namespace {

// How many of this process's threads carry `name`.
int ThreadsNamed(const QString& name) {
  int count = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name) ++count;
  }
  return count;
}

TEST(ApplicationStop, EndsEveryDeviceLibraryClientItMadeSoNoServerRunsWhileTheProcessEnds) {
  // Two connected clients, as after a log-out and a new sign-in (a log-out leaves its
  // holder's client behind). Left alive, their servers' queues would run on while the
  // process ends, after the library's static objects are gone.
  QtScheduler qt;
  RealLibraryScope library{&qt};
  const int before = ThreadsNamed(QStringLiteral("ServerQueue"));
  std::vector<std::shared_ptr<Client>> clients = {Client::create(), Client::create()};
  for (const auto& client : clients) {
    ASSERT_TRUE(client->hasHandle());
    client->connectClientWithAccessTokenAndPlatformAddress(QStringLiteral("token"));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return ThreadsNamed(QStringLiteral("ServerQueue")) == before + 2; }, 10'000))
      << "the clients' in-process servers did not start";

  MyApp::shutDown();
  EXPECT_EQ(ThreadsNamed(QStringLiteral("ServerQueue")), before);
  for (const auto& client : clients) EXPECT_FALSE(client->hasHandle());
  MyApp::shutDown();  // a second call finds nothing left to end
}

}  // namespace
}  // namespace lumaro::test
