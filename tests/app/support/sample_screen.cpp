/*
 * Shows the frame's pattern for a screen with two state holders. A click on the button adds an
 * event to the counter, whose handler publishes a new state, and the binding writes it to the
 * label. The session binding also fills a label, and leaves the screen on sign-out.
 */
#include "app/support/sample_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"

SampleCounterCubit::SampleCounterCubit() : EventStateHolder(SampleCount{}) {
  on<SampleIncrement>([this](const SampleIncrement&, Emitter& publish) { publish(SampleCount{state().value + 1}); });
  on<SampleReset>([](const SampleReset&, Emitter& publish) { publish(SampleCount{}); });
}

SampleScreen::SampleScreen(QWidget* parent) : QWidget(parent) {
  // Must precede the read below, which looks the holder up from this same widget.
  provide<SampleCounterCubit>(this, [] { return std::make_shared<SampleCounterCubit>(); });
  auto counter = readProvided<SampleCounterCubit>(this);

  auto* layout = new QVBoxLayout(this);
  auto* user = new QLabel(this);
  user->setObjectName("user");
  auto* count = new QLabel(this);
  count->setObjectName("count");
  auto* more = new QPushButton(this);
  more->setObjectName("more");
  layout->addWidget(user);
  layout->addWidget(count);
  layout->addWidget(more);

  connect(more, &QPushButton::clicked, this, [counter] { counter->add(SampleIncrement{}); });
  // The condition looks only at the new value: 2 to 3 updates the label, 3 to 4 leaves it showing
  // 3, and a reset to 0 updates it again.
  bind(count, counter,
       {
           .build = [count](const SampleCount& s) { count->setText(QString::number(s.value)); },
           .buildWhen = [](const SampleCount&, const SampleCount& s) { return s.value <= 3; },
       });
  // The listener reacts to the change from signed in to signed out, not to the signed-out state
  // itself, so a further signed-out state does not go back twice.
  bind<SampleSessionCubit>(
      user, {
                .build = [user](const SampleSession& s) { user->setText(QString::fromStdString(s.user)); },
                .listen = [](const SampleSession&) { appRouter.goBack(); },
                .listenWhen = [](const SampleSession& a, const SampleSession& b) { return a.signedIn && !b.signedIn; },
            });
}
