#pragma once

// The visibility watcher of the tests: it remembers who watches which key and lets the
// test report fractions. While it lives it is the application's watcher.

#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

#include "app/gui/visibility_watcher.h"

namespace lumaro::test {

class FakeVisibilityWatcher final : public VisibilityWatcher {
 public:
  FakeVisibilityWatcher() { setVisibilityWatcher(this); }
  ~FakeVisibilityWatcher() override { setVisibilityWatcher(nullptr); }

  void watch(QWidget* widget, const QString& key, Callback onChanged) override {
    watchers_[key].push_back({QPointer<QWidget>(widget), std::move(onChanged)});
  }
  // Reports `fraction` to every live watcher of `key`.
  void report(const QString& key, double fraction) {
    auto entries = watchers_[key];
    for (auto& [widget, callback] : entries)
      if (widget) callback({key, fraction});
  }
  bool watches(const QString& key) const { return watchers_.contains(key); }

 private:
  std::map<QString, std::vector<std::pair<QPointer<QWidget>, Callback>>> watchers_;
};

}  // namespace lumaro::test
