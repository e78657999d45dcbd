// The query variables file (the data-file base path plus ".Var") and its record TQVarRec.
//
// The file is a plain sequence of fixed-size records, no header, nothing after the last record:
//
//   offset          size  field                 content
//   0               1     VarName length        0..100
//   1               100   VarName characters    name; "$$$Deleted" (exactly) marks a deleted record
//   101             1     VarType length        0..10
//   102             10    VarType characters    "String", "StringList", "Integer", "Real", "Currency",
//                                               "Date" or any other text (numeric)
//   112             1     VarPrompt length      0..255
//   113             255   VarPrompt characters  text shown when a value is asked for
//   368 + 101 k     1     VarValues[k] length   0..100, k = 0..99
//   369 + 101 k     100   VarValues[k] chars    pick-list value k
//   10468                 end of record
//
// Strings are length-prefixed in the package code page; bytes past a string's length carry no meaning
// (readers ignore them, this writer fills them with zeros). The value list is the values up to, not
// including, the first empty one.
//
// Never trusting a byte from disk: a file whose size is not a whole number of records, or a record
// whose length byte exceeds its field width, is read as far as it is sound; the first unsound place
// is remembered and reported as EInOutError naming the file, and from then on the file refuses
// every write, so nothing is written back that was not read.
//
// All I/O goes through vandra::fs (tests can fail the Nth call). One thread at a time.
#pragma once

#include "platform/core/FileLayer.h"
#include "platform/core/vandra_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

struct VANDRA_EXPORT TQVarRec
{
    static constexpr int RecordSize = 10468;
    static constexpr int NameOffset = 0, NameWidth = 100;
    static constexpr int TypeOffset = 101, TypeWidth = 10;
    static constexpr int PromptOffset = 112, PromptWidth = 255;
    static constexpr int ValuesOffset = 368, ValueStride = 101, ValueWidth = 100, ValueCount = 100;

    QString VarName;
    QString VarType;
    QString VarPrompt;
    std::array<QString, ValueCount> VarValues;

    // The pick list: the values before the first empty one.
    QStringList ValueList() const;

    // The record's 10468 bytes. A text longer than its field is cut to the field's width.
    QByteArray encode() const;
    // Reads `bytes` (RecordSize of them). Returns false and a description of the first unsound
    // length byte in `fault` when a length exceeds its field width; `out` is then unchanged.
    static bool decode(const QByteArray &bytes, TQVarRec &out, QString *fault = nullptr);
};

class VANDRA_EXPORT TQVarFile
{
public:
    // The host's message for a step on a file that is not open.
    static QString notOpenMessage();

    void Assign(const QString &fileName) { m_fileName = fileName; }
    const QString &FileName() const { return m_fileName; }

    // Opens the assigned file for reading and writing, creating it empty when missing. Position 0.
    // A size that is not a whole number of records is remembered as the file's damage, not thrown.
    void Reset();
    // Closes; EInOutError (the host's "I/O error 103") when the file is not open.
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }

    // Whole records in the file.
    std::int64_t FileSize();
    std::int64_t FilePos() const { return m_pos; }
    void Seek(std::int64_t record);

    // Reads the record at the position and moves past it. An unsound record becomes the file's
    // damage and is thrown (EInOutError naming the file).
    void Read(TQVarRec &rec);
    // The same, returning the record's raw bytes as well.
    void Read(TQVarRec &rec, QByteArray &raw);
    // Writes the record at the position (at the end: appends) and moves past it. Refused on a
    // damaged file.
    void Write(const TQVarRec &rec);

    // Empty when the file is sound as far as it has been read.
    const QString &Damage() const { return m_damage; }

    // Replaces the file with its live records (name not exactly "$$$Deleted"), in file order, each
    // with all its bytes as read: written to a temporary file in the same folder, flushed and synced,
    // then renamed over the file in one step. Any failure leaves the old file whole and is thrown.
    // The file is open again (position 0) afterwards, whether the pack succeeded or not.
    void Pack();

private:
    void checkOpen() const;
    void checkSound() const;
    [[noreturn]] void damaged(const QString &what);

    QString m_fileName;
    vandra::fs::File m_file;
    std::int64_t m_pos = 0;
    QString m_damage;
};

// The name that marks a deleted record.
inline const QString kDeletedVarName = QStringLiteral("$$$Deleted");
