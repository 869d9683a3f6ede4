#pragma once

// CourseSettingsBloc: the playlist a user chose for a course type, kept in the
// preferences under <local part of the e-mail>_course_<CourseType index>_playlistName.
// A get emits loading, then loaded with the stored name (none when absent); a save
// stores the name and emits loaded with it. UI thread only.

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

#include "app/core/event_state_holder.h"
#include "app/models/training/course.h"

struct CourseSettingsEventGet {
  QString email;
  CourseType courseType = CourseType::stressResistance;
};

// A save without a playlist name fails before anything is stored; no state follows.
struct CourseSettingsEventSave {
  QString email;
  CourseType courseType = CourseType::stressResistance;
  std::optional<QString> playlistName;
};

using CourseSettingsEvent = std::variant<CourseSettingsEventGet, CourseSettingsEventSave>;

struct CourseSettingsState {
  enum class Kind { loading, loaded };
  Kind kind = Kind::loaded;
  std::optional<QString> playlistName = {};

  static CourseSettingsState loading() { return {Kind::loading, std::nullopt}; }
  static CourseSettingsState loaded(std::optional<QString> playlistName) {
    return {Kind::loaded, std::move(playlistName)};
  }

  // "CourseSettingsState.loading()", "CourseSettingsState.loaded(playlistName: rain)".
  QString toString() const;
  bool operator==(const CourseSettingsState&) const = default;
};

class CourseSettingsBloc : public EventStateHolder<CourseSettingsEvent, CourseSettingsState> {
 public:
  explicit CourseSettingsBloc(std::shared_ptr<QSettings> preferences);

  static QString storePath(const QString& email, CourseType type);
  static QString playlistKey(const QString& email, CourseType type);

 private:
  std::shared_ptr<QSettings> preferences_;
};
