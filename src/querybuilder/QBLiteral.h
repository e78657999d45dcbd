// How an answer to a variable prompt is written into a saved query's SQL: always as one literal of
// the SQL dialect of the query's database, so that no answer can end the literal early, start a
// comment or add a statement.
//
//   text     the database connection's own string literal (quote characters doubled; see
//            vandra::engine::Connection::quoteString); without a database, the same rule by hand:
//            single quotes around the text, single quotes inside doubled
//   number   written only once it converts (an integer, else a floating-point number in the
//            locale's notation); then in SQL's own notation: decimal digits, a point before the
//            decimals, an exponent where needed; a negative number in parentheses, so that a minus
//            written in front of the placeholder never makes "--"
//
// Main thread only (it may connect the database through the default session).
#pragma once

#include "platform/core/vandra_export.h"

#include <QString>

namespace vandra::qb {

// `value` as one string literal of the database `databaseName` (an alias or database of the default
// session; empty for none). A value holding a NUL character cannot be one literal of any of the
// drivers' SQL texts and is refused with EDatabaseError; connection errors propagate.
VANDRA_EXPORT QString sqlStringLiteral(const QString &databaseName, const QString &value);

// The string literal rule of the drivers in standard SQL: single quotes, inner ones doubled.
VANDRA_EXPORT QString standardStringLiteral(const QString &value);

// When `answer` converts as an integer (the host's conversion: optional sign, decimal digits, or "$"
// and "0x" hexadecimal) or as a floating-point number (the locale's decimal separator), sets
// `literal` to the number in SQL notation and returns true; else returns false.
VANDRA_EXPORT bool sqlNumberLiteral(const QString &answer, QString &literal);

// The driver name ("STANDARD", "SQLITE", "POSTGRES") of a database or alias of the default session;
// empty when the name is neither.
VANDRA_EXPORT QString DriverNameOf(const QString &databaseName);

// `value` as it goes into an open place of the SQL of driver `driverName`, where the text is later
// split into lines at CR and LF: an answer's line breaks are written as character calls joined to the
// literal (char(13) on SQLite, chr(13) on PostgreSQL), so they stay part of the value and never
// become line breaks of the statement. `literal` is the value already quoted by the connection;
// `reopen` opens the literal again after a call (the quote itself when empty; "E'" in an E'' string).
VANDRA_EXPORT QString withLineBreakCalls(const QString &literal, QChar quote, const QString &driverName,
                                         const QString &reopen = QString());

// `name` (a table or field) as the SQL of `databaseName` writes it: on STANDARD always between double
// quotes, as the desktop SQL writes names; elsewhere plain when it is a plain name the engine reads
// unchanged, else with the connection's own identifier quote.
VANDRA_EXPORT QString sqlName(const QString &databaseName, const QString &name);

// The string quote of a calculated String value or of a criteria value: a double quote on STANDARD
// (the desktop SQL's string literal), a single quote everywhere else, where a double quote names a
// column.
VANDRA_EXPORT QString stringQuoteOf(const QString &databaseName);

} // namespace vandra::qb
