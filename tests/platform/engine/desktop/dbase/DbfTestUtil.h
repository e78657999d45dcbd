// Helpers shared by the dBASE codec tests: reading whole tables, patching bytes of files.
#pragma once

#include "platform/engine/desktop/dbase/DbfTable.h"

#include <QFile>
#include <QString>
#include <QVariant>
#include <QVector>
#include <gtest/gtest.h>

#include <ostream>

// Readable QString and QVariant values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QVariant &v, std::ostream *os)
{
    *os << (v.isValid() ? v.typeName() : "null") << '(' << v.toString().toStdString() << ')';
}

namespace vandra::test {

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every record of the table through readRecord().
inline QVector<QVector<QVariant>> readAll(engine::TableFile &t)
{
    QVector<QVector<QVariant>> rows;
    for (std::int64_t r = 0; r < t.recordCount(); ++r) {
        QVector<QVariant> v;
        t.readRecord(r, v);
        rows.append(v);
    }
    return rows;
}

inline QString pythonInterpreter()
{
    // The distribution's interpreter has python3-dbfread / python3-dbf; a user's pyenv may not.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

} // namespace vandra::test
