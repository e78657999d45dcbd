// What the desktop SQL dialect writes that SQLite reads otherwise: table file names without quotes
// ("FROM STATES.DB"), the standard SUBSTRING(x FROM n FOR m), and date, time and timestamp literals
// in the engine's forms (m/d/yyyy, the locale's short date, ISO).
#pragma once

#include "platform/engine/Types.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace vandra::engine::desktop {

// The statement with unquoted table file names that name one of `tables` quoted, and SUBSTRING ...
// FROM ... FOR rewritten as substr(). Literals, quoted names and comments are left as they are; the
// result is spliced from the original text.
QString rewriteDesktopSql(const QString &sql, const QStringList &tables);

// A date, time or timestamp (by `type`: ftDate, ftTime, ftDateTime) written as ISO, m/d/yyyy (with an
// optional time), or the locale's short date / time. False when the text is none of these.
bool parseEngineDateTime(const QString &text, TFieldType type, QVariant *out);

} // namespace vandra::engine::desktop
