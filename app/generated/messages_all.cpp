/*
 * Finds the message table for a locale name and registers it with the lookup. A name is tried as
 * given, then in canonical form, then as its language part. initializeMessages first settles on a
 * table name, then registers that table unless an earlier call already did.
 */
#include "app/generated/messages_all.h"

namespace intl {
namespace {

// The first of the name, its canonical form and its language part that passes.
template <typename Accepts>
std::optional<QString> firstCandidate(const QString& localeName, Accepts accepts) {
  // The most exact form comes first: "ru_RU" names no table itself, but its language part "ru"
  // does.
  for (const QString& candidate : {localeName, canonicalizedLocale(localeName), shortLocale(localeName)}) {
    if (accepts(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::pair<QString, std::function<bool()>>>& _deferredLibraries() {
  static const std::vector<std::pair<QString, std::function<bool()>>> kLibraries = {
      {QStringLiteral("en_US"), [] { return true; }},
      {QStringLiteral("es"), [] { return true; }},
      {QStringLiteral("ru"), [] { return true; }},
  };
  return kLibraries;
}

const MessageLookup* _findExact(const QString& localeName) {
  if (localeName == QLatin1String("en_US")) {
    return &messagesEnUs();
  }
  if (localeName == QLatin1String("es")) {
    return &messagesEs();
  }
  if (localeName == QLatin1String("ru")) {
    return &messagesRu();
  }
  return nullptr;
}

bool _messagesExistFor(const QString& localeName) {
  // Building a table at its first use may throw. The static then stays unbuilt, and a later call
  // tries again.
  try {
    return _findExact(localeName) != nullptr;
  } catch (...) {
    return false;
  }
}

const MessageLookup* _findGeneratedMessagesFor(const QString& localeName) {
  const auto name = firstCandidate(localeName, _messagesExistFor);
  return name ? _findExact(*name) : nullptr;
}

bool initializeMessages(const QString& localeName) {
  const auto& libraries = _deferredLibraries();
  const auto loaderFor = [&libraries](const QString& name) {
    for (const auto& [libraryName, loader] : libraries) {
      if (libraryName == name) {
        return &loader;
      }
    }
    // The cast gives both returns of the lambda the same type, which its deduced return type
    // requires.
    return static_cast<const std::function<bool()>*>(nullptr);
  };
  const auto tableName =
      firstCandidate(localeName, [&loaderFor](const QString& name) { return loaderFor(name) != nullptr; });
  if (!tableName) {
    return false;
  }
  (*loaderFor(*tableName))();
  initializeRegistry();
  // Loading a language again keeps its existing registration.
  if (!isRegistered(*tableName)) {
    const QString canonical = canonicalizedLocale(*tableName);
    if (const MessageLookup* table = _findGeneratedMessagesFor(canonical)) {
      // Registered under both names, so that either finds the table.
      registerTable(*tableName, table);
      registerTable(canonical, table);
    }
  }
  return true;
}

}  // namespace intl
