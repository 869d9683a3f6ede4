#pragma once

// Typed preferences in memory: every value keeps the type it was written with, so a read
// of another type fails as it does over QSettings. Writes are recorded in order; a write
// of the key named in `failWriteOf` fails and changes nothing.

#include <map>
#include <variant>
#include <vector>

#include "app/utils/typed_preferences.h"

namespace lumaro::test {

class FakePreferences final : public TypedPreferences {
 public:
  using Value = std::variant<QString, double, std::int64_t, bool, QStringList>;

  Read<QString> getString(const QString& key) const override { return get<QString>(key); }
  Read<double> getDouble(const QString& key) const override { return get<double>(key); }
  Read<std::int64_t> getInt(const QString& key) const override { return get<std::int64_t>(key); }
  Read<bool> getBool(const QString& key) const override { return get<bool>(key); }
  Read<QStringList> getStringList(const QString& key) const override { return get<QStringList>(key); }

  Written setString(const QString& key, const QString& value) override { return set(key, value); }
  Written setDouble(const QString& key, double value) override { return set(key, value); }
  Written setInt(const QString& key, std::int64_t value) override { return set(key, value); }
  Written setBool(const QString& key, bool value) override { return set(key, value); }
  Written setStringList(const QString& key, const QStringList& value) override { return set(key, value); }

  std::map<QString, Value> values;
  std::vector<QString> writes;
  QString failWriteOf;

 private:
  template <typename T>
  Read<T> get(const QString& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::unexpected(QStringLiteral("Preference \"%1\" has another type").arg(key));
  }
  Written set(const QString& key, Value value) {
    if (key == failWriteOf) return std::unexpected(QStringLiteral("Preference \"%1\" could not be written").arg(key));
    writes.push_back(key);
    values[key] = std::move(value);
    return {};
  }
};

}  // namespace lumaro::test
