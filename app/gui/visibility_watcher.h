#pragma once

// The visibility watcher: reports which fraction of a widget the user can see, under a
// key the caller chooses ("Tracking-screen"). The fraction is 0 while the widget is
// hidden (its tab is not the current one, or a page route covers the screen it is on)
// and while its window is minimised; otherwise it is the share of the widget's area that
// lies inside its window and inside every clipping ancestor. A report is made at once
// when watching starts and then at every change of the fraction. Reporting ends when the
// widget is destroyed. UI thread only.

#include <QString>

#include <functional>

class QWidget;

struct VisibilityInfo {
  QString key;
  double visibleFraction = 0;
};

class VisibilityWatcher {
 public:
  using Callback = std::function<void(const VisibilityInfo&)>;
  virtual ~VisibilityWatcher() = default;
  // Starts reporting the visible fraction of `widget` under `key`.
  virtual void watch(QWidget* widget, const QString& key, Callback onChanged) = 0;
};

// The fraction of `widget` visible now, by the rule above.
double visibleFraction(const QWidget* widget);

// The process-wide watcher: the Qt one unless a test put another in its place.
VisibilityWatcher& visibilityWatcher();
// Replaces the process-wide watcher (nullptr restores the Qt one); the caller keeps
// ownership and restores it before destroying its watcher.
void setVisibilityWatcher(VisibilityWatcher* watcher);
