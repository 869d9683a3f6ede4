/*
 * Maps route names to widget builders and passes the widget built for a request to appRouter,
 * either pushed on top or as the only route. All callers share the one factory that
 * screenFactory() makes on first use.
 */
#include "app/gui/screen_factory.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/gui/router.h"

PlaceholderScreen::PlaceholderScreen(const QString& routeName, QWidget* parent)
    : QWidget(parent), routeName_(routeName) {
  setObjectName(routeName);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(routeName, this);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: white;"));
  layout->addWidget(label);
}

void ScreenFactory::registerScreen(const QString& routeName, Builder builder) {
  builders_[routeName] = std::move(builder);
}

QWidget* ScreenFactory::create(const ScreenRequest& request) const {
  if (auto it = builders_.find(request.routeName); it != builders_.end() && it->second) {
    // A builder that returns null falls through as well, so an unknown name, an empty builder and
    // a failed build all end in the placeholder.
    if (QWidget* screen = it->second(request.argument)) return screen;
  }
  return new PlaceholderScreen(request.routeName);
}

ScreenFactory& screenFactory() {
  static ScreenFactory factory;
  return factory;
}

RouteFuture<std::any> openScreen(const ScreenRequest& request) {
  return appRouter.goToNamed(request.routeName, screenFactory().create(request));
}

void startWithScreen(const ScreenRequest& request) {
  appRouter.startWithNamed(request.routeName, screenFactory().create(request));
}
