// The dBASE codec: header parsing and validation, in-place field decoding for scans, record encoding for
// writes. Layout: DbfFormat.h. Field-type mapping (also in docs/field-types-dbase.md):
//
//   TFieldType      stored as                 level   read back from a foreign file as
//   ftUnknown       refused
//   ftString        C(size), size 1..254      IV      C -> ftString(length)
//   ftSmallint      N(6,0)                    IV      N/F(len<=4, 0 decimals) -> ftSmallint
//   ftInteger       N(11,0)                   IV      N/F(len 5..9, 0 decimals) -> ftInteger; I -> ftInteger
//   ftWord          N(5,0)                    IV      (N(5,0) reads as ftInteger)
//   ftBoolean       L(1)                      IV      L -> ftBoolean
//   ftFloat         F(size|20, precision|8)   IV      N/F with decimals or len>9 -> ftFloat; O, B (FoxPro) -> ftFloat
//   ftCurrency      N(20,4)                   IV      Y (FoxPro currency) -> ftCurrency
//   ftBCD           N(size|20, precision)     IV      (reads as ftFloat)
//   ftDate          D(8)                      IV      D -> ftDate
//   ftTime          refused: dBASE has no time-of-day type
//   ftDateTime      @(8) timestamp            7       @, T (FoxPro datetime) -> ftDateTime
//   ftBytes         refused: no fixed binary type (C with the FoxPro binary flag reads as ftBytes)
//   ftVarBytes      refused (FoxPro Q varbinary reads as ftVarBytes)
//   ftAutoInc       +(4)                      7       +, FoxPro I with autoincrement flag -> ftAutoInc
//   ftBlob          B(10) binary memo         IV      B (dBASE), W, M with binary flag -> ftBlob
//   ftMemo          M(10)                     IV      M -> ftMemo
//   ftGraphic       B(10) binary memo         IV      P (FoxPro picture) -> ftGraphic
//   ftFmtMemo       M(10)                     IV
//   ftParadoxOle    refused: Paradox only
//   ftDBaseOle      G(10) OLE memo            IV      G -> ftDBaseOle
//   ftTypedBinary   B(10) binary memo         IV
//   ftCursor        refused
// V (FoxPro varchar) reads as ftString, _NullFlags is hidden and drives nulls, unknown letters read as
// ftBytes of their length. The sidecar (DbfTable.h) gives back the type a table was created with where
// the stored letter alone cannot (ftSmallint, ftWord, ftBCD, ftGraphic, ftFmtMemo, ftTypedBinary...).
#include "platform/engine/desktop/dbase/DbfTable.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/desktop/dbase/DbfFormat.h"
#include "platform/engine/desktop/dbase/DbfIndex.h"
#include "platform/engine/desktop/dbase/DbfMemo.h"
#include "platform/engine/TableCodePage.h"
#include "platform/engine/TableSidecar.h"

#include <QDateTime>
#include <QDir>
#include <QtEndian>
#include <QLocale>
#include <QRegularExpression>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

namespace vandra::engine {

using namespace dbf;

namespace {

// The local date a write stamps into the header. Working it out reads the time zone anew (the C
// library stats its file on every call), so it is kept until the next local midnight, or for an hour
// at most (the zone may change).
QDate today()
{
    thread_local QDate date;
    thread_local std::int64_t checked = 0, until = 0;
    const std::int64_t now = std::int64_t(std::time(nullptr));
    if (!date.isValid() || now < checked || now >= until) {
        date = QDate::currentDate();
        checked = now;
        until = std::min<std::int64_t>(now + 3600, QDateTime(date.addDays(1), QTime(0, 0)).toSecsSinceEpoch());
    }
    return date;
}

// How the bytes of a field are decoded.
enum class Kind : std::uint8_t {
    Char, VarChar, VarBinary, Numeric, Logical, Date, Memo, IntLE, Int7, DoubleLE, Double7, Currency,
    DateTimeVfp, Timestamp7, NullFlags, Raw
};

// The QVariant family of the reported TFieldType.
enum class Out : std::uint8_t { Int, Bool, Float, Date, Time, DateTime, String, Bytes };

Out outFor(TFieldType t)
{
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return Out::Int;
    case ftBoolean: return Out::Bool;
    case ftFloat: case ftCurrency: case ftBCD: return Out::Float;
    case ftDate: return Out::Date;
    case ftTime: return Out::Time;
    case ftDateTime: return Out::DateTime;
    case ftString: case ftMemo: case ftFmtMemo: return Out::String;
    default: return Out::Bytes;
    }
}

struct Field {
    FieldDesc desc;
    char type = 0;
    int offset = 0;        // from the start of the record (the deletion flag is byte 0)
    int length = 0;
    int decimals = 0;
    std::uint8_t flags = 0;
    Kind kind = Kind::Raw;
    Out out = Out::Bytes;
    bool memoAsciiRef = false;   // memo block number stored as digits (else 4-byte little-endian)
    bool autoInc = false;
    int nullBit = -1;            // bit in _NullFlags set when the value is null
    int varBit = -1;             // bit in _NullFlags set when a V/Q value is shorter than the field
    bool hidden = false;
    int descriptorOffset = 0;    // where its descriptor sits in the header
};

constexpr std::int64_t kScanBlock = 1 << 20;
constexpr std::int64_t kCacheBlock = 64 * 1024;
constexpr std::int64_t kJumpBlock = 4 * 1024;

const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isBlank(const unsigned char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != 0)
            return false;
    return true;
}

// A four-byte memo pointer is a little-endian block number: 20 00 00 00 is block 32. Only zero and four
// spaces (what some writers put in an empty field) mean "no memo".
bool isBlankPointer(const unsigned char *p)
{
    return le32(p) == 0 || (p[0] == ' ' && p[1] == ' ' && p[2] == ' ' && p[3] == ' ');
}

bool isZero(const unsigned char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// Julian day number of a proleptic Gregorian date, or -1 when the date does not exist.
std::int64_t julianDay(int y, int m, int d)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return -1;
    const bool leap = (y & 3) == 0 && (y % 100 != 0 || y % 400 == 0);
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return -1;
    const int a = (14 - m) / 12;
    const std::int64_t y2 = y + 4800 - a;
    const int m2 = m + 12 * a - 3;
    return d + (153 * m2 + 2) / 5 + 365 * y2 + y2 / 4 - y2 / 100 + y2 / 400 - 32045;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

QDateTime dateTimeFromViewMs(std::int64_t ms)
{
    const std::int64_t days = floorDiv(ms, kMsPerDay);
    return QDateTime(QDate::fromJulianDay(kViewEpochJdn + days), QTime::fromMSecsSinceStartOfDay(int(ms - days * kMsPerDay)));
}

std::int64_t viewMsFromDateTime(const QDateTime &dt)
{
    return (dt.date().toJulianDay() - kViewEpochJdn) * kMsPerDay + dt.time().msecsSinceStartOfDay();
}

// Splits a numeric text field. Leading/trailing blanks and NULs are padding (some writers pad with
// NUL). Returns false when the text is not a plain decimal number (exponents, overflow stars...).
struct Decimal {
    std::uint64_t mantissa = 0;
    int scale = 0;        // digits after the point
    int digits = 0;
    bool negative = false;
    bool blank = true;
};

// Slow path of splitDecimal: text with commas. A comma is a decimal comma, unless a point follows:
// then commas group thousands ("1,200.00").
bool splitDecimalWithCommas(const unsigned char *p, int i, int e, Decimal &out)
{
    const bool commaGroups = std::memchr(p + i, '.', std::size_t(e - i)) != nullptr;
    bool point = false, any = false;
    for (; i < e; ++i) {
        const unsigned char c = p[i];
        if (c >= '0' && c <= '9') {
            if (out.digits >= 18)
                return false;
            out.mantissa = out.mantissa * 10 + (c - '0');
            if (out.mantissa)
                ++out.digits;
            if (point)
                ++out.scale;
            any = true;
        } else if (c == ',' && commaGroups && !point) {
            continue;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return any;
}

// ---- word-at-a-time helpers for the scan hot path --------------------------------------------------
// A field's bytes are read eight at a time as a little-endian word (byte 0 of the field in the low
// bits, whatever the host order), so that "the first non-digit" is the lowest flagged byte.

constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
constexpr std::uint64_t kZeros = 0x3030303030303030ull;   // "00000000"
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

Q_ALWAYS_INLINE std::uint64_t loadLE(const unsigned char *p)
{
    return qFromLittleEndian<std::uint64_t>(p);
}

// The eight bytes at p[i] of a field of n bytes (0 <= i < n); bytes past the field read as spaces.
// Never reads outside p[0, n).
Q_ALWAYS_INLINE std::uint64_t load8(const unsigned char *p, int i, int n)
{
    // Nothing of the field at i: a zero-width field (real files have them) is all padding.
    if (i >= n)
        return kSpaces;
    if (i + 8 <= n)
        return loadLE(p + i);
    if (n >= 8) {
        const int shift = (i + 8 - n) * 8;   // 8..56
        return (loadLE(p + n - 8) >> shift) | (kSpaces << (64 - shift));
    }
    // Short fields: assemble the word from overlapping loads (a byte buffer read back as a word would
    // stall store forwarding), then pad.
    const unsigned char *q = p + i;
    const int r = n - i;   // 1..7
    std::uint64_t w;
    if (r >= 4)
        w = std::uint64_t(qFromLittleEndian<std::uint32_t>(q)) | (std::uint64_t(qFromLittleEndian<std::uint32_t>(q + r - 4)) << (8 * (r - 4)));
    else
        w = std::uint64_t(q[0]) | (std::uint64_t(q[r / 2]) << (8 * (r / 2))) | (std::uint64_t(q[r - 1]) << (8 * (r - 1)));
    return w | (kSpaces << (8 * r));
}

// How many of the low bytes of w are ASCII digits, 0..8. Exact: a borrow from the subtraction only
// reaches bytes above the first non-digit.
Q_ALWAYS_INLINE int leadingDigits(std::uint64_t w)
{
    const std::uint64_t t = w - kZeros;
    const std::uint64_t bad = (t | (t + 0x7676767676767676ull)) & kHighBits;
    return bad ? std::countr_zero(bad) / 8 : 8;
}

// The value of the k (1..8) low digit bytes of w, the lowest byte the most significant digit.
Q_ALWAYS_INLINE std::uint64_t digitsValue(std::uint64_t w, int k)
{
    std::uint64_t t = ((w - kZeros) << (8 * (8 - k))) & 0x0F0F0F0F0F0F0F0Full;
    t = (t * 2561) >> 8;
    t = ((t & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return ((t & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

// High bit set in each byte of w that is zero (exact, no carries between bytes).
Q_ALWAYS_INLINE std::uint64_t zeroBytes(std::uint64_t w)
{
    return ~((((w & kLow7) + kLow7) | w) | kLow7);
}

// High bit set in each byte of w that is neither a space nor a NUL (the two padding bytes).
Q_ALWAYS_INLINE std::uint64_t nonPadBytes(std::uint64_t w)
{
    return ~(zeroBytes(w) | zeroBytes(w ^ kSpaces)) & kHighBits;
}

constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr std::uint64_t kPow10U64[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull,
                                       1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull,
                                       100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
                                       1000000000000000000ull, 10000000000000000000ull};

// Appends the run of digits at p[i] to m, eight at a time; returns how many there were.
Q_ALWAYS_INLINE int takeDigits(const unsigned char *p, int &i, int n, std::uint64_t &m)
{
    int count = 0;
    while (i < n) {
        const std::uint64_t w = load8(p, i, n);
        const int k = leadingDigits(w);
        if (k == 0)
            break;
        m = m * kPow10Int[k] + digitsValue(w, k);   // wraps harmlessly past 19 digits: rejected by the caller
        count += k;
        i += k;
        if (k < 8)
            break;
    }
    return count;
}

// Fast path for the commonest numeric text: a number whose digits, point and '-' sign fit in the last
// eight bytes of a field of at most 16 bytes, spaces before it ("  -500", "     123456", " 999.99").
// Returns false for anything else (NUL padding, '+', commas, left alignment...), which the general
// path then decodes or refuses.
Q_ALWAYS_INLINE bool splitRightAligned(const unsigned char *p, int n, Decimal &out)
{
    if (n <= 0 || n > 16 || (n > 8 && load8(p, 0, n - 8) != kSpaces))   // a zero-width field: the general path
        return false;
    // The last eight bytes, the field's last byte in the top byte (a shorter field is filled below with spaces).
    const std::uint64_t w = n >= 8 ? loadLE(p + n - 8) : (load8(p, 0, n) << (8 * (8 - n))) | (kSpaces >> (8 * n));
    // Non-digit bytes, tested per byte without borrows so that the runs counted from the top are exact.
    const std::uint64_t x = w ^ kZeros;
    const std::uint64_t hi = x & 0xF0F0F0F0F0F0F0F0ull;
    const std::uint64_t lo = ((x & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0x1010101010101010ull;
    const std::uint64_t nonDigit = (((hi & 0x7070707070707070ull) + 0x7070707070707070ull) | hi | (lo << 3)) & kHighBits;
    int top = nonDigit ? std::countl_zero(nonDigit) / 8 : 8;   // digits at the end of the field
    int fraction = 0, used = top;
    const bool point = top < 8 && std::uint8_t(w >> (8 * (7 - top))) == '.';
    if (point) {
        fraction = top;
        // Zero bytes shifted in count as digits: capped. A point in the lowest byte has nothing below it.
        const std::uint64_t below = top < 7 ? nonDigit << (8 * (top + 1)) : 0;
        top = std::min(below ? std::countl_zero(below) / 8 : 8, 7 - fraction);
        used = fraction + 1 + top;
    }
    if (top + fraction == 0)
        return false;
    bool negative = false;
    if (used < 8) {
        const std::uint64_t before = w << (8 * used);
        const std::uint64_t spaces = kSpaces << (8 * used);
        if (before != spaces) {
            if (before != ((spaces & 0x00FFFFFFFFFFFFFFull) | 0x2D00000000000000ull))
                return false;
            negative = true;
        }
    }
    // The integer digits end where the fraction (and its point) begins.
    const int intEnd = point ? 7 - fraction : 8;
    std::uint64_t m = top ? digitsValue(w >> (8 * (intEnd - top)), top) : 0;
    if (fraction)
        m = m * kPow10Int[fraction] + digitsValue(w >> (8 * (8 - fraction)), fraction);
    out.blank = false;
    out.negative = negative;
    out.mantissa = m;
    out.scale = fraction;
    out.digits = top + fraction;
    return true;
}

// The scan's fast path for the commonest numeric text, read from its last byte back: digits, an
// optional point and fraction, an optional '-', spaces before. False for anything else (NUL or
// trailing padding, '+', commas, blanks, more than 18 digits), which splitDecimal() then takes.
Q_ALWAYS_INLINE bool splitFromTheRight(const unsigned char *p, int n, Decimal &out)
{
    int i = n - 1, digits = 0, scale = 0;
    std::uint64_t m = 0;
    for (; i >= 0 && unsigned(p[i] - '0') < 10 && digits < 19; --i, ++digits)
        m += std::uint64_t(p[i] - '0') * kPow10U64[digits];
    if (i >= 0 && p[i] == '.') {
        scale = digits;
        for (--i; i >= 0 && unsigned(p[i] - '0') < 10 && digits < 19; --i, ++digits)
            m += std::uint64_t(p[i] - '0') * kPow10U64[digits];
    }
    if (digits == 0 || digits > 18)
        return false;
    bool negative = false;
    if (i >= 0 && p[i] == '-') {
        negative = true;
        --i;
    }
    for (; i >= 7; i -= 8)
        if (loadLE(p + i - 7) != kSpaces)
            return false;
    for (; i >= 0; --i)
        if (p[i] != ' ')
            return false;
    out.blank = false;
    out.negative = negative;
    out.mantissa = m;
    out.scale = scale;
    out.digits = digits;
    return true;
}

Q_ALWAYS_INLINE bool splitDecimal(const unsigned char *p, int n, Decimal &out)
{
    if (splitRightAligned(p, n, out))
        return true;
    // Numbers are right-aligned: skip the leading padding eight bytes at a time.
    int i = 0;
    for (;; i += 8) {
        if (i >= n)
            return true;
        if (const std::uint64_t keep = nonPadBytes(load8(p, i, n))) {
            i += std::countr_zero(keep) / 8;
            break;
        }
    }
    out.blank = false;
    if (p[i] == '-' || p[i] == '+') {
        out.negative = p[i] == '-';
        ++i;
    }
    const int start = i;
    std::uint64_t m = 0;
    int count = takeDigits(p, i, n, m), scale = 0;
    if (i < n && p[i] == '.') {
        ++i;
        scale = takeDigits(p, i, n, m);
        count += scale;
    }
    if (i < n) {
        const unsigned char c = p[i];
        if (c == ',') {
            int e = n;
            while (e > start && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
            out.mantissa = 0;
            out.scale = 0;
            out.digits = 0;
            return splitDecimalWithCommas(p, start, e, out);
        }
        // Trailing padding: the rest must be padding too (a second point, an exponent... is not plain).
        if (!isBlank(p + i, n - i))
            return false;
    }
    if (count == 0 || count > 18)
        return false;
    out.mantissa = m;
    out.scale = scale;
    out.digits = count;
    return true;
}

class DbfTableFile;

class DbfView final : public RecordView
{
public:
    explicit DbfView(DbfTableFile &t);
    void set(const unsigned char *rec, std::int64_t recNo) { m_rec = rec; m_recNo = recNo; }

    bool isNull(int field) const override;
    std::int64_t asInt64(int field) const override;
    double asDouble(int field) const override;
    std::string_view asBytes(int field) const override;
    QVariant value(int field) const override;
    void values(int first, int count, FieldValue *out) const override;

private:
    // How values() decodes a field: fused null test and value for the usual pairs of storage and
    // reported type, the per-field accessors for the rest. Chosen once per field for the view.
    enum class Decoder : std::uint8_t { Text, NumberAsDouble, NumberAsInt, Date, Logical, IntLE, Int7, Accessors };
    static Decoder decoderFor(const Field &fd);
    struct Slot;
    template <Decoder D>
    void decodeField(const Slot &s, int field, const unsigned char *rec, std::int64_t recNo, FieldValue &v) const;
public:
    // Field `field` of `count` consecutive records starting at `first` (record `firstRecNo`) into
    // out[0 .. count): the column read of a run; leaves the view on the last of them.
    void column(const unsigned char *first, std::int64_t firstRecNo, int count, int field, FieldValue *out);

private:
    const Field &f(int field) const
    {
        if (Q_UNLIKELY(unsigned(field) >= m_fieldCount))
            badField(field);
        return *m_fields[field];
    }
    [[noreturn]] void badField(int field) const;
    bool nullBitSet(const Field &fd) const;
    [[noreturn]] void bad(const Field &fd, const char *what) const;
    std::int64_t int64Of(const Field &fd) const;
    double doubleOf(const Field &fd) const;
    std::string_view bytesOf(const Field &fd) const;

    DbfTableFile &m_t;
    const Field *const *m_fields;   // the table's reported fields, cached for the per-field hot path
    unsigned m_fieldCount;
    mutable const unsigned char *m_rec = nullptr;   // mutable: the column read points it at each record
    mutable std::int64_t m_recNo = 0;
    mutable std::string m_scratch;
    // What values() needs of each field, packed: one cache line holds the layout of eight fields.
    struct Slot {
        std::int32_t offset, length;
        std::int32_t nullBit;      // -1: none
        Decoder decoder;
    };
    std::vector<Slot> m_slots;
    int m_nullFlagsOffset = 0;
};

class DbfTableFile final : public TableFile
{
public:
    DbfTableFile(const QString &path, bool readOnly);

    QString path() const override { return m_path; }
    QString formatName() const override { return QStringLiteral("dBASE"); }
    const QVector<FieldDesc> &fields() const override { return m_fields; }
    QVector<IndexDesc> indexes() const override { return m_indexes; }
    std::unique_ptr<IndexOrder> openIndex(const QString &name) override;
    std::int64_t recordCount() const override { return m_recordCount; }
    bool isDeleted(std::int64_t recNo) const override;
    bool keepsDeletedRecords() const override { return true; }
    void reload() override;
    void readRecord(std::int64_t recNo, QVector<QVariant> &values) override;
    void scan(std::int64_t from, const std::function<bool(std::int64_t, const RecordView &)> &fn) override;
    void scanColumns(std::int64_t from, const std::function<bool(const RecordRun &)> &fn) override;
    void forEachScanBlock(std::int64_t from,
                          const std::function<bool(const unsigned char *, std::int64_t, std::int64_t)> &fn);
    bool isReadOnly() const override { return m_readOnly; }
    QString readOnlyReason() const override { return m_readOnlyReason; }
    int codePage() const override { return m_codePage; }
    std::int64_t appendRecord(const QVector<QVariant> &values) override;
    void updateRecord(std::int64_t recNo, const QVector<QVariant> &values) override;
    void deleteRecord(std::int64_t recNo) override;
    void flush() override;

    [[noreturn]] void corrupt(const QString &what) const
    {
        throw EDBEngineError(QStringLiteral("%1: %2").arg(m_path, what));
    }

private:
    friend class DbfView;

    void parseHeader();
    void applySidecar();
    void openIndexFiles();
    void recordValues(const unsigned char *rec, std::int64_t recNo, QVector<QVariant> &values);
    void openMemo();
    MemoFile &memoFor(const Field &fd);
    const unsigned char *cachedRecord(std::int64_t recNo) const;
    void checkRecNo(std::int64_t recNo) const;
    void checkWritable() const;
    void encode(const QVector<QVariant> &values, unsigned char *rec);
    void encodeField(Field &fd, const QVariant &v, unsigned char *rec);
    void writeRecord(std::int64_t recNo, const unsigned char *rec, bool append);
    void patchCaches(std::int64_t recNo, const unsigned char *rec, int offset, int length);
    std::int64_t nextAutoInc(const Field &fd);

    QString m_path;
    bool m_readOnly;
    QString m_readOnlyReason;
    mutable fs::File m_file;
    unsigned char m_version = 0;
    Flavor m_flavor = Flavor::DBase3;
    int m_headerLength = 0;
    int m_recordLength = 0;
    std::int64_t m_recordCount = 0;
    int m_codePage = 1252;
    std::vector<Field> m_all;
    std::vector<int> m_visible;          // index into m_all per reported field
    std::vector<const Field *> m_viewFields;   // the same, as pointers for the decoding hot path
    QVector<FieldDesc> m_fields;
    QVector<IndexDesc> m_indexes;
    int m_nullFlags = -1;                // index into m_all of _NullFlags
    bool m_hasMemoFields = false;
    std::unique_ptr<MemoFile> m_memo;
    QString m_memoExpected;              // name looked for when the memo file is missing
    mutable std::vector<unsigned char> m_cache;
    mutable std::int64_t m_cacheFirst = 0, m_cacheCount = 0;
    const unsigned char *m_scanBuf = nullptr;
    std::int64_t m_scanFirst = 0, m_scanCount = 0;
    bool m_dateStamped = false;
    std::int64_t m_encodingRecNo = 0;    // the record being encoded, for messages
    // Set when the header was read in a tolerant way (dBASE II, a record length one short): writing
    // would leave a file other readers take differently, so writes are refused with this reason.
    QString m_writeRefusal;
    std::vector<std::optional<std::int64_t>> m_autoNext;   // per m_all field
    unsigned char m_tableFlags = 0;      // header byte 28
    // The index files kept true on every write (production .MDX, structural .CDX, .NDX files), and
    // where each listed index lives in them.
    std::vector<std::unique_ptr<dbf::DbfIndexFile>> m_indexFiles;
    struct TagRef {
        QString name;
        int file = 0, tag = 0;
    };
    std::vector<TagRef> m_tagRefs;
};

// ---- reading ---------------------------------------------------------------------------------------

bool knownVersion(unsigned char v)
{
    switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63: case 0x7B:
    case 0x83: case 0x8B: case 0x8C: case 0x8E: case 0xB3: case 0xCB: case 0xE5: case 0xF5: case 0xFB:
        return true;
    default:
        return false;
    }
}

DbfTableFile::DbfTableFile(const QString &path, bool readOnly)
    : m_path(path), m_readOnly(readOnly),
      m_file(path, readOnly ? fs::OpenMode::ReadOnly : fs::OpenMode::ReadWrite)
{
    parseHeader();
    applySidecar();
    openIndexFiles();
    openMemo();
    m_autoNext.resize(m_all.size());
    for (int i : m_visible)
        m_viewFields.push_back(&m_all[std::size_t(i)]);
}

void DbfTableFile::parseHeader()
{
    const std::int64_t fileSize = m_file.size();
    if (fileSize < kHeaderSize)
        corrupt(QStringLiteral("header is truncated (%1 bytes, a dBASE header needs %2)").arg(fileSize).arg(kHeaderSize));
    unsigned char h[kHeaderSize7] = {};
    m_file.readExactly(0, h, std::min<std::int64_t>(fileSize, kHeaderSize7), "header");
    m_version = h[0];
    m_tableFlags = h[28];
    if (!knownVersion(m_version))
        corrupt(QStringLiteral("not a dBASE table (version byte 0x%1)").arg(m_version, 2, 16, QLatin1Char('0')));
    // dBASE II: a fixed 521-byte header (8 bytes, 32 descriptors of 16, the terminator), a 16-bit record
    // count. Its descriptors are rewritten into the dBASE III form so one loop reads both.
    const bool dbase2 = m_version == 0x02;
    std::vector<unsigned char> hdr;
    if (dbase2) {
        constexpr int kHeader2 = 8 + 32 * 16 + 1;
        if (fileSize < kHeader2)
            corrupt(QStringLiteral("header is truncated (%1 bytes, a dBASE II header needs %2)").arg(fileSize).arg(kHeader2));
        std::vector<unsigned char> raw(kHeader2);
        m_file.readExactly(0, raw.data(), kHeader2, "header");
        hdr.assign(std::size_t(kHeaderSize), 0);
        hdr[0] = 0x02;
        putLe32(hdr.data() + 4, le16(raw.data() + 1));
        putLe16(hdr.data() + 10, le16(raw.data() + 6));
        for (int pos = 8; pos + 16 <= kHeader2 - 1 && raw[std::size_t(pos)] != kHeaderTerminator; pos += 16) {
            unsigned char d[kFieldSize] = {};
            std::memcpy(d, raw.data() + pos, 11);
            d[11] = raw[std::size_t(pos + 11)];
            d[16] = raw[std::size_t(pos + 12)];
            d[17] = d[11] == 'C' ? 0 : raw[std::size_t(pos + 15)];
            hdr.insert(hdr.end(), d, d + kFieldSize);
        }
        hdr.push_back(kHeaderTerminator);
        std::memcpy(h, hdr.data(), kHeaderSize);
        putLe16(h + 8, std::uint16_t(kHeader2));
        m_writeRefusal = QStringLiteral("dBASE II tables are read-only");
    }
    if ((m_version & 0x07) == 4)
        m_flavor = Flavor::DBase7;
    else if (m_version == 0x30 || m_version == 0x31 || m_version == 0x32)
        m_flavor = Flavor::VisualFoxPro;
    else if (m_version == 0xF5 || m_version == 0xFB)
        m_flavor = Flavor::FoxPro;
    else if (m_version == 0x83 || dbase2)
        m_flavor = Flavor::DBase3;
    else
        m_flavor = Flavor::DBase4;
    const bool v7 = m_flavor == Flavor::DBase7;
    const int base = v7 ? kHeaderSize7 : kHeaderSize;
    const int descSize = v7 ? kFieldSize7 : kFieldSize;
    if (fileSize < base)
        corrupt(QStringLiteral("header is truncated (%1 bytes, a dBASE 7 header needs %2)").arg(fileSize).arg(base));
    // Byte 15 is dBASE IV's encryption flag; FoxPro leaves it reserved.
    if (h[15] != 0 && m_flavor != Flavor::VisualFoxPro && m_flavor != Flavor::FoxPro)
        corrupt(QStringLiteral("table is encrypted; encrypted dBASE tables are not supported"));

    m_recordCount = le32(h + 4);
    m_headerLength = le16(h + 8);
    m_recordLength = le16(h + 10);
    // A table may have no fields at all (written beside a shapefile without attributes): then the
    // header is the fixed part and the terminator, and each record is its deletion flag.
    if (m_headerLength < base + 1)
        corrupt(QStringLiteral("header length %1 is too small for one field descriptor").arg(m_headerLength));
    if (m_headerLength > fileSize)
        corrupt(QStringLiteral("header length %1 goes beyond the end of the file (%2 bytes)").arg(m_headerLength).arg(fileSize));
    if (m_recordLength < 1)
        corrupt(QStringLiteral("record length %1 is out of range").arg(m_recordLength));

    // Code page: the language driver id, or for dBASE 7 without one the language driver name.
    int cp = codePageForLanguageDriver(h[29]);
    if (cp == -1 && v7)
        cp = codePageForDriverName(reinterpret_cast<const char *>(h + 32), 32);
    // A byte of 0 (or dBASE II, which has none) names no code page; the table's or the alias's setting
    // (or the package's) says then. A table's own setting also overrides a byte that is wrong.
    if (dbase2 || cp == -1 || (cp == 0 && h[29] == 0))
        cp = chooseCodePage(m_path, 0);
    else if (const int forced = tableCodePage(m_path))
        cp = forced;
    else if (cp == 0 && folderCodePage(QFileInfo(m_path).absolutePath()))
        cp = folderCodePage(QFileInfo(m_path).absolutePath());   // an id we do not know
    if (cp == 0)
        corrupt(QStringLiteral("unknown code page (language driver 0x%1)").arg(h[29], 2, 16, QLatin1Char('0')));
    if (!isKnownCodePage(cp))
        corrupt(QStringLiteral("code page %1 (language driver 0x%2) is not supported").arg(cp).arg(h[29], 2, 16, QLatin1Char('0')));
    m_codePage = cp;

    if (!dbase2) {
        hdr.resize(static_cast<std::size_t>(m_headerLength));
        m_file.readExactly(0, hdr.data(), m_headerLength, "field descriptors");
    }
    const int descEnd = int(hdr.size());
    if (descEnd < base + descSize && hdr[std::size_t(base)] != kHeaderTerminator)
        corrupt(QStringLiteral("header length %1 is too small for one field descriptor").arg(m_headerLength));

    // Descriptors run to the 0x0D terminator; files whose terminator is missing or damaged still end
    // where the header length says.
    int offset = 1;
    int nullBits = 0;
    for (int pos = base; pos + descSize <= descEnd && hdr[std::size_t(pos)] != kHeaderTerminator; pos += descSize) {
        const unsigned char *d = hdr.data() + pos;
        Field fd;
        fd.descriptorOffset = pos;
        const int nameMax = v7 ? 32 : 11;
        int nameLen = 0;
        while (nameLen < nameMax && d[nameLen] != 0) ++nameLen;
        while (nameLen > 0 && d[nameLen - 1] == ' ') --nameLen;
        fd.desc.name = decodeText(QByteArrayView(reinterpret_cast<const char *>(d), nameLen), m_codePage);
        fd.type = char(v7 ? d[32] : d[11]);
        fd.length = v7 ? d[33] : d[16];
        fd.decimals = v7 ? d[34] : d[17];
        fd.flags = v7 ? 0 : d[18];
        if (fd.type == 'C' && !v7) {
            // Clipper/FoxPro character fields longer than 255 keep the high byte in "decimals". Some
            // FoxPro writers leave a stray decimals byte on short fields: when the longer reading would
            // run past the record and the plain one fits, the record length settles it.
            const int extended = fd.length | (fd.decimals << 8);
            if (fd.decimals == 0 || offset + extended <= m_recordLength + 1 || offset + fd.length > m_recordLength + 1)
                fd.length = extended;
            fd.decimals = 0;
        }
        if (nameLen == 0)
            corrupt(QStringLiteral("field %1 has no name").arg(m_all.size() + 1));
        fd.offset = offset;
        offset += fd.length;
        // One byte of slack: a record length that leaves out the deletion flag is settled below.
        if (offset > m_recordLength + 1)
            corrupt(QStringLiteral("field %1 (%2) ends at byte %3, beyond the record length %4")
                        .arg(m_all.size() + 1).arg(fd.desc.name).arg(offset).arg(m_recordLength));
        const bool vfp = m_flavor == Flavor::VisualFoxPro;
        auto needLength = [&](int n) {
            if (fd.length != n)
                corrupt(QStringLiteral("field %1 of type %2 must be %3 bytes long, not %4")
                            .arg(fd.desc.name).arg(QChar::fromLatin1(fd.type)).arg(n).arg(fd.length));
        };
        switch (fd.type) {
        case 'C': fd.kind = Kind::Char; break;
        case 'V': fd.kind = Kind::VarChar; break;
        case 'Q': fd.kind = Kind::VarBinary; break;
        case 'N': case 'F': fd.kind = Kind::Numeric; break;
        case 'L': fd.kind = Kind::Logical; needLength(1); break;
        case 'D':
            fd.kind = Kind::Date;
            if (fd.length < 8)
                corrupt(QStringLiteral("date field %1 is %2 bytes long, dates need 8").arg(fd.desc.name).arg(fd.length));
            break;
        case 'M': case 'G': case 'P': case 'W':
            fd.kind = Kind::Memo;
            break;
        case 'B':
            if (vfp) { fd.kind = Kind::DoubleLE; needLength(8); }
            else fd.kind = Kind::Memo;
            break;
        case 'I':
            fd.kind = v7 ? Kind::Int7 : Kind::IntLE;
            needLength(4);
            fd.autoInc = vfp && (fd.flags & 0x0C) == 0x0C;
            break;
        case '+': fd.kind = Kind::Int7; needLength(4); fd.autoInc = true; break;
        case 'O': fd.kind = Kind::Double7; needLength(8); break;
        case 'Y': fd.kind = Kind::Currency; needLength(8); break;
        case 'T': fd.kind = Kind::DateTimeVfp; needLength(8); break;
        case '@': fd.kind = Kind::Timestamp7; needLength(8); break;
        case '0': fd.kind = Kind::NullFlags; fd.hidden = true; break;
        default: fd.kind = Kind::Raw; break;
        }
        if (fd.kind == Kind::Memo) {
            fd.memoAsciiRef = fd.length != 4;
            if (fd.length != 4 && fd.length != 10)
                corrupt(QStringLiteral("memo field %1 is %2 bytes long, memo references are 4 or 10").arg(fd.desc.name).arg(fd.length));
            m_hasMemoFields = true;
        }
        if (vfp && (fd.flags & 0x01))
            fd.hidden = true;   // system column
        if (vfp && fd.kind != Kind::NullFlags) {
            if (fd.kind == Kind::VarChar || fd.kind == Kind::VarBinary)
                fd.varBit = nullBits++;
            if (fd.flags & 0x02)
                fd.nullBit = nullBits++;
        }
        // The FoxPro "binary" flag (0x04) only turns off code-page translation; the value stays text.
        fd.desc.type = DbfTypes::fieldTypeFor(fd.type, fd.length, fd.decimals, vfp);
        if (fd.autoInc)
            fd.desc.type = ftAutoInc;
        const TFieldType t = fd.desc.type;
        if (t == ftString || t == ftBytes || t == ftVarBytes || fd.kind == Kind::Numeric)
            fd.desc.size = fd.length;
        if (fd.kind == Kind::Numeric)
            fd.desc.precision = fd.decimals;
        fd.out = outFor(t);
        if (fd.kind == Kind::NullFlags)
            m_nullFlags = int(m_all.size());
        m_all.push_back(fd);
    }
    // Some writers store the record length without the deletion flag. Read it that way only when the
    // fields need the extra byte and the file's size holds every record at that length.
    if (offset == m_recordLength + 1) {
        const std::int64_t need = m_headerLength + m_recordCount * std::int64_t(m_recordLength + 1);
        if (fileSize < need || m_recordCount == 0)
            corrupt(QStringLiteral("field %1 (%2) ends at byte %3, beyond the record length %4")
                        .arg(m_all.size()).arg(m_all.back().desc.name).arg(offset).arg(m_recordLength));
        ++m_recordLength;
        if (m_writeRefusal.isEmpty())
            m_writeRefusal = QStringLiteral("the record length in the header (%1) leaves out the deletion flag; "
                                            "the table is read-only").arg(m_recordLength - 1);
    }
    if (m_all.empty() && m_recordLength != 1)
        corrupt(QStringLiteral("table has no fields"));
    if (m_recordCount > (fileSize - m_headerLength) / m_recordLength)
        corrupt(QStringLiteral("record count %1 goes beyond the end of the file (room for %2 records of %3 bytes)")
                    .arg(m_recordCount).arg((fileSize - m_headerLength) / m_recordLength).arg(m_recordLength));
    if (nullBits > 0) {
        if (m_nullFlags < 0 || nullBits > 8 * m_all[std::size_t(m_nullFlags)].length)
            corrupt(QStringLiteral("nullable fields need %1 null flags, the _NullFlags column has room for %2")
                        .arg(nullBits).arg(m_nullFlags < 0 ? 0 : 8 * m_all[std::size_t(m_nullFlags)].length));
    }
    for (std::size_t i = 0; i < m_all.size(); ++i)
        if (!m_all[i].hidden) {
            m_visible.push_back(int(i));
            m_fields.append(m_all[i].desc);
        }
}

// The index files beside a table, opened to be read and kept true: the production .MDX (when the
// header's flag 0x01 says there is one), the structural .CDX and every .NDX of the table's name. Their
// tags are listed among the table's indexes (a sidecar index of the same name gives way). A table
// opened for writing becomes read-only, the reason naming the file, when one of them is damaged or has
// a key or FOR expression that cannot be evaluated, and when a Clipper .NTX or FoxBASE .IDX index of
// its name is there: writes would leave those stale.
void DbfTableFile::openIndexFiles()
{
    using dbf::DbfIndexFile;
    QString reason;
    const auto refuse = [&](const QString &why) {
        if (reason.isEmpty())
            reason = why;
    };
    for (const QString &f : companionFiles(m_path, [](const QString &s) { return s == QLatin1String("ntx") || s == QLatin1String("idx"); }))
        refuse(unmaintainedIndexReason(m_path, f, QStringLiteral("index file")));
    std::vector<std::pair<QString, DbfIndexFile::Kind>> found;
    for (const QString &f : companionFiles(m_path, [](const QString &s) { return s == QLatin1String("mdx"); }))
        if (m_tableFlags & 0x01)
            found.emplace_back(f, DbfIndexFile::Kind::Mdx);
    for (const QString &f : companionFiles(m_path, [](const QString &s) { return s == QLatin1String("cdx"); }))
        found.emplace_back(f, DbfIndexFile::Kind::Cdx);
    for (const QString &f : companionFiles(m_path, [](const QString &s) { return s == QLatin1String("ndx"); }))
        found.emplace_back(f, DbfIndexFile::Kind::Ndx);
    for (const auto &[file, kind] : found) {
        try {
            auto index = std::make_unique<DbfIndexFile>(file, kind, m_fields, m_codePage, !m_readOnly);
            if (const QString why = index->unsupportedReason(); !why.isEmpty())
                refuse(why + QStringLiteral("; the table is read-only"));
            for (int t = 0; t < index->tagCount(); ++t) {
                const IndexDesc &d = index->tagDesc(t);
                // The tag of the sidecar's primary index goes by the primary's name.
                if (kind == DbfIndexFile::Kind::Mdx && d.name.compare(QLatin1String(DbfIndexFile::kPrimaryTag), Qt::CaseInsensitive) == 0) {
                    const auto primary = std::find_if(m_indexes.begin(), m_indexes.end(), [&](const IndexDesc &x) {
                        return x.options.testFlag(ixPrimary) && x.fields.compare(d.fields, Qt::CaseInsensitive) == 0;
                    });
                    if (primary != m_indexes.end()) {
                        m_tagRefs.push_back({primary->name, int(m_indexFiles.size()), t});
                        continue;
                    }
                }
                m_indexes.erase(std::remove_if(m_indexes.begin(), m_indexes.end(),
                                               [&](const IndexDesc &x) { return x.name.compare(d.name, Qt::CaseInsensitive) == 0; }),
                                m_indexes.end());
                m_indexes.append(d);
                m_tagRefs.push_back({d.name, int(m_indexFiles.size()), t});
            }
            m_indexFiles.push_back(std::move(index));
        } catch (const Exception &e) {
            refuse(QStringLiteral("index file %1 cannot be read (%2); the table is read-only").arg(QFileInfo(file).fileName(), e.Message()));
        }
    }
    if (!reason.isEmpty() && !m_readOnly) {
        m_readOnly = true;
        m_readOnlyReason = reason;
    }
}

std::unique_ptr<IndexOrder> DbfTableFile::openIndex(const QString &name)
{
    for (const TagRef &r : m_tagRefs)
        if (r.name.compare(name, Qt::CaseInsensitive) == 0)
            return m_indexFiles[std::size_t(r.file)]->openTag(r.tag);
    return nullptr;
}

// A record's values for its index keys; memo fields (which no key reads) stay null.
void DbfTableFile::recordValues(const unsigned char *rec, std::int64_t recNo, QVector<QVariant> &values)
{
    DbfView view(*this);
    view.set(rec, recNo);
    values.resize(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        values[i] = m_all[std::size_t(m_visible[std::size_t(i)])].kind == Kind::Memo ? QVariant() : view.value(i);
}

void DbfTableFile::applySidecar()
{
    TableSidecar sc;
    if (!readSidecar(m_path, &sc))
        return;
    m_indexes = sc.indexes;
    // A declared type applies only while the stored field is still what that type is stored as: a
    // table restructured by another program falls back to the plain mapping.
    for (int i = 0; i < m_fields.size(); ++i) {
        Field &fd = m_all[std::size_t(m_visible[std::size_t(i)])];
        for (const FieldDesc &h : sc.fields) {
            DbfFieldSpec expected;
            if (h.name.compare(fd.desc.name, Qt::CaseInsensitive) != 0 || !DbfTypes::specFor(h, &expected)
                || expected.type != fd.type || expected.length != fd.length || expected.decimals != fd.decimals)
                continue;
            fd.desc.type = h.type;
            fd.desc.size = h.size;
            fd.desc.precision = h.precision;
            fd.desc.required = h.required;
            fd.out = outFor(fd.desc.type);
            m_fields[i] = fd.desc;
            break;
        }
    }
}

void DbfTableFile::openMemo()
{
    if (!m_hasMemoFields)
        return;
    const QFileInfo fi(m_path);
    const bool foxMemo = m_flavor == Flavor::VisualFoxPro || m_flavor == Flavor::FoxPro;
    const QString preferred = fi.completeBaseName() + (foxMemo ? QStringLiteral(".fpt") : QStringLiteral(".dbt"));
    const QString other = fi.completeBaseName() + (foxMemo ? QStringLiteral(".dbt") : QStringLiteral(".fpt"));
    QString found;
    bool isFpt = foxMemo;
    const QStringList entries = fi.dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString &want : {preferred, other}) {
        for (const QString &e : entries)
            if (e.compare(want, Qt::CaseInsensitive) == 0) {
                found = fi.dir().filePath(e);
                break;
            }
        if (!found.isEmpty()) {
            isFpt = want.endsWith(QLatin1String(".fpt"));
            break;
        }
    }
    if (found.isEmpty()) {
        m_memoExpected = fi.dir().filePath(preferred);
        return;
    }
    m_memo = std::make_unique<MemoFile>(found, m_readOnly, isFpt, m_flavor == Flavor::DBase3);
}

MemoFile &DbfTableFile::memoFor(const Field &fd)
{
    if (!m_memo)
        corrupt(QStringLiteral("memo file %1 of field %2 is missing").arg(QFileInfo(m_memoExpected).fileName(), fd.desc.name));
    return *m_memo;
}

void DbfTableFile::checkRecNo(std::int64_t recNo) const
{
    if (recNo < 0 || recNo >= m_recordCount)
        throw EDBEngineError(QStringLiteral("%1: record %2 is out of range (the table has %3 records)")
                                 .arg(m_path).arg(recNo).arg(m_recordCount));
}

const unsigned char *DbfTableFile::cachedRecord(std::int64_t recNo) const
{
    if (m_scanBuf && recNo >= m_scanFirst && recNo < m_scanFirst + m_scanCount)
        return m_scanBuf + (recNo - m_scanFirst) * m_recordLength;
    if (recNo < m_cacheFirst || recNo >= m_cacheFirst + m_cacheCount) {
        // Reading on from the cached block (a scan in physical order) takes a large block; a jump (an
        // index order visits records all over the file) a page's worth only.
        const bool onward = m_cacheCount > 0 && recNo == m_cacheFirst + m_cacheCount;
        const std::int64_t per = std::max<std::int64_t>(1, (onward ? kCacheBlock : kJumpBlock) / m_recordLength);
        const std::int64_t first = recNo / per * per;
        const std::int64_t n = std::min(per, m_recordCount - first);
        m_cache.resize(std::size_t(n * m_recordLength));
        m_cacheCount = 0;
        m_file.readExactly(m_headerLength + first * m_recordLength, m_cache.data(), n * m_recordLength, "records");
        m_cacheFirst = first;
        m_cacheCount = n;
    }
    return m_cache.data() + (recNo - m_cacheFirst) * m_recordLength;
}

bool DbfTableFile::isDeleted(std::int64_t recNo) const
{
    checkRecNo(recNo);
    return cachedRecord(recNo)[0] == '*';
}

void DbfTableFile::readRecord(std::int64_t recNo, QVector<QVariant> &values)
{
    checkRecNo(recNo);
    // Copy: decoding a memo must not see the cache move under it.
    const unsigned char *p = cachedRecord(recNo);
    std::vector<unsigned char> rec(p, p + m_recordLength);
    DbfView view(*this);
    view.set(rec.data(), recNo);
    values.resize(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        values[i] = view.value(i);
}

// Reads the records from `from` on in buffers of kScanBlock bytes and hands each buffer to `fn`
// (its first record number and count) until it returns false. While `fn` runs, the buffer is the
// one readRecord() decodes from for the records it holds.
void DbfTableFile::forEachScanBlock(std::int64_t from,
                                    const std::function<bool(const unsigned char *, std::int64_t, std::int64_t)> &fn)
{
    from = std::max<std::int64_t>(from, 0);
    const std::int64_t per = std::max<std::int64_t>(1, kScanBlock / m_recordLength);
    std::vector<unsigned char> buf;
    struct Reset {
        DbfTableFile *t;
        const unsigned char *buf; std::int64_t first, count;
        ~Reset() { t->m_scanBuf = buf; t->m_scanFirst = first; t->m_scanCount = count; }
    } reset{this, m_scanBuf, m_scanFirst, m_scanCount};
    for (std::int64_t r = from; r < m_recordCount;) {
        const std::int64_t n = std::min(per, m_recordCount - r);
        buf.resize(std::size_t(n * m_recordLength));
        m_file.readExactly(m_headerLength + r * m_recordLength, buf.data(), n * m_recordLength, "records");
        m_scanBuf = buf.data();
        m_scanFirst = r;
        m_scanCount = n;
        if (!fn(buf.data(), r, n))
            return;
        r += n;
    }
}

void DbfTableFile::scan(std::int64_t from, const std::function<bool(std::int64_t, const RecordView &)> &fn)
{
    DbfView view(*this);
    forEachScanBlock(from, [&](const unsigned char *p, std::int64_t first, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i, p += m_recordLength) {
            view.set(p, first + i);
            if (!fn(first + i, view))
                return false;
        }
        return true;
    });
}

void DbfTableFile::scanColumns(std::int64_t from, const std::function<bool(const RecordRun &)> &fn)
{
    // One run per buffer the scan reads.
    struct Run final : RecordRun {
        explicit Run(DbfTableFile &t) : view(t) {}
        std::int64_t firstRecNo() const override { return first; }
        int count() const override { return n; }
        void column(int field, FieldValue *out) const override { view.column(base, first, n, field, out); }
        mutable DbfView view;
        const unsigned char *base = nullptr;
        std::int64_t first = 0;
        int n = 0;
    } run(*this);
    forEachScanBlock(from, [&](const unsigned char *p, std::int64_t first, std::int64_t n) {
        run.base = p;
        run.first = first;
        run.n = int(n);
        return fn(run);
    });
}

// ---- RecordView ------------------------------------------------------------------------------------

DbfView::DbfView(DbfTableFile &t)
    : m_t(t), m_fields(t.m_viewFields.data()), m_fieldCount(unsigned(t.m_viewFields.size()))
{
    m_slots.reserve(m_fieldCount);
    for (unsigned i = 0; i < m_fieldCount; ++i) {
        const Field &fd = *m_fields[i];
        m_slots.push_back({fd.offset, fd.length, fd.nullBit, decoderFor(fd)});
    }
    if (t.m_nullFlags >= 0)
        m_nullFlagsOffset = t.m_all[std::size_t(t.m_nullFlags)].offset;
}

DbfView::Decoder DbfView::decoderFor(const Field &fd)
{
    const FieldValueMember member = fieldValueMember(fd.desc.type);
    switch (fd.kind) {
    case Kind::Char: return member == FieldValueMember::Bytes ? Decoder::Text : Decoder::Accessors;
    case Kind::Numeric:
        return member == FieldValueMember::Double ? Decoder::NumberAsDouble
             : member == FieldValueMember::Int && fd.out == Out::Int ? Decoder::NumberAsInt : Decoder::Accessors;
    case Kind::Date: return member == FieldValueMember::Int && fd.length >= 8 ? Decoder::Date : Decoder::Accessors;
    case Kind::Logical: return member == FieldValueMember::Int ? Decoder::Logical : Decoder::Accessors;
    case Kind::IntLE: return member == FieldValueMember::Int ? Decoder::IntLE : Decoder::Accessors;
    case Kind::Int7: return member == FieldValueMember::Int ? Decoder::Int7 : Decoder::Accessors;
    default: return Decoder::Accessors;
    }
}

template <DbfView::Decoder D>
Q_ALWAYS_INLINE void DbfView::decodeField(const Slot &s, int field, const unsigned char *rec, std::int64_t recNo,
                                          FieldValue &v) const
{
    // The record is passed in a register; the view is pointed at it only for the general paths
    // (and their errors), which read it through m_rec.
    const auto general = [&] {
        m_rec = rec;
        m_recNo = recNo;
        return m_fields[field];
    };
    v = FieldValue();
    if (s.nullBit >= 0 && ((rec[m_nullFlagsOffset + s.nullBit / 8] >> (s.nullBit % 8)) & 1))
        return;
    const unsigned char *p = rec + s.offset;
    if constexpr (D == Decoder::Text) {
        // Blank (spaces and NULs only) exactly when nothing is left after the padding is trimmed;
        // the padding is trimmed eight bytes at a time, as bytesOf() does.
        int n = s.length;
        for (; n >= 8; n -= 8) {
            if (const std::uint64_t keep = nonPadBytes(loadLE(p + n - 8))) {
                n = n - 8 + (63 - std::countl_zero(keep)) / 8 + 1;
                v.bytes = std::string_view(reinterpret_cast<const char *>(p), std::size_t(n));
                v.null = false;
                return;
            }
        }
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0))
            --n;
        v.bytes = std::string_view(reinterpret_cast<const char *>(p), std::size_t(n));
        v.null = n == 0;
    } else if constexpr (D == Decoder::NumberAsDouble) {
        Decimal d;
        if (!splitFromTheRight(p, s.length, d) && !splitDecimal(p, s.length, d = Decimal())) {
            v.null = false;   // blank text always splits
            v.d = doubleOf(*general());
        } else if (!d.blank) {
            v.null = false;
            if (d.mantissa <= (std::uint64_t(1) << 53)) {
                const double x = double(d.mantissa) / kPow10[d.scale];
                v.d = d.negative ? -x : x;
            } else {
                v.d = doubleOf(*general());
            }
        }
    } else if constexpr (D == Decoder::NumberAsInt) {
        Decimal d;
        if (!splitFromTheRight(p, s.length, d) && !splitDecimal(p, s.length, d = Decimal())) {
            v.null = false;
            v.i = int64Of(*general());
        } else if (!d.blank) {
            v.null = false;
            // The integer part, as int64Of() takes it (at most 18 digits were split).
            std::uint64_t x = d.mantissa;
            if (d.scale > 0)
                x /= kPow10U64[d.scale];
            v.i = d.negative ? -std::int64_t(x) : std::int64_t(x);
        }
    } else if constexpr (D == Decoder::Date) {
        const std::uint64_t w = loadLE(p);
        if (leadingDigits(w) == 8 && (s.length == 8 || isBlank(p + 8, s.length - 8))) {
            if (w == kZeros)
                return;   // 00000000: blank
            const std::uint64_t t = w - kZeros;
            const auto digit = [t](int i) { return int((t >> (8 * i)) & 0xFF); };
            const std::int64_t jdn = julianDay(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3),
                                               digit(4) * 10 + digit(5), digit(6) * 10 + digit(7));
            if (jdn < 0)
                bad(*general(), "invalid date");
            v.null = false;
            v.i = jdn;
        } else {
            general();
            v.null = isNull(field);
            if (!v.null)
                v.i = int64Of(*m_fields[field]);
        }
    } else if constexpr (D == Decoder::Logical) {
        switch (*p) {
        case 'T': case 't': case 'Y': case 'y': case '1': v.null = false; v.i = 1; break;
        case 'F': case 'f': case 'N': case 'n': case '0': v.null = false; break;
        default: break;   // '?', a space, anything else: not set
        }
    } else if constexpr (D == Decoder::IntLE) {
        v.null = false;
        v.i = std::int32_t(le32(p));
    } else if constexpr (D == Decoder::Int7) {
        v.null = isZero(p, s.length);
        if (!v.null)
            v.i = std::int32_t(be32(p) ^ 0x80000000u);
    } else {
        general();
        v.null = isNull(field);
        if (v.null)
            return;
        switch (fieldValueMember(m_fields[field]->desc.type)) {
        case FieldValueMember::Int: v.i = int64Of(*m_fields[field]); break;
        case FieldValueMember::Double: v.d = doubleOf(*m_fields[field]); break;
        case FieldValueMember::Bytes: v.bytes = asBytes(field); break;
        case FieldValueMember::None: break;
        }
    }
}

void DbfView::values(int first, int count, FieldValue *out) const
{
    if (Q_UNLIKELY(first < 0 || count < 0 || unsigned(first) + unsigned(count) > m_fieldCount))
        badField(first < 0 ? first : first + count - 1);
    const Slot *slots = m_slots.data();
    for (int k = 0; k < count; ++k) {
        const int field = first + k;
        const Slot &s = slots[field];
        switch (s.decoder) {
#define VANDRA_DBF_DECODE(d) case Decoder::d: decodeField<Decoder::d>(s, field, m_rec, m_recNo, out[k]); break;
        VANDRA_DBF_DECODE(Text) VANDRA_DBF_DECODE(NumberAsDouble) VANDRA_DBF_DECODE(NumberAsInt) VANDRA_DBF_DECODE(Date)
        VANDRA_DBF_DECODE(Logical) VANDRA_DBF_DECODE(IntLE) VANDRA_DBF_DECODE(Int7) VANDRA_DBF_DECODE(Accessors)
#undef VANDRA_DBF_DECODE
        }
    }
}

void DbfView::column(const unsigned char *first, std::int64_t firstRecNo, int count, int field, FieldValue *out)
{
    if (Q_UNLIKELY(unsigned(field) >= m_fieldCount))
        badField(field);
    const Slot &s = m_slots[std::size_t(field)];
    const std::int64_t stride = m_t.m_recordLength;
    // The decoder is chosen once for the run: the loop over the records has no dispatch in it.
    switch (s.decoder) {
#define VANDRA_DBF_COLUMN(d)                                                                                \
    case Decoder::d:                                                                                        \
        for (int i = 0; i < count; ++i) {                                                                   \
            decodeField<Decoder::d>(s, field, first + i * stride, firstRecNo + i, out[i]);                  \
        }                                                                                                   \
        break;
        VANDRA_DBF_COLUMN(Text) VANDRA_DBF_COLUMN(NumberAsDouble) VANDRA_DBF_COLUMN(NumberAsInt) VANDRA_DBF_COLUMN(Date)
        VANDRA_DBF_COLUMN(Logical) VANDRA_DBF_COLUMN(IntLE) VANDRA_DBF_COLUMN(Int7) VANDRA_DBF_COLUMN(Accessors)
#undef VANDRA_DBF_COLUMN
    }
}

void DbfView::badField(int field) const
{
    throw EDBEngineError(QStringLiteral("%1: field index %2 is out of range").arg(m_t.m_path).arg(field));
}

void DbfView::bad(const Field &fd, const char *what) const
{
    const QByteArray raw(reinterpret_cast<const char *>(m_rec + fd.offset), std::min(fd.length, 40));
    m_t.corrupt(QStringLiteral("record %1, field %2: %3 \"%4\"")
                    .arg(m_recNo).arg(fd.desc.name, QString::fromLatin1(what), QString::fromLatin1(raw.toPercentEncoding(" .-+:/"))));
}

bool DbfView::nullBitSet(const Field &fd) const
{
    if (fd.nullBit < 0)
        return false;
    const Field &nf = m_t.m_all[std::size_t(m_t.m_nullFlags)];
    return (m_rec[nf.offset + fd.nullBit / 8] >> (fd.nullBit % 8)) & 1;
}

bool DbfView::isNull(int field) const
{
    const Field &fd = f(field);
    if (nullBitSet(fd))
        return true;
    const unsigned char *p = m_rec + fd.offset;
    switch (fd.kind) {
    case Kind::Char: case Kind::Numeric: case Kind::Date: case Kind::VarChar:
        return isBlank(p, fd.length) || (fd.kind == Kind::Date && std::all_of(p, p + 8, [](unsigned char c) { return c == '0'; }));
    case Kind::Logical:
        // Anything but the documented letters (and '1'/'0' some writers use) is "not set".
        return !std::strchr("TtYy1FfNn0", *p) || *p == 0;
    case Kind::Memo:
        if (fd.memoAsciiRef) {
            Decimal d;
            return isBlank(p, fd.length) || (splitDecimal(p, fd.length, d) && d.mantissa == 0);
        }
        return isBlankPointer(p);
    case Kind::Int7: case Kind::Double7: case Kind::Timestamp7: return isZero(p, fd.length);
    case Kind::DateTimeVfp: return isZero(p, 8) || isBlank(p, 8);
    case Kind::VarBinary: case Kind::Raw: return fd.length == 0;
    default: return false;
    }
}

std::int64_t DbfView::int64Of(const Field &fd) const
{
    const unsigned char *p = m_rec + fd.offset;
    switch (fd.kind) {
    case Kind::Numeric: {
        Decimal d;
        if (!splitDecimal(p, fd.length, d)) {
            const double v = doubleOf(fd);
            if (!(std::fabs(v) < 9.2e18))
                bad(fd, "number out of range");
            return std::int64_t(v);
        }
        if (d.blank)
            return 0;
        std::uint64_t v = d.mantissa;
        for (int i = 0; i < d.scale; ++i) v /= 10;
        return d.negative ? -std::int64_t(v) : std::int64_t(v);
    }
    case Kind::Logical:
        switch (*p) {
        case 'T': case 't': case 'Y': case 'y': case '1': return 1;
        default: return 0;
        }
    case Kind::Date: {
        // Fast path: eight digits and nothing after them.
        const std::uint64_t w = loadLE(p);
        if (leadingDigits(w) == 8 && (fd.length == 8 || isBlank(p + 8, fd.length - 8))) {
            if (w == kZeros)
                return 0;
            const std::uint64_t t = w - kZeros;
            const auto digit = [t](int i) { return int((t >> (8 * i)) & 0xFF); };
            const std::int64_t jdn = julianDay(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3),
                                               digit(4) * 10 + digit(5), digit(6) * 10 + digit(7));
            if (jdn < 0)
                bad(fd, "invalid date");
            return jdn;
        }
        if (isBlank(p, fd.length) || std::all_of(p, p + 8, [](unsigned char c) { return c == '0'; }))
            return 0;
        int v[8];
        for (int i = 0; i < 8; ++i) {
            if (p[i] < '0' || p[i] > '9')
                bad(fd, "invalid date");
            v[i] = p[i] - '0';
        }
        if (!isBlank(p + 8, fd.length - 8))
            bad(fd, "invalid date");
        const std::int64_t jdn = julianDay(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
        if (jdn < 0)
            bad(fd, "invalid date");
        return jdn;
    }
    case Kind::IntLE: return std::int32_t(le32(p));
    case Kind::Int7: return isZero(p, 4) ? 0 : std::int32_t(be32(p) ^ 0x80000000u);
    case Kind::Currency: return std::int64_t(le64(p)) / 10000;
    case Kind::DoubleLE: case Kind::Double7: {
        const double d = doubleOf(fd);
        if (!(std::fabs(d) < 9.2e18))
            bad(fd, "number out of range");
        return std::int64_t(d);
    }
    case Kind::DateTimeVfp: {
        if (isZero(p, 8) || isBlank(p, 8))
            return 0;
        const std::int64_t jdn = std::int32_t(le32(p));
        const std::int64_t ms = le32(p + 4);
        if (jdn <= 0 || ms >= kMsPerDay)
            bad(fd, "invalid date and time");
        return (jdn - kViewEpochJdn) * kMsPerDay + ms;
    }
    case Kind::Timestamp7: {
        if (isZero(p, 8))
            return 0;
        const double d = bitsToDouble(be64(p));
        if (!(d >= 0 && d < 4e14))
            bad(fd, "invalid timestamp");
        return std::int64_t(d) - (kViewEpochJdn - kTimestamp7EpochJdn) * kMsPerDay;
    }
    case Kind::Char: case Kind::VarChar: {
        const std::string_view s = bytesOf(fd);
        std::int64_t v = 0;
        const char *b = s.data(), *e = s.data() + s.size();
        while (b < e && *b == ' ') ++b;
        if (b == e)
            return 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec != std::errc() || r.ptr != e)
            bad(fd, "not a number");
        return v;
    }
    default:
        bad(fd, "not a number");
    }
}

double DbfView::doubleOf(const Field &fd) const
{
    const unsigned char *p = m_rec + fd.offset;
    switch (fd.kind) {
    case Kind::Numeric: {
        Decimal d;
        // Up to 2^53 both operands are exact, so the quotient is correctly rounded; longer mantissas
        // take the general parser below (which does not know grouping commas).
        const bool plain = splitDecimal(p, fd.length, d);
        if (plain && (d.blank || d.mantissa <= (std::uint64_t(1) << 53) || std::memchr(p, ',', std::size_t(fd.length)))) {
            if (d.blank)
                return 0;
            const double v = double(d.mantissa) / kPow10[d.scale];
            return d.negative ? -v : v;
        }
        // Exponents, long mantissas: the general parser on the trimmed text.
        int i = 0, e = fd.length;
        while (i < e && (p[i] == ' ' || p[i] == 0)) ++i;
        while (e > i && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
        if (i < e && p[i] == '+') ++i;
        double v = 0;
        const char *b = reinterpret_cast<const char *>(p + i), *end = reinterpret_cast<const char *>(p + e);
        auto r = std::from_chars(b, end, v);
        if (r.ec != std::errc() || r.ptr != end)
            bad(fd, "invalid number");
        return v;
    }
    case Kind::DoubleLE: return bitsToDouble(le64(p));
    case Kind::Double7: {
        if (isZero(p, 8))
            return 0;
        std::uint64_t bits = be64(p);
        bits = (bits & 0x8000000000000000ull) ? bits ^ 0x8000000000000000ull : ~bits;
        return bitsToDouble(bits);
    }
    case Kind::Currency: return double(std::int64_t(le64(p))) / 10000.0;
    default: return double(int64Of(fd));
    }
}

std::string_view DbfView::bytesOf(const Field &fd) const
{
    const char *p = reinterpret_cast<const char *>(m_rec + fd.offset);
    int n = fd.length;
    switch (fd.kind) {
    case Kind::Char: {
        // Trim the padding eight bytes at a time: the last byte that is neither space nor NUL ends the value.
        const auto *u = reinterpret_cast<const unsigned char *>(p);
        while (n >= 8) {
            const std::uint64_t keep = nonPadBytes(loadLE(u + n - 8));
            if (keep)
                return {p, std::size_t(n - 8 + (63 - std::countl_zero(keep)) / 8 + 1)};
            n -= 8;
        }
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
        return {p, std::size_t(n)};
    }
    case Kind::VarChar: case Kind::VarBinary: {
        // Outside Visual FoxPro there is no _NullFlags column: the value fills the field.
        const bool shorter = fd.varBit >= 0 &&
            ((m_rec[m_t.m_all[std::size_t(m_t.m_nullFlags)].offset + fd.varBit / 8] >> (fd.varBit % 8)) & 1);
        if (shorter && n > 0)
            n = std::min<int>(static_cast<unsigned char>(p[n - 1]), n - 1);
        else if (fd.varBit < 0 && fd.kind == Kind::VarChar)
            while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
        return {p, std::size_t(n)};
    }
    case Kind::Numeric: case Kind::Date: {
        int i = 0;
        while (i < n && (p[i] == ' ' || p[i] == 0)) ++i;
        while (n > i && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
        return {p + i, std::size_t(n - i)};
    }
    case Kind::Memo: {
        std::uint32_t block = 0;
        if (fd.memoAsciiRef) {
            Decimal d;
            if (!splitDecimal(m_rec + fd.offset, fd.length, d) || d.negative || d.scale || d.mantissa > 0xFFFFFFFFu)
                bad(fd, "invalid memo block number");
            block = std::uint32_t(d.mantissa);
        } else if (!isBlankPointer(m_rec + fd.offset)) {
            block = le32(m_rec + fd.offset);
        }
        if (block == 0)
            return {};
        try {
            m_t.memoFor(fd).read(block, m_scratch);
        } catch (const EDBEngineError &e) {
            // The memo file's own message first (it names that file), then where the pointer was.
            throw EDBEngineError(QStringLiteral("%1 (record %2, field %3 of %4)")
                                     .arg(e.Message()).arg(m_recNo).arg(fd.desc.name, QFileInfo(m_t.m_path).fileName()));
        }
        return m_scratch;
    }
    default:
        return {p, std::size_t(n)};
    }
}

// The typed accessors fold the blank checks into the decoding (a blank field decodes as 0 / empty), so
// a scan looks at each byte of a field once.
std::int64_t DbfView::asInt64(int field) const
{
    const Field &fd = f(field);
    return nullBitSet(fd) ? 0 : int64Of(fd);
}

double DbfView::asDouble(int field) const
{
    const Field &fd = f(field);
    return nullBitSet(fd) ? 0 : doubleOf(fd);
}

std::string_view DbfView::asBytes(int field) const
{
    const Field &fd = f(field);
    return nullBitSet(fd) ? std::string_view() : bytesOf(fd);
}

QVariant DbfView::value(int field) const
{
    const Field &fd = f(field);
    if (isNull(field))
        return {};
    switch (fd.out) {
    case Out::Int: {
        const std::int64_t v = int64Of(fd);
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            bad(fd, "integer out of range");
        return QVariant(int(v));
    }
    case Out::Bool: return QVariant(int64Of(fd) != 0);
    case Out::Float: return QVariant(doubleOf(fd));
    case Out::Date: return QVariant(QDate::fromJulianDay(int64Of(fd)));
    case Out::Time: return QVariant(QTime::fromMSecsSinceStartOfDay(int(int64Of(fd) % kMsPerDay)));
    case Out::DateTime: return QVariant(dateTimeFromViewMs(int64Of(fd)));
    case Out::String: {
        const std::string_view s = bytesOf(fd);
        return QVariant(decodeText(QByteArrayView(s.data(), qsizetype(s.size())), m_t.m_codePage));
    }
    case Out::Bytes: {
        const std::string_view s = bytesOf(fd);
        return QVariant(QByteArray(s.data(), qsizetype(s.size())));
    }
    }
    return {};
}

// ---- writing ---------------------------------------------------------------------------------------

void DbfTableFile::checkWritable() const
{
    if (!m_readOnlyReason.isEmpty())
        throw EDBEngineError(m_readOnlyReason);
    if (m_readOnly)
        corrupt(QStringLiteral("table is open read-only"));
    if (!m_writeRefusal.isEmpty())
        corrupt(m_writeRefusal);
}

std::int64_t DbfTableFile::nextAutoInc(const Field &fd)
{
    const std::size_t idx = std::size_t(&fd - m_all.data());
    if (!m_autoNext[idx]) {
        // The counters in the headers of other writers are not reliable; the largest stored value is.
        std::int64_t maxValue = 0;
        const int visibleIndex = int(std::find(m_visible.begin(), m_visible.end(), int(idx)) - m_visible.begin());
        scan(0, [&](std::int64_t, const RecordView &v) {
            maxValue = std::max(maxValue, v.asInt64(visibleIndex));
            return true;
        });
        m_autoNext[idx] = maxValue + 1;
    }
    return *m_autoNext[idx];
}

void DbfTableFile::encodeField(Field &fd, const QVariant &v, unsigned char *rec)
{
    unsigned char *p = rec + fd.offset;
    const bool null = !v.isValid() || v.isNull();
    auto refuse = [&](const QString &why) {
        corrupt(QStringLiteral("field %1: %2").arg(fd.desc.name, why));
    };
    // A character the table's code page lacks is refused, never written as '?'.
    auto exactText = [&](const QString &text) {
        QByteArray out;
        qsizetype bad = -1;
        if (!encodeTextExactly(text, m_codePage, &out, &bad))
            corrupt(QStringLiteral("record %1, field %2: the character \"%3\" does not exist in code page %4")
                        .arg(m_encodingRecNo).arg(fd.desc.name, text.mid(bad, text.at(bad).isHighSurrogate() ? 2 : 1)).arg(m_codePage));
        return out;
    };
    auto toInt64 = [&]() {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok)
            refuse(QStringLiteral("\"%1\" is not an integer").arg(v.toString()));
        return std::int64_t(n);
    };
    auto toDouble = [&]() {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            refuse(QStringLiteral("\"%1\" is not a number").arg(v.toString()));
        return d;
    };
    auto toDateTime = [&]() {
        QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        if (!dt.isValid() || dt.date().year() < 1)
            refuse(QStringLiteral("\"%1\" is not a date and time dBASE can store").arg(v.toString()));
        return dt;
    };
    auto textBytes = [&]() {
        return fd.out == Out::Bytes ? v.toByteArray() : exactText(v.toString());
    };

    if (fd.nullBit >= 0) {
        unsigned char &b = rec[m_all[std::size_t(m_nullFlags)].offset + fd.nullBit / 8];
        b = null ? (b | (1 << (fd.nullBit % 8))) : (b & ~(1 << (fd.nullBit % 8)));
    }

    switch (fd.kind) {
    case Kind::Char: {
        std::memset(p, ' ', std::size_t(fd.length));
        if (null) break;
        const QByteArray b = textBytes();
        if (b.size() > fd.length)
            refuse(QStringLiteral("value of %1 bytes does not fit in %2").arg(b.size()).arg(fd.length));
        std::memcpy(p, b.constData(), std::size_t(b.size()));
        break;
    }
    case Kind::VarChar: case Kind::VarBinary: {
        std::memset(p, fd.kind == Kind::VarChar ? ' ' : 0, std::size_t(fd.length));
        const QByteArray b = null ? QByteArray() : textBytes();
        if (b.size() > fd.length)
            refuse(QStringLiteral("value of %1 bytes does not fit in %2").arg(b.size()).arg(fd.length));
        std::memcpy(p, b.constData(), std::size_t(b.size()));
        if (fd.varBit < 0)
            break;   // no _NullFlags column: padded like a character field
        unsigned char &vb = rec[m_all[std::size_t(m_nullFlags)].offset + fd.varBit / 8];
        if (b.size() < fd.length) {
            p[fd.length - 1] = static_cast<unsigned char>(b.size());
            vb |= 1 << (fd.varBit % 8);
        } else {
            vb &= ~(1 << (fd.varBit % 8));
        }
        break;
    }
    case Kind::Numeric: {
        std::memset(p, ' ', std::size_t(fd.length));
        if (null) break;
        QByteArray text;
        if (fd.out == Out::Int || fd.out == Out::Bool)
            text = QByteArray::number(qlonglong(fd.out == Out::Bool ? (v.toBool() ? 1 : 0) : toInt64()));
        else {
            const double d = toDouble();
            text = QByteArray::number(d, 'f', fd.decimals);
            // A float field is text to every dBASE reader, exponent included: when the fixed decimals
            // would lose digits (3.3e-07 in F(20,8)), the shortest exact form is written instead.
            if (fd.type == 'F' && text.toDouble() != d) {
                const QByteArray exact = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
                if (exact.size() <= fd.length)
                    text = exact;
            }
        }
        if (fd.decimals > 0 && fd.out == Out::Int)
            text += '.' + QByteArray(fd.decimals, '0');
        // Fixed decimals that do not fit may not be needed: 281474979710655 fits N(20,8) as digits alone.
        if (text.size() > fd.length && fd.out != Out::Int) {
            const double d = toDouble();
            const QByteArray exact = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
            if (exact.size() <= fd.length && !exact.contains('e'))
                text = exact;
        }
        if (text.size() > fd.length)
            refuse(QStringLiteral("%1 does not fit in %2 digits with %3 decimals").arg(QString::fromLatin1(text)).arg(fd.length).arg(fd.decimals));
        std::memcpy(p + fd.length - text.size(), text.constData(), std::size_t(text.size()));
        break;
    }
    case Kind::Logical:
        *p = null ? '?' : (v.toBool() ? 'T' : 'F');
        break;
    case Kind::Date: {
        std::memset(p, ' ', std::size_t(fd.length));
        if (null) break;
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            refuse(QStringLiteral("\"%1\" is not a date dBASE can store").arg(v.toString()));
        const QByteArray t = QStringLiteral("%1%2%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'))
                                 .arg(d.day(), 2, 10, QLatin1Char('0')).toLatin1();
        std::memcpy(p, t.constData(), 8);
        break;
    }
    case Kind::Memo: {
        std::uint32_t block = 0;
        if (!null) {
            const QByteArray data = fd.out == Out::String ? exactText(v.toString()) : v.toByteArray();
            if (!data.isEmpty())
                block = memoFor(fd).append(data, fd.type == 'M' ? 1 : (fd.type == 'P' ? 0 : 2));
        }
        if (fd.memoAsciiRef) {
            std::memset(p, ' ', std::size_t(fd.length));
            if (block) {
                const QByteArray t = QByteArray::number(block).rightJustified(fd.length, '0');
                std::memcpy(p, t.constData(), std::size_t(fd.length));
            }
        } else {
            putLe32(p, block);
        }
        break;
    }
    case Kind::IntLE: case Kind::Int7: {
        std::int64_t n = 0;
        if (fd.autoInc && null) {
            n = nextAutoInc(fd);
        } else if (!null) {
            n = toInt64();
        }
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            refuse(QStringLiteral("%1 is out of the range of a long integer").arg(n));
        if (fd.autoInc) {
            auto &next = m_autoNext[std::size_t(&fd - m_all.data())];
            if (!next)
                next = nextAutoInc(fd);
            next = std::max(*next, n + 1);
        }
        if (fd.kind == Kind::IntLE)
            putLe32(p, std::uint32_t(std::int32_t(n)));
        else if (null && !fd.autoInc)
            std::memset(p, 0, 4);
        else
            putBe32(p, std::uint32_t(std::int32_t(n)) ^ 0x80000000u);
        break;
    }
    case Kind::DoubleLE:
        putLe64(p, doubleToBits(null ? 0.0 : toDouble()));
        break;
    case Kind::Double7: {
        if (null) { std::memset(p, 0, 8); break; }
        std::uint64_t bits = doubleToBits(toDouble());
        bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
        putBe64(p, bits);
        break;
    }
    case Kind::Currency: {
        const double d = null ? 0.0 : toDouble();
        if (!(std::fabs(d) < 9.2e14))
            refuse(QStringLiteral("%1 is out of the range of currency").arg(d));
        putLe64(p, std::uint64_t(std::llround(d * 10000.0)));
        break;
    }
    case Kind::DateTimeVfp: {
        if (null) { std::memset(p, 0, 8); break; }
        const QDateTime dt = toDateTime();
        putLe32(p, std::uint32_t(dt.date().toJulianDay()));
        putLe32(p + 4, std::uint32_t(dt.time().msecsSinceStartOfDay()));
        break;
    }
    case Kind::Timestamp7: {
        if (null) { std::memset(p, 0, 8); break; }
        const std::int64_t ms = viewMsFromDateTime(toDateTime()) + (kViewEpochJdn - kTimestamp7EpochJdn) * kMsPerDay;
        putBe64(p, doubleToBits(double(ms)));
        break;
    }
    case Kind::Raw: {
        std::memset(p, 0, std::size_t(fd.length));
        const QByteArray b = null ? QByteArray() : v.toByteArray();
        if (b.size() > fd.length)
            refuse(QStringLiteral("value of %1 bytes does not fit in %2").arg(b.size()).arg(fd.length));
        std::memcpy(p, b.constData(), std::size_t(b.size()));
        break;
    }
    case Kind::NullFlags:
        break;
    }
}

void DbfTableFile::encode(const QVector<QVariant> &values, unsigned char *rec)
{
    if (values.size() != m_fields.size())
        corrupt(QStringLiteral("%1 values given for %2 fields").arg(values.size()).arg(m_fields.size()));
    for (int i = 0; i < m_fields.size(); ++i)
        encodeField(m_all[std::size_t(m_visible[std::size_t(i)])], values[i], rec);
}

void DbfTableFile::patchCaches(std::int64_t recNo, const unsigned char *rec, int offset, int length)
{
    if (recNo >= m_cacheFirst && recNo < m_cacheFirst + m_cacheCount)
        std::memcpy(m_cache.data() + (recNo - m_cacheFirst) * m_recordLength + offset, rec + offset, std::size_t(length));
    if (m_scanBuf && recNo >= m_scanFirst && recNo < m_scanFirst + m_scanCount)
        std::memcpy(const_cast<unsigned char *>(m_scanBuf) + (recNo - m_scanFirst) * m_recordLength + offset, rec + offset,
                    std::size_t(length));
}

void DbfTableFile::writeRecord(std::int64_t recNo, const unsigned char *rec, bool append)
{
    const std::int64_t offset = m_headerLength + recNo * m_recordLength;
    if (append) {
        // The record and the end-of-file marker first, the count after: a failure in between leaves
        // the old count, and the old table, intact.
        std::vector<unsigned char> buf(rec, rec + m_recordLength);
        buf.push_back(kEndOfFile);
        m_file.writeAt(offset, buf.data(), std::int64_t(buf.size()));
    } else {
        m_file.writeAt(offset, rec, m_recordLength);
    }
    unsigned char h[7];
    const QDate date = today();
    h[0] = static_cast<unsigned char>(std::clamp(date.year() - 1900, 0, 255));
    h[1] = static_cast<unsigned char>(date.month());
    h[2] = static_cast<unsigned char>(date.day());
    if (append) {
        putLe32(h + 3, std::uint32_t(m_recordCount + 1));
        m_file.writeAt(1, h, 7);
        m_dateStamped = true;
    } else if (!m_dateStamped) {
        m_file.writeAt(1, h, 3);
        m_dateStamped = true;
    }
}

std::int64_t DbfTableFile::appendRecord(const QVector<QVariant> &values)
{
    checkWritable();
    if (m_recordCount >= 0xFFFFFFFFll)
        corrupt(QStringLiteral("table is full"));
    std::vector<unsigned char> rec(std::size_t(m_recordLength), ' ');
    if (m_nullFlags >= 0)
        std::memset(rec.data() + m_all[std::size_t(m_nullFlags)].offset, 0, std::size_t(m_all[std::size_t(m_nullFlags)].length));
    const auto savedAuto = m_autoNext;
    try {
        m_encodingRecNo = m_recordCount;
        encode(values, rec.data());
        writeRecord(m_recordCount, rec.data(), true);
    } catch (...) {
        m_autoNext = savedAuto;
        throw;
    }
    // Autoincrement counters for other writers.
    for (std::size_t i = 0; i < m_all.size(); ++i) {
        if (!m_all[i].autoInc || !m_autoNext[i])
            continue;
        unsigned char next[4];
        putLe32(next, std::uint32_t(*m_autoNext[i]));
        const int at = m_flavor == Flavor::DBase7 ? 40 : 19;
        try {
            m_file.writeAt(m_all[i].descriptorOffset + at, next, 4);
        } catch (...) {
            ++m_recordCount;   // the record itself is stored; only the hint for other programs is stale
            throw;
        }
    }
    const std::int64_t recNo = m_recordCount++;
    // The new record is the one read next (the cursor stands on it).
    m_cache.assign(rec.begin(), rec.end());
    m_cacheFirst = recNo;
    m_cacheCount = 1;
    if (!m_indexFiles.empty()) {
        QVector<QVariant> values;
        recordValues(rec.data(), recNo, values);
        for (auto &index : m_indexFiles)
            index->insert(recNo, values, false);
    }
    return recNo;
}

void DbfTableFile::updateRecord(std::int64_t recNo, const QVector<QVariant> &values)
{
    checkWritable();
    checkRecNo(recNo);
    const unsigned char *old = cachedRecord(recNo);
    std::vector<unsigned char> rec(old, old + m_recordLength);
    m_encodingRecNo = recNo;
    encode(values, rec.data());
    QVector<QVariant> before;
    if (!m_indexFiles.empty())
        recordValues(old, recNo, before);
    const bool deleted = old[0] == '*';
    writeRecord(recNo, rec.data(), false);
    patchCaches(recNo, rec.data(), 0, m_recordLength);
    if (!m_indexFiles.empty()) {
        QVector<QVariant> after;
        recordValues(rec.data(), recNo, after);
        for (auto &index : m_indexFiles)
            index->update(recNo, before, deleted, after, deleted);
    }
}

void DbfTableFile::deleteRecord(std::int64_t recNo)
{
    checkWritable();
    checkRecNo(recNo);
    const unsigned char *old = cachedRecord(recNo);
    std::vector<unsigned char> rec(old, old + m_recordLength);
    const bool wasDeleted = old[0] == '*';
    rec[0] = '*';
    m_file.writeAt(m_headerLength + recNo * m_recordLength, rec.data(), 1);
    patchCaches(recNo, rec.data(), 0, 1);
    // Indexes keep deleted records; only keys and filters that ask DELETED() change.
    QVector<QVariant> values;
    for (auto &index : m_indexFiles) {
        if (!index->dependsOnDeletion())
            continue;
        if (values.isEmpty())
            recordValues(rec.data(), recNo, values);
        index->update(recNo, values, wasDeleted, values, true);
    }
}

void DbfTableFile::reload()
{
    unsigned char count[4];
    m_file.readExactly(4, count, 4, "header");
    const std::int64_t records = le32(count);
    const std::int64_t fileSize = m_file.size();
    if (records > (fileSize - m_headerLength) / m_recordLength)
        corrupt(QStringLiteral("record count %1 goes beyond the end of the file (room for %2 records of %3 bytes)")
                    .arg(records).arg((fileSize - m_headerLength) / m_recordLength).arg(m_recordLength));
    m_recordCount = records;
    m_cacheCount = 0;
    // Another writer may have used autoincrement values since: they are found again on the next append.
    for (auto &next : m_autoNext)
        next.reset();
    if (m_memo)
        m_memo->reload();
    for (auto &index : m_indexFiles)
        index->reload();
}

void DbfTableFile::flush()
{
    if (m_readOnly)
        return;
    m_file.fsync();
    if (m_memo)
        m_memo->fsync();
    for (auto &index : m_indexFiles)
        index->fsync();
}

} // namespace

// ---- mapping and creation --------------------------------------------------------------------------

TFieldType DbfTypes::fieldTypeFor(char type, int length, int decimals, bool visualFoxPro, bool binaryFlag)
{
    switch (type) {
    case 'C': return binaryFlag ? ftBytes : ftString;
    case 'V': return binaryFlag ? ftVarBytes : ftString;
    case 'Q': return ftVarBytes;
    case 'N': case 'F':
        if (decimals == 0 && type == 'N')
            return length <= 4 ? ftSmallint : length <= 9 ? ftInteger : ftFloat;
        if (decimals == 0 && length <= 9)
            return length <= 4 ? ftSmallint : ftInteger;
        return ftFloat;
    case 'L': return ftBoolean;
    case 'D': return ftDate;
    case 'M': return binaryFlag ? ftBlob : ftMemo;
    case 'B': return visualFoxPro ? ftFloat : ftBlob;
    case 'W': return ftBlob;
    case 'G': return ftDBaseOle;
    case 'P': return ftGraphic;
    case 'I': return ftInteger;
    case '+': return ftAutoInc;
    case 'O': return ftFloat;
    case 'Y': return ftCurrency;
    case 'T': case '@': return ftDateTime;
    default: return ftBytes;
    }
}

bool DbfTypes::specFor(const FieldDesc &field, DbfFieldSpec *storage, QString *reason)
{
    auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    DbfFieldSpec s;
    switch (field.type) {
    case ftString:
        if (field.size < 1 || field.size > 255)
            return fail(QStringLiteral("character fields hold 1 to 255 characters, not %1").arg(field.size));
        s = {'C', field.size, 0};
        break;
    case ftSmallint: s = {'N', 6, 0}; break;
    case ftInteger: s = {'N', 11, 0}; break;
    case ftWord: s = {'N', 5, 0}; break;
    case ftBoolean: s = {'L', 1, 0}; break;
    case ftFloat: case ftBCD: {
        // A float without size or precision is a binary double (a Paradox number, a FoxPro B, a dBASE 7
        // O): only dBASE 7's double holds every such value; decimal text would round them.
        if (field.type == ftFloat && field.size == 0 && field.precision == 0) {
            s = {'O', 8, 0, true};
            break;
        }
        // With a size given, precision 0 means no decimals (N(12,0) read from a table is a whole number
        // and is created as one); without one, a float gets the usual 8.
        const int len = field.size > 0 ? field.size : 20;
        const int dec = field.size > 0 || field.precision > 0 ? field.precision : (field.type == ftFloat ? 8 : 0);
        if (len > 20 || (dec > 0 && dec > len - 2))
            return fail(QStringLiteral("numeric fields hold up to 20 digits with fewer decimals than digits, not %1,%2").arg(len).arg(dec));
        s = {field.type == ftFloat && dec > 0 ? 'F' : 'N', len, dec};
        break;
    }
    case ftCurrency: s = {'N', 20, 4}; break;
    case ftDate: s = {'D', 8, 0}; break;
    case ftDateTime: s = {'@', 8, 0, true}; break;
    case ftAutoInc: s = {'+', 4, 0, true}; break;
    case ftBlob: case ftGraphic: case ftTypedBinary: s = {'B', 10, 0, false, true}; break;
    case ftMemo: case ftFmtMemo: s = {'M', 10, 0, false, true}; break;
    case ftDBaseOle: s = {'G', 10, 0, false, true}; break;
    case ftTime: return fail(QStringLiteral("dBASE has no time-of-day type"));
    case ftBytes: case ftVarBytes: return fail(QStringLiteral("dBASE has no fixed-size binary type"));
    case ftParadoxOle: return fail(QStringLiteral("Paradox OLE fields exist only in Paradox tables"));
    default: return fail(QStringLiteral("the type cannot be stored"));
    }
    if (storage)
        *storage = s;
    return true;
}

std::unique_ptr<TableFile> openDbfTable(const QString &path, bool readOnly)
{
    return std::make_unique<DbfTableFile>(path, readOnly);
}

void createDbfTable(const QString &path, const TableDesc &desc)
{
    auto refuse = [&](const QString &what) {
        throw EDBEngineError(QStringLiteral("%1: %2").arg(path, what));
    };
    if (desc.fields.isEmpty())
        refuse(QStringLiteral("a dBASE table needs at least one field"));
    // A copy may take its source's code page; a new table gets the package's.
    const int cp = desc.codePage ? desc.codePage : packageCodePage();
    if (!isKnownCodePage(cp) || !languageDriverForCodePage(cp))
        refuse(QStringLiteral("code page %1 has no dBASE language driver").arg(cp));
    TableSidecar sidecar;
    std::vector<DbfFieldSpec> specs;
    std::vector<QByteArray> names;
    bool level7 = false, memo = false;
    int recordLength = 1;
    for (const FieldDesc &f : desc.fields) {
        DbfFieldSpec s;
        QString why;
        if (!DbfTypes::specFor(f, &s, &why))
            throw EDBEngineError(QStringLiteral("%1: field \"%2\" of type %3 cannot be stored in a dBASE table: %4")
                                     .arg(path, f.name, fieldTypeName(f.type), why));
        const QByteArray name = encodeText(f.name, cp);
        if (name.isEmpty() || name.size() > 31 || name.contains('\0') || encodeText(f.name, cp) != encodeText(decodeText(name, cp), cp) ||
            name.contains('?'))
            refuse(QStringLiteral("field name \"%1\" cannot be stored in a dBASE table (1 to 31 characters of the code page)").arg(f.name));
        for (const QByteArray &n : names)
            if (QString::fromLatin1(n).compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0)
                refuse(QStringLiteral("field name \"%1\" appears twice").arg(f.name));
        level7 = level7 || s.needsLevel7 || name.size() > 10;
        memo = memo || s.isMemo;
        recordLength += s.length;
        specs.push_back(s);
        names.push_back(name);
        sidecar.fields.append(f);
    }
    const int maxFields = level7 ? 1024 : 255;
    if (desc.fields.size() > maxFields)
        refuse(QStringLiteral("%1 fields are more than a dBASE table holds (%2)").arg(desc.fields.size()).arg(maxFields));
    if (recordLength > 32767)
        refuse(QStringLiteral("record length %1 is more than a dBASE table holds (32767)").arg(recordLength));
    for (const IndexDesc &ix : desc.indexes) {
        for (const QString &fn : ix.fieldList()) {
            const bool known = std::any_of(desc.fields.begin(), desc.fields.end(),
                                           [&](const FieldDesc &f) { return f.name.compare(fn, Qt::CaseInsensitive) == 0; });
            if (!known)
                refuse(QStringLiteral("index \"%1\" names the unknown field \"%2\"").arg(ix.name, fn));
        }
    }
    // Indexes a production .MDX can hold become its tags; the sidecar keeps the others.
    QVector<IndexDesc> tags;
    for (const IndexDesc &ix : desc.indexes) {
        const bool held = tags.size() < 47 && dbf::DbfIndexFile::canHoldAsTag(ix, desc.fields, nullptr);
        if (held && ix.options.testFlag(ixPrimary)) {
            // dBASE knows no primary index: its tag orders and seeks, the sidecar says it is primary.
            IndexDesc t = ix;
            t.name = QLatin1String(dbf::DbfIndexFile::kPrimaryTag);
            t.options &= ~TIndexOptions(ixPrimary);
            tags.append(t);
            sidecar.indexes.append(ix);
        } else if (held) {
            tags.append(ix);
        } else {
            sidecar.indexes.append(ix);
        }
    }

    const int base = level7 ? kHeaderSize7 : kHeaderSize;
    const int descSize = level7 ? kFieldSize7 : kFieldSize;
    const int headerLength = base + descSize * int(desc.fields.size()) + 1;
    QByteArray file(headerLength + 1, '\0');
    auto *h = reinterpret_cast<unsigned char *>(file.data());
    h[0] = level7 ? (memo ? 0x8C : 0x04) : (memo ? 0x8B : 0x03);
    const QDate today = QDate::currentDate();
    h[1] = static_cast<unsigned char>(std::clamp(today.year() - 1900, 0, 255));
    h[2] = static_cast<unsigned char>(today.month());
    h[3] = static_cast<unsigned char>(today.day());
    putLe16(h + 8, std::uint16_t(headerLength));
    putLe16(h + 10, std::uint16_t(recordLength));
    h[29] = languageDriverForCodePage(cp);
    if (!tags.isEmpty())
        h[28] = 0x01;
    if (level7) {
        const QByteArray ld = cp == 1252 ? QByteArray("DBWINUS0") : ("DB" + QByteArray::number(cp).rightJustified(3, '0').left(3) + "US0");
        std::memcpy(h + 32, ld.constData(), std::size_t(ld.size()));
    }
    for (int i = 0; i < desc.fields.size(); ++i) {
        unsigned char *d = h + base + i * descSize;
        std::memcpy(d, names[std::size_t(i)].constData(), std::size_t(names[std::size_t(i)].size()));
        const DbfFieldSpec &s = specs[std::size_t(i)];
        if (level7) {
            d[32] = static_cast<unsigned char>(s.type);
            d[33] = static_cast<unsigned char>(s.length);
            d[34] = static_cast<unsigned char>(s.decimals);
            if (s.type == '+')
                putLe32(d + 40, 1);
        } else {
            d[11] = static_cast<unsigned char>(s.type);
            d[16] = static_cast<unsigned char>(s.length);
            d[17] = static_cast<unsigned char>(s.decimals);
        }
    }
    h[headerLength - 1] = kHeaderTerminator;
    h[headerLength] = kEndOfFile;

    // The table file last: until it is there, no reader sees a table without its memo or sidecar.
    const QFileInfo fi(path);
    if (memo) {
        const bool upper = fi.suffix() == fi.suffix().toUpper() && !fi.suffix().isEmpty();
        const QString memoPath = fi.dir().filePath(fi.completeBaseName() + (upper ? QStringLiteral(".DBT") : QStringLiteral(".dbt")));
        fs::atomicWrite(memoPath, MemoFile::emptyDbt(fi.completeBaseName()));
    }
    const bool upperSuffix = fi.suffix() == fi.suffix().toUpper() && !fi.suffix().isEmpty();
    const QString mdxPath = fi.dir().filePath(fi.completeBaseName() + (upperSuffix ? QStringLiteral(".MDX") : QStringLiteral(".mdx")));
    for (const QString &stale : companionFiles(path, [](const QString &s) { return s == QLatin1String("mdx"); }))
        fs::remove(stale);
    if (!tags.isEmpty())
        dbf::DbfIndexFile::createMdx(mdxPath, fi.fileName(), tags, desc.fields, cp);
    writeSidecar(path, sidecar);
    fs::atomicWrite(path, file);
}

} // namespace vandra::engine
