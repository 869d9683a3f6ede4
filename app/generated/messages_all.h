#pragma once

// The registry of the generated message tables: which table answers for a locale name,
// and registering it with the message lookup. The tables are part of the program, so
// every loader completes at once.

#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include "app/generated/intl.h"

namespace intl {

// Table name to loader, in the order "en_US", "es", "ru". Every loader does nothing.
const std::vector<std::pair<QString, std::function<bool()>>>& _deferredLibraries();

// "en_US", "es" and "ru" give their table, built at its first use; any other name none.
const MessageLookup* _findExact(const QString& localeName);

// Whether _findExact gives a table for the name; a failure inside counts as none.
bool _messagesExistFor(const QString& localeName);

// The table for the name, its canonical form or its language part, whichever
// _findExact knows first; or none.
const MessageLookup* _findGeneratedMessagesFor(const QString& localeName);

// Registers the table for a locale name: true when a table was found for it (registered
// now or before), false when none was.
bool initializeMessages(const QString& localeName);

// The three tables; each is built once, at its first use.
const MessageLookup& messagesEnUs();
const MessageLookup& messagesEs();
const MessageLookup& messagesRu();

}  // namespace intl
