#include "querybuilder/QVarFile.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"

#include <QVector>

namespace {

void putString(QByteArray &rec, int offset, int width, const QString &text)
{
    QByteArray bytes = vandra::toPackageText(text.left(width));
    if (bytes.size() > width)   // a double-byte code page: the width counts bytes
        bytes.truncate(width);
    rec[offset] = char(quint8(bytes.size()));
    std::copy(bytes.cbegin(), bytes.cend(), rec.begin() + offset + 1);
}

// False when the length byte exceeds the field width.
bool getString(const QByteArray &rec, int offset, int width, QString &out)
{
    const int len = quint8(rec[offset]);
    if (len > width)
        return false;
    out = vandra::fromPackageText(QByteArrayView(rec.constData() + offset + 1, len));
    return true;
}

} // namespace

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

bool TQVarRec::decode(const QByteArray &bytes, TQVarRec &out, QString *fault)
{
    auto fail = [&](const char *field, int offset, int width) {
        if (fault)
            *fault = QStringLiteral("%1 has the length %2 where at most %3 fit")
                         .arg(QLatin1String(field)).arg(quint8(bytes[offset])).arg(width);
        return false;
    };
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

void TQVarFile::checkSound() const
{
    if (!m_damage.isEmpty())
        throw EInOutError(m_damage);
}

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
    m_pos = 0;
    m_file.open(m_fileName, vandra::fs::OpenMode::Create);
    const std::int64_t bytes = m_file.size();
    if (bytes % TQVarRec::RecordSize != 0)
        m_damage = QStringLiteral("Variables file \"%1\" is damaged: its size of %2 bytes is not a whole number "
                                  "of records of %3 bytes. Only the first %4 records are read, and the file is "
                                  "not changed.")
                       .arg(m_fileName).arg(bytes).arg(TQVarRec::RecordSize).arg(bytes / TQVarRec::RecordSize);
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
    ++m_pos;
}

void TQVarFile::Write(const TQVarRec &rec)
{
    checkOpen();
    checkSound();
    const std::int64_t records = FileSize();
    if (m_pos < 0 || m_pos > records)
        throw EInOutError(QStringLiteral("Write beyond end of file"), 38);
    const QByteArray bytes = rec.encode();
    m_file.writeAt(m_pos * TQVarRec::RecordSize, bytes.constData(), bytes.size());
    ++m_pos;
}

void TQVarFile::Pack()
{
    checkOpen();
    checkSound();
    QVector<QByteArray> live;
    const std::int64_t records = FileSize();
    for (std::int64_t n = 0; n < records; ++n) {
        Seek(n);
        TQVarRec rec;
        QByteArray raw;
        Read(rec, raw);   // an unsound record stops the pack here, before anything is written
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
