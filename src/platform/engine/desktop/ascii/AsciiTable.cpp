// The text-table codec: a line index over the data file, line tokenizing for both layouts, value
// decoding in place (RecordView) and encoding for writes.
//
// The line index is read on demand: opening reads only the end of the file (where the data ends);
// the lines' offsets are found forward from the start, a block at a time (64 KiB first, growing to
// 1 MiB), as far as the records asked for. Only what needs every line reads to the end: the count,
// the last record, an append (the new record's number), an update or a delete (they rewrite the file).
//
// The data file is a sequence of lines ended by CR LF, LF or CR (the last one may be unterminated;
// trailing Ctrl-Z bytes of DOS files are ignored). Empty lines are not records. Record n is the n-th
// non-empty line. Lines this codec writes end in CR LF; when the file is rewritten, untouched lines
// are copied byte for byte (their terminators become CR LF and empty lines are dropped).
//
// Lenient readings: a FIXED line shorter than the layout, or a VARYING line with fewer fields than
// the schema, gives nulls for the missing fields; bytes the code page cannot map read as U+FFFD.
// An empty value is null, for every type (so an empty string and a null are the same).
#include "platform/engine/desktop/ascii/AsciiTable.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/desktop/ascii/AsciiSchema.h"
#include "platform/engine/TableSidecar.h"
#include "platform/engine/desktop/ascii/AsciiValue.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vandra::engine {

namespace {

constexpr std::int64_t kBlockSize = 1 << 20;             // reads of the line index, scans and rewrites
constexpr std::int64_t kFirstScanBlock = 64 << 10;       // the line index's first read: a screen or two
constexpr std::int64_t kMaxLineBytes = 8 << 20;          // a longer line is not a text-table record

struct LineRef {
    std::int64_t offset;   // first byte of the line's content
    std::int32_t length;   // content bytes, terminator excluded (> 0)
};

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string_view trimTrailingBlanks(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

class AsciiTableFile;

// One record of the data file, located field by field inside the caller's buffer. A delimited value
// with doubled delimiters is unescaped into `m_scratch`, sized once per line so that no view into it
// moves.
class AsciiRecordView final : public RecordView
{
public:
    explicit AsciiRecordView(const AsciiTableFile &table);
    // Locates the fields of `line`; throws EDBEngineError for an unterminated delimiter and similar.
    void load(const char *line, int length, std::int64_t lineOffset);

    bool isNull(int field) const override { return m_spans[size_t(field)].empty(); }
    std::int64_t asInt64(int field) const override;
    double asDouble(int field) const override;
    std::string_view asBytes(int field) const override { return m_spans[size_t(field)]; }
    QVariant value(int field) const override;
    void values(int first, int count, FieldValue *out) const override;

private:
    [[noreturn]] void lineError(const QString &what) const;
    [[noreturn]] void valueError(int field, const char *expected) const;
    std::int64_t integerOf(int field) const;
    void loadFixed(const char *line, int length);
    void loadDelimited(const char *line, int length);

    const AsciiTableFile &m_table;
    const AsciiSchema &m_schema;
    std::vector<std::string_view> m_spans;
    std::string m_scratch;
    std::int64_t m_lineOffset = 0;
};

class AsciiTableFile final : public TableFile
{
public:
    AsciiTableFile(QString path, AsciiSchema schema, const TableSidecar &sidecar, bool readOnly)
        : m_path(std::move(path)), m_schema(std::move(schema)), m_indexes(sidecar.indexes), m_readOnly(readOnly)
    {
        // Declared types come back from the sidecar where the schema still agrees with them (same
        // field count, names and storage type); a schema edited by hand since then wins.
        const bool declared = sidecar.fields.size() == m_schema.columns.size();
        for (qsizetype i = 0; i < m_schema.columns.size(); ++i) {
            const AsciiColumn &c = m_schema.columns[i];
            FieldDesc f = fieldOfAsciiColumn(c);
            AsciiType stored;
            if (declared && sidecar.fields[i].name.compare(c.name, Qt::CaseInsensitive) == 0
                && asciiTypeOfFieldType(sidecar.fields[i].type, &stored) && stored == c.type
                && (c.type != AsciiType::Char || sidecar.fields[i].size == c.width)) {
                f = sidecar.fields[i];
                f.name = c.name;
            }
            m_fields.append(f);
        }
        reopen();
    }

    QString path() const override { return m_path; }
    QString formatName() const override { return QStringLiteral("ASCII"); }
    const QVector<FieldDesc> &fields() const override { return m_fields; }
    QVector<IndexDesc> indexes() const override { return m_indexes; }
    std::int64_t recordCount() const override
    {
        scanLines(-1);
        return std::int64_t(m_lines.size());
    }
    bool hasRecord(std::int64_t recNo) const override
    {
        if (recNo < 0)
            return false;
        if (recNo >= std::int64_t(m_lines.size()))
            scanLines(recNo);
        return recNo < std::int64_t(m_lines.size());
    }
    std::int64_t estimatedRecordCount() const override;
    bool isReadOnly() const override { return m_readOnly; }
    void reload() override { reopen(); }   // lines have no fixed place: the line list is read anew

    void readRecord(std::int64_t recNo, QVector<QVariant> &values) override;
    void scan(std::int64_t from, const std::function<bool(std::int64_t, const RecordView &)> &fn) override;
    std::int64_t appendRecord(const QVector<QVariant> &values) override;
    void updateRecord(std::int64_t recNo, const QVector<QVariant> &values) override;
    void deleteRecord(std::int64_t recNo) override;
    void flush() override;

    const AsciiSchema &schema() const { return m_schema; }
    // 1-based line number of the line starting at `offset`, for messages (counts by reading).
    std::int64_t lineNumberAt(std::int64_t offset) const;

private:
    // Opens the data file; its lines are found as they are asked for (scanLines).
    void reopen();
    // Before every operation: after a failed write the file is closed, and reopened here.
    void ensureCurrent();
    // After a failed write, the table follows whatever the file holds now (the old or the new
    // contents); when even that fails, the next operation tries again.
    void resyncAfterFailure() noexcept;
    // Finds where the data ends (before a Ctrl-Z trailer) and whether it ends in a line break.
    void findDataEnd();
    // Reads the line index on from where it stopped, in blocks, until line `recNo` is known (-1: to
    // the end of the data).
    void scanLines(std::int64_t recNo) const;
    void checkRecNo(std::int64_t recNo) const;
    void checkWritable() const;
    QByteArray encodeRecord(const QVector<QVariant> &values) const;
    QByteArray encodeValue(int field, const QVariant &value) const;
    [[noreturn]] void writeError(int field, const QString &what) const;
    // Replaces the data file with all lines, `recNo` replaced by `replacement` (removed when null).
    void rewrite(std::int64_t recNo, const QByteArray *replacement);
    // Calls fn(index, bytes) for the lines [from, to), reading them in blocks.
    void forEachLine(std::int64_t from, std::int64_t to, const std::function<bool(std::int64_t, const char *)> &fn);

    QString m_path;
    AsciiSchema m_schema;
    QVector<FieldDesc> m_fields;
    QVector<IndexDesc> m_indexes;
    bool m_readOnly;
    mutable fs::File m_file;
    // The line index, found on demand: the lines of [0, m_scanPos) are in m_lines, the one begun at
    // m_lineStart not yet (it ends beyond m_scanPos). Only hasRecord/recordCount and the writes
    // (which need every line) move it on; the lines found never change until the next reopen or write.
    mutable std::vector<LineRef> m_lines;
    mutable std::int64_t m_scanPos = 0;
    mutable std::int64_t m_lineStart = 0;
    mutable bool m_pendingCR = false;      // the block before ended in CR: a LF next is its pair
    mutable bool m_scanDone = false;
    mutable std::int64_t m_scanBlock = kFirstScanBlock;   // grows to kBlockSize as a walk goes on
    std::int64_t m_dataEnd = 0;        // end of the text; Ctrl-Z trailer bytes lie beyond
    bool m_endsWithNewline = true;     // appending needs no terminator first
    bool m_unsynced = false;           // appended bytes not yet fsynced
    std::uint64_t m_generation = 0;    // changes with every change of m_lines
};

// ---------------------------------------------------------------- RecordView

AsciiRecordView::AsciiRecordView(const AsciiTableFile &table)
    : m_table(table), m_schema(table.schema()), m_spans(size_t(table.schema().columns.size()))
{
}

void AsciiRecordView::lineError(const QString &what) const
{
    throw EDBEngineError(QStringLiteral("Text table %1 line %2: %3")
                             .arg(native(m_table.path()))
                             .arg(m_table.lineNumberAt(m_lineOffset))
                             .arg(what));
}

void AsciiRecordView::valueError(int field, const char *expected) const
{
    const std::string_view bytes = m_spans[size_t(field)];
    lineError(QStringLiteral("field \"%1\": \"%2\" is not %3")
                  .arg(m_schema.columns[field].name, decodeText(QByteArrayView(bytes.data(), qsizetype(bytes.size())), m_schema.codePage),
                       QLatin1String(expected)));
}

void AsciiRecordView::load(const char *line, int length, std::int64_t lineOffset)
{
    m_lineOffset = lineOffset;
    if (m_schema.format == fixed)
        loadFixed(line, length);
    else
        loadDelimited(line, length);
}

void AsciiRecordView::loadFixed(const char *line, int length)
{
    for (int i = 0; i < m_schema.columns.size(); ++i) {
        const AsciiColumn &c = m_schema.columns[i];
        if (c.offset >= length) {
            m_spans[size_t(i)] = {};
            continue;
        }
        const std::string_view raw(line + c.offset, size_t(std::min(c.width, length - c.offset)));
        // Leading blanks of a character value are data; of any other value, padding.
        m_spans[size_t(i)] = c.type == AsciiType::Char ? trimTrailingBlanks(raw) : trimBlanks(raw);
    }
}

void AsciiRecordView::loadDelimited(const char *line, int length)
{
    const char delim = m_schema.delimiter;
    const char sep = m_schema.separator;
    const int columns = int(m_spans.size());
    m_scratch.resize(size_t(length));
    size_t scratchUsed = 0;
    int pos = 0, field = 0;
    for (;;) {
        std::string_view value;
        while (pos < length && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (delim && pos < length && line[pos] == delim) {
            const int start = ++pos;
            bool escaped = false;
            int end = -1;
            while (pos < length) {
                const void *hit = std::memchr(line + pos, delim, size_t(length - pos));
                if (!hit)
                    break;
                const int at = int(static_cast<const char *>(hit) - line);
                if (at + 1 < length && line[at + 1] == delim) {
                    escaped = true;
                    pos = at + 2;
                    continue;
                }
                end = at;
                pos = at + 1;
                break;
            }
            if (end < 0)
                lineError(QStringLiteral("field %1 has no closing delimiter %2").arg(field + 1).arg(QLatin1Char(delim)));
            if (escaped) {
                char *out = m_scratch.data() + scratchUsed;
                size_t n = 0;
                for (int i = start; i < end; ++i) {
                    out[n++] = line[i];
                    if (line[i] == delim)
                        ++i;   // the second of a doubled delimiter
                }
                value = std::string_view(out, n);
                scratchUsed += n;
            } else {
                value = std::string_view(line + start, size_t(end - start));
            }
            while (pos < length && (line[pos] == ' ' || line[pos] == '\t'))
                ++pos;
            if (pos < length && line[pos] != sep)
                lineError(QStringLiteral("text after the closing delimiter of field %1").arg(field + 1));
        } else {
            const void *hit = std::memchr(line + pos, sep, size_t(length - pos));
            const int end = hit ? int(static_cast<const char *>(hit) - line) : length;
            value = trimBlanks(std::string_view(line + pos, size_t(end - pos)));
            pos = end;
        }
        if (field < columns)
            m_spans[size_t(field)] = value;
        else if (!value.empty())
            lineError(QStringLiteral("more than the %1 fields of the schema").arg(columns));
        ++field;
        if (pos >= length)
            break;
        ++pos;   // the separator; a separator at the end of the line starts one more (empty) field
    }
    for (int i = field; i < columns; ++i)
        m_spans[size_t(i)] = {};
}

std::int64_t AsciiRecordView::integerOf(int field) const
{
    const std::string_view s = trimBlanks(m_spans[size_t(field)]);
    std::int64_t v = 0;
    const AsciiType type = m_schema.columns[field].type;
    if (!ascii::parseInteger(s, &v))
        valueError(field, type == AsciiType::Number ? "a NUMBER (short integer)" : "a LONGINT");
    if (type == AsciiType::Number ? (v < -32768 || v > 32767)
                                  : (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()))
        valueError(field, type == AsciiType::Number ? "in the range of a NUMBER (-32768..32767)" : "in the range of a LONGINT");
    return v;
}

std::int64_t AsciiRecordView::asInt64(int field) const
{
    if (isNull(field))
        return 0;
    const std::string_view s = trimBlanks(m_spans[size_t(field)]);
    switch (m_schema.columns[field].type) {
    case AsciiType::Number:
    case AsciiType::LongInt: return integerOf(field);
    case AsciiType::Float: {
        const double d = asDouble(field);
        if (!(std::fabs(d) < 9.2e18))
            valueError(field, "a FLOAT in the range of a 64-bit integer");
        return std::int64_t(d);
    }
    case AsciiType::Bool: {
        bool b = false;
        if (!ascii::parseBool(s, &b))
            valueError(field, "a BOOL (T or F)");
        return b ? 1 : 0;
    }
    case AsciiType::Date: {
        QDate d;
        if (!ascii::parseDate(s, &d))
            valueError(field, "a DATE (m/d/yyyy)");
        return d.toJulianDay();
    }
    case AsciiType::Time: {
        int ms = 0;
        if (!ascii::parseTime(s, &ms))
            valueError(field, "a TIME (hh:mm:ss)");
        return ms;
    }
    case AsciiType::TimeStamp: {
        QDate d;
        int ms = 0;
        if (!ascii::parseTimeStamp(s, &d, &ms))
            valueError(field, "a TIMESTAMP (m/d/yyyy hh:mm:ss)");
        return ascii::timeStampMsecs(d, ms);
    }
    case AsciiType::Char: {
        std::int64_t v = 0;
        return ascii::parseInteger(s, &v) ? v : 0;
    }
    }
    return 0;
}

double AsciiRecordView::asDouble(int field) const
{
    if (isNull(field))
        return 0;
    const std::string_view s = trimBlanks(m_spans[size_t(field)]);
    double d = 0;
    switch (m_schema.columns[field].type) {
    case AsciiType::Float: {
        if (!ascii::parseFloat(s, &d))
            valueError(field, "a FLOAT");
        // A field with decimals holds that many: text with more reads as it would be written, so
        // that writing a record back unchanged does not change it.
        const int decimals = m_schema.columns[field].decimals;
        if (decimals > 0) {
            const size_t point = s.find('.');
            const bool exponent = s.find_first_of("eE") != std::string_view::npos;
            if (exponent || (point != std::string_view::npos && s.size() - point - 1 > size_t(decimals))) {
                const QByteArray rounded = ascii::formatFloat(d, decimals);
                ascii::parseFloat(std::string_view(rounded.constData(), size_t(rounded.size())), &d);
            }
        }
        return d;
    }
    case AsciiType::Char: return ascii::parseFloat(s, &d) ? d : 0;
    default: return double(asInt64(field));
    }
}

void AsciiRecordView::values(int first, int count, FieldValue *out) const
{
    fieldValuesThroughAccessors(*this, m_table.fields(), first, count, out);
}

QVariant AsciiRecordView::value(int field) const
{
    if (isNull(field))
        return {};
    const std::string_view bytes = m_spans[size_t(field)];
    switch (m_schema.columns[field].type) {
    case AsciiType::Char: return decodeText(QByteArrayView(bytes.data(), qsizetype(bytes.size())), m_schema.codePage);
    case AsciiType::Number:
    case AsciiType::LongInt: return int(integerOf(field));
    case AsciiType::Float: return asDouble(field);
    case AsciiType::Bool: return asInt64(field) != 0;
    case AsciiType::Date: return QDate::fromJulianDay(asInt64(field));
    case AsciiType::Time: return QTime::fromMSecsSinceStartOfDay(int(asInt64(field)));
    case AsciiType::TimeStamp: {
        QDate d;
        int ms = 0;
        if (!ascii::parseTimeStamp(trimBlanks(bytes), &d, &ms))
            valueError(field, "a TIMESTAMP (m/d/yyyy hh:mm:ss)");
        return QDateTime(d, QTime::fromMSecsSinceStartOfDay(ms));
    }
    }
    return {};
}

// ---------------------------------------------------------------- reading

void AsciiTableFile::reopen()
{
    m_file.open(m_path, m_readOnly ? fs::OpenMode::ReadOnly : fs::OpenMode::ReadWrite);
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_scanPos = 0;
    m_lineStart = 0;
    m_pendingCR = false;
    m_scanDone = false;
    m_scanBlock = kFirstScanBlock;
    ++m_generation;
    findDataEnd();
}

void AsciiTableFile::ensureCurrent()
{
    if (!m_file.isOpen())
        reopen();
}

void AsciiTableFile::resyncAfterFailure() noexcept
{
    try {
        reopen();
    } catch (...) {
        // Nothing more can be done now; dropping the file makes the next operation reopen it.
        m_file = fs::File();
    }
}

void AsciiTableFile::findDataEnd()
{
    // Trailing Ctrl-Z bytes end DOS text files; they are not data. Read from the end back to the
    // last byte that is not one (a block or so).
    const std::int64_t size = m_file.size();
    m_dataEnd = size;
    char last = '\n';
    char tail[512];
    while (m_dataEnd > 0) {
        const std::int64_t n = std::min<std::int64_t>(m_dataEnd, sizeof tail);
        m_file.readExactly(m_dataEnd - n, tail, n, "end of file");
        std::int64_t k = n;
        while (k > 0 && tail[k - 1] == '\x1a')
            --k;
        m_dataEnd -= n - k;
        if (k > 0) {
            last = tail[k - 1];
            break;
        }
    }
    m_endsWithNewline = m_dataEnd == 0 || last == '\n' || last == '\r';
}

std::int64_t AsciiTableFile::estimatedRecordCount() const
{
    if (m_lines.empty())
        scanLines(0);
    if (m_scanDone || m_lines.empty() || m_scanPos <= 0)
        return std::int64_t(m_lines.size());
    // The lines read so far are a sample of the rest: as many more as their length says fit.
    const double perLine = double(m_scanPos) / double(m_lines.size());
    return std::int64_t(m_lines.size()) + std::int64_t(double(m_dataEnd - m_scanPos) / perLine);
}

void AsciiTableFile::scanLines(std::int64_t recNo) const
{
    if (m_scanDone || (recNo >= 0 && recNo < std::int64_t(m_lines.size())))
        return;
    if (!m_file.isOpen())
        const_cast<AsciiTableFile *>(this)->reopen();
    std::vector<char> buf;
    const auto endLine = [&](std::int64_t end) {
        const std::int64_t length = end - m_lineStart;
        if (length > kMaxLineBytes)
            throw EDBEngineError(QStringLiteral("Text table %1 line %2: longer than %3 bytes")
                                     .arg(native(m_path))
                                     .arg(lineNumberAt(m_lineStart))
                                     .arg(kMaxLineBytes));
        if (length > 0)
            m_lines.push_back({m_lineStart, std::int32_t(length)});
    };
    while (!m_scanDone && (recNo < 0 || std::int64_t(m_lines.size()) <= recNo)) {
        const std::int64_t base = m_scanPos;
        const std::int64_t n = std::min<std::int64_t>(recNo < 0 ? kBlockSize : m_scanBlock, m_dataEnd - base);
        if (n > 0) {
            buf.resize(size_t(n));
            m_file.readExactly(base, buf.data(), n, "text");
            // The state is the members' only after the whole block went well: a failed read or a
            // line found too long leaves the index where it was, and the next call reads the block again.
            const std::int64_t savedLineStart = m_lineStart;
            std::int64_t lineStart = m_lineStart;
            bool pendingCR = m_pendingCR;
            const std::size_t found = m_lines.size();
            try {
                for (std::int64_t i = 0; i < n; ++i) {
                    const char c = buf[size_t(i)];
                    if (pendingCR) {
                        pendingCR = false;
                        if (c == '\n') {
                            lineStart = base + i + 1;
                            continue;
                        }
                    }
                    if (c == '\r' || c == '\n') {
                        m_lineStart = lineStart;
                        endLine(base + i);
                        pendingCR = c == '\r';
                        lineStart = base + i + 1;
                    } else if (base + i + 1 - lineStart > kMaxLineBytes) {
                        m_lineStart = lineStart;
                        endLine(base + i + 1);   // throws
                    }
                }
            } catch (...) {
                m_lines.resize(found);
                m_lineStart = savedLineStart;
                throw;
            }
            m_lineStart = lineStart;
            m_pendingCR = pendingCR;
            m_scanPos = base + n;
            m_scanBlock = std::min(kBlockSize, m_scanBlock * 2);
        }
        if (m_scanPos >= m_dataEnd) {
            if (m_lineStart < m_dataEnd)
                endLine(m_dataEnd);
            m_scanDone = true;
        }
    }
}

std::int64_t AsciiTableFile::lineNumberAt(std::int64_t offset) const
{
    std::int64_t line = 1;
    std::vector<char> buf(size_t(std::min<std::int64_t>(kBlockSize, std::max<std::int64_t>(offset, 1))));
    char prev = '\0';
    for (std::int64_t base = 0; base < offset; base += std::int64_t(buf.size())) {
        const std::int64_t n = m_file.readAt(base, buf.data(), std::min<std::int64_t>(std::int64_t(buf.size()), offset - base));
        if (n <= 0)
            break;
        for (std::int64_t i = 0; i < n; ++i) {
            const char c = buf[size_t(i)];
            if (c == '\r' || (c == '\n' && prev != '\r'))
                ++line;
            prev = c;
        }
    }
    return line;
}

void AsciiTableFile::checkRecNo(std::int64_t recNo) const
{
    if (!hasRecord(recNo))
        throw EDBEngineError(QStringLiteral("Text table %1: record %2 does not exist (%3 records)")
                                 .arg(native(m_path))
                                 .arg(recNo)
                                 .arg(recordCount()));
}

void AsciiTableFile::readRecord(std::int64_t recNo, QVector<QVariant> &values)
{
    ensureCurrent();
    checkRecNo(recNo);
    const LineRef ref = m_lines[size_t(recNo)];
    QByteArray line(ref.length, Qt::Uninitialized);
    m_file.readExactly(ref.offset, line.data(), ref.length, "record");
    AsciiRecordView view(*this);
    view.load(line.constData(), ref.length, ref.offset);
    values.resize(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        values[i] = view.value(i);
}

void AsciiTableFile::forEachLine(std::int64_t from, std::int64_t to, const std::function<bool(std::int64_t, const char *)> &fn)
{
    std::vector<char> buf;
    // Lines are found as the walk reaches them: a walk that stops early reads no further.
    for (std::int64_t i = from; i < to && hasRecord(i);) {
        // One block holds as many whole lines as fit (at least one).
        const std::uint64_t generation = m_generation;
        const std::int64_t start = m_lines[size_t(i)].offset;
        std::int64_t j = i + 1;
        while (j < to && hasRecord(j) && m_lines[size_t(j)].offset + m_lines[size_t(j)].length - start <= kBlockSize)
            ++j;
        const std::int64_t bytes = m_lines[size_t(j - 1)].offset + m_lines[size_t(j - 1)].length - start;
        buf.resize(size_t(bytes));
        ensureCurrent();
        m_file.readExactly(start, buf.data(), bytes, "text");
        for (; i < j; ++i) {
            if (!fn(i, buf.data() + (m_lines[size_t(i)].offset - start)))
                return;
            if (m_generation != generation) {
                // The callback wrote to the table: go on from the next record number of the new
                // file, whose lines the block no longer matches.
                ++i;
                break;
            }
        }
    }
}

void AsciiTableFile::scan(std::int64_t from, const std::function<bool(std::int64_t, const RecordView &)> &fn)
{
    ensureCurrent();
    AsciiRecordView view(*this);
    forEachLine(std::max<std::int64_t>(from, 0), std::numeric_limits<std::int64_t>::max(), [&](std::int64_t recNo, const char *line) {
        const LineRef ref = m_lines[size_t(recNo)];
        view.load(line, ref.length, ref.offset);
        return fn(recNo, view);
    });
}

// ---------------------------------------------------------------- writing

void AsciiTableFile::checkWritable() const
{
    if (m_readOnly)
        throw EDBEngineError(QStringLiteral("Text table %1 is open read-only").arg(native(m_path)));
}

void AsciiTableFile::writeError(int field, const QString &what) const
{
    throw EDBEngineError(QStringLiteral("Cannot write field \"%1\" of text table %2: %3")
                             .arg(m_schema.columns[field].name, native(m_path), what));
}

QByteArray AsciiTableFile::encodeValue(int field, const QVariant &v) const
{
    const AsciiColumn &c = m_schema.columns[field];
    if (!v.isValid() || v.isNull())
        return {};
    switch (c.type) {
    case AsciiType::Char: {
        const QString s = v.toString();
        if (s.isEmpty())
            return {};
        if (s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')))
            writeError(field, QStringLiteral("a line break cannot be stored in a text table"));
        const QByteArray bytes = encodeText(s, m_schema.codePage);
        if (decodeText(bytes, m_schema.codePage) != s)
            writeError(field, QStringLiteral("\"%1\" has characters that code page %2 (CHARSET %3) cannot hold")
                                  .arg(s).arg(m_schema.codePage).arg(m_schema.charSet));
        if (bytes.size() > c.width)
            writeError(field, QStringLiteral("\"%1\" is longer than the field's %2 characters").arg(s).arg(c.width));
        return bytes;
    }
    case AsciiType::Number:
    case AsciiType::LongInt: {
        bool ok = false;
        qlonglong n = 0;
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            const double d = v.toDouble();
            ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
            n = ok ? qlonglong(d) : 0;
        } else {
            n = v.toLongLong(&ok);
        }
        if (!ok)
            writeError(field, QStringLiteral("\"%1\" is not an integer").arg(v.toString()));
        const bool inRange = c.type == AsciiType::Number ? (n >= -32768 && n <= 32767)
                                                         : (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max());
        if (!inRange)
            writeError(field, QStringLiteral("%1 is out of the range of a %2").arg(n).arg(asciiTypeName(c.type)));
        return QByteArray::number(n);
    }
    case AsciiType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            writeError(field, QStringLiteral("\"%1\" is not a finite number").arg(v.toString()));
        return ascii::formatFloat(d, c.decimals);
    }
    case AsciiType::Bool:
        return v.toBool() ? QByteArray("T") : QByteArray("F");
    case AsciiType::Date:
    case AsciiType::TimeStamp: {
        const QDateTime dt = c.type == AsciiType::TimeStamp ? v.toDateTime() : QDateTime();
        const QDate date = c.type == AsciiType::Date ? v.toDate() : dt.date();
        if (!date.isValid() || (c.type == AsciiType::TimeStamp && !dt.isValid()))
            writeError(field, QStringLiteral("\"%1\" is not a %2").arg(v.toString(), c.type == AsciiType::Date ? QStringLiteral("date") : QStringLiteral("date and time")));
        if (date.year() < 1 || date.year() > 9999)
            writeError(field, QStringLiteral("year %1 is outside 1..9999").arg(date.year()));
        return c.type == AsciiType::Date ? ascii::formatDate(date, c.width) : ascii::formatTimeStamp(date, dt.time(), c.width);
    }
    case AsciiType::Time: {
        const QTime t = v.toTime();
        if (!t.isValid())
            writeError(field, QStringLiteral("\"%1\" is not a time").arg(v.toString()));
        return ascii::formatTime(t);
    }
    }
    return {};
}

QByteArray AsciiTableFile::encodeRecord(const QVector<QVariant> &values) const
{
    const int columns = int(m_schema.columns.size());
    if (values.size() != columns)
        throw EDBEngineError(QStringLiteral("Text table %1 has %2 fields; %3 values were given")
                                 .arg(native(m_path))
                                 .arg(columns)
                                 .arg(values.size()));
    QByteArray line;
    if (m_schema.format == fixed) {
        line = QByteArray(m_schema.fixedLineLength(), ' ');
        for (int i = 0; i < columns; ++i) {
            const AsciiColumn &c = m_schema.columns[i];
            const QByteArray text = encodeValue(i, values[i]);
            if (text.size() > c.width)
                writeError(i, QStringLiteral("\"%1\" does not fit in the field's width of %2").arg(QString::fromLatin1(text)).arg(c.width));
            const bool rightAligned = c.type == AsciiType::Float || c.type == AsciiType::Number || c.type == AsciiType::LongInt;
            std::memcpy(line.data() + c.offset + (rightAligned ? c.width - text.size() : 0), text.constData(), size_t(text.size()));
        }
        return line;
    }
    const char delim = m_schema.delimiter;
    const char sep = m_schema.separator;
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            line += sep;
        const QByteArray text = encodeValue(i, values[i]);
        if (text.isEmpty())
            continue;
        if (m_schema.columns[i].type == AsciiType::Char && delim) {
            line += delim;
            for (const char ch : text) {
                line += ch;
                if (ch == delim)
                    line += delim;
            }
            line += delim;
            continue;
        }
        if (text.contains(sep))
            writeError(i, QStringLiteral("the separator %1 cannot be stored without a DELIMITER").arg(QLatin1Char(sep)));
        if (trimBlanks(std::string_view(text.constData(), size_t(text.size()))).size() != size_t(text.size()))
            writeError(i, QStringLiteral("leading or trailing blanks cannot be kept without a DELIMITER"));
        if (delim && text.front() == delim)
            writeError(i, QStringLiteral("a value cannot start with the DELIMITER"));
        line += text;
    }
    // An empty line is not a record: a record of one null field is written as an empty delimited
    // value (or a blank).
    if (line.isEmpty())
        line = delim ? QByteArray(2, delim) : QByteArray(" ");
    return line;
}

std::int64_t AsciiTableFile::appendRecord(const QVector<QVariant> &values)
{
    checkWritable();
    ensureCurrent();
    const QByteArray line = encodeRecord(values);
    // The new record's number is the count of the lines before it: the index is read to the end
    // (also so that it ends where the new line begins).
    scanLines(-1);
    QByteArray data;
    if (!m_endsWithNewline)
        data += "\r\n";
    const std::int64_t lineOffset = m_dataEnd + data.size();
    data += line;
    data += "\r\n";
    const std::int64_t oldSize = m_file.size();
    try {
        m_file.writeAt(m_dataEnd, data.constData(), data.size());
        if (m_dataEnd + data.size() < oldSize)
            m_file.truncate(m_dataEnd + data.size());   // what is left of a Ctrl-Z trailer
    } catch (...) {
        // Cut the partial line off so the file holds the old records only (the Ctrl-Z trailer, if
        // any, may go with it); the original error is what the caller needs.
        try {
            m_file.truncate(m_dataEnd);
        } catch (...) {
        }
        resyncAfterFailure();
        throw;
    }
    m_lines.push_back({lineOffset, std::int32_t(line.size())});
    ++m_generation;
    m_dataEnd += data.size();
    m_endsWithNewline = true;
    m_unsynced = true;
    return recordCount() - 1;
}

void AsciiTableFile::updateRecord(std::int64_t recNo, const QVector<QVariant> &values)
{
    checkWritable();
    ensureCurrent();
    checkRecNo(recNo);
    const QByteArray line = encodeRecord(values);
    rewrite(recNo, &line);
}

void AsciiTableFile::deleteRecord(std::int64_t recNo)
{
    checkWritable();
    ensureCurrent();
    checkRecNo(recNo);
    rewrite(recNo, nullptr);
}

void AsciiTableFile::rewrite(std::int64_t recNo, const QByteArray *replacement)
{
    std::vector<LineRef> lines;
    std::int64_t written = 0;
    try {
        fs::atomicReplace(m_path, [&](fs::File &out) {
            lines.clear();
            lines.reserve(m_lines.size());
            written = 0;
            QByteArray pending;
            const auto put = [&](const char *data, std::int64_t length) {
                lines.push_back({written + pending.size(), std::int32_t(length)});
                pending.append(data, qsizetype(length));
                pending.append("\r\n", 2);
                if (pending.size() >= kBlockSize) {
                    out.writeAt(written, pending.constData(), pending.size());
                    written += pending.size();
                    pending.clear();
                }
            };
            forEachLine(0, recordCount(), [&](std::int64_t i, const char *data) {
                if (i != recNo)
                    put(data, m_lines[size_t(i)].length);
                else if (replacement)
                    put(replacement->constData(), replacement->size());
                return true;
            });
            if (!pending.isEmpty()) {
                out.writeAt(written, pending.constData(), pending.size());
                written += pending.size();
            }
        });
    } catch (...) {
        // The rename may or may not have happened (a failed folder sync comes after it).
        resyncAfterFailure();
        throw;
    }
    m_lines = std::move(lines);
    ++m_generation;
    m_dataEnd = written;
    m_endsWithNewline = true;
    m_unsynced = false;   // the replacement was fsynced, appended lines included
    // The old file is gone; read on from the new one. Should opening fail, the next operation
    // reopens and re-indexes it.
    m_file = fs::File();
    m_file.open(m_path, fs::OpenMode::ReadWrite);
}

void AsciiTableFile::flush()
{
    if (!m_unsynced)
        return;
    ensureCurrent();
    m_file.fsync();
    m_unsynced = false;
}

// ---------------------------------------------------------------- creating

[[noreturn]] void createError(const QString &txtPath, const QString &what)
{
    throw EDBEngineError(QStringLiteral("Cannot create text table %1: %2").arg(native(txtPath), what));
}

bool isUsableSeparator(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u > ' ' && u != 0x7f && !std::isalnum(u) && !std::strchr(".+-:/", c);
}

} // namespace

QString asciiSchemaPath(const QString &txtPath)
{
    const QFileInfo info(txtPath);
    const QString base = info.completeBaseName();
    const QDir dir = info.dir();
    for (const char *ext : {".SCH", ".sch"}) {
        const QString candidate = dir.filePath(base + QLatin1String(ext));
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    const QString wanted = base + QLatin1String(".sch");
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &e : entries)
        if (e.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    const QString suffix = info.suffix();
    const bool lower = !suffix.isEmpty() && suffix == suffix.toLower();
    return dir.filePath(base + QLatin1String(lower ? ".sch" : ".SCH"));
}

std::unique_ptr<TableFile> openAsciiTable(const QString &txtPath, bool readOnly)
{
    if (!fs::exists(txtPath))
        throw EDBEngineError(QStringLiteral("Text table data file %1 is missing").arg(native(txtPath)));
    AsciiSchema schema = readAsciiSchema(asciiSchemaPath(txtPath));
    TableSidecar sidecar;
    readSidecar(txtPath, &sidecar);
    return std::make_unique<AsciiTableFile>(txtPath, std::move(schema), sidecar, readOnly);
}

void createAsciiTable(const QString &txtPath, const TableDesc &desc, AsciiFormat fmt)
{
    AsciiOptions options;
    options.format = fmt;
    createAsciiTable(txtPath, desc, options);
}

void createAsciiTable(const QString &txtPath, const TableDesc &desc, const AsciiOptions &options)
{
    AsciiSchema schema;
    schema.tableName = QFileInfo(txtPath).completeBaseName();
    schema.format = options.format;
    schema.charSet = options.charSet;
    schema.codePage = asciiCodePageOfCharSet(options.charSet);
    if (schema.codePage == 0)
        createError(txtPath, QStringLiteral("unknown CHARSET \"%1\"").arg(options.charSet));
    if (schema.format == delimited) {
        schema.delimiter = options.delimiter;
        schema.separator = options.separator;
        if (!isUsableSeparator(schema.separator) || (schema.delimiter && !isUsableSeparator(schema.delimiter))
            || schema.delimiter == schema.separator)
            createError(txtPath, QStringLiteral("the DELIMITER and SEPARATOR must be two different punctuation characters"));
    }
    if (desc.fields.isEmpty())
        createError(txtPath, QStringLiteral("a table needs at least one field"));
    if (desc.fields.size() > kAsciiMaxFields)
        createError(txtPath, QStringLiteral("more than %1 fields").arg(kAsciiMaxFields));

    QHash<QString, int> names;
    int offset = 0;
    bool declaredTypesDiffer = false;
    for (const FieldDesc &f : desc.fields) {
        AsciiColumn c;
        if (!asciiColumnOfField(f, &c))
            createError(txtPath, QStringLiteral("field \"%1\" has type %2, which an ASCII table cannot hold")
                                     .arg(f.name, fieldTypeName(f.type)));
        if (f.name.trimmed().isEmpty())
            createError(txtPath, QStringLiteral("a field has no name"));
        if (names.contains(f.name.toCaseFolded()))
            createError(txtPath, QStringLiteral("field name \"%1\" is used twice").arg(f.name));
        names.insert(f.name.toCaseFolded(), 0);
        if (c.width < 1 || c.width > kAsciiMaxFieldWidth)
            createError(txtPath, QStringLiteral("size %1 of field \"%2\" is out of range (1..%3)").arg(f.size).arg(f.name).arg(kAsciiMaxFieldWidth));
        c.offset = offset;
        offset += c.width;
        FieldDesc readBack = fieldOfAsciiColumn(c);
        readBack.name = f.name;
        declaredTypesDiffer |= !(readBack == f);
        if (offset > kAsciiMaxLineLength)
            createError(txtPath, QStringLiteral("the fields are wider than %1 bytes").arg(kAsciiMaxLineLength));
        schema.columns.append(c);
    }
    for (const IndexDesc &ix : desc.indexes) {
        if (ix.fields.isEmpty() && ix.expression.isEmpty())
            createError(txtPath, QStringLiteral("index \"%1\" has neither fields nor an expression").arg(ix.name));
        for (const QString &name : ix.fieldList() + (ix.descFields.isEmpty() ? QStringList{} : ix.descFields.split(QLatin1Char(';'))))
            if (!names.contains(name.trimmed().toCaseFolded()))
                createError(txtPath, QStringLiteral("index \"%1\" names the unknown field \"%2\"").arg(ix.name, name));
    }

    const QString schPath = asciiSchemaPath(txtPath);
    const QByteArray schemaText = formatAsciiSchema(schema);   // refuses names it cannot write
    const AsciiSchema check = parseAsciiSchema(schemaText, schPath);
    if (check.columns != schema.columns)
        createError(txtPath, QStringLiteral("the field names do not read back from the schema unchanged"));

    fs::atomicWrite(txtPath, QByteArray());
    fs::atomicWrite(schPath, schemaText);
    // Index definitions, and the declared field types when the schema alone would not give them back
    // (ftWord, ftCurrency, ftBCD, ftAutoInc, required flags); no sidecar when there is neither.
    TableSidecar sidecar;
    sidecar.indexes = desc.indexes;
    if (declaredTypesDiffer)
        sidecar.fields = desc.fields;
    writeSidecar(txtPath, sidecar);
}

} // namespace vandra::engine
