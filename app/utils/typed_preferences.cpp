/*
 * Keeps each preference as one tagged string in QSettings and parses it back by type. The getters
 * share payload, which tells an absent key, a mismatch and a usable text apart before any
 * conversion. The setters format their value and share put, which writes and syncs at once. The
 * tags are part of the stored format, so renaming one makes values already saved under it
 * unreadable.
 */
#include "app/utils/typed_preferences.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

const QLatin1String kText("text");
const QLatin1String kReal("real");
const QLatin1String kInt("int");
const QLatin1String kBool("bool");
const QLatin1String kList("list");

QString typeFailure(const QString& key, QLatin1String wanted) {
  return QStringLiteral("Preference \"%1\" is not of type %2").arg(key, wanted);
}

}  // namespace

QSettingsPreferences::QSettingsPreferences(std::shared_ptr<QSettings> settings) : settings_(std::move(settings)) {}

TypedPreferences::Read<QString> QSettingsPreferences::payload(const QString& key, QLatin1String tag) const {
  const QVariant stored = settings_->value(key);
  if (!stored.isValid()) return std::nullopt;
  // put writes strings only, so another kind of variant is reported as a mismatch, not as an
  // absent key.
  if (stored.typeId() != QMetaType::QString) return std::unexpected(typeFailure(key, tag));
  const QString text = stored.toString();
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  // The whole tag must match: "int:5" read as real fails here, although 5 would parse as a double.
  // Text without a colon fails too.
  if (colon < 0 || QStringView(text).left(colon) != tag) return std::unexpected(typeFailure(key, tag));
  // Only the first colon separates, so "text:a:b" gives "a:b" and values may contain colons.
  return text.mid(colon + 1);
}

TypedPreferences::Read<QString> QSettingsPreferences::getString(const QString& key) const {
  return payload(key, kText);
}

TypedPreferences::Read<double> QSettingsPreferences::getDouble(const QString& key) const {
  auto text = payload(key, kReal);
  // The failure is unwrapped first and the absent key second, so only a stored payload reaches the
  // parser.
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  bool ok = false;
  const double value = (*text)->toDouble(&ok);
  if (!ok) return std::unexpected(typeFailure(key, kReal));
  return value;
}

TypedPreferences::Read<std::int64_t> QSettingsPreferences::getInt(const QString& key) const {
  auto text = payload(key, kInt);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  bool ok = false;
  const qlonglong value = (*text)->toLongLong(&ok);
  if (!ok) return std::unexpected(typeFailure(key, kInt));
  return static_cast<std::int64_t>(value);
}

TypedPreferences::Read<bool> QSettingsPreferences::getBool(const QString& key) const {
  auto text = payload(key, kBool);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  // Just these two lower-case spellings are accepted; "1" or "True" is a type failure.
  if (**text == QLatin1String("true")) return true;
  if (**text == QLatin1String("false")) return false;
  return std::unexpected(typeFailure(key, kBool));
}

TypedPreferences::Read<QStringList> QSettingsPreferences::getStringList(const QString& key) const {
  auto text = payload(key, kList);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson((*text)->toUtf8());
  // Malformed JSON yields a null document, so it fails here together with valid JSON that is not
  // an array.
  if (!document.isArray()) return std::unexpected(typeFailure(key, kList));
  QStringList out;
  for (const auto& item : document.array()) {
    // One item that is not a string fails the whole read, so a caller does not get a shortened
    // list.
    if (!item.isString()) return std::unexpected(typeFailure(key, kList));
    out << item.toString();
  }
  return out;
}

TypedPreferences::Written QSettingsPreferences::put(const QString& key, QLatin1String tag, const QString& payload) {
  settings_->setValue(key, tag + QLatin1Char(':') + payload);
  // Syncing before the status check lets an error in reaching the storage show up in this call's
  // result.
  settings_->sync();
  if (settings_->status() != QSettings::NoError)
    return std::unexpected(QStringLiteral("Preference \"%1\" could not be written").arg(key));
  return {};
}

TypedPreferences::Written QSettingsPreferences::setString(const QString& key, const QString& value) {
  return put(key, kText, value);
}

TypedPreferences::Written QSettingsPreferences::setDouble(const QString& key, double value) {
  // Seventeen significant digits bring a finite double back exactly: 0.1 is stored as
  // "real:0.10000000000000001" and reads back as the same double.
  return put(key, kReal, QString::number(value, 'g', 17));
}

TypedPreferences::Written QSettingsPreferences::setInt(const QString& key, std::int64_t value) {
  return put(key, kInt, QString::number(value));
}

TypedPreferences::Written QSettingsPreferences::setBool(const QString& key, bool value) {
  return put(key, kBool, value ? QStringLiteral("true") : QStringLiteral("false"));
}

TypedPreferences::Written QSettingsPreferences::setStringList(const QString& key, const QStringList& value) {
  // JSON quoting keeps item boundaries clear: the items a and b,c become list:["a","b,c"].
  return put(key, kList,
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact)));
}
