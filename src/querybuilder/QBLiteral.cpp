#include "querybuilder/QBLiteral.h"

#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "platform/engine/Driver.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>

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

QString DriverNameOf(const QString &databaseName)
{
    if (databaseName.isEmpty())
        return {};
    QString driver;
    if (Session->IsAlias(databaseName)) {
        driver = Session->GetAliasDriverName(databaseName);
    } else if (TDatabase *db = Session->FindDatabase(databaseName)) {
        QMap<QString, QString> params;
        db->resolve(driver, params);
    }
    return driver;
}

QString withLineBreakCalls(const QString &literal, QChar quote, const QString &driverName, const QString &reopen)
{
    const QString again = reopen.isEmpty() ? QString(quote) : reopen;
    if (!literal.contains(QLatin1Char('\r')) && !literal.contains(QLatin1Char('\n')))
        return literal;
    const QString fn = driverName == QLatin1String("POSTGRES") ? QStringLiteral("chr") : QStringLiteral("char");
    QString out;
    for (QChar c : literal) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            out += quote + QStringLiteral(" || %1(%2) || ").arg(fn).arg(int(c.unicode())) + again;
        else
            out += c;
    }
    return out;
}

namespace {

// Words the engines read as keywords rather than names where a name can stand.
bool isKeyword(const QString &name)
{
    static const QStringList words = {
        QStringLiteral("ALL"),    QStringLiteral("AND"),    QStringLiteral("AS"),      QStringLiteral("ASC"),
        QStringLiteral("BETWEEN"), QStringLiteral("BY"),    QStringLiteral("CASE"),    QStringLiteral("CHECK"),
        QStringLiteral("COLUMN"), QStringLiteral("CREATE"), QStringLiteral("CROSS"),   QStringLiteral("DEFAULT"),
        QStringLiteral("DELETE"), QStringLiteral("DESC"),   QStringLiteral("DISTINCT"), QStringLiteral("DROP"),
        QStringLiteral("ELSE"),   QStringLiteral("END"),    QStringLiteral("EXISTS"),  QStringLiteral("FROM"),
        QStringLiteral("FULL"),   QStringLiteral("GROUP"),  QStringLiteral("HAVING"),  QStringLiteral("IN"),
        QStringLiteral("INDEX"),  QStringLiteral("INNER"),  QStringLiteral("INSERT"),  QStringLiteral("INTO"),
        QStringLiteral("IS"),     QStringLiteral("JOIN"),   QStringLiteral("KEY"),     QStringLiteral("LEFT"),
        QStringLiteral("LIKE"),   QStringLiteral("LIMIT"),  QStringLiteral("NOT"),     QStringLiteral("NULL"),
        QStringLiteral("OFFSET"), QStringLiteral("ON"),     QStringLiteral("OR"),      QStringLiteral("ORDER"),
        QStringLiteral("OUTER"),  QStringLiteral("PRIMARY"), QStringLiteral("REFERENCES"), QStringLiteral("RIGHT"),
        QStringLiteral("SELECT"), QStringLiteral("SET"),    QStringLiteral("TABLE"),   QStringLiteral("THEN"),
        QStringLiteral("TO"),     QStringLiteral("UNION"),  QStringLiteral("UNIQUE"),  QStringLiteral("UPDATE"),
        QStringLiteral("USER"),   QStringLiteral("USING"),  QStringLiteral("VALUES"),  QStringLiteral("WHEN"),
        QStringLiteral("WHERE"),  QStringLiteral("WITH"),
    };
    return words.contains(name.toUpper());
}

} // namespace

QString sqlName(const QString &databaseName, const QString &name)
{
    const QString driver = DriverNameOf(databaseName);
    if (driver.isEmpty() || driver == QLatin1String("STANDARD")) {
        QString n = name;
        n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + n + QLatin1Char('"');
    }
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // PostgreSQL folds a plain name to lower case: a name with capitals is only found quoted.
    const bool folds = driver == QLatin1String("POSTGRES") && name != name.toLower();
    if (plain.match(name).hasMatch() && !folds && !isKeyword(name))
        return name;
    TDatabase *db = Session->OpenDatabase(databaseName);
    QString quoted;
    try {
        quoted = db->connection()->quoteIdentifier(name);
    } catch (...) {
        Session->CloseDatabase(db);
        throw;
    }
    Session->CloseDatabase(db);
    return quoted;
}

QString stringQuoteOf(const QString &databaseName)
{
    const QString driver = DriverNameOf(databaseName);
    // Without a known driver the text stays as the desktop SQL writes it.
    if (driver.isEmpty() || driver == QLatin1String("STANDARD"))
        return QStringLiteral("\"");
    return QStringLiteral("'");
}

} // namespace vandra::qb
