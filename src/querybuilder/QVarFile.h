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
// including, the first empty one. In Windows-1252 the five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) read as the control characters of the same number and are written back as
// those bytes, so a record read and written keeps every byte of its strings.
//
// Every write replaces the file in one step (a temporary file beside it, synced, renamed over it), so
// a kill or a failed write leaves the file as it was before the write or as it is after it, never a
// torn record. A file that ends in a torn record anyway (written by a program killed in an older
// version, or copied in part) lists its whole records; its Damage() says so, writes are refused, and
// Pack repairs it, keeping every whole record. A record whose length byte exceeds its field width is
// read as far as the file is sound; that place is remembered and reported as EInOutError naming the
// file, and from then on the file refuses every write and Pack, so nothing is written back that was
// not read.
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
    // Writes the record at the position (at the end: appends) and moves past it, replacing the file
    // in one step. Refused on a damaged file or one that ends in a torn record.
    void Write(const TQVarRec &rec);

    // Empty when the file is sound as far as it has been read.
    const QString &Damage() const { return m_damage.isEmpty() ? m_torn : m_damage; }
    // Bytes past the last whole record (a torn record); 0 for a sound file.
    std::int64_t TornBytes() const { return m_tornBytes; }

    // Replaces the file with its live records (name not exactly "$$$Deleted"), in file order, each
    // with all its bytes as read, and without the bytes of a torn last record: written to a temporary
    // file in the same folder, flushed and synced, then renamed over the file in one step. Any failure
    // leaves the old file whole and is thrown. The file is open again (position 0) afterwards, whether
    // the pack succeeded or not.
    void Pack();

private:
    void checkOpen() const;
    void checkSound() const;
    [[noreturn]] void damaged(const QString &what);
    void reopenIfReplaced();

    QString m_fileName;
    vandra::fs::File m_file;
    std::int64_t m_pos = 0;
    QString m_damage;
    QString m_torn;
    std::int64_t m_tornBytes = 0;
};

// The name that marks a deleted record.
inline const QString kDeletedVarName = QStringLiteral("$$$Deleted");
