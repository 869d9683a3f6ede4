#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <QString>

#include "app/utils/instant.h"
#include "my_logger/models/log_config.h"
#include "my_logger/models/log_level.h"

namespace my_logger {

// Helpers of the logger: the clock, time texts and enumeration names.
class Utils {
 public:
  using Clock = std::function<app::Instant()>;

  // The current local time as text: with the configuration's timeFormat when that is not
  // empty, else in the standard date-time form ("2026-12-16 14:05:09.120", microseconds
  // only when not zero).
  static QString getCurrentTime(const LogConfig& config);
  static QString formatTime(const LogConfig& config, app::Instant instant);
  // Milliseconds since the Unix epoch (floor of the microseconds divided by 1000).
  static qint64 getCurrentTimeInMillis();
  static qint64 toMillis(app::Instant instant);

  // The logger's clock: the system clock unless a ScopedClock replaces it.
  static app::Instant now();

  // The bare name of a value ("INFO"); an empty text for an absent value.
  template <typename E>
  static QString fromEnumToString(std::optional<E> value) {
    if (!value) {
      return {};
    }
    for (const auto& [candidate, name] : EnumValues<E>::kValues) {
      if (candidate == *value) {
        return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
      }
    }
    return {};
  }

  // The value whose name equals the given name ignoring letter case; nothing for an
  // absent name or a name that matches no value.
  template <typename E>
  static std::optional<E> toEnum(const std::optional<QString>& name) {
    if (!name) {
      return std::nullopt;
    }
    for (const auto& [candidate, candidateName] : EnumValues<E>::kValues) {
      if (name->compare(QLatin1String(candidateName.data(), static_cast<qsizetype>(candidateName.size())),
                        Qt::CaseInsensitive) == 0) {
        return candidate;
      }
    }
    return std::nullopt;
  }

  // Replaces the logger's clock for its lifetime (tests).
  class ScopedClock {
   public:
    explicit ScopedClock(Clock clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

   private:
    Clock previous_;
  };

 private:
  static Clock& clock();
};

}  // namespace my_logger
