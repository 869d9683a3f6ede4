#pragma once

// Screens opened by name. A screen is a value, its route name and an argument; the
// factory builds the widget for it. Screens whose builder is not registered yet open
// as a placeholder page that shows the route name. UI thread only.
// Opening by name is only for routes chosen by data at run time (a tab's page, a
// registration step, a help entry named by the helper holder); a screen that knows what it
// opens uses appRouter's typed calls or the area's flow header (see router.h).

#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>

#include "app/gui/route_future.h"
#include "app/utils/screen_request.h"

// The page shown for a screen that has no builder yet.
class PlaceholderScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderScreen(const QString& routeName, QWidget* parent = nullptr);
  const QString& routeName() const { return routeName_; }

 private:
  QString routeName_;
};

class ScreenFactory {
 public:
  using Builder = std::function<QWidget*(const QVariant& argument)>;

  // Registers (or replaces) the builder of the screens named `routeName`.
  void registerScreen(const QString& routeName, Builder builder);
  // A new widget for `request`; a PlaceholderScreen when no builder is registered.
  QWidget* create(const ScreenRequest& request) const;

 private:
  std::map<QString, Builder> builders_;
};

// The process-wide factory.
ScreenFactory& screenFactory();

// Builds the screen through the factory and pushes it with appRouter under its route
// name; the future yields the value the route is popped with.
RouteFuture<std::any> openScreen(const ScreenRequest& request);

// Builds the screen through the factory and makes it the only route.
void startWithScreen(const ScreenRequest& request);
