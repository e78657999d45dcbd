// dBASE / FoxPro index files: key expressions, the three page layouts, and one B-tree walker and
// writer over all of them.
//
// Key encodings (every key has the tag's fixed key length):
//   character   the text in the table's code page, padded with blanks (all formats)
//   .CDX        numbers and dates (Julian day) as 8-byte doubles, big-endian, sign bit flipped for
//               positive values and every bit for negative ones (so keys compare as bytes); 4-byte
//               integer keys big-endian with the sign bit flipped
//   .NDX        numbers and dates (Julian day) as little-endian doubles (key type 1)
//   .MDX        dates as little-endian doubles of the Julian day (key type 'D'); numbers (key type 'N')
//               in 12 bytes: an exponent byte (0x34 + the digits before the decimal point), a byte of
//               the significant digit count times 4 plus 0x80 for negative values, then up to 20
//               digits as packed BCD
//
// Node layouts (all integers little-endian unless said otherwise):
//   .NDX block (512 bytes)   0: key count (4); from 4: entries of (child block (4), record (4), key)
//                            of the header's entry size; an inner node has one more child than keys,
//                            a leaf's children are 0
//   .MDX block (block size)  0: key count (4), 4: reserved (4); from 8: entries of (pointer (4), key)
//                            of the tag's item length; an inner node's pointers are pages (512 bytes)
//                            and it has one more than keys; a leaf's pointers are records and the one
//                            after its last key is 0
//   .CDX node (512 bytes)    0: attributes (2: 1 root, 2 leaf), 2: key count (2), 4/8: left/right
//                            neighbour (4 each, -1 none). Inner: from 12 entries of (key, record
//                            (4, big-endian), child (4, big-endian)). Leaf: 12: free bytes (2), 14:
//                            record mask (4), 18/19: duplicate/trailing count masks, 20/21/22: bits
//                            of record, duplicate and trailing counts, 23: bytes per entry; from 24
//                            the entries (record, bytes shared with the previous key, trailing blanks)
//                            and, from the node's end backwards, each key's remaining bytes
// In all three an inner node's key is the greatest key of its child. Record numbers are 1-based.
//
// Headers this code writes besides the nodes: the root pointer (.NDX 0, .MDX and .CDX tag header 0),
// the next free block (.NDX 4), the page count and first free page (.MDX 32 and 36), the free node
// list (.CDX 4; a free node's first four bytes point to the next one, as do .MDX free blocks'), and
// a write counter (.CDX and .NDX 8, .MDX 48) that tells a reader whether its cached nodes are stale.
#include "platform/engine/desktop/dbase/DbfIndex.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/desktop/dbase/DbfFormat.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vandra::engine::dbf {

namespace {

// ---- key expressions ---------------------------------------------------------------------------------

struct Val {
    enum Type { Str, Num, Date, Bool } type = Str;
    QString s;
    double n = 0;   // a number, a Julian day (0: blank date), or 0/1
};

struct EvalContext {
    const QVector<QVariant> *record = nullptr;
    bool deleted = false;
};

struct Expr {
    enum Op { Field, Literal, Call, Binary, Not, Negate } op = Literal;
    int field = -1;
    QString name;   // function or operator
    Val literal;
    std::vector<std::unique_ptr<Expr>> args;
};

class ExprError
{
public:
    QString what;
};

class Parser
{
public:
    Parser(const QString &text, const QVector<FieldDesc> &fields) : m_text(text), m_fields(fields) {}

    std::unique_ptr<Expr> parse()
    {
        auto e = orExpr();
        skipSpace();
        if (m_at < m_text.size())
            fail(QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_at)));
        return e;
    }

private:
    [[noreturn]] void fail(const QString &why) { throw ExprError{why}; }
    void skipSpace()
    {
        while (m_at < m_text.size() && m_text[m_at].isSpace())
            ++m_at;
    }
    bool take(const QString &token)
    {
        skipSpace();
        if (m_text.mid(m_at, token.size()).compare(token, Qt::CaseInsensitive) == 0) {
            m_at += int(token.size());
            return true;
        }
        return false;
    }
    std::unique_ptr<Expr> binary(const QString &op, std::unique_ptr<Expr> a, std::unique_ptr<Expr> b)
    {
        auto e = std::make_unique<Expr>();
        e->op = Expr::Binary;
        e->name = op;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }
    std::unique_ptr<Expr> orExpr()
    {
        auto a = andExpr();
        while (take(QStringLiteral(".OR.")))
            a = binary(QStringLiteral("OR"), std::move(a), andExpr());
        return a;
    }
    std::unique_ptr<Expr> andExpr()
    {
        auto a = notExpr();
        while (take(QStringLiteral(".AND.")))
            a = binary(QStringLiteral("AND"), std::move(a), notExpr());
        return a;
    }
    std::unique_ptr<Expr> notExpr()
    {
        skipSpace();
        if (take(QStringLiteral(".NOT.")) || (m_at < m_text.size() && m_text[m_at] == QLatin1Char('!')
                                              && m_text.mid(m_at, 2) != QLatin1String("!=") && take(QStringLiteral("!")))) {
            auto e = std::make_unique<Expr>();
            e->op = Expr::Not;
            e->args.push_back(notExpr());
            return e;
        }
        return comparison();
    }
    std::unique_ptr<Expr> comparison()
    {
        auto a = additive();
        for (const char *op : {"==", "<>", "!=", "<=", ">=", "=", "#", "<", ">", "$"}) {
            if (take(QLatin1String(op))) {
                QString name = QLatin1String(op);
                if (name == QLatin1String("!=") || name == QLatin1String("#"))
                    name = QStringLiteral("<>");
                return binary(name, std::move(a), additive());
            }
        }
        return a;
    }
    std::unique_ptr<Expr> additive()
    {
        auto a = multiplicative();
        for (;;) {
            if (take(QStringLiteral("+")))
                a = binary(QStringLiteral("+"), std::move(a), multiplicative());
            else if (take(QStringLiteral("-")))
                a = binary(QStringLiteral("-"), std::move(a), multiplicative());
            else
                return a;
        }
    }
    std::unique_ptr<Expr> multiplicative()
    {
        auto a = unary();
        for (;;) {
            if (take(QStringLiteral("*")))
                a = binary(QStringLiteral("*"), std::move(a), unary());
            else if (take(QStringLiteral("/")))
                a = binary(QStringLiteral("/"), std::move(a), unary());
            else
                return a;
        }
    }
    std::unique_ptr<Expr> unary()
    {
        if (take(QStringLiteral("-"))) {
            auto e = std::make_unique<Expr>();
            e->op = Expr::Negate;
            e->args.push_back(unary());
            return e;
        }
        return primary();
    }
    std::unique_ptr<Expr> primary()
    {
        skipSpace();
        if (m_at >= m_text.size())
            fail(QStringLiteral("the expression ends early"));
        const QChar c = m_text[m_at];
        auto e = std::make_unique<Expr>();
        if (c == QLatin1Char('(')) {
            ++m_at;
            e = orExpr();
            if (!take(QStringLiteral(")")))
                fail(QStringLiteral("a \")\" is missing"));
            return e;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const int end = int(m_text.indexOf(close, m_at + 1));
            if (end < 0)
                fail(QStringLiteral("a text is not closed"));
            e->literal.s = m_text.mid(m_at + 1, end - m_at - 1);
            m_at = end + 1;
            return e;
        }
        if (c.isDigit() || (c == QLatin1Char('.') && m_at + 1 < m_text.size() && m_text[m_at + 1].isDigit())) {
            int end = m_at;
            while (end < m_text.size() && (m_text[end].isDigit() || m_text[end] == QLatin1Char('.')))
                ++end;
            e->literal.type = Val::Num;
            e->literal.n = m_text.mid(m_at, end - m_at).toDouble();
            m_at = end;
            return e;
        }
        if (take(QStringLiteral(".T."))) {
            e->literal = {Val::Bool, {}, 1};
            return e;
        }
        if (take(QStringLiteral(".F."))) {
            e->literal = {Val::Bool, {}, 0};
            return e;
        }
        if (!(c.isLetter() || c == QLatin1Char('_')))
            fail(QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_at)));
        int end = m_at;
        while (end < m_text.size() && (m_text[end].isLetterOrNumber() || m_text[end] == QLatin1Char('_')))
            ++end;
        QString word = m_text.mid(m_at, end - m_at);
        m_at = end;
        if (take(QStringLiteral("->"))) {   // alias->field: the table itself
            skipSpace();
            int e2 = m_at;
            while (e2 < m_text.size() && (m_text[e2].isLetterOrNumber() || m_text[e2] == QLatin1Char('_')))
                ++e2;
            word = m_text.mid(m_at, e2 - m_at);
            m_at = e2;
        }
        if (take(QStringLiteral("("))) {
            e->op = Expr::Call;
            e->name = word.toUpper();
            static const QStringList known = {QStringLiteral("UPPER"), QStringLiteral("LOWER"), QStringLiteral("STR"),
                                              QStringLiteral("DTOS"), QStringLiteral("SUBSTR"), QStringLiteral("LEFT"),
                                              QStringLiteral("RIGHT"), QStringLiteral("TRIM"), QStringLiteral("RTRIM"),
                                              QStringLiteral("LTRIM"), QStringLiteral("ALLTRIM"), QStringLiteral("VAL"),
                                              QStringLiteral("DELETED"), QStringLiteral("IIF")};
            if (!known.contains(e->name))
                fail(QStringLiteral("the function %1() is not supported").arg(word));
            if (!take(QStringLiteral(")"))) {
                do {
                    e->args.push_back(orExpr());
                } while (take(QStringLiteral(",")));
                if (!take(QStringLiteral(")")))
                    fail(QStringLiteral("a \")\" is missing"));
            }
            const auto n = e->args.size();
            const bool ok = e->name == QLatin1String("DELETED") ? n == 0
                          : e->name == QLatin1String("STR")     ? n >= 1 && n <= 3
                          : e->name == QLatin1String("SUBSTR")  ? n == 2 || n == 3
                          : e->name == QLatin1String("LEFT") || e->name == QLatin1String("RIGHT") ? n == 2
                          : e->name == QLatin1String("IIF")     ? n == 3
                                                                : n == 1;
            if (!ok)
                fail(QStringLiteral("%1() takes other arguments").arg(word));
            return e;
        }
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].name.compare(word, Qt::CaseInsensitive) == 0) {
                e->op = Expr::Field;
                e->field = i;
                return e;
            }
        // A long field name of a FoxPro database container: the table itself holds its first ten
        // characters.
        if (word.size() > 10)
            for (int i = 0; i < m_fields.size(); ++i)
                if (m_fields[i].name.size() == 10 && m_fields[i].name.compare(word.left(10), Qt::CaseInsensitive) == 0) {
                    e->op = Expr::Field;
                    e->field = i;
                    return e;
                }
        fail(QStringLiteral("the table has no field %1").arg(word));
    }

    QString m_text;
    const QVector<FieldDesc> &m_fields;
    int m_at = 0;
};

QString rtrim(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

QString ltrim(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    return s.mid(i);
}

QString strOf(double v, int len, int dec)
{
    for (int d = dec; d >= 0; --d) {
        const QString s = QString::number(v, 'f', d);
        if (s.size() <= len)
            return s.rightJustified(len, QLatin1Char(' '));
    }
    return QString(len, QLatin1Char('*'));
}

class Evaluator
{
public:
    Evaluator(const QVector<FieldDesc> &fields) : m_fields(fields) {}

    Val eval(const Expr &e, const EvalContext &c) const
    {
        switch (e.op) {
        case Expr::Literal:
            return e.literal;
        case Expr::Field:
            return fieldValue(e.field, c);
        case Expr::Not:
            return {Val::Bool, {}, truth(eval(*e.args[0], c)) ? 0.0 : 1.0};
        case Expr::Negate: {
            Val v = eval(*e.args[0], c);
            v.n = -v.n;
            return v;
        }
        case Expr::Binary:
            return binary(e, c);
        case Expr::Call:
            return call(e, c);
        }
        return {};
    }

private:
    static bool truth(const Val &v) { return v.type == Val::Str ? !v.s.isEmpty() : v.n != 0; }

    Val fieldValue(int field, const EvalContext &c) const
    {
        const FieldDesc &fd = m_fields[field];
        const QVariant v = c.record ? c.record->value(field) : QVariant();
        switch (fd.type) {
        case ftString: case ftMemo: case ftFmtMemo:
            return {Val::Str, v.toString().leftJustified(fd.type == ftString ? fd.size : 0, QLatin1Char(' ')), 0};
        case ftDate:
            return {Val::Date, {}, v.isNull() ? 0.0 : double(v.toDate().toJulianDay())};
        case ftDateTime: {
            const QDateTime dt = v.toDateTime();
            return {Val::Date, {}, v.isNull() ? 0.0 : double(dt.date().toJulianDay()) + dt.time().msecsSinceStartOfDay() / 86400000.0};
        }
        case ftBoolean:
            return {Val::Bool, {}, v.toBool() ? 1.0 : 0.0};
        default:
            return {Val::Num, {}, v.toDouble()};
        }
    }

    Val binary(const Expr &e, const EvalContext &c) const
    {
        const QString &op = e.name;
        if (op == QLatin1String("AND"))
            return {Val::Bool, {}, truth(eval(*e.args[0], c)) && truth(eval(*e.args[1], c)) ? 1.0 : 0.0};
        if (op == QLatin1String("OR"))
            return {Val::Bool, {}, truth(eval(*e.args[0], c)) || truth(eval(*e.args[1], c)) ? 1.0 : 0.0};
        const Val a = eval(*e.args[0], c), b = eval(*e.args[1], c);
        if (op == QLatin1String("+")) {
            if (a.type == Val::Str)
                return {Val::Str, a.s + b.s, 0};
            return {a.type == Val::Date ? Val::Date : Val::Num, {}, a.n + b.n};
        }
        if (op == QLatin1String("-")) {
            if (a.type == Val::Str) {   // blanks of the left part move to the end
                const QString l = rtrim(a.s);
                return {Val::Str, l + b.s + QString(a.s.size() - l.size(), QLatin1Char(' ')), 0};
            }
            return {a.type == Val::Date && b.type != Val::Date ? Val::Date : Val::Num, {}, a.n - b.n};
        }
        if (op == QLatin1String("*"))
            return {Val::Num, {}, a.n * b.n};
        if (op == QLatin1String("/"))
            return {Val::Num, {}, b.n == 0 ? 0 : a.n / b.n};
        if (op == QLatin1String("$"))
            return {Val::Bool, {}, b.s.contains(a.s) ? 1.0 : 0.0};
        int cmp = 0;
        if (a.type == Val::Str) {
            if (op == QLatin1String("=")) {
                // Not exact: the left side is equal when it starts with the right one.
                cmp = a.s.leftJustified(b.s.size(), QLatin1Char(' ')).left(b.s.size()).compare(b.s);
            } else if (op == QLatin1String("==")) {
                cmp = rtrim(a.s).compare(rtrim(b.s));
            } else {
                const qsizetype n = std::max(a.s.size(), b.s.size());
                cmp = a.s.leftJustified(n, QLatin1Char(' ')).compare(b.s.leftJustified(n, QLatin1Char(' ')));
            }
        } else {
            cmp = a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
        }
        bool r = false;
        if (op == QLatin1String("=") || op == QLatin1String("=="))
            r = cmp == 0;
        else if (op == QLatin1String("<>"))
            r = cmp != 0;
        else if (op == QLatin1String("<"))
            r = cmp < 0;
        else if (op == QLatin1String(">"))
            r = cmp > 0;
        else if (op == QLatin1String("<="))
            r = cmp <= 0;
        else if (op == QLatin1String(">="))
            r = cmp >= 0;
        return {Val::Bool, {}, r ? 1.0 : 0.0};
    }

    Val call(const Expr &e, const EvalContext &c) const
    {
        const QString &f = e.name;
        if (f == QLatin1String("DELETED"))
            return {Val::Bool, {}, c.deleted ? 1.0 : 0.0};
        if (f == QLatin1String("IIF"))
            return truth(eval(*e.args[0], c)) ? eval(*e.args[1], c) : eval(*e.args[2], c);
        const Val a = eval(*e.args[0], c);
        const auto num = [&](std::size_t i, double def) { return i < e.args.size() ? eval(*e.args[i], c).n : def; };
        if (f == QLatin1String("UPPER"))
            return {Val::Str, a.s.toUpper(), 0};
        if (f == QLatin1String("LOWER"))
            return {Val::Str, a.s.toLower(), 0};
        if (f == QLatin1String("TRIM") || f == QLatin1String("RTRIM"))
            return {Val::Str, rtrim(a.s), 0};
        if (f == QLatin1String("LTRIM"))
            return {Val::Str, ltrim(a.s), 0};
        if (f == QLatin1String("ALLTRIM"))
            return {Val::Str, ltrim(rtrim(a.s)), 0};
        if (f == QLatin1String("VAL"))
            return {Val::Num, {}, ltrim(a.s).section(QLatin1Char(' '), 0, 0).toDouble()};
        if (f == QLatin1String("STR"))
            return {Val::Str, strOf(a.n, int(num(1, 10)), int(num(2, 0))), 0};
        if (f == QLatin1String("DTOS")) {
            if (a.n == 0)
                return {Val::Str, QString(8, QLatin1Char(' ')), 0};
            return {Val::Str, QDate::fromJulianDay(std::int64_t(a.n)).toString(QStringLiteral("yyyyMMdd")), 0};
        }
        if (f == QLatin1String("SUBSTR")) {
            const int start = std::max(1, int(num(1, 1)));
            return {Val::Str, e.args.size() > 2 ? a.s.mid(start - 1, std::max(0, int(num(2, 0)))) : a.s.mid(start - 1), 0};
        }
        if (f == QLatin1String("LEFT"))
            return {Val::Str, a.s.left(std::max(0, int(num(1, 0)))), 0};
        if (f == QLatin1String("RIGHT"))
            return {Val::Str, a.s.right(std::max(0, int(num(1, 0)))), 0};
        return {};
    }

    const QVector<FieldDesc> &m_fields;
};

bool usesDeleted(const Expr *e)
{
    if (!e)
        return false;
    if (e->op == Expr::Call && e->name == QLatin1String("DELETED"))
        return true;
    for (const auto &a : e->args)
        if (usesDeleted(a.get()))
            return true;
    return false;
}

// The fields of an expression that is a field, fields joined with "+", or UPPER() of that.
QStringList plainFields(const Expr *e, const QVector<FieldDesc> &fields, bool *upper)
{
    if (e->op == Expr::Call && e->name == QLatin1String("UPPER") && !*upper) {
        *upper = true;
        return plainFields(e->args[0].get(), fields, upper);
    }
    if (e->op == Expr::Field)
        return {fields[e->field].name};
    if (e->op == Expr::Binary && e->name == QLatin1String("+")) {
        QStringList a = plainFields(e->args[0].get(), fields, upper);
        QStringList b = plainFields(e->args[1].get(), fields, upper);
        if (a.isEmpty() || b.isEmpty())
            return {};
        for (const QString &n : a + b)
            for (const FieldDesc &f : fields)
                if (f.name == n && f.type != ftString)
                    return {};
        return a + b;
    }
    return {};
}

// ---- numbers as keys -----------------------------------------------------------------------------------

void putSortableDouble(unsigned char *p, double d)
{
    if (d == 0)
        d = 0;
    std::uint64_t u = doubleToBits(d);
    u = (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
    putBe64(p, u);
}

void putBcd(unsigned char *p, double v)
{
    std::memset(p, 0, 12);
    const bool negative = v < 0;
    QString digits = QString::number(std::fabs(v), 'f', 10);
    int point = int(digits.indexOf(QLatin1Char('.')));
    if (point < 0)
        point = int(digits.size());
    digits.remove(QLatin1Char('.'));
    int lead = 0;
    while (lead < digits.size() && digits[lead] == QLatin1Char('0'))
        ++lead;
    if (lead == digits.size()) {   // zero
        p[0] = 0x34;
        p[1] = 0x04;
        return;
    }
    const int exponent = point - lead;
    digits = digits.mid(lead);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    digits.truncate(20);
    p[0] = static_cast<unsigned char>(0x34 + exponent);
    p[1] = static_cast<unsigned char>((digits.size() << 2) | (negative ? 0x80 : 0));
    for (int i = 0; i < digits.size(); ++i) {
        const int d = digits[i].digitValue();
        p[2 + i / 2] |= static_cast<unsigned char>(i % 2 ? d : d << 4);
    }
}

double bcdValue(const unsigned char *p)
{
    const int count = std::min(20, (p[1] & 0x7C) >> 2);
    double m = 0;
    for (int i = 0; i < count; ++i)
        m = m * 10 + ((i % 2) ? (p[2 + i / 2] & 0x0F) : (p[2 + i / 2] >> 4));
    static const auto powers = [] {
        std::array<double, 160> t{};
        for (int i = 0; i < 160; ++i)
            t[std::size_t(i)] = std::pow(10.0, i - 80);
        return t;
    }();
    const int e = int(p[0]) - 0x34 - count;
    const double v = m * (e >= -80 && e < 80 ? powers[std::size_t(e + 80)] : std::pow(10.0, e));
    return (p[1] & 0x80) ? -v : v;
}

int bitsFor(std::uint64_t v)
{
    int b = 0;
    while (v) {
        ++b;
        v >>= 1;
    }
    return b;
}

// ---- nodes ---------------------------------------------------------------------------------------------

struct Node {
    bool leaf = true;
    int attributes = 0;                  // .CDX
    std::vector<std::string> keys;
    std::vector<double> numbers;         // the keys' values, for keys that compare as numbers
    std::vector<std::uint32_t> recs;     // leaf: record numbers; .CDX inner: each entry's record
    std::vector<std::int64_t> children;  // inner: byte offsets of the children
    std::int64_t left = -1, right = -1;  // .CDX neighbours
};

struct Step {
    std::int64_t page = 0;
    int index = 0;
};

} // namespace

struct TagInfo {
    IndexDesc desc;
    QString expressionText, filterText;
    std::unique_ptr<Expr> key, filter;
    QString unsupported;          // why its expressions cannot be evaluated
    std::int64_t header = 0;      // byte offset of the tag header (.CDX, .MDX)
    std::int64_t root = 0;        // byte offset of the root node
    int keyLength = 0;
    int itemLength = 0;           // .NDX / .MDX entry size
    int maxKeys = 0;              // .NDX / .MDX keys per node
    char keyType = 'C';           // 'C' character, 'N' number, 'D' date, 'I' 4-byte integer (.CDX)
    bool descending = false;      // walked from the greatest key
    bool unique = false;
    bool nullable = false;        // .CDX: a byte before the key, 0x80 for a value and 0x00 for NULL
    bool dependsOnDeletion = false;
    QVector<int> fieldColumns;    // a plain-field tag's fields
    bool upper = false;
};

class IndexFileImpl : public std::enable_shared_from_this<IndexFileImpl>
{
public:
    using Kind = DbfIndexFile::Kind;

    IndexFileImpl(const QString &path, Kind kind, const QVector<FieldDesc> &fields, int codePage, bool writable)
        : m_path(path), m_kind(kind), m_fields(fields), m_codePage(codePage), m_eval(m_fields),
          m_file(path, writable ? fs::OpenMode::ReadWrite : fs::OpenMode::ReadOnly)
    {
        m_fileSize = m_file.size();
        switch (kind) {
        case Kind::Ndx: openNdx(); break;
        case Kind::Mdx: openMdx(); break;
        case Kind::Cdx: openCdx(); break;
        }
        m_stamp = currentStamp();
    }

    [[noreturn]] void corrupt(const QString &what) const
    {
        throw EDBEngineError(QStringLiteral("%1: %2").arg(m_path, what));
    }

    // ---- opening ----

    void readHeader(std::int64_t at, unsigned char *buf, int n)
    {
        if (at < 0 || at + n > m_fileSize)
            corrupt(QStringLiteral("header at %1 goes beyond the end of the file").arg(at));
        m_file.readExactly(at, buf, n, "index header");
    }

    static QString cText(const unsigned char *p, int max)
    {
        int n = 0;
        while (n < max && p[n])
            ++n;
        return QString::fromLatin1(reinterpret_cast<const char *>(p), n).trimmed();
    }

    void openNdx()
    {
        unsigned char h[512];
        readHeader(0, h, 512);
        m_nodeSize = 512;
        TagInfo t;
        t.root = std::int64_t(le32(h)) * 512;
        m_nextBlock = le32(h + 4);
        t.keyLength = le16(h + 12);
        t.maxKeys = le16(h + 14);
        t.keyType = le16(h + 16) ? 'N' : 'C';
        t.itemLength = le16(h + 18);
        t.unique = h[23] != 0;
        if (t.keyLength < 1 || t.keyLength > 100 || t.itemLength < t.keyLength + 8 || t.maxKeys < 2
            || 4 + (t.maxKeys + 1) * t.itemLength > 512 + t.itemLength)
            corrupt(QStringLiteral("the key length %1 or entry size %2 is not one of an .NDX file").arg(t.keyLength).arg(t.itemLength));
        t.maxKeys = std::min(t.maxKeys, (512 - 4) / t.itemLength - 1);
        if (t.maxKeys < 2)
            corrupt(QStringLiteral("entries of %1 bytes leave no room for keys in a block").arg(t.itemLength));
        t.expressionText = cText(h + 24, 488);
        setUp(t, QFileInfo(m_path).completeBaseName(), QString());
        m_tags.push_back(std::move(t));
    }

    void openMdx()
    {
        unsigned char h[48];
        readHeader(0, h, 48);
        int blockSize = le16(h + 22);
        if (blockSize < 512 || blockSize > 32768 || blockSize % 512)
            blockSize = le16(h + 20) * 512;
        if (blockSize < 512 || blockSize > 32768)
            corrupt(QStringLiteral("block size %1 is not one of an .MDX file").arg(blockSize));
        m_nodeSize = blockSize;
        const int entryLength = h[26] ? h[26] : 32;
        const int tags = le16(h + 28);
        if (tags > 48 || entryLength < 20)
            corrupt(QStringLiteral("the tag table (%1 tags of %2 bytes) is not one of an .MDX file").arg(tags).arg(entryLength));
        for (int i = 0; i < tags; ++i) {
            unsigned char e[32] = {};
            readHeader(544 + std::int64_t(i) * entryLength, e, std::min(32, entryLength));
            TagInfo t;
            t.header = std::int64_t(le32(e)) * 512;
            const QString name = cText(e + 4, 11);
            unsigned char th[512];
            readHeader(t.header, th, 512);
            t.root = std::int64_t(le32(th)) * 512;
            const unsigned char format = th[8];
            t.keyType = char(th[9]);
            t.keyLength = le16(th + 12);
            t.maxKeys = le16(th + 14);
            t.itemLength = le16(th + 18);
            t.unique = (format & 0x40) || th[23];
            t.descending = format & 0x08;
            if (t.keyLength < 1 || t.keyLength > 100 || t.itemLength < t.keyLength + 4 || t.maxKeys < 2)
                corrupt(QStringLiteral("tag %1: key length %2 or item length %3 is not one of an .MDX tag").arg(name).arg(t.keyLength).arg(t.itemLength));
            t.maxKeys = std::min(t.maxKeys, (m_nodeSize - 8) / t.itemLength - 1);
            if (t.maxKeys < 2)
                corrupt(QStringLiteral("tag %1: items of %2 bytes leave no room for keys in a block").arg(name).arg(t.itemLength));
            if (t.keyType != 'C' && t.keyType != 'N' && t.keyType != 'D')
                t.keyType = 'C';
            t.expressionText = cText(th + 24, 220);
            const QString filter = th[244] ? cText(th + 245, 220) : QString();
            setUp(t, name, filter);
            m_tags.push_back(std::move(t));
        }
        unsigned char more[12];
        readHeader(32, more, 12);
        m_mdxPages = le32(more);
        m_freeHead = le32(more + 4);
    }

    void openCdx()
    {
        m_nodeSize = 512;
        unsigned char h[16];
        readHeader(0, h, 16);
        m_freeHead = le32(h + 4);
        TagInfo dir;
        dir.root = le32(h);
        dir.keyLength = le16(h + 12);
        dir.keyType = 'C';
        if (dir.keyLength < 1 || dir.keyLength > 240)
            corrupt(QStringLiteral("the tag directory's key length %1 is not one of a .CDX file").arg(dir.keyLength));
        m_directory = std::make_unique<TagInfo>(std::move(dir));
        std::vector<Step> path;
        int guard = 0;
        for (bool ok = edge(*m_directory, path, false); ok; ok = advance(*m_directory, path, 1)) {
            if (++guard > 1000)
                corrupt(QStringLiteral("the tag directory does not end"));
            const Node &leaf = *node(*m_directory, path.back().page);
            const std::string &k = leaf.keys[std::size_t(path.back().index)];
            QString name = QString::fromLatin1(k.data(), qsizetype(k.size()));
            while (name.endsWith(QLatin1Char('\0')) || name.endsWith(QLatin1Char(' ')))
                name.chop(1);
            const std::int64_t at = leaf.recs[std::size_t(path.back().index)];
            unsigned char th[1024];
            readHeader(at, th, 1024);
            TagInfo t;
            t.header = at;
            t.root = le32(th);
            t.keyLength = le16(th + 12);
            t.unique = th[14] & 0x05;
            t.nullable = th[14] & 0x02;
            t.descending = le16(th + 502) == 1;
            if (t.keyLength < 1 || t.keyLength > 240)
                corrupt(QStringLiteral("tag %1: key length %2 is not one of a .CDX tag").arg(name).arg(t.keyLength));
            t.expressionText = cText(th + 512, 512);
            const int exprEnd = int(std::find(th + 512, th + 1024, 0) - th);
            QString filter;
            if ((th[14] & 0x08) && exprEnd + 1 < 1024)
                filter = cText(th + exprEnd + 1, 1024 - exprEnd - 1);
            setUp(t, name, filter);
            m_tags.push_back(std::move(t));
        }
    }

    // Parses a tag's expressions and fills in its description and key type.
    void setUp(TagInfo &t, const QString &name, const QString &filter)
    {
        t.filterText = filter;
        t.desc.name = name;
        t.desc.options = {};
        if (t.unique)
            t.desc.options |= ixUnique;
        if (t.descending)
            t.desc.options |= ixDescending;
        try {
            t.key = Parser(t.expressionText, m_fields).parse();
            if (!filter.isEmpty())
                t.filter = Parser(filter, m_fields).parse();
        } catch (const ExprError &e) {
            t.unsupported = QStringLiteral("%1: the key expression \"%2\"%3 of index %4 cannot be evaluated (%5)")
                                .arg(m_path, t.expressionText, filter.isEmpty() ? QString() : QStringLiteral(" FOR \"%1\"").arg(filter), name, e.what);
            t.key.reset();
            t.filter.reset();
        }
        t.dependsOnDeletion = usesDeleted(t.key.get()) || usesDeleted(t.filter.get());
        bool upper = false;
        const QStringList plain = t.key && filter.isEmpty() ? plainFields(t.key.get(), m_fields, &upper) : QStringList();
        if (!plain.isEmpty()) {
            t.desc.fields = plain.join(QLatin1Char(';'));
            t.upper = upper;
            if (upper)
                t.desc.options |= ixCaseInsensitive;
            for (const QString &p : plain)
                for (int i = 0; i < m_fields.size(); ++i)
                    if (m_fields[i].name == p)
                        t.fieldColumns.append(i);
        } else {
            t.desc.expression = filter.isEmpty() ? t.expressionText : t.expressionText + QStringLiteral(" FOR ") + filter;
            t.desc.options |= ixExpression;
        }
        if (t.key && m_kind == Kind::Cdx) {
            QVector<QVariant> sample(m_fields.size());
            const Val v = m_eval.eval(*t.key, {&sample, false});
            const int length = t.keyLength - (t.nullable ? 1 : 0);
            t.keyType = v.type == Val::Num ? (length == 4 ? 'I' : 'N') : v.type == Val::Date ? 'D' : 'C';
            if ((t.keyType == 'N' || t.keyType == 'D') && length != 8)
                t.keyType = 'C';
        }
    }

    // ---- keys ----

    bool bytewise(const TagInfo &t) const { return m_kind == Kind::Cdx || t.keyType == 'C'; }

    double numberOf(const TagInfo &t, const std::string &k) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(k.data());
        if (m_kind == Kind::Mdx && t.keyType == 'N' && k.size() >= 12)
            return bcdValue(p);
        return k.size() >= 8 ? bitsToDouble(le64(p)) : 0;
    }

    // Compares key `a` with `b` on b's length (a prefix for character keys).
    int compare(const TagInfo &t, const std::string &a, const std::string &b) const
    {
        if (bytewise(t)) {
            const std::size_t n = std::min(a.size(), b.size());
            const int c = std::memcmp(a.data(), b.data(), n);
            if (c)
                return c < 0 ? -1 : 1;
            return a.size() < b.size() ? -1 : 0;
        }
        const double x = numberOf(t, a), y = numberOf(t, b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }

    std::string encodeKey(const TagInfo &t, const Val &v, bool pad, bool null = false) const
    {
        if (t.nullable) {
            if (null)
                return std::string(std::size_t(t.keyLength), '\0');
            TagInfo inner;
            inner.keyType = t.keyType;
            inner.keyLength = t.keyLength - 1;
            return '\x80' + encodeKey(inner, v, pad);
        }
        std::string out;
        if (t.keyType == 'C') {
            QString s = v.type == Val::Str ? v.s : v.type == Val::Bool ? QString(v.n ? QLatin1Char('T') : QLatin1Char('F'))
                                                                        : QString::number(v.n);
            const QByteArray b = encodeText(s, m_codePage).left(t.keyLength);
            out.assign(b.constData(), std::size_t(b.size()));
            if (pad)
                out.resize(std::size_t(t.keyLength), ' ');
            return out;
        }
        const double d = v.type == Val::Str ? v.s.trimmed().toDouble() : v.n;
        out.assign(std::size_t(t.keyLength), '\0');
        auto *p = reinterpret_cast<unsigned char *>(out.data());
        if (m_kind == Kind::Cdx) {
            if (t.keyType == 'I')
                putBe32(p, std::uint32_t(std::int32_t(std::llround(d))) ^ 0x80000000u);
            else
                putSortableDouble(p, d);
        } else if (m_kind == Kind::Mdx && t.keyType == 'N') {
            putBcd(p, d);
        } else {
            putLe64(p, doubleToBits(d));
        }
        return out;
    }

    // The key of a record, or false when the tag's filter leaves it out.
    bool keyOf(const TagInfo &t, const QVector<QVariant> &record, bool deleted, std::string *key) const
    {
        const EvalContext c{&record, deleted};
        if (t.filter) {
            const Val f = m_eval.eval(*t.filter, c);
            if (!(f.type == Val::Str ? !f.s.isEmpty() : f.n != 0))
                return false;
        }
        const bool null = t.nullable && t.key->op == Expr::Field && record.value(t.key->field).isNull();
        *key = encodeKey(t, m_eval.eval(*t.key, c), true, null);
        return true;
    }

    // A seek key: the first `columns` values of a plain-field tag, or the expression's value.
    std::string seekKey(const TagInfo &t, const QVector<QVariant> &key, int columns) const
    {
        if (t.fieldColumns.isEmpty() || t.keyType != 'C') {
            const QVariant v = key.value(0);
            Val val;
            if (v.typeId() == QMetaType::QString || v.isNull() || !v.isValid())
                val = {Val::Str, v.toString(), 0};
            else if (v.typeId() == QMetaType::QDate)
                val = {Val::Date, {}, double(v.toDate().toJulianDay())};
            else if (v.typeId() == QMetaType::QDateTime)
                val = {Val::Date, {}, double(v.toDateTime().date().toJulianDay())};
            else if (v.typeId() == QMetaType::Bool)
                val = {Val::Bool, {}, v.toBool() ? 1.0 : 0.0};
            else
                val = {Val::Num, {}, v.toDouble()};
            if (t.keyType != 'C' && val.type == Val::Str && t.fieldColumns.size() == 1
                && m_fields[t.fieldColumns[0]].type == ftDate) {
                val = {Val::Date, {}, double(QDate::fromString(val.s, Qt::ISODate).toJulianDay())};
            }
            if (t.upper && val.type == Val::Str)
                val.s = val.s.toUpper();
            return encodeKey(t, val, false, !v.isValid() || v.isNull());
        }
        QString s;
        for (int i = 0; i < columns && i < t.fieldColumns.size(); ++i) {
            QString part = key.value(i).toString();
            if (i + 1 < columns)
                part = part.leftJustified(m_fields[t.fieldColumns[i]].size, QLatin1Char(' '), true);
            s += part;
        }
        if (t.upper)
            s = s.toUpper();
        return encodeKey(t, {Val::Str, s, 0}, false, columns == 1 && key.value(0).isNull());
    }

    // ---- pages ----

    std::shared_ptr<Node> node(const TagInfo &t, std::int64_t at)
    {
        if (auto it = m_cache.find(at); it != m_cache.end())
            return it.value();
        if (at >= 0 && at + m_nodeSize > m_fileSize)
            m_fileSize = std::max(m_fileSize, m_file.size());
        if (at < 0 || at + m_nodeSize > m_fileSize || (m_kind != Kind::Cdx && at % 512))
            corrupt(QStringLiteral("index %1: node at %2 is outside the file").arg(t.desc.name).arg(at));
        std::vector<unsigned char> buf(static_cast<std::size_t>(m_nodeSize), 0);
        m_file.readExactly(at, buf.data(), m_nodeSize, "index node");
        auto n = std::make_shared<Node>(decode(t, buf.data()));
        fillNumbers(t, *n);
        if (m_cache.size() > 1024)
            m_cache.clear();
        m_cache.insert(at, n);
        return n;
    }

    void fillNumbers(const TagInfo &t, Node &n) const
    {
        n.numbers.clear();
        if (bytewise(t))
            return;
        n.numbers.reserve(n.keys.size());
        for (const std::string &k : n.keys)
            n.numbers.push_back(numberOf(t, k));
    }

    // Key i of a cached node against `key` (whose value, for keys that compare as numbers, is `number`).
    int compareAt(const TagInfo &t, const Node &n, std::size_t i, const std::string &key, double number) const
    {
        if (n.numbers.size() != n.keys.size())
            return compare(t, n.keys[i], key);
        const double x = n.numbers[i];
        return x < number ? -1 : (x > number ? 1 : 0);
    }

    Node decode(const TagInfo &t, const unsigned char *p) const
    {
        Node n;
        const int kl = t.keyLength;
        const auto bad = [&](const char *what) { corrupt(QStringLiteral("index %1: %2").arg(t.desc.name, QLatin1String(what))); };
        if (m_kind == Kind::Cdx) {
            n.attributes = le16(p);
            const int count = le16(p + 2);
            n.left = std::int32_t(le32(p + 4));
            n.right = std::int32_t(le32(p + 8));
            n.leaf = n.attributes & 2;
            if (!n.leaf) {
                if (12 + count * (kl + 8) > 512)
                    bad("an inner node holds more keys than fit");
                for (int i = 0; i < count; ++i) {
                    const unsigned char *e = p + 12 + i * (kl + 8);
                    n.keys.emplace_back(reinterpret_cast<const char *>(e), std::size_t(kl));
                    n.recs.push_back(be32(e + kl));
                    n.children.push_back(be32(e + kl + 4));
                }
                return n;
            }
            const std::uint32_t recMask = le32(p + 14);
            const int dupMask = p[18], trailMask = p[19], recBits = p[20], dupBits = p[21], bytes = p[23];
            if (count && (bytes < 1 || bytes > 8 || 24 + count * bytes > 512 || recBits > 32 || dupBits > 16 || p[22] > 16
                          || recBits + dupBits + p[22] > bytes * 8))
                bad("a leaf's entry layout is damaged");
            const char padByte = t.keyType == 'C' ? ' ' : '\0';
            std::string prev(std::size_t(kl), padByte);
            int pool = 512;
            for (int i = 0; i < count; ++i) {
                std::uint64_t info = 0;
                for (int b = bytes - 1; b >= 0; --b)
                    info = info << 8 | p[24 + i * bytes + b];
                const int dup = int(info >> recBits) & dupMask;
                const int trail = int(info >> (recBits + dupBits)) & trailMask;
                const int fresh = kl - dup - trail;
                pool -= fresh;
                if (fresh < 0 || pool < 24 + count * bytes)
                    bad("a leaf's keys overlap its entries");
                std::string k = prev.substr(0, std::size_t(dup));
                k.append(reinterpret_cast<const char *>(p + pool), std::size_t(fresh));
                k.append(std::size_t(trail), padByte);
                n.keys.push_back(k);
                n.recs.push_back(std::uint32_t(info) & recMask);
                prev = std::move(k);
            }
            return n;
        }
        const std::uint32_t stored = le32(p);
        const int header = m_kind == Kind::Ndx ? 4 : 8;
        const int item = t.itemLength;
        if (stored > std::uint32_t(m_nodeSize) || header + std::int64_t(stored + 1) * item > m_nodeSize + item)
            bad("a node holds more keys than fit");
        const int count = int(stored);
        const int keyAt = m_kind == Kind::Ndx ? 8 : 4;
        const auto ptr = [&](int i) { return le32(p + header + i * item); };
        // .NDX: child pointers at 0, records at 4. .MDX: one pointer, the record in a leaf.
        if (m_kind == Kind::Ndx) {
            n.leaf = count == 0 || ptr(0) == 0;
            for (int i = 0; i < count; ++i) {
                const unsigned char *e = p + header + i * item;
                n.keys.emplace_back(reinterpret_cast<const char *>(e + keyAt), std::size_t(t.keyLength));
                if (n.leaf)
                    n.recs.push_back(le32(e + 4));
                else
                    n.children.push_back(std::int64_t(le32(e)) * 512);
            }
            if (!n.leaf) {
                if (header + count * item + 4 > m_nodeSize)
                    bad("an inner node has no room for its last child");
                n.children.push_back(std::int64_t(ptr(count)) * 512);
            }
            return n;
        }
        n.leaf = count == 0 || header + count * item + 4 > m_nodeSize || ptr(count) == 0;
        for (int i = 0; i < count; ++i) {
            const unsigned char *e = p + header + i * item;
            n.keys.emplace_back(reinterpret_cast<const char *>(e + keyAt), std::size_t(t.keyLength));
            if (n.leaf)
                n.recs.push_back(le32(e));
            else
                n.children.push_back(std::int64_t(le32(e)) * 512);
        }
        if (!n.leaf)
            n.children.push_back(std::int64_t(ptr(count)) * 512);
        return n;
    }

    // The size a .CDX leaf takes encoded, and its layout.
    struct LeafLayout {
        int bytes = 1, recBits = 0, dupBits = 0, trailBits = 0;
    };
    LeafLayout leafLayout(const TagInfo &t, const Node &n) const
    {
        LeafLayout l;
        l.dupBits = l.trailBits = bitsFor(std::uint64_t(t.keyLength));
        std::uint32_t maxRec = 1;
        for (std::uint32_t r : n.recs)
            maxRec = std::max(maxRec, r);
        const int need = bitsFor(maxRec) + l.dupBits + l.trailBits;
        l.bytes = std::max(1, (need + 7) / 8);
        l.recBits = l.bytes * 8 - l.dupBits - l.trailBits;
        return l;
    }
    int leafBytes(const TagInfo &t, const Node &n, int *freshOut = nullptr) const
    {
        const LeafLayout l = leafLayout(t, n);
        const char padByte = t.keyType == 'C' ? ' ' : '\0';
        int total = 0;
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            const std::string &k = n.keys[i];
            int trail = 0;
            while (trail < t.keyLength && k[std::size_t(t.keyLength - 1 - trail)] == padByte)
                ++trail;
            int dup = 0;
            if (i > 0) {
                const std::string &pk = n.keys[i - 1];
                while (dup < t.keyLength - trail && pk[std::size_t(dup)] == k[std::size_t(dup)])
                    ++dup;
            }
            total += t.keyLength - dup - trail;
        }
        if (freshOut)
            *freshOut = total;
        return total + int(n.keys.size()) * l.bytes;
    }

    bool fits(const TagInfo &t, const Node &n) const
    {
        if (m_kind == Kind::Cdx)
            return n.leaf ? leafBytes(t, n) <= 488 : 12 + int(n.keys.size()) * (t.keyLength + 8) <= 512;
        return int(n.keys.size()) <= t.maxKeys;
    }

    std::vector<unsigned char> encode(const TagInfo &t, const Node &n) const
    {
        std::vector<unsigned char> p(std::size_t(m_nodeSize), 0);
        const int kl = t.keyLength;
        if (m_kind == Kind::Cdx) {
            putLe16(p.data(), std::uint16_t((n.attributes & 1) | (n.leaf ? 2 : 0)));
            putLe16(p.data() + 2, std::uint16_t(n.keys.size()));
            putLe32(p.data() + 4, std::uint32_t(n.left));
            putLe32(p.data() + 8, std::uint32_t(n.right));
            if (!n.leaf) {
                for (std::size_t i = 0; i < n.keys.size(); ++i) {
                    unsigned char *e = p.data() + 12 + i * std::size_t(kl + 8);
                    std::memcpy(e, n.keys[i].data(), std::size_t(kl));
                    putBe32(e + kl, n.recs[i]);
                    putBe32(e + kl + 4, std::uint32_t(n.children[i]));
                }
                return p;
            }
            const LeafLayout l = leafLayout(t, n);
            putLe16(p.data() + 12, std::uint16_t(488 - leafBytes(t, n)));
            putLe32(p.data() + 14, std::uint32_t((std::uint64_t(1) << l.recBits) - 1));
            p[18] = static_cast<unsigned char>((1 << l.dupBits) - 1);
            p[19] = static_cast<unsigned char>((1 << l.trailBits) - 1);
            p[20] = static_cast<unsigned char>(l.recBits);
            p[21] = static_cast<unsigned char>(l.dupBits);
            p[22] = static_cast<unsigned char>(l.trailBits);
            p[23] = static_cast<unsigned char>(l.bytes);
            const char padByte = t.keyType == 'C' ? ' ' : '\0';
            int pool = 512;
            for (std::size_t i = 0; i < n.keys.size(); ++i) {
                const std::string &k = n.keys[i];
                int trail = 0;
                while (trail < kl && k[std::size_t(kl - 1 - trail)] == padByte)
                    ++trail;
                int dup = 0;
                if (i > 0)
                    while (dup < kl - trail && n.keys[i - 1][std::size_t(dup)] == k[std::size_t(dup)])
                        ++dup;
                const int fresh = kl - dup - trail;
                pool -= fresh;
                std::memcpy(p.data() + pool, k.data() + dup, std::size_t(fresh));
                const std::uint64_t info = std::uint64_t(n.recs[i]) | (std::uint64_t(dup) << l.recBits)
                                         | (std::uint64_t(trail) << (l.recBits + l.dupBits));
                for (int b = 0; b < l.bytes; ++b)
                    p[24 + i * std::size_t(l.bytes) + std::size_t(b)] = static_cast<unsigned char>(info >> (8 * b));
            }
            return p;
        }
        const int header = m_kind == Kind::Ndx ? 4 : 8;
        const int item = t.itemLength;
        putLe32(p.data(), std::uint32_t(n.keys.size()));
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            unsigned char *e = p.data() + header + i * std::size_t(item);
            if (m_kind == Kind::Ndx) {
                putLe32(e, n.leaf ? 0 : std::uint32_t(n.children[i] / 512));
                putLe32(e + 4, n.leaf ? n.recs[i] : 0);
                std::memcpy(e + 8, n.keys[i].data(), std::size_t(kl));
            } else {
                putLe32(e, n.leaf ? n.recs[i] : std::uint32_t(n.children[i] / 512));
                std::memcpy(e + 4, n.keys[i].data(), std::size_t(kl));
            }
        }
        if (!n.leaf)
            putLe32(p.data() + header + n.keys.size() * std::size_t(item), std::uint32_t(n.children.back() / 512));
        return p;
    }

    void store(const TagInfo &t, std::int64_t at, Node n)
    {
        const std::vector<unsigned char> bytes = encode(t, n);
        m_file.writeAt(at, bytes.data(), std::int64_t(bytes.size()));
        m_fileSize = std::max(m_fileSize, at + std::int64_t(bytes.size()));
        auto cached = std::make_shared<Node>(std::move(n));
        fillNumbers(t, *cached);
        m_cache.insert(at, cached);
    }

    std::int64_t allocate()
    {
        unsigned char b[4];
        if (m_kind == Kind::Ndx) {
            const std::int64_t at = std::int64_t(m_nextBlock) * 512;
            ++m_nextBlock;
            putLe32(b, m_nextBlock);
            m_file.writeAt(4, b, 4);
            return at;
        }
        if (m_freeHead != 0 && m_freeHead != 0xFFFFFFFFu) {
            const std::int64_t at = m_kind == Kind::Mdx ? std::int64_t(m_freeHead) * 512 : std::int64_t(m_freeHead);
            m_cache.remove(at);
            m_file.readExactly(at, b, 4, "free node");
            m_freeHead = le32(b);
            putLe32(b, m_freeHead);
            m_file.writeAt(m_kind == Kind::Mdx ? 36 : 4, b, 4);
            return at;
        }
        if (m_kind == Kind::Mdx) {
            const std::int64_t at = std::int64_t(m_mdxPages) * 512;
            m_mdxPages += std::uint32_t(m_nodeSize / 512);
            putLe32(b, m_mdxPages);
            m_file.writeAt(32, b, 4);
            return at;
        }
        const std::int64_t at = (std::max(m_fileSize, m_file.size()) + 511) / 512 * 512;
        m_fileSize = at + 512;
        return at;
    }

    void release(std::int64_t at)
    {
        m_cache.remove(at);
        if (m_kind == Kind::Ndx)
            return;   // the format keeps no list of free blocks: the block stays unused
        std::vector<unsigned char> p(std::size_t(m_nodeSize), 0);
        putLe32(p.data(), m_freeHead);
        m_file.writeAt(at, p.data(), std::int64_t(p.size()));
        m_freeHead = std::uint32_t(m_kind == Kind::Mdx ? at / 512 : at);
        unsigned char b[4];
        putLe32(b, m_freeHead);
        m_file.writeAt(m_kind == Kind::Mdx ? 36 : 4, b, 4);
    }

    void setRoot(TagInfo &t, std::int64_t at)
    {
        t.root = at;
        unsigned char b[4];
        switch (m_kind) {
        case Kind::Ndx: putLe32(b, std::uint32_t(at / 512)); m_file.writeAt(0, b, 4); break;
        case Kind::Mdx: putLe32(b, std::uint32_t(at / 512)); m_file.writeAt(t.header, b, 4); break;
        case Kind::Cdx: putLe32(b, std::uint32_t(at)); m_file.writeAt(t.header, b, 4); break;
        }
    }

    // ---- walking ----

    // Down from `page` to its first (or last) leaf entry.
    bool descend(const TagInfo &t, std::vector<Step> &path, std::int64_t page, bool last)
    {
        for (int depth = 0;; ++depth) {
            if (depth > 40 || path.size() > 40)
                corrupt(QStringLiteral("index %1 is deeper than any index could be (a loop in its nodes)").arg(t.desc.name));
            const auto n = node(t, page);
            if (n->leaf) {
                path.push_back({page, last ? int(n->keys.size()) - 1 : 0});
                return !n->keys.empty();
            }
            if (n->children.empty())
                corrupt(QStringLiteral("index %1: an inner node has no children").arg(t.desc.name));
            const int i = last ? int(n->children.size()) - 1 : 0;
            path.push_back({page, i});
            page = n->children[std::size_t(i)];
        }
    }

    bool edge(const TagInfo &t, std::vector<Step> &path, bool last)
    {
        path.clear();
        descend(t, path, t.root, last);
        return settle(t, path, last ? -1 : 1);
    }

    // Makes the path stand on an entry, moving on in `dir` past ends of leaves; false past the end.
    bool settle(const TagInfo &t, std::vector<Step> &path, int dir)
    {
        for (int hops = 0; !path.empty(); ++hops) {
            if (hops > 1000000)
                corrupt(QStringLiteral("index %1 does not end").arg(t.desc.name));
            const auto leaf = node(t, path.back().page);
            if (path.back().index >= 0 && path.back().index < int(leaf->keys.size()))
                return true;
            path.pop_back();
            bool down = false;
            while (!path.empty()) {
                Step &s = path.back();
                const auto n = node(t, s.page);
                s.index += dir;
                if (s.index >= 0 && s.index < int(n->children.size())) {
                    descend(t, path, n->children[std::size_t(s.index)], dir < 0);
                    down = true;
                    break;
                }
                path.pop_back();
            }
            if (!down)
                return false;
        }
        return false;
    }

    bool advance(const TagInfo &t, std::vector<Step> &path, int dir)
    {
        if (path.empty())
            return false;
        path.back().index += dir;
        return settle(t, path, dir);
    }

    // The first entry whose key is >= `key` on its length (> with `upper`), or with (key, rec) >=.
    bool lowerBound(const TagInfo &t, std::vector<Step> &path, const std::string &key, bool upper, std::uint32_t rec = 0)
    {
        path.clear();
        std::int64_t page = t.root;
        const double number = bytewise(t) ? 0 : numberOf(t, key);
        const Node *current = nullptr;
        const auto before = [&](std::size_t i, std::uint32_t r) {
            const int c = compareAt(t, *current, i, key, number);
            if (upper)
                return c <= 0;
            return c < 0 || (c == 0 && rec && r < rec);
        };
        for (int depth = 0;; ++depth) {
            if (depth > 40)
                corrupt(QStringLiteral("index %1 is deeper than any index could be (a loop in its nodes)").arg(t.desc.name));
            const auto n = node(t, page);
            current = n.get();
            int i = 0;
            const int nk = int(n->keys.size());
            if (n->leaf) {
                while (i < nk && before(std::size_t(i), n->recs[std::size_t(i)]))
                    ++i;
                path.push_back({page, i});
                return settle(t, path, 1);
            }
            const bool withRecs = m_kind == Kind::Cdx;
            while (i < nk && before(std::size_t(i), withRecs ? n->recs[std::size_t(i)] : 0xFFFFFFFFu))
                ++i;
            if (i >= int(n->children.size()))
                i = int(n->children.size()) - 1;
            path.push_back({page, i});
            page = n->children[std::size_t(i)];
        }
    }

    const std::string &keyAt(const TagInfo &t, const std::vector<Step> &path)
    {
        return node(t, path.back().page)->keys[std::size_t(path.back().index)];
    }
    std::uint32_t recAt(const TagInfo &t, const std::vector<Step> &path)
    {
        return node(t, path.back().page)->recs[std::size_t(path.back().index)];
    }

    // Finds the entry (key, rec); false when there is none.
    bool find(const TagInfo &t, std::vector<Step> &path, const std::string &key, std::uint32_t rec)
    {
        if (!lowerBound(t, path, key, false, rec))
            return false;
        for (int guard = 0; guard < 1000000; ++guard) {
            if (compare(t, keyAt(t, path), key) != 0)
                return false;
            if (recAt(t, path) == rec)
                return true;
            if (!advance(t, path, 1))
                return false;
        }
        return false;
    }

    // ---- writing ----

    void insertEntry(TagInfo &t, const std::string &key, std::uint32_t rec)
    {
        std::vector<Step> path;
        if (t.unique && lowerBound(t, path, key, false) && compare(t, keyAt(t, path), key) == 0)
            return;   // a unique index holds the first record of each key only
        // Down to the leaf where (key, rec) belongs.
        path.clear();
        std::int64_t page = t.root;
        const double number = bytewise(t) ? 0 : numberOf(t, key);
        for (int depth = 0;; ++depth) {
            if (depth > 40)
                corrupt(QStringLiteral("index %1 is deeper than any index could be (a loop in its nodes)").arg(t.desc.name));
            const auto n = node(t, page);
            int i = 0;
            const int nk = int(n->keys.size());
            const auto cmp = [&](int j) { return compareAt(t, *n, std::size_t(j), key, number); };
            if (n->leaf) {
                while (i < nk && (cmp(i) < 0 || (cmp(i) == 0 && n->recs[std::size_t(i)] < rec)))
                    ++i;
                path.push_back({page, i});
                break;
            }
            if (m_kind == Kind::Cdx) {
                while (i < nk && (compare(t, n->keys[std::size_t(i)], key) < 0
                                  || (compare(t, n->keys[std::size_t(i)], key) == 0 && n->recs[std::size_t(i)] < rec)))
                    ++i;
            } else {
                while (i < nk && cmp(i) <= 0)
                    ++i;
            }
            if (i >= int(n->children.size()))
                i = int(n->children.size()) - 1;
            path.push_back({page, i});
            page = n->children[std::size_t(i)];
        }
        Node leaf = *node(t, path.back().page);
        const auto at = std::size_t(path.back().index);
        leaf.keys.insert(leaf.keys.begin() + std::ptrdiff_t(at), key);
        leaf.recs.insert(leaf.recs.begin() + std::ptrdiff_t(at), rec);
        putBack(t, path, int(path.size()) - 1, std::move(leaf));
    }

    static std::pair<std::string, std::uint32_t> lastOf(const Node &n)
    {
        if (n.keys.empty())
            return {};
        return {n.keys.back(), n.recs.empty() ? 0 : n.recs.back()};
    }

    // Writes node `n` back at path[level], splitting it when it no longer fits, and carries the
    // change up: a new child, or (.CDX) a new greatest key.
    void putBack(TagInfo &t, const std::vector<Step> &path, int level, Node n)
    {
        const std::int64_t page = path[std::size_t(level)].page;
        if (fits(t, n)) {
            const auto newLast = lastOf(n);
            const bool empty = n.keys.empty();
            store(t, page, std::move(n));
            if (m_kind == Kind::Cdx && level > 0 && !empty) {
                Node parent = *node(t, path[std::size_t(level - 1)].page);
                const auto i = std::size_t(path[std::size_t(level - 1)].index);
                if (i < parent.keys.size() && (parent.keys[i] != newLast.first || parent.recs[i] != newLast.second)
                    && compare(t, newLast.first, parent.keys[i]) >= 0) {
                    parent.keys[i] = newLast.first;
                    parent.recs[i] = newLast.second;
                    putBack(t, path, level - 1, std::move(parent));
                }
            }
            return;
        }
        // Split: the first half stays, the second goes to a new node on its right.
        Node left = n, right = n;
        const std::size_t total = n.keys.size();
        std::size_t mid = total / 2;
        std::string separator;
        std::uint32_t separatorRec = 0;
        const std::int64_t newPage = allocate();
        left.attributes = right.attributes = 0;
        if (n.leaf || m_kind == Kind::Cdx) {
            if (m_kind == Kind::Cdx && n.leaf) {
                // Leaves split by their encoded size, which depends on how well keys compress.
                Node probe;
                probe.leaf = true;
                mid = 0;
                for (std::size_t i = 0; i < total; ++i) {
                    probe.keys.push_back(n.keys[i]);
                    probe.recs.push_back(n.recs[i]);
                    if (leafBytes(t, probe) > 488 / 2 + 8)
                        break;
                    mid = i + 1;
                }
                mid = std::clamp<std::size_t>(mid, 1, total - 1);
            }
            left.keys.assign(n.keys.begin(), n.keys.begin() + std::ptrdiff_t(mid));
            right.keys.assign(n.keys.begin() + std::ptrdiff_t(mid), n.keys.end());
            if (!n.recs.empty()) {
                left.recs.assign(n.recs.begin(), n.recs.begin() + std::ptrdiff_t(mid));
                right.recs.assign(n.recs.begin() + std::ptrdiff_t(mid), n.recs.end());
            }
            if (!n.leaf) {
                left.children.assign(n.children.begin(), n.children.begin() + std::ptrdiff_t(mid));
                right.children.assign(n.children.begin() + std::ptrdiff_t(mid), n.children.end());
            }
            separator = left.keys.back();
            separatorRec = left.recs.empty() ? 0 : left.recs.back();
        } else {
            // .NDX/.MDX inner node: keys[i] is the greatest key of children[i]; one more child than keys.
            left.keys.assign(n.keys.begin(), n.keys.begin() + std::ptrdiff_t(mid));
            left.children.assign(n.children.begin(), n.children.begin() + std::ptrdiff_t(mid + 1));
            separator = n.keys[mid];
            right.keys.assign(n.keys.begin() + std::ptrdiff_t(mid + 1), n.keys.end());
            right.children.assign(n.children.begin() + std::ptrdiff_t(mid + 1), n.children.end());
        }
        if (m_kind == Kind::Cdx) {
            right.left = page;
            right.right = n.right;
            left.right = newPage;
            left.left = n.left;
            if (n.right != -1 && n.right != 0xFFFFFFFFll) {
                Node neighbour = *node(t, n.right);
                neighbour.left = newPage;
                store(t, n.right, std::move(neighbour));
            }
        }
        const auto rightLast = lastOf(right);
        store(t, newPage, std::move(right));
        if (level == 0) {
            const std::int64_t rootPage = allocate();
            store(t, page, std::move(left));
            Node root;
            root.leaf = false;
            root.attributes = 1;
            root.keys.push_back(separator);
            root.children = {page, newPage};
            if (m_kind == Kind::Cdx) {
                root.recs = {separatorRec, rightLast.second};
                root.keys.push_back(rightLast.first);
            }
            store(t, rootPage, std::move(root));
            setRoot(t, rootPage);
            return;
        }
        store(t, page, std::move(left));
        Node parent = *node(t, path[std::size_t(level - 1)].page);
        const auto i = std::size_t(path[std::size_t(level - 1)].index);
        if (m_kind == Kind::Cdx) {
            parent.keys[i] = separator;
            parent.recs[i] = separatorRec;
            parent.keys.insert(parent.keys.begin() + std::ptrdiff_t(i + 1), rightLast.first);
            parent.recs.insert(parent.recs.begin() + std::ptrdiff_t(i + 1), rightLast.second);
            parent.children.insert(parent.children.begin() + std::ptrdiff_t(i + 1), newPage);
        } else {
            parent.keys.insert(parent.keys.begin() + std::ptrdiff_t(i), separator);
            parent.children.insert(parent.children.begin() + std::ptrdiff_t(i + 1), newPage);
        }
        putBack(t, path, level - 1, std::move(parent));
    }

    void removeEntry(TagInfo &t, const std::string &key, std::uint32_t rec)
    {
        std::vector<Step> path;
        if (!find(t, path, key, rec))
            return;   // not held (a unique index keeps the first record of a key only)
        int level = int(path.size()) - 1;
        Node n = *node(t, path.back().page);
        n.keys.erase(n.keys.begin() + path.back().index);
        n.recs.erase(n.recs.begin() + path.back().index);
        // An emptied node leaves its parent (never the root, which may be empty).
        while (level > 0 && (n.leaf ? n.keys.empty() : n.children.empty())) {
            const std::int64_t page = path[std::size_t(level)].page;
            if (m_kind == Kind::Cdx) {
                if (n.left != -1 && n.left != 0xFFFFFFFFll) {
                    Node l = *node(t, n.left);
                    l.right = n.right;
                    store(t, n.left, std::move(l));
                }
                if (n.right != -1 && n.right != 0xFFFFFFFFll) {
                    Node r = *node(t, n.right);
                    r.left = n.left;
                    store(t, n.right, std::move(r));
                }
            }
            release(page);
            --level;
            Node parent = *node(t, path[std::size_t(level)].page);
            const auto i = std::size_t(path[std::size_t(level)].index);
            parent.children.erase(parent.children.begin() + std::ptrdiff_t(i));
            if (m_kind == Kind::Cdx) {
                parent.keys.erase(parent.keys.begin() + std::ptrdiff_t(i));
                parent.recs.erase(parent.recs.begin() + std::ptrdiff_t(i));
            } else if (!parent.keys.empty()) {
                parent.keys.erase(parent.keys.begin() + std::ptrdiff_t(std::min(i, parent.keys.size() - 1)));
            }
            n = std::move(parent);
        }
        if (level == 0 && !n.leaf && n.children.empty()) {
            n = Node();   // everything went: the root is an empty leaf again
            n.attributes = 1;
        }
        store(t, path[std::size_t(level)].page, std::move(n));
    }

    // ---- knowing whether others wrote ----

    // Every write of ours counts up a number in the header (.CDX: bytes 8-11, which FoxPro counts up
    // too; .MDX: 48-51; .NDX: 8-11, all otherwise unused), and notes the file's size and times after
    // it. A reload keeps the cached nodes while both are as noted: nobody wrote since.
    std::int64_t counterOffset() const { return m_kind == Kind::Mdx ? 48 : 8; }

    struct Stamp {
        std::uint32_t counter = 0;
        std::int64_t size = -1, mtime = 0, ctime = 0;
        bool operator==(const Stamp &) const = default;
    };

    Stamp currentStamp()
    {
        Stamp st;
        unsigned char b[4] = {};
        if (m_file.readAt(counterOffset(), b, 4) == 4)
            st.counter = le32(b);
        struct stat info;
        if (::fstat(m_file.nativeHandle(), &info) == 0) {
            st.size = std::int64_t(info.st_size);
            st.mtime = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            st.ctime = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        }
        return st;
    }

    void countWrite()
    {
        unsigned char b[4];
        putLe32(b, m_stamp.counter + 1);
        m_file.writeAt(counterOffset(), b, 4);
        // Held in memory, the write left the file on disk (its size and times) as the stamp saw it.
        if (m_file.hasHeldPages())
            ++m_stamp.counter;
        else
            m_stamp = currentStamp();
    }

    Stamp m_stamp;

    // ---- state ----

    QString m_path;
    Kind m_kind;
    QVector<FieldDesc> m_fields;
    int m_codePage;
    Evaluator m_eval;
    mutable fs::File m_file;
    std::int64_t m_fileSize = 0;
    int m_nodeSize = 512;
    std::uint32_t m_nextBlock = 0;   // .NDX
    std::uint32_t m_mdxPages = 0;    // .MDX: pages in the file
    std::uint32_t m_freeHead = 0;    // .MDX page / .CDX offset of the first free node
    std::unique_ptr<TagInfo> m_directory;
    std::vector<TagInfo> m_tags;
    QHash<std::int64_t, std::shared_ptr<Node>> m_cache;
};

namespace {

class TagOrder final : public IndexOrder
{
public:
    TagOrder(std::shared_ptr<IndexFileImpl> file, int tag) : m_f(std::move(file)), m_t(m_f->m_tags[std::size_t(tag)]) {}

    const IndexDesc &desc() const override { return m_t.desc; }
    QString filePath() const override { return m_f->m_path; }
    bool first() override { return set(m_f->edge(m_t, m_path, m_t.descending)); }
    bool last() override { return set(m_f->edge(m_t, m_path, !m_t.descending)); }
    bool next() override { return m_on && set(m_f->advance(m_t, m_path, m_t.descending ? -1 : 1)); }
    bool prior() override { return m_on && set(m_f->advance(m_t, m_path, m_t.descending ? 1 : -1)); }
    std::int64_t recNo() const override { return m_on ? std::int64_t(m_f->recAt(m_t, m_path)) - 1 : -1; }

    bool seek(const QVector<QVariant> &key, int columns, bool upper) override
    {
        const std::string k = m_f->seekKey(m_t, key, std::max(1, columns));
        if (!m_t.descending)
            return set(m_f->lowerBound(m_t, m_path, k, upper));
        // Walked backwards, "at or after" is the last entry whose key is <= (or <) the one asked for.
        if (m_f->lowerBound(m_t, m_path, k, !upper))
            return set(m_f->advance(m_t, m_path, -1));
        return set(m_f->edge(m_t, m_path, true));
    }

    bool seekRecord(const QVector<QVariant> &record, std::int64_t recNo) override
    {
        std::string k;
        if (!m_f->keyOf(m_t, record, false, &k) && !m_f->keyOf(m_t, record, true, &k))
            return set(false);
        return set(m_f->find(m_t, m_path, k, std::uint32_t(recNo + 1)));
    }

    std::int64_t count() override
    {
        std::int64_t n = 0;
        std::vector<Step> path;
        for (bool ok = m_f->edge(m_t, path, false); ok;) {
            const auto leaf = m_f->node(m_t, path.back().page);
            n += std::int64_t(leaf->keys.size()) - path.back().index;
            path.back().index = int(leaf->keys.size());
            ok = m_f->settle(m_t, path, 1);
        }
        return n;
    }

    void collect(std::vector<std::int64_t> &recNos) override
    {
        recNos.clear();
        std::vector<Step> path;
        for (bool ok = m_f->edge(m_t, path, false); ok;) {
            const auto leaf = m_f->node(m_t, path.back().page);
            for (std::size_t i = std::size_t(path.back().index); i < leaf->recs.size(); ++i)
                recNos.push_back(std::int64_t(leaf->recs[i]) - 1);
            path.back().index = int(leaf->keys.size());
            ok = m_f->settle(m_t, path, 1);
        }
        if (m_t.descending)
            std::reverse(recNos.begin(), recNos.end());
    }

private:
    bool set(bool on)
    {
        m_on = on;
        if (!on)
            m_path.clear();
        return on;
    }

    std::shared_ptr<IndexFileImpl> m_f;
    TagInfo &m_t;
    std::vector<Step> m_path;
    bool m_on = false;
};

} // namespace

DbfIndexFile::DbfIndexFile(const QString &path, Kind kind, const QVector<FieldDesc> &fields, int codePage, bool writable)
    : d(std::make_shared<IndexFileImpl>(path, kind, fields, codePage, writable))
{
}

DbfIndexFile::~DbfIndexFile() = default;

QString DbfIndexFile::path() const { return d->m_path; }
DbfIndexFile::Kind DbfIndexFile::kind() const { return d->m_kind; }
int DbfIndexFile::tagCount() const { return int(d->m_tags.size()); }
const IndexDesc &DbfIndexFile::tagDesc(int tag) const { return d->m_tags[std::size_t(tag)].desc; }

QString DbfIndexFile::unsupportedReason() const
{
    for (const TagInfo &t : d->m_tags)
        if (!t.unsupported.isEmpty())
            return t.unsupported;
    return {};
}

std::unique_ptr<IndexOrder> DbfIndexFile::openTag(int tag)
{
    if (tag < 0 || tag >= tagCount() || !d->m_tags[std::size_t(tag)].key)
        return nullptr;
    return std::make_unique<TagOrder>(d, tag);
}

bool DbfIndexFile::dependsOnDeletion() const
{
    return std::any_of(d->m_tags.begin(), d->m_tags.end(), [](const TagInfo &t) { return t.dependsOnDeletion; });
}

void DbfIndexFile::insert(std::int64_t recNo, const QVector<QVariant> &record, bool deleted)
{
    bool wrote = false;
    for (TagInfo &t : d->m_tags) {
        std::string k;
        if (t.key && d->keyOf(t, record, deleted, &k)) {
            d->insertEntry(t, k, std::uint32_t(recNo + 1));
            wrote = true;
        }
    }
    if (wrote)
        d->countWrite();
}

void DbfIndexFile::update(std::int64_t recNo, const QVector<QVariant> &before, bool deletedBefore, const QVector<QVariant> &after,
                          bool deletedAfter)
{
    bool wrote = false;
    for (TagInfo &t : d->m_tags) {
        if (!t.key)
            continue;
        std::string was, now;
        const bool had = d->keyOf(t, before, deletedBefore, &was);
        const bool has = d->keyOf(t, after, deletedAfter, &now);
        if (had == has && (!had || was == now))
            continue;
        if (had)
            d->removeEntry(t, was, std::uint32_t(recNo + 1));
        if (has)
            d->insertEntry(t, now, std::uint32_t(recNo + 1));
        wrote = true;
    }
    if (wrote)
        d->countWrite();
}

void DbfIndexFile::reload()
{
    const auto now = d->currentStamp();
    if (now == d->m_stamp)
        return;   // nobody wrote since
    d->m_stamp = now;
    d->m_cache.clear();
    d->m_fileSize = d->m_file.size();
    unsigned char h[48];
    if (d->m_kind == Kind::Ndx) {
        d->readHeader(0, h, 8);
        d->m_tags[0].root = std::int64_t(le32(h)) * 512;
        d->m_nextBlock = le32(h + 4);
        return;
    }
    if (d->m_kind == Kind::Mdx) {
        d->readHeader(32, h, 8);
        d->m_mdxPages = le32(h);
        d->m_freeHead = le32(h + 4);
    } else {
        d->readHeader(0, h, 8);
        d->m_freeHead = le32(h + 4);
    }
    for (TagInfo &t : d->m_tags) {
        d->readHeader(t.header, h, 4);
        t.root = d->m_kind == Kind::Mdx ? std::int64_t(le32(h)) * 512 : std::int64_t(le32(h));
    }
}

void DbfIndexFile::fsync() { d->m_file.fsync(); }

namespace {

// An expression index as an .MDX tag: its key and FOR texts, and the key's type and length as the
// expression gives them for a blank record (the length every key of a character expression has).
struct ExpressionTag {
    QString key, filter;
    char type = 'C';
    int length = 0;
};

bool expressionTag(const IndexDesc &index, const QVector<FieldDesc> &fields, ExpressionTag *out, QString *why)
{
    QString text = index.expression.trimmed();
    const qsizetype forAt = text.indexOf(QLatin1String(" FOR "), 0, Qt::CaseInsensitive);
    ExpressionTag t;
    t.key = (forAt >= 0 ? text.left(forAt) : text).trimmed();
    t.filter = forAt >= 0 ? text.mid(forAt + 5).trimmed() : QString();
    if (t.key.isEmpty()) {
        *why = QStringLiteral("no key expression");
        return false;
    }
    if (t.key.toLatin1().size() > 219 || t.filter.toLatin1().size() > 219) {
        *why = QStringLiteral("an .MDX tag holds expressions of up to 219 characters");
        return false;
    }
    try {
        const auto key = Parser(t.key, fields).parse();
        if (!t.filter.isEmpty())
            Parser(t.filter, fields).parse();
        QVector<QVariant> blank(fields.size());
        const Val v = Evaluator(fields).eval(*key, {&blank, false});
        switch (v.type) {
        case Val::Str: t.type = 'C'; t.length = int(v.s.size()); break;
        case Val::Num: t.type = 'N'; t.length = 12; break;
        case Val::Date: t.type = 'D'; t.length = 8; break;
        case Val::Bool:
            *why = QStringLiteral("a logical key has no .MDX key type");
            return false;
        }
    } catch (const ExprError &e) {
        *why = QStringLiteral("the expression \"%1\" cannot be evaluated (%2)").arg(text, e.what);
        return false;
    }
    if (t.length < 1 || t.length > 100) {
        *why = QStringLiteral("the key is %1 bytes long (an .MDX key has 1 to 100)").arg(t.length);
        return false;
    }
    *out = t;
    return true;
}

} // namespace

bool DbfIndexFile::canHoldAsTag(const IndexDesc &index, const QVector<FieldDesc> &fields, QString *reason)
{
    const auto refuse = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!index.options.testFlag(ixPrimary) && (index.name.isEmpty() || index.name.size() > 10 || index.name.contains(QLatin1Char(' '))))
        return refuse(QStringLiteral("an .MDX tag name has 1 to 10 characters"));
    if (index.options.testFlag(ixExpression) || !index.expression.isEmpty()) {
        // Case is the expression's own business (UPPER()); a flag beside it has no place in the tag.
        if (index.options.testFlag(ixCaseInsensitive) || index.options.testFlag(ixPrimary))
            return refuse(QStringLiteral("an expression tag is neither primary nor case-insensitive"));
        ExpressionTag t;
        QString why;
        return expressionTag(index, fields, &t, &why) || refuse(why);
    }
    const QStringList names = index.fieldList();
    if (names.isEmpty())
        return refuse(QStringLiteral("no fields"));
    if (!index.descFields.isEmpty() && index.descFields.split(QLatin1Char(';')).size() != names.size())
        return refuse(QStringLiteral("some fields descending, others not"));
    int length = 0;
    for (const QString &n : names) {
        const auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldDesc &f) { return f.name.compare(n.trimmed(), Qt::CaseInsensitive) == 0; });
        if (it == fields.end())
            return refuse(QStringLiteral("unknown field %1").arg(n));
        const bool text = it->type == ftString;
        const bool number = it->type == ftSmallint || it->type == ftInteger || it->type == ftWord || it->type == ftFloat
                         || it->type == ftCurrency || it->type == ftBCD || it->type == ftAutoInc;
        if (names.size() > 1 && !text)
            return refuse(QStringLiteral("a key of several fields joins text fields only"));
        if (!text && !number && it->type != ftDate)
            return refuse(QStringLiteral("field %1 has no .MDX key type").arg(it->name));
        if (index.options.testFlag(ixCaseInsensitive) && !text)
            return refuse(QStringLiteral("case-insensitive keys are text"));
        length += text ? it->size : (it->type == ftDate ? 8 : 12);
    }
    if (length > 100)
        return refuse(QStringLiteral("the key is longer than 100 bytes"));
    return true;
}

void DbfIndexFile::createMdx(const QString &path, const QString &tableFileName, const QVector<IndexDesc> &indexes,
                             const QVector<FieldDesc> &fields, int codePage)
{
    (void)codePage;
    constexpr int blockSize = 1024;
    const int tags = int(indexes.size());
    QByteArray file(2048 + tags * 2 * blockSize, '\0');
    auto *h = reinterpret_cast<unsigned char *>(file.data());
    const QDate today = QDate::currentDate();
    h[0] = 2;
    h[1] = static_cast<unsigned char>(std::clamp(today.year() - 1900, 0, 255));
    h[2] = static_cast<unsigned char>(today.month());
    h[3] = static_cast<unsigned char>(today.day());
    const QByteArray base = QFileInfo(tableFileName).completeBaseName().toLatin1().left(15);
    std::memcpy(h + 4, base.constData(), std::size_t(base.size()));
    putLe16(h + 20, blockSize / 512);
    putLe16(h + 22, blockSize);
    h[24] = 1;
    h[25] = 48;
    h[26] = 32;
    putLe16(h + 28, std::uint16_t(tags));
    putLe32(h + 32, std::uint32_t(file.size() / 512));
    putLe32(h + 36, 0);
    h[44] = h[1];
    h[45] = h[2];
    h[46] = h[3];
    for (int i = 0; i < tags; ++i) {
        const IndexDesc &ix = indexes[i];
        const std::uint32_t headerPage = std::uint32_t(4 + 4 * i), rootPage = headerPage + 2;
        unsigned char *e = h + 544 + 32 * i;
        putLe32(e, headerPage);
        const QByteArray name = ix.name.toLatin1().left(10);   // as declared: names compare case-insensitively
        std::memcpy(e + 4, name.constData(), std::size_t(name.size()));
        const bool byExpression = ix.options.testFlag(ixExpression) || !ix.expression.isEmpty();
        ExpressionTag et;
        if (byExpression) {
            QString why;
            if (!expressionTag(ix, fields, &et, &why))
                throw EDBEngineError(QStringLiteral("Cannot create %1: index %2: %3").arg(path, ix.name, why));
        }
        const QStringList names = byExpression ? QStringList() : ix.fieldList();
        QStringList parts;
        int keyLength = byExpression ? et.length : 0;
        char keyType = byExpression ? et.type : 'C';
        for (const QString &n : names) {
            const auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldDesc &f) { return f.name.compare(n.trimmed(), Qt::CaseInsensitive) == 0; });
            parts << it->name.toUpper();
            if (it->type == ftString) {
                keyLength += it->size;
            } else if (it->type == ftDate) {
                keyLength = 8;
                keyType = 'D';
            } else {
                keyLength = 12;
                keyType = 'N';
            }
        }
        QString expression = byExpression ? et.key : parts.join(QLatin1Char('+'));
        if (!byExpression && ix.options.testFlag(ixCaseInsensitive))
            expression = QStringLiteral("UPPER(%1)").arg(expression);
        unsigned char format = byExpression ? 0x00 : 0x10;   // 0x10: a key of fields
        if (ix.options.testFlag(ixDescending))
            format |= 0x08;
        if (ix.options.testFlag(ixUnique))
            format |= 0x40;
        e[15] = format;
        e[20] = static_cast<unsigned char>(keyType);
        const int itemLength = (keyLength + 4 + 3) / 4 * 4;
        unsigned char *th = h + std::size_t(headerPage) * 512;
        putLe32(th, rootPage);
        putLe32(th + 4, blockSize / 512);
        th[8] = format;
        th[9] = static_cast<unsigned char>(keyType);
        putLe16(th + 12, std::uint16_t(keyLength));
        putLe16(th + 14, std::uint16_t((blockSize - 8) / itemLength - 1));
        putLe16(th + 16, keyType == 'C' ? 0 : 1);
        putLe16(th + 18, std::uint16_t(itemLength));
        th[23] = ix.options.testFlag(ixUnique) ? 1 : 0;
        const QByteArray expr = expression.toLatin1().left(219);
        std::memcpy(th + 24, expr.constData(), std::size_t(expr.size()));
        if (!et.filter.isEmpty()) {
            th[244] = 1;
            const QByteArray filter = et.filter.toLatin1().left(219);
            std::memcpy(th + 245, filter.constData(), std::size_t(filter.size()));
        }
        // The root: an empty leaf (key count 0) stays all zeros.
    }
    fs::atomicWrite(path, file);
}

} // namespace vandra::engine::dbf
