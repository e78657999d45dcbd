/*
 * Reads and writes a file of fixed-size records, each holding short texts in the package code page
 * as a length byte followed by the text. Reset opens the file and must come first, since the other
 * file steps throw when it is not open; Read, Write and Pack then work by record number through
 * the shared position m_pos. Write and Pack do not edit in place: they build a whole new file,
 * swap it in and call Reset to open it. Damage and a torn tail are remembered as messages that
 * block later changes until the next Reset.
 */
#include "querybuilder/QVarFile.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"

#include <QFile>
#include <QVector>

#include <sys/stat.h>

namespace {

// The bytes Windows-1252 leaves undefined; each stands for the control character of its number.
constexpr char16_t kUndefined1252[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool isUndefined1252(char16_t c)
{
    for (char16_t u : kUndefined1252)
        if (u == c)
            return true;
    return false;
}

// Code page 0 is handled like 1252. decodeField and encodeField both ask here, so the two
// directions agree on which bytes are passed through unchanged.
bool keepsUndefinedBytes()
{
    const int cp = vandra::packageCodePage();
    return cp == 1252 || cp == 0;
}

QString decodeField(QByteArrayView bytes)
{
    QString text = vandra::fromPackageText(bytes);
    // The loop uses one index for both sides, so it is valid only when each byte became exactly
    // one character.
    if (keepsUndefinedBytes() && text.size() == bytes.size()) {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (isUndefined1252(char16_t(quint8(bytes[i]))))
                text[i] = QChar(char16_t(quint8(bytes[i])));
    }
    return text;
}

// Cuts the text at the undefined characters: the runs between them go through the code page
// converter, the characters themselves are written as the byte of their number. For 'A', 0x81, 'B'
// it converts "A", appends byte 0x81, then converts "B".
QByteArray encodeField(const QString &text)
{
    if (!keepsUndefinedBytes())
        return vandra::toPackageText(text);
    QByteArray out;
    qsizetype from = 0;
    // The extra pass at i == text.size() writes out the last run, which no undefined character
    // ends.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isUndefined1252(text[i].unicode())) {
            out += vandra::toPackageText(text.mid(from, i - from));
            if (i < text.size())
                out += char(text[i].unicode());
            from = i + 1;
        }
    }
    return out;
}

// The caller must leave width + 1 bytes at offset. Bytes after a shorter text are not touched, so
// the record has to be zero-filled beforehand, as encode does.
void putString(QByteArray &rec, int offset, int width, const QString &text)
{
    QByteArray bytes = encodeField(text.left(width));
    if (bytes.size() > width)   // a double-byte code page: the width counts bytes
        bytes.truncate(width);
    rec[offset] = char(quint8(bytes.size()));
    std::copy(bytes.cbegin(), bytes.cend(), rec.begin() + offset + 1);
}

// False when the length byte exceeds the field width.
bool getString(const QByteArray &rec, int offset, int width, QString &out)
{
    // The cast keeps lengths above 127 positive where char is signed; a negative length would pass
    // the width test.
    const int len = quint8(rec[offset]);
    if (len > width)
        return false;
    out = decodeField(QByteArrayView(rec.constData() + offset + 1, len));
    return true;
}

} // namespace

// Stops at the first empty value, so "a", "", "b" gives only "a".
QStringList TQVarRec::ValueList() const
{
    QStringList out;
    for (const QString &v : VarValues) {
        if (v.isEmpty())
            break;
        out << v;
    }
    return out;
}

QByteArray TQVarRec::encode() const
{
    QByteArray rec(RecordSize, '\0');
    putString(rec, NameOffset, NameWidth, VarName);
    putString(rec, TypeOffset, TypeWidth, VarType);
    putString(rec, PromptOffset, PromptWidth, VarPrompt);
    for (int k = 0; k < ValueCount; ++k)
        putString(rec, ValuesOffset + ValueStride * k, ValueWidth, VarValues[size_t(k)]);
    return rec;
}

// Fills a local record and moves it to out only when every field fits, so a failed decode leaves
// out unchanged. fault may be null.
bool TQVarRec::decode(const QByteArray &bytes, TQVarRec &out, QString *fault)
{
    auto fail = [&](const char *field, int offset, int width) {
        if (fault)
            *fault = QStringLiteral("%1 has the length %2 where at most %3 fit")
                         .arg(QLatin1String(field)).arg(quint8(bytes[offset])).arg(width);
        return false;
    };
    // Tested before any field, because getString and fail index into bytes without a bounds check.
    if (bytes.size() != RecordSize) {
        if (fault)
            *fault = QStringLiteral("it is %1 bytes long instead of %2").arg(bytes.size()).arg(RecordSize);
        return false;
    }
    TQVarRec r;
    if (!getString(bytes, NameOffset, NameWidth, r.VarName))
        return fail("VarName", NameOffset, NameWidth);
    if (!getString(bytes, TypeOffset, TypeWidth, r.VarType))
        return fail("VarType", TypeOffset, TypeWidth);
    if (!getString(bytes, PromptOffset, PromptWidth, r.VarPrompt))
        return fail("VarPrompt", PromptOffset, PromptWidth);
    for (int k = 0; k < ValueCount; ++k) {
        const int at = ValuesOffset + ValueStride * k;
        if (!getString(bytes, at, ValueWidth, r.VarValues[size_t(k)])) {
            const QByteArray field = "VarValues[" + QByteArray::number(k) + "]";
            return fail(field.constData(), at, ValueWidth);
        }
    }
    out = std::move(r);
    return true;
}

// ---------------------------------------------------------------------------------------------

QString TQVarFile::notOpenMessage()
{
    return QStringLiteral("I/O error 103");
}

void TQVarFile::checkOpen() const
{
    if (!m_file.isOpen())
        throw EInOutError(notOpenMessage(), 103);
}

// Guards Write only. Read skips it so that whole records before a torn tail stay readable, and
// Pack tests m_damage alone because removing the torn tail is its job.
void TQVarFile::checkSound() const
{
    if (!m_damage.isEmpty())
        throw EInOutError(m_damage);
    if (!m_torn.isEmpty())
        throw EInOutError(m_torn);
}

// Always throws. The first damage found is kept, and later calls repeat its message until Reset
// clears it.
void TQVarFile::damaged(const QString &what)
{
    if (m_damage.isEmpty())
        m_damage = QStringLiteral("Variables file \"%1\" is damaged: %2. Only the records before that are "
                                  "read, and the file is not changed.")
                       .arg(m_fileName, what);
    throw EInOutError(m_damage);
}

void TQVarFile::Reset()
{
    if (m_file.isOpen())
        m_file.close();
    m_damage.clear();
    m_torn.clear();
    m_tornBytes = 0;
    m_pos = 0;
    vandra::fs::sweepLeftoversOf(m_fileName);
    m_file.open(m_fileName, vandra::fs::OpenMode::Create);
    const std::int64_t bytes = m_file.size();
    // With a record size of R, a file of 2R + 5 bytes has two whole records and m_tornBytes 5.
    // This is recorded, not thrown, so opening still succeeds.
    m_tornBytes = bytes % TQVarRec::RecordSize;
    if (m_tornBytes != 0)
        m_torn = QStringLiteral("Variables file \"%1\" ends in a torn record: %2 bytes past its %3 whole records "
                                "of %4 bytes. The whole records are read; Pack removes the torn one and keeps "
                                "every whole record. Until then the file is not changed.")
                     .arg(m_fileName).arg(m_tornBytes).arg(bytes / TQVarRec::RecordSize).arg(TQVarRec::RecordSize);
}

void TQVarFile::Close()
{
    checkOpen();
    m_file.close();
    m_pos = 0;
}

std::int64_t TQVarFile::FileSize()
{
    checkOpen();
    return m_file.size() / TQVarRec::RecordSize;
}

// Accepts any number; the range is tested by Read and Write, which differ in whether the end of
// the file is allowed.
void TQVarFile::Seek(std::int64_t record)
{
    checkOpen();
    m_pos = record;
}

void TQVarFile::Read(TQVarRec &rec)
{
    QByteArray raw;
    Read(rec, raw);
}

void TQVarFile::Read(TQVarRec &rec, QByteArray &raw)
{
    checkOpen();
    if (m_pos < 0 || m_pos >= FileSize())
        throw EInOutError(QStringLiteral("Read beyond end of file"), 38);
    raw = QByteArray(TQVarRec::RecordSize, Qt::Uninitialized);
    const QByteArray what = "record " + QByteArray::number(m_pos);
    m_file.readExactly(m_pos * TQVarRec::RecordSize, raw.data(), raw.size(), what.constData());
    QString fault;
    if (!TQVarRec::decode(raw, rec, &fault))
        damaged(QStringLiteral("record %1: %2").arg(m_pos).arg(fault));
    // Reached only after a sound decode, so a failed read leaves the position on the same record.
    ++m_pos;
}

// Another handle (another dialog, another process) may have replaced the file since it was opened:
// a write then starts from what the name holds now, not from the replaced copy.
void TQVarFile::reopenIfReplaced()
{
    struct stat byName, byHandle;
    if (::stat(QFile::encodeName(m_fileName).constData(), &byName) != 0
        || ::fstat(m_file.nativeHandle(), &byHandle) != 0
        || (byName.st_ino == byHandle.st_ino && byName.st_dev == byHandle.st_dev))
        return;
    // Reset sets the position to 0, so it is carried across. It may lie past the end of the new
    // file, which Write tests afterwards.
    const std::int64_t pos = m_pos;
    Reset();
    m_pos = pos;
}

void TQVarFile::Write(const TQVarRec &rec)
{
    checkOpen();
    reopenIfReplaced();
    // Must follow reopenIfReplaced, whose Reset may clear or set these messages for the file now
    // under the name.
    checkSound();
    const std::int64_t records = FileSize();
    // A position equal to the record count is allowed and appends.
    if (m_pos < 0 || m_pos > records)
        throw EInOutError(QStringLiteral("Write beyond end of file"), 38);
    const QByteArray bytes = rec.encode();
    const std::int64_t at = m_pos * TQVarRec::RecordSize;
    const std::int64_t total = records * TQVarRec::RecordSize;
    try {
        vandra::fs::atomicReplace(m_fileName, [&](vandra::fs::File &out) {
            // The records before and after the written one, copied in pieces of a bounded size.
            constexpr std::int64_t Chunk = 64 * std::int64_t(TQVarRec::RecordSize);
            QByteArray buf;
            auto copy = [&](std::int64_t from, std::int64_t to) {
                for (std::int64_t p = from; p < to; p += Chunk) {
                    const std::int64_t n = std::min(Chunk, to - p);
                    buf.resize(qsizetype(n));
                    m_file.readExactly(p, buf.data(), n, "records");
                    out.writeAt(p, buf.constData(), n);
                }
            };
            // Writing record 2 of 5 copies records 0 and 1, puts the new one in, then copies 3 and
            // 4. When appending, the second copy starts past total and does nothing.
            copy(0, at);
            out.writeAt(at, bytes.constData(), bytes.size());
            copy(at + bytes.size(), total);
        });
    } catch (...) {
        // The name stands for the old file: carry on with it where we were.
        const std::int64_t pos = m_pos;
        try {
            Reset();
            m_pos = pos;
        } catch (...) {
            // The reopen error would hide the write's own; the next step reports the file not open.
        }
        throw;
    }
    // Taken before Reset zeroes the position, so consecutive writes go to consecutive records.
    const std::int64_t next = m_pos + 1;
    Reset();
    m_pos = next;
}

// Drops the records marked with kDeletedVarName and any torn tail, which FileSize does not count.
// The kept records are all held in memory until written, and the position ends at 0.
void TQVarFile::Pack()
{
    checkOpen();
    if (!m_damage.isEmpty())
        throw EInOutError(m_damage);
    QVector<QByteArray> live;
    const std::int64_t records = FileSize();
    for (std::int64_t n = 0; n < records; ++n) {
        Seek(n);
        TQVarRec rec;
        QByteArray raw;
        Read(rec, raw);   // an unsound record stops the pack here, before anything is written
        // The raw bytes are kept instead of encoding rec again, so surviving records stay
        // identical, including bytes beyond their texts.
        if (rec.VarName != kDeletedVarName)
            live << raw;
    }
    try {
        vandra::fs::atomicReplace(m_fileName, [&live](vandra::fs::File &out) {
            std::int64_t at = 0;
            for (const QByteArray &raw : live) {
                out.writeAt(at, raw.constData(), raw.size());
                at += raw.size();
            }
            out.flush();
        });
    } catch (...) {
        // Whatever failed, the name now stands for the old file or the new one: read it afresh.
        try {
            Reset();
        } catch (...) {
            // The reopen error would hide the pack's own; the file stays closed and the next
            // step reports it as not open.
        }
        throw;
    }
    Reset();
}
