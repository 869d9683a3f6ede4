/*
 * Supplies the setup that the course screens call from their constructors and event handlers. The
 * helpers hold no state of their own: they change the widget passed in or return new widgets
 * parented to it, and the loading switch finds its stack again through the page's parent.
 */
#include "app/screens/training/course/course_screen_kit.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <QEvent>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/course/course_settings_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/kit_label.h"
#include "app/gui/widget_scope.h"

namespace course_kit {

void paintBlack(QWidget* screen) {
  // A plain child widget does not fill its background by default, so the palette colour alone
  // would not show.
  screen->setAutoFillBackground(true);
  QPalette palette = screen->palette();
  palette.setColor(QPalette::Window, Qt::black);
  screen->setPalette(palette);
}

void LoadingPages::showLoaded(bool loaded) const {
  // Adding the page to the stack made it a child of the screen, whose layout is that stack; moving
  // the page elsewhere would make this call do nothing.
  if (auto* stack = qobject_cast<QStackedLayout*>(page->parentWidget()->layout()))
    stack->setCurrentWidget(loaded ? page : loading);
}

LoadingPages makeLoadingPages(QWidget* screen) {
  LoadingPages made;
  auto* stack = new QStackedLayout(screen);
  made.loading = new QWidget(screen);
  auto* ring = new QVBoxLayout(made.loading);
  ring->addWidget(new BciProgressIndicator(12, 4, made.loading), 0, Qt::AlignCenter);
  stack->addWidget(made.loading);
  made.page = new QWidget(screen);
  stack->addWidget(made.page);
  stack->setCurrentWidget(made.loading);
  return made;
}

QLabel* plainLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent, bool centred) {
  auto* label = kitLabel(text, style, color, parent);
  label->setTextFormat(Qt::PlainText);
  if (centred) label->setAlignment(Qt::AlignCenter);
  return label;
}

QScrollArea* scrollArea(QWidget* parent, const QString& background) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The second selector reaches the content widget, which is a child of the viewport and not of
  // the scroll area itself.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }").arg(background));
  return scroll;
}

// Keeps no memory of earlier calls, so the caller needs its own flag to start just once.
bool readyToStart(QWidget* screen, const QEvent* event) {
  return (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
         maybeReadProvided<CourseSettingsBloc>(screen) && maybeReadProvided<PlaylistCubit>(screen) &&
         maybeReadProvided<AuthCubit>(screen);
}

}  // namespace course_kit
