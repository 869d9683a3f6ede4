// The end-to-end road's driver: loaded by the real lumaro_bci as its data/libapp.so, it
// loads the real application module (LUMARO_E2E_REAL_APP), hands it the host's context
// unchanged, and then walks the real screens as a user would: it finds widgets by the
// texts they show and clicks and types through the window's input events. Each step
// waits (on the UI thread's timer, never blocking it) until what the user would see is
// there, then acts. Every step is reported to LUMARO_E2E_REPORT ("ok <step>", or
// "FAILED <step>" with the visible widgets); the window closes after the last step or
// the first failure. The mailed code arrives in the file LUMARO_E2E_CODE_FILE; the file
// LUMARO_E2E_UPLOADED_FILE appears once the backend has had the session's minute uploads.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/app_module.h"

namespace {

LumaroAppStop realStop = nullptr;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Report(const QString& line) {
  const std::string path = Env("LUMARO_E2E_REPORT");
  if (path.empty()) return;
  if (std::FILE* file = std::fopen(path.c_str(), "a")) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), file);
    std::fclose(file);
  }
}

// What a widget shows as text, if anything.
QString ShownText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    if (edit->text().isEmpty()) return edit->placeholderText();
    // What a password field shows, not what it holds: the report is a log.
    return edit->echoMode() == QLineEdit::Normal ? edit->text() : QString(edit->text().size(), QChar(0x2022));
  }
  return {};
}

// The widgets a user can see, front-most window last.
std::vector<QWidget*> VisibleWidgets() {
  std::vector<QWidget*> out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      if (!widget->isVisible() || widget->visibleRegion().isEmpty()) continue;
      out.push_back(widget);
    }
  }
  return out;
}

QWidget* FindText(const QString& text) {
  QWidget* found = nullptr;
  for (QWidget* widget : VisibleWidgets())
    if (ShownText(widget).trimmed() == text) found = widget;
  return found;
}

// The fields in sight; `typable` leaves out the read-only ones (a drop-down's field).
std::vector<QLineEdit*> VisibleEdits(bool typable = true) {
  std::vector<QLineEdit*> out;
  for (QWidget* widget : VisibleWidgets())
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && (!typable || (edit->isEnabled() && !edit->isReadOnly())))
      out.push_back(edit);
  return out;
}

// Where a widget is on screen, to tell a sheet that still slides from one at rest.
QPoint ScreenPosition(QWidget* widget) { return widget->mapToGlobal(QPoint(0, 0)); }

// A user's click at the middle of `widget`, through its window.
void Report(const QString& line);

void Click(QWidget* widget) {
  QWidget* window = widget->window();
  const QPoint at = widget->mapTo(window, widget->rect().center());
  if (std::getenv("LUMARO_E2E_TRACE")) {
    QWidget* hit = window->childAt(at);
    Report(QStringLiteral("  click %1,%2 on %3 (%4) in %5")
               .arg(at.x())
               .arg(at.y())
               .arg(hit ? QString::fromLatin1(hit->metaObject()->className()) : QStringLiteral("nothing"),
                    QString::fromLatin1(widget->metaObject()->className()),
                    QString::fromLatin1(window->metaObject()->className())));
  }
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

void TypeInto(QLineEdit* edit, const QString& text) {
  Click(edit);
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

QString Dump() {
  QString out;
  for (QWidget* widget : VisibleWidgets()) {
    const QString text = ShownText(widget);
    if (text.isEmpty() && widget->objectName().isEmpty()) continue;
    const QRect at(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    out += QStringLiteral("  %1 #%2 \"%3\" %4,%5 %6x%7\n")
               .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                    text.left(80).replace(QLatin1Char('\n'), QLatin1Char(' ')))
               .arg(at.x())
               .arg(at.y())
               .arg(at.width())
               .arg(at.height());
  }
  return out;
}

struct Step {
  QString name;
  std::function<bool()> ready;  // what the user must see before acting
  std::function<void()> act;
  std::chrono::seconds limit{20};
  // For a benchmark road: after acting, the road stands still this long (no checks of
  // its own) while the process's cost is measured; `name` is the screen measured.
  std::chrono::seconds hold{0};
};

// The process's and one thread's processor time so far, in clock ticks (utime + stime of
// /proc/.../stat); -1 when unreadable.
long long CpuTicks(const std::string& statFile) {
  QFile file(QString::fromStdString(statFile));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = file.readAll();
  const int close = text.lastIndexOf(')');
  if (close < 0) return -1;
  const QList<QByteArray> fields = text.mid(close + 2).split(' ');
  // After the name: state is field 3 of the file, utime 14 and stime 15.
  if (fields.size() < 13) return -1;
  return fields[11].toLongLong() + fields[12].toLongLong();
}

// Each named thread's processor time so far, in clock ticks; threads of one name are
// summed (and a thread that ended since is missing from the later reading).
QHash<QString, long long> ThreadTicks() {
  QHash<QString, long long> out;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = tasks.filePath(id);
    QFile comm(folder + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    const long long ticks = CpuTicks((folder + QStringLiteral("/stat")).toStdString());
    if (ticks >= 0) out[name] += ticks;
  }
  return out;
}

// A thread's voluntary context switches so far (each one a sleep, and so a wake-up after
// it), from its status file; -1 when it cannot be read.
long long VoluntarySwitches(const QString& status) {
  QFile file(status);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLongLong();
  }
  return -1;
}

// The threads that took most between two readings, in % of one core: "name:…%,…".
QString ThreadShares(const QHash<QString, long long>& before, const QHash<QString, long long>& after, double seconds) {
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::vector<std::pair<long long, QString>> spent;
  for (auto it = after.begin(); it != after.end(); ++it) {
    const long long used = it.value() - before.value(it.key(), 0);
    if (used > 0) spent.emplace_back(used, it.key());
  }
  std::sort(spent.rbegin(), spent.rend());
  QStringList out;
  for (std::size_t i = 0; i < spent.size() && i < 10; ++i)
    out << QStringLiteral("%1:%2%").arg(spent[i].second).arg(100 * spent[i].first / ticks / seconds, 0, 'f', 2);
  return out.join(QLatin1Char(','));
}

// Counts, while it lives, the frames the window paints (its update requests, each one
// backing-store flush) and the widgets' paint events.
class FrameCounter : public QObject {
 public:
  explicit FrameCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~FrameCounter() override { qApp->removeEventFilter(this); }
  long long frames = 0;
  long long paints = 0;

  // The classes painted most, with their paint events: "Class:count,...".
  QString busiest() const {
    std::vector<std::pair<long long, QString>> counts;
    for (const auto& [name, count] : byClass_) counts.emplace_back(count, QString::fromLatin1(name));
    std::sort(counts.rbegin(), counts.rend());
    QStringList out;
    for (std::size_t i = 0; i < counts.size() && i < 6; ++i)
      out << QStringLiteral("%1:%2").arg(counts[i].second).arg(counts[i].first);
    return out.join(QLatin1Char(','));
  }
  // The window's parts painted most often: "x,y wxh:count;...".
  QString busiestParts() const {
    std::vector<std::pair<long long, QString>> counts;
    for (const auto& [part, count] : byPart_) {
      const auto& [x, y, w, h] = part;
      counts.emplace_back(count, QStringLiteral("%1,%2 %3x%4").arg(x).arg(y).arg(w).arg(h));
    }
    std::sort(counts.rbegin(), counts.rend());
    QStringList out;
    for (std::size_t i = 0; i < counts.size() && i < 4; ++i)
      out << QStringLiteral("%1:%2").arg(counts[i].second).arg(counts[i].first);
    return out.join(QLatin1Char(';'));
  }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && target == window_) ++frames;
    if (event->type() == QEvent::Paint) {
      ++paints;
      // Counted by the class name's own text and the part's numbers: the count costs the
      // process next to nothing of what it measures.
      ++byClass_[target->metaObject()->className()];
      if (auto* widget = qobject_cast<QWidget*>(target); widget && widget->window() == window_) {
        const QRect part = static_cast<QPaintEvent*>(event)->rect();
        const QPoint at = widget->mapTo(window_, part.topLeft());
        ++byPart_[{at.x(), at.y(), part.width(), part.height()}];
      }
    }
    return false;
  }

 private:
  std::map<const char*, long long> byClass_;
  std::map<std::tuple<int, int, int, int>, long long> byPart_;
  QWidget* window_;
};

class Road : public QObject {
 public:
  Road(QWidget* view, std::vector<Step> steps) : QObject(view), view_(view), steps_(std::move(steps)) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
    clock_.start();
    total_.start();
  }

 private:
  // True when nothing in sight moved for three ticks: a route that slides in or out, or
  // a sheet on its way, is not where a user would click yet.
  bool settled() {
    QString signature;
    for (QWidget* widget : VisibleWidgets()) {
      const QPoint at = ScreenPosition(widget);
      signature += QStringLiteral("%1@%2,%3;").arg(reinterpret_cast<quintptr>(widget)).arg(at.x()).arg(at.y());
    }
    still_ = signature == signature_ ? still_ + 1 : 0;
    signature_ = signature;
    return still_ >= 3;
  }

  void tick() {
    if (index_ >= steps_.size()) return;
    Step& step = steps_[index_];
    if (settled() && step.ready()) {
      still_ = 0;
      if (step.act) step.act();
      Report(QStringLiteral("ok %1 (at %2 s)").arg(step.name).arg(total_.elapsed() / 1000));
      ++index_;
      clock_.restart();
      if (step.hold.count() > 0) {
        hold(step);
        return;
      }
      if (index_ == steps_.size()) finish(QStringLiteral("road done"));
      return;
    }
    if (clock_.elapsed() > std::chrono::milliseconds(step.limit).count()) {
      Report(QStringLiteral("FAILED ") + step.name + QStringLiteral("; visible:\n") + Dump());
      index_ = steps_.size();
      finish(QStringLiteral("road failed"));
    }
  }
  // Stands still for the step's hold and reports what the process spent meanwhile:
  // "bench <screen> seconds=… cpu=…% gui=…% fps=… paints=… … threads=… gui_wakeups=…" (cpu in % of one
  // core, gui the UI thread's share of the process's time, threads the named threads'
  // own time in % of one core, gui_wakeups the UI thread's sleeps, and so wake-ups, a second).
  void hold(const Step& step) {
    timer_.stop();
    const std::string self = "/proc/self/stat";
    const std::string gui = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/stat";
    const QString guiStatus = QStringLiteral("/proc/self/task/%1/status").arg(::syscall(SYS_gettid));
    const long long switches0 = VoluntarySwitches(guiStatus);
    auto counter = std::make_shared<FrameCounter>(view_->window());
    const long long process0 = CpuTicks(self), gui0 = CpuTicks(gui);
    const QHash<QString, long long> threads0 = ThreadTicks();
    auto wall = std::make_shared<QElapsedTimer>();
    wall->start();
    const QString screen = step.name;
    QTimer::singleShot(std::chrono::milliseconds(step.hold), this, [=, this] {
      const double seconds = wall->nsecsElapsed() / 1e9;
      const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
      const double process = (CpuTicks(self) - process0) / ticks, ui = (CpuTicks(gui) - gui0) / ticks;
      const double wakeUps = static_cast<double>(VoluntarySwitches(guiStatus) - switches0) / seconds;
      Report(QStringLiteral("bench %1 seconds=%2 cpu=%3% gui=%4% fps=%5 paints=%6 busiest=%7 parts=%8 threads=%9")
                 .arg(screen)
                 .arg(seconds, 0, 'f', 1)
                 .arg(100 * process / seconds, 0, 'f', 2)
                 .arg(process > 0 ? 100 * ui / process : 0, 0, 'f', 1)
                 .arg(counter->frames / seconds, 0, 'f', 1)
                 .arg(counter->paints / seconds, 0, 'f', 1)
                 .arg(counter->busiest(), counter->busiestParts(), ThreadShares(threads0, ThreadTicks(), seconds)) +
             QStringLiteral(" gui_wakeups=%1").arg(wakeUps, 0, 'f', 1));
      clock_.restart();
      if (index_ == steps_.size()) {
        finish(QStringLiteral("road done"));
      } else {
        timer_.start();
      }
    });
  }

  void finish(const QString& last) {
    timer_.stop();
    Report(last);
    QTimer::singleShot(0, view_->window(), [window = view_->window()] { window->close(); });
  }

  QWidget* view_;
  std::vector<Step> steps_;
  std::size_t index_ = 0;
  QString signature_;
  int still_ = 0;
  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer total_;  // since the road started, for the report
};

// A step that waits for `text` and clicks it.
Step Tap(const QString& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return {QStringLiteral("tap \"%1\"").arg(text), [text] { return FindText(text) != nullptr; },
          [text] { Click(FindText(text)); }, limit};
}

// A step that waits for the button `text` to be usable (not greyed out) and clicks it.
Step TapEnabled(const QString& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return {QStringLiteral("tap \"%1\" once it is enabled").arg(text),
          [text] {
            QWidget* found = FindText(text);
            return found != nullptr && found->isEnabled();
          },
          [text] { Click(FindText(text)); }, limit};
}

// A step that waits until one of `texts` is seen (a countdown's changing cue).
Step SeeAny(const QStringList& texts, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return {QStringLiteral("see one of \"%1\"").arg(texts.join(QStringLiteral("\", \""))),
          [texts] {
            for (const QString& text : texts)
              if (FindText(text)) return true;
            return false;
          },
          {},
          limit};
}

// A step that picks `text` from a drop-down sheet: opens the sheet behind the first
// empty field, clicks the option once the sheet is at rest, then its "Confirm", and ends
// when the sheet is gone.
Step Choose(const QString& text) {
  struct State {
    int phase = 0;  // 0 open, 1 option, 2 confirm, 3 closing
    int ticks = 0;
    QPoint last;
    int still = 0;
  };
  auto state = std::make_shared<State>();
  auto atRest = [state](QWidget* widget) {
    const QPoint now = ScreenPosition(widget);
    state->still = now == state->last ? state->still + 1 : 0;
    state->last = now;
    return state->still >= 3;
  };
  return {QStringLiteral("choose \"%1\"").arg(text),
          [text, state, atRest] {
            ++state->ticks;
            switch (state->phase) {
              case 0:
                if (FindText(text)) {
                  state->phase = 1;
                } else if (state->ticks % 20 == 1) {  // every two seconds until the sheet shows
                  for (QLineEdit* edit : VisibleEdits(false)) {
                    if (edit->text().isEmpty()) {
                      Click(edit);
                      break;
                    }
                  }
                }
                return false;
              case 1:
                if (QWidget* option = FindText(text); option && atRest(option)) {
                  Click(option);
                  state->phase = 2;
                  state->still = 0;
                }
                return false;
              case 2:
                if (QWidget* confirm = FindText(QStringLiteral("Confirm")); confirm && atRest(confirm)) {
                  Click(confirm);
                  state->phase = 3;
                }
                return false;
              default: return FindText(QStringLiteral("Confirm")) == nullptr;
            }
          },
          {}};
}

// A step that types `texts` into the fields in sight, one field a tick (a screen may
// rebuild its form after a field changes), and ends when every field holds its text.
Step Fill(const QString& name, std::vector<QString> texts) {
  return {name,
          [texts] {
            const auto edits = VisibleEdits();
            if (edits.size() < texts.size()) return false;
            for (std::size_t i = 0; i < texts.size(); ++i) {
              if (std::getenv("LUMARO_E2E_TRACE"))
                Report(QStringLiteral("  field %1 at %2,%3 holds %4 characters")
                           .arg(i)
                           .arg(ScreenPosition(edits[i]).x())
                           .arg(ScreenPosition(edits[i]).y())
                           .arg(edits[i]->text().size()));
              if (edits[i]->text() != texts[i]) {
                TypeInto(edits[i], texts[i]);
                return false;
              }
            }
            return true;
          },
          {}};
}

QWidget* FindNamed(const QString& name) {
  QWidget* found = nullptr;
  for (QWidget* widget : VisibleWidgets())
    if (widget->objectName() == name) found = widget;
  return found;
}

// A step that waits for the widget named `name` (a picture, a card) and clicks it.
Step TapNamed(const QString& name) {
  return {QStringLiteral("tap #%1").arg(name), [name] { return FindNamed(name) != nullptr; },
          [name] { Click(FindNamed(name)); }};
}

// The bottom bar's tabs, left to right; their names are painted, not labels.
std::vector<QWidget*> VisibleTabs() {
  std::vector<QWidget*> tabs;
  for (QWidget* widget : VisibleWidgets())
    if (QLatin1String(widget->metaObject()->className()) == QLatin1String("BciTabBar")) tabs.push_back(widget);
  std::sort(tabs.begin(), tabs.end(),
            [](QWidget* a, QWidget* b) { return ScreenPosition(a).x() < ScreenPosition(b).x(); });
  return tabs;
}

// A step that clicks the tab `name` at `position` from the left (-1: the last one).
Step TapTab(const QString& name, int position) {
  auto at = [position]() -> QWidget* {
    const auto tabs = VisibleTabs();
    if (tabs.empty()) return nullptr;
    const int index = position < 0 ? static_cast<int>(tabs.size()) + position : position;
    return index >= 0 && index < static_cast<int>(tabs.size()) ? tabs[static_cast<std::size_t>(index)] : nullptr;
  };
  return {QStringLiteral("tap the tab %1").arg(name), [at] { return at() != nullptr; }, [at] { Click(at()); }};
}

// A step that waits until `text` is seen.
Step See(const QString& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return {QStringLiteral("see \"%1\"").arg(text), [text] { return FindText(text) != nullptr; }, {}, limit};
}

// A step that waits until a text that starts with `start` is seen (a sentence that
// ends in a live value, or a rich text).
Step SeeStarting(const QString& start, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return {QStringLiteral("see \"%1...\"").arg(start),
          [start] {
            for (QWidget* widget : VisibleWidgets())
              if (ShownText(widget).startsWith(start)) return true;
            return false;
          },
          {},
          limit};
}

QString MailedCode() {
  QFile file(QString::fromStdString(Env("LUMARO_E2E_CODE_FILE")));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// The texts of a log-out and a sign-in in one interface language.
struct AccountTexts {
  QString settings;
  QString logOut;
  QString logOutQuestion;
  QString login;
};
const AccountTexts kEnglish{QStringLiteral("Settings"), QStringLiteral("Log out"),
                            QStringLiteral("Log out of your account?"), QStringLiteral("Login")};
const AccountTexts kSpanish{QStringLiteral("Ajustes"), QStringLiteral("Cerrar sesión"),
                            QStringLiteral("¿Cerrar la sesión de tu cuenta?"), QStringLiteral("Iniciar sesión")};

// From the home screen: the settings behind the avatar, log out and confirm, then sign in
// again on the start screen.
void LogOutAndSignIn(std::vector<Step>& steps, const AccountTexts& texts, const QString& fillName, const QString& email,
                     const QString& password) {
  steps.push_back(TapNamed(QStringLiteral("avatar")));
  steps.push_back(See(texts.settings));
  steps.push_back(Tap(texts.logOut));
  steps.push_back(See(texts.logOutQuestion));
  steps.push_back(Tap(texts.logOut));  // the pop-up's, in front
  steps.push_back(Tap(texts.login));
  steps.push_back(Fill(fillName, {email, password}));
  steps.push_back(Tap(texts.login));
}

// A second start of the program for the account the registration road made: sign in
// with its e-mail address and password, the home statistics with the session the first
// start uploaded, log out in the settings, sign in again, the language changed to
// Spanish in the settings, and after the restart log out and sign in once more.
std::vector<Step> SignInSteps() {
  const QString email = QString::fromStdString(Env("LUMARO_E2E_EMAIL"));
  const QString password = QString::fromStdString(Env("LUMARO_E2E_PASSWORD"));
  std::vector<Step> steps;
  steps.push_back(Tap(QStringLiteral("Login"), std::chrono::seconds(60)));
  steps.push_back(Fill(QStringLiteral("type the e-mail address and the password"), {email, password}));
  steps.push_back(Tap(QStringLiteral("Login")));
  // The home statistics count the session of the first start.
  steps.push_back(See(QStringLiteral("Total sessions 1")));
  steps.push_back(See(QStringLiteral("Statistics")));
  // Signed out: the start screen again, and a second sign-in.
  LogOutAndSignIn(steps, kEnglish, QStringLiteral("type the e-mail address and the password again"), email, password);
  steps.push_back(See(QStringLiteral("Total sessions 1")));
  steps.push_back(TapNamed(QStringLiteral("avatar")));
  steps.push_back(See(QStringLiteral("Settings")));
  steps.push_back(Tap(QStringLiteral("English")));
  steps.push_back(Choose(QStringLiteral("Español")));
  steps.push_back(See(QStringLiteral("Es necesario reiniciar la aplicación")));
  // The restart in the new language: the user stays signed in and the home screen
  // speaks Spanish.
  steps.push_back(Tap(QStringLiteral("Reiniciar")));
  steps.push_back(See(QStringLiteral("Sesiones totales 1"), std::chrono::seconds(60)));
  steps.push_back(See(QStringLiteral("Estadísticas")));
  // Log out and sign in again, in Spanish.
  LogOutAndSignIn(steps, kSpanish, QStringLiteral("type the e-mail address and the password in Spanish"), email,
                  password);
  steps.push_back(See(QStringLiteral("Sesiones totales 1")));
  return steps;
}

// The benchmark's stay on a live screen: nothing is touched for LUMARO_E2E_HOLD_SECONDS
// (60 by default) while the process's cost is measured (Road::hold).
Step Hold(const QString& screen) {
  const long long seconds = std::max(1LL, QString::fromStdString(Env("LUMARO_E2E_HOLD_SECONDS")).toLongLong());
  Step step{screen, [] { return true; }, {}};
  step.hold = std::chrono::seconds(Env("LUMARO_E2E_HOLD_SECONDS").empty() ? 60 : seconds);
  return step;
}

// The monitoring chart once it draws points (its "No data" gone).
bool MonitoringChartDrawn() {
  return FindNamed(QStringLiteral("MonitoringChartWidget")) != nullptr &&
         FindText(QStringLiteral("No data")) == nullptr;
}

std::vector<Step> RegistrationToLiveTracking();

// The benchmark's road: the registration road as far as the live tracking screen, a stay
// there, then the monitoring tab with its live chart and a stay there.
std::vector<Step> BenchSteps() {
  std::vector<Step> steps = RegistrationToLiveTracking();
  steps.push_back(Hold(QStringLiteral("tracking")));
  steps.push_back(TapTab(QStringLiteral("Monitoring"), 1));
  steps.push_back({QStringLiteral("see the monitoring chart"), MonitoringChartDrawn, {}, std::chrono::seconds(60)});
  steps.push_back(Hold(QStringLiteral("monitoring")));
  return steps;
}

// Registration, onboarding, connection, electrodes and calibration, then the tracking tab
// until its values are live.
std::vector<Step> RegistrationToLiveTracking() {
  const QString email = QString::fromStdString(Env("LUMARO_E2E_EMAIL"));
  const QString password = QString::fromStdString(Env("LUMARO_E2E_PASSWORD"));
  std::vector<Step> steps;
  steps.push_back(Tap(QStringLiteral("Get Started"), std::chrono::seconds(60)));
  steps.push_back(Choose(QStringLiteral("English")));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(Choose(QStringLiteral("Spain")));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(Fill(QStringLiteral("type the names"), {QStringLiteral("Ana"), QStringLiteral("Ruiz")}));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(Choose(QStringLiteral("Female")));
  steps.push_back(Choose(QStringLiteral("18-30")));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(Fill(QStringLiteral("type the e-mail address"), {email}));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(Fill(QStringLiteral("type the password twice"), {password, password}));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back({QStringLiteral("type the mailed code"),
                   [] { return !MailedCode().isEmpty() && !VisibleEdits().empty(); },
                   [] { TypeInto(VisibleEdits().front(), MailedCode()); }});
  steps.push_back(Tap(QStringLiteral("Next")));
  // The device onboarding of a new account, then the search.
  steps.push_back(Tap(QStringLiteral("Headband")));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(Tap(QStringLiteral("Yes (move forward)")));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(See(QStringLiteral("Choose your device")));
  steps.push_back(Tap(QStringLiteral("Headband")));
  steps.push_back(Tap(QStringLiteral("Connect")));
  steps.push_back(See(QStringLiteral("Connected"), std::chrono::seconds(60)));
  steps.push_back(Tap(QStringLiteral("Next")));
  // The electrode check.
  steps.push_back(See(QStringLiteral("Measuring Resistance Before Calibration")));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(See(QStringLiteral("Connect electrodes")));
  steps.push_back(Tap(QStringLiteral("Next")));
  // The calibration.
  steps.push_back(See(QStringLiteral("Why calibration is important?")));
  steps.push_back(Tap(QStringLiteral("Next")));
  steps.push_back(See(QStringLiteral("Before calibration")));
  steps.push_back(Tap(QStringLiteral("Next")));
  // The countdown once the calibrator is ready, then the measure itself (half a minute
  // of the headband's signal on the real clock) with the eyes closed.
  steps.push_back(See(QStringLiteral("Baseline measure"), std::chrono::seconds(60)));
  steps.push_back(See(QStringLiteral("Close your eyes")));
  // A good calibration brings the main screen with the individual frequency found.
  steps.push_back(See(QStringLiteral("WOW! Your iAF is..."), std::chrono::seconds(90)));
  steps.push_back(Tap(QStringLiteral("Close")));
  steps.push_back(See(QStringLiteral("How to return to the instructions")));
  steps.push_back(Tap(QStringLiteral("Skip")));
  steps.push_back(See(QStringLiteral("Total sessions 0")));
  // The tracking tab, live from the headband.
  steps.push_back(TapTab(QStringLiteral("Tracking"), -1));
  steps.push_back(See(QStringLiteral("Fatigue")));
  steps.push_back(See(QStringLiteral("Current slot:")));
  // The headband's baselines come a minute or so after the calibration: the tracking
  // turns active and the trainings open.
  steps.push_back(SeeStarting(QStringLiteral("Fatigue accumulates "), std::chrono::seconds(240)));
  steps.push_back(See(QStringLiteral("it's too early to rest  \u2192")));
  return steps;
}

std::vector<Step> RoadSteps() {
  if (Env("LUMARO_E2E_ROAD") == "sign-in") return SignInSteps();
  if (Env("LUMARO_E2E_ROAD") == "bench") return BenchSteps();
  std::vector<Step> steps = RegistrationToLiveTracking();
  // The trainings are open now.
  steps.push_back(TapTab(QStringLiteral("Training"), 2));
  steps.push_back(See(QStringLiteral("Trainings are available")));
  steps.push_back(See(QStringLiteral("Full reboot")));
  // The training for sleep with the backend's soundtrack: its start prepares the
  // playlist's sounds, counts down and runs the first level; its cancel ends the run
  // with the results, too short to rate.
  steps.push_back(Tap(QStringLiteral("Full reboot")));
  steps.push_back(TapEnabled(QStringLiteral("Start"), std::chrono::seconds(60)));
  steps.push_back(SeeAny(
      {QStringLiteral("Breathe in"), QStringLiteral("Breathe out"), QStringLiteral("Go!"), QStringLiteral("Level 1")},
      std::chrono::seconds(60)));
  steps.push_back(See(QStringLiteral("Level 1")));
  steps.push_back(See(QStringLiteral("At the first level, you need to calm down")));
  steps.push_back(Tap(QStringLiteral("Cancel")));
  steps.push_back(See(QStringLiteral("Result")));
  steps.push_back(See(QStringLiteral("Not enough data")));
  steps.push_back(Tap(QStringLiteral("Ok")));
  steps.push_back(See(QStringLiteral("Trainings are available")));
  // The session's minute uploads, seen on the backend's side (LUMARO_E2E_UPLOADED_FILE).
  steps.push_back({QStringLiteral("wait for the minute's uploads"),
                   [] { return QFile::exists(QString::fromStdString(Env("LUMARO_E2E_UPLOADED_FILE"))); },
                   {},
                   std::chrono::seconds(180)});
  // Home again: the statistics of the day.
  steps.push_back(TapTab(QStringLiteral("Home"), 0));
  steps.push_back(See(QStringLiteral("Statistics")));
  steps.push_back(SeeStarting(QStringLiteral("Total sessions ")));
  return steps;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int lumaro_app_main(const LumaroHostContext* host) {
  const std::string real = Env("LUMARO_E2E_REAL_APP");
  void* module = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    Report(QStringLiteral("FAILED load the application module: ") + QString::fromLocal8Bit(dlerror()));
    return 1;
  }
  auto entry = reinterpret_cast<LumaroAppEntry>(dlsym(module, LUMARO_APP_ENTRY_NAME));
  realStop = reinterpret_cast<LumaroAppStop>(dlsym(module, LUMARO_APP_STOP_NAME));
  if (!entry) {
    Report(QStringLiteral("FAILED the application module has no entry"));
    return 1;
  }
  const int started = entry(host);
  if (started != 0) {
    Report(QStringLiteral("FAILED the application module did not start: %1").arg(started));
    return started;
  }
  new Road(static_cast<QWidget*>(host->view), RoadSteps());
  return 0;
}

extern "C" __attribute__((visibility("default"))) void lumaro_app_stop() {
  if (realStop) realStop();
}
