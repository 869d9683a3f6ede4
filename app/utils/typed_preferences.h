#pragma once

// Typed reads and writes over the key-value preferences. QSettings keeps numbers and
// flags as bare text, so a value read back would have lost its type; here every value is
// stored as its type's name, a colon and the value ("real:50", "bool:true",
// "list:[\"a\"]"), and a read of another type than the one stored fails. UI thread only.

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

class TypedPreferences {
 public:
  // The stored value; none when the key is absent; the failure's text when the key holds
  // a value of another type.
  template <typename T>
  using Read = std::expected<std::optional<T>, QString>;
  // A write that failed gives the failure's text.
  using Written = std::expected<void, QString>;

  virtual ~TypedPreferences() = default;

  virtual Read<QString> getString(const QString& key) const = 0;
  virtual Read<double> getDouble(const QString& key) const = 0;
  virtual Read<std::int64_t> getInt(const QString& key) const = 0;
  virtual Read<bool> getBool(const QString& key) const = 0;
  virtual Read<QStringList> getStringList(const QString& key) const = 0;

  virtual Written setString(const QString& key, const QString& value) = 0;
  virtual Written setDouble(const QString& key, double value) = 0;
  virtual Written setInt(const QString& key, std::int64_t value) = 0;
  virtual Written setBool(const QString& key, bool value) = 0;
  virtual Written setStringList(const QString& key, const QStringList& value) = 0;
};

// The product's: the application's QSettings (the per-user file of the desktop's
// configuration folder).
class QSettingsPreferences final : public TypedPreferences {
 public:
  explicit QSettingsPreferences(std::shared_ptr<QSettings> settings);

  Read<QString> getString(const QString& key) const override;
  Read<double> getDouble(const QString& key) const override;
  Read<std::int64_t> getInt(const QString& key) const override;
  Read<bool> getBool(const QString& key) const override;
  Read<QStringList> getStringList(const QString& key) const override;

  Written setString(const QString& key, const QString& value) override;
  Written setDouble(const QString& key, double value) override;
  Written setInt(const QString& key, std::int64_t value) override;
  Written setBool(const QString& key, bool value) override;
  Written setStringList(const QString& key, const QStringList& value) override;

 private:
  // The payload stored under `key` with the type `tag`; none when absent.
  Read<QString> payload(const QString& key, QLatin1String tag) const;
  Written put(const QString& key, QLatin1String tag, const QString& payload);

  std::shared_ptr<QSettings> settings_;
};
