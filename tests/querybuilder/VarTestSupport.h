// The variables file as the tests see it: records written and read byte by byte at the offsets of
// the file's record table, independently of the code under test, and the Variables page driven by
// its buttons.
#pragma once

#include "QBTestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace qbtest {

constexpr int kRec = 10468;

struct VarField {
    int offset;
    int width;
};
inline constexpr VarField kName{0, 100}, kType{101, 10}, kPrompt{112, 255};
inline VarField valueField(int k) { return {368 + 101 * k, 100}; }

// One record: the strings in Windows-1252, zero bytes after each length.
inline QByteArray varRecord(const QByteArray &name, const QByteArray &type, const QByteArray &prompt,
                            const QList<QByteArray> &values = {})
{
    QByteArray r(kRec, '\0');
    auto put = [&r](VarField f, const QByteArray &s) {
        r[f.offset] = char(s.size());
        r.replace(f.offset + 1, s.size(), s);
    };
    put(kName, name);
    put(kType, type);
    put(kPrompt, prompt);
    for (int k = 0; k < values.size(); ++k)
        put(valueField(k), values[k]);
    return r;
}

// The string of `field` in record `rec` of `file`: its length byte, then that many bytes. A length
// beyond the width fails the test.
inline QByteArray fieldOf(const QByteArray &file, int rec, VarField f)
{
    const int at = rec * kRec + f.offset;
    if (at + 1 + f.width > file.size()) {
        ADD_FAILURE() << "record " << rec << " lies beyond the file's " << file.size() << " bytes";
        return {};
    }
    const int len = quint8(file[at]);
    EXPECT_LE(len, f.width) << "record " << rec << " at offset " << f.offset;
    return file.mid(at + 1, len);
}

// The lengths of the 100 values of record `rec`.
inline QList<int> valueLengths(const QByteArray &file, int rec)
{
    QList<int> out;
    for (int k = 0; k < 100; ++k)
        out << quint8(file[rec * kRec + valueField(k).offset]);
    return out;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace qbtest
