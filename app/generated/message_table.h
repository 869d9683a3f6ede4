#pragma once

// Shared by the three table sources: the row macros of a table literal and short
// helpers for message functions. Included by those sources only.

#include "app/generated/intl.h"

// A plain text row and a message function row; `name` is the key (see MessageEntry).
#define LUMARO_TABLE_PLAIN(name, text) {#name, ::intl::Message(text)},
#define LUMARO_TABLE_FUNCTION(name, function, arity) {#name, ::intl::Message(&function, arity)},

namespace intl::table {

// The text form of argument `index`; an absent argument gives an empty text.
inline QString arg(const MessageArgs& args, qsizetype index) { return argText(args.value(index)); }

inline QString text(const char16_t* literal) { return QString::fromUtf16(literal); }

// The count of a plural message; a count that is no number counts as 0.
inline double count(const MessageArgs& args) { return args.value(0).toDouble(); }

}  // namespace intl::table
