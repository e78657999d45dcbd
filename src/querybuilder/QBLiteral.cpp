#include "querybuilder/QBLiteral.h"

#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "platform/engine/Driver.h"

#include <QLocale>

namespace vandra::qb {

QString standardStringLiteral(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString sqlStringLiteral(const QString &databaseName, const QString &value)
{
    // The drivers hand SQL to their engines as NUL-terminated text: a NUL would cut the statement
    // inside the literal.
    if (value.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("A variable value cannot contain NUL characters"));
    if (databaseName.isEmpty())
        return standardStringLiteral(value);
    TDatabase *db = Session->OpenDatabase(databaseName);
    QString literal;
    try {
        literal = db->connection()->quoteString(value);
    } catch (...) {
        Session->CloseDatabase(db);
        throw;
    }
    Session->CloseDatabase(db);
    return literal;
}

bool sqlNumberLiteral(const QString &answer, QString &literal)
{
    QString text;
    try {
        const qint64 i = StrToInt64(answer);
        text = QString::number(i);
    } catch (const EConvertError &) {
        // Not an integer: the floating-point reading decides.
        double d = 0;
        if (!TryStrToFloat(answer, d))
            return false;
        if (d == 0)
            d = 0;   // no "-0"
        text = QLocale::c().toString(d, 'g', QLocale::FloatingPointShortest);
    }
    literal = text.startsWith(QLatin1Char('-')) ? QLatin1Char('(') + text + QLatin1Char(')') : text;
    return true;
}

} // namespace vandra::qb
