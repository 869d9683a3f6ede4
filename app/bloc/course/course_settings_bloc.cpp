/*
 * Answers get and save events by reading or writing one preferences entry per user and course
 * type. Both handlers build the key through the same function, so a saved name is found by a later
 * get, and each reports its outcome as a loaded state.
 */
#include "app/bloc/course/course_settings_bloc.h"

#include <stdexcept>

#include "app/models/network/json_record.h"
#include "app/utils/debug_trace.h"
#include "app/utils/logic_utils.h"

QString CourseSettingsState::toString() const {
  if (kind == Kind::loading) return QStringLiteral("CourseSettingsState.loading()");
  return QStringLiteral("CourseSettingsState.loaded(playlistName: ") + api::json_record::show(playlistName) +
         QLatin1Char(')');
}

CourseSettingsBloc::CourseSettingsBloc(std::shared_ptr<QSettings> preferences)
    : EventStateHolder(CourseSettingsState::loaded(std::nullopt)), preferences_(std::move(preferences)) {
  on<CourseSettingsEventGet>([this](const CourseSettingsEventGet& event, Emitter& publish) {
    publish(CourseSettingsState::loading());
    // An invalid variant means the key is absent, which keeps "nothing stored" distinct from a
    // stored empty name.
    const QVariant stored = preferences_->value(playlistKey(event.email, event.courseType));
    publish(CourseSettingsState::loaded(stored.isValid() ? std::optional(stored.toString()) : std::nullopt));
  });
  on<CourseSettingsEventSave>([this](const CourseSettingsEventSave& event, Emitter& publish) {
    // Checked before the write, so a failed save leaves the earlier choice in place.
    if (!event.playlistName) throw std::invalid_argument("A course setting needs a playlist name");
    preferences_->setValue(playlistKey(event.email, event.courseType), *event.playlistName);
    app::debugTrace(QStringLiteral("Course settings saved: playlist ") + *event.playlistName);
    publish(CourseSettingsState::loaded(event.playlistName));
  });
}

// The type's index is part of the stored key, so changing the indexes would detach existing
// entries. Local part ann with index 0 gives ann_course_0.
QString CourseSettingsBloc::storePath(const QString& email, CourseType type) {
  return app::StringEmailEx::keyFromEmail(email) + QStringLiteral("_course_") + QString::number(courseTypeIndex(type));
}

QString CourseSettingsBloc::playlistKey(const QString& email, CourseType type) {
  return storePath(email, type) + QStringLiteral("_playlistName");
}
