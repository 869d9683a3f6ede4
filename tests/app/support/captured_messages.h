#pragma once

#include <QStringList>
#include <QtGlobal>

namespace lumaro::test {

// Every Qt console and trace line written while it lives (one at a time).
class CapturedMessages {
 public:
  CapturedMessages() {
    active = this;
    previous_ = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& line) { active->lines << line; });
  }
  ~CapturedMessages() {
    qInstallMessageHandler(previous_);
    active = nullptr;
  }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  QStringList lines;

 private:
  static inline CapturedMessages* active = nullptr;
  QtMessageHandler previous_;
};

}  // namespace lumaro::test
