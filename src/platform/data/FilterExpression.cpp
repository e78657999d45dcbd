#include "platform/data/FilterExpression.h"

#include "platform/core/Exception.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

#include <QDateTime>
#include <QLocale>
#include <vector>

namespace vandra {

struct FilterExpression::Node
{
    enum Kind { Or, And, Not, Compare, IsNull, Field, Literal } kind;
    enum Op { Eq, Ne, Lt, Gt, Le, Ge } op = Eq;
    bool negate = false;                     // IS NOT NULL
    QString text;                            // field name or literal text
    QVariant value;                          // literal: QString, double, bool or null
    std::vector<std::unique_ptr<Node>> kids;
    explicit Node(Kind k) : kind(k) {}
};

namespace {

using Node = FilterExpression::Node;

struct Token
{
    enum Type { End, Name, String, Number, Op, LParen, RParen } type = End;
    QString text;
    int pos = 0;
};

class Parser
{
public:
    explicit Parser(const QString &text) : m_text(text) { advance(); }

    std::unique_ptr<Node> parse()
    {
        auto n = parseOr();
        if (m_tok.type != Token::End)
            fail(QStringLiteral("unexpected '%1'").arg(m_tok.text));
        return n;
    }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        throw EDatabaseError(QStringLiteral("Error in filter expression '%1' at position %2: %3")
                                 .arg(m_text).arg(m_tok.pos + 1).arg(why));
    }

    bool keyword(const char *kw) const
    {
        return m_tok.type == Token::Name && !m_bracketed && m_tok.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }

    void advance()
    {
        const int n = int(m_text.size());
        while (m_pos < n && m_text[m_pos].isSpace())
            ++m_pos;
        m_tok = Token();
        m_tok.pos = m_pos;
        m_bracketed = false;
        if (m_pos >= n)
            return;
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            m_tok.type = c == QLatin1Char('(') ? Token::LParen : Token::RParen;
            m_tok.text = c;
            ++m_pos;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quote inside is written twice.
            QString s;
            int i = m_pos + 1;
            for (;;) {
                if (i >= n) {
                    m_tok.text = c;
                    fail(QStringLiteral("the string is not closed"));
                }
                if (m_text[i] == c) {
                    if (i + 1 < n && m_text[i + 1] == c) {
                        s += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += m_text[i++];
            }
            m_tok.type = Token::String;
            m_tok.text = s;
            m_pos = i;
        } else if (c == QLatin1Char('[')) {
            const int end = m_text.indexOf(QLatin1Char(']'), m_pos + 1);
            if (end < 0) {
                m_tok.text = c;
                fail(QStringLiteral("the field name is not closed"));
            }
            m_tok.type = Token::Name;
            m_tok.text = m_text.mid(m_pos + 1, end - m_pos - 1);
            m_bracketed = true;
            m_pos = end + 1;
        } else if (c.isDigit() || ((c == QLatin1Char('.') || c == QLatin1Char('-')) && m_pos + 1 < n && m_text[m_pos + 1].isDigit())) {
            int i = m_pos + 1;
            while (i < n && (m_text[i].isDigit() || m_text[i] == QLatin1Char('.')
                             || ((m_text[i] == QLatin1Char('e') || m_text[i] == QLatin1Char('E')))
                             || ((m_text[i] == QLatin1Char('+') || m_text[i] == QLatin1Char('-'))
                                 && (m_text[i - 1] == QLatin1Char('e') || m_text[i - 1] == QLatin1Char('E')))))
                ++i;
            m_tok.type = Token::Number;
            m_tok.text = m_text.mid(m_pos, i - m_pos);
            m_pos = i;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int i = m_pos + 1;
            while (i < n && (m_text[i].isLetterOrNumber() || m_text[i] == QLatin1Char('_')))
                ++i;
            m_tok.type = Token::Name;
            m_tok.text = m_text.mid(m_pos, i - m_pos);
            m_pos = i;
        } else {
            static const char *const ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
            for (const char *op : ops) {
                if (m_text.mid(m_pos).startsWith(QLatin1String(op))) {
                    m_tok.type = Token::Op;
                    m_tok.text = QLatin1String(op);
                    m_pos += int(qstrlen(op));
                    return;
                }
            }
            m_tok.text = c;
            fail(QStringLiteral("unexpected '%1'").arg(c));
        }
    }

    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        while (keyword("OR")) {
            advance();
            auto n = std::make_unique<Node>(Node::Or);
            n->kids.push_back(std::move(left));
            n->kids.push_back(parseAnd());
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseFactor();
        while (keyword("AND")) {
            advance();
            auto n = std::make_unique<Node>(Node::And);
            n->kids.push_back(std::move(left));
            n->kids.push_back(parseFactor());
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> parseFactor()
    {
        if (keyword("NOT")) {
            advance();
            auto n = std::make_unique<Node>(Node::Not);
            n->kids.push_back(parseFactor());
            return n;
        }
        if (m_tok.type == Token::LParen) {
            advance();
            auto n = parseOr();
            if (m_tok.type != Token::RParen)
                fail(QStringLiteral("')' expected"));
            advance();
            return n;
        }
        auto left = parseOperand();
        if (keyword("IS")) {
            advance();
            auto n = std::make_unique<Node>(Node::IsNull);
            if (keyword("NOT")) {
                n->negate = true;
                advance();
            }
            if (!keyword("NULL"))
                fail(QStringLiteral("NULL expected"));
            advance();
            n->kids.push_back(std::move(left));
            return n;
        }
        if (m_tok.type != Token::Op && left->kind == Node::Field)
            return left;
        if (m_tok.type != Token::Op)
            fail(m_tok.type == Token::End ? QStringLiteral("a comparison is missing") : QStringLiteral("comparison expected"));
        auto n = std::make_unique<Node>(Node::Compare);
        const QString op = m_tok.text;
        n->op = op == QLatin1String("=") ? Node::Eq
                : (op == QLatin1String("<>") || op == QLatin1String("!=")) ? Node::Ne
                : op == QLatin1String("<") ? Node::Lt
                : op == QLatin1String(">") ? Node::Gt
                : op == QLatin1String("<=") ? Node::Le : Node::Ge;
        advance();
        n->kids.push_back(std::move(left));
        n->kids.push_back(parseOperand());
        return n;
    }

    std::unique_ptr<Node> parseOperand()
    {
        switch (m_tok.type) {
        case Token::String: {
            auto n = std::make_unique<Node>(Node::Literal);
            n->value = m_tok.text;
            n->text = m_tok.text;
            advance();
            return n;
        }
        case Token::Number: {
            bool ok = false;
            const double d = QLocale::c().toDouble(m_tok.text, &ok);
            if (!ok)
                fail(QStringLiteral("'%1' is not a number").arg(m_tok.text));
            auto n = std::make_unique<Node>(Node::Literal);
            n->value = d;
            n->text = m_tok.text;
            advance();
            return n;
        }
        case Token::Name: {
            if (keyword("NULL") || keyword("TRUE") || keyword("FALSE")) {
                auto n = std::make_unique<Node>(Node::Literal);
                n->value = keyword("NULL") ? QVariant() : QVariant(keyword("TRUE"));
                n->text = m_tok.text;
                advance();
                return n;
            }
            if (!m_bracketed && (keyword("AND") || keyword("OR") || keyword("NOT") || keyword("IS")))
                fail(QStringLiteral("a field or value is missing before '%1'").arg(m_tok.text));
            auto n = std::make_unique<Node>(Node::Field);
            n->text = m_tok.text;
            advance();
            return n;
        }
        case Token::End:
            fail(QStringLiteral("a field or value is missing"));
        default:
            fail(QStringLiteral("unexpected '%1'").arg(m_tok.text));
        }
    }

    QString m_text;
    int m_pos = 0;
    Token m_tok;
    bool m_bracketed = false;
};

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// -1, 0, 1; both values of one type.
int compareValues(const QVariant &a, const QVariant &b, Qt::CaseSensitivity cs)
{
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) {
        const int c = QString::compare(a.toString(), b.toString(), cs);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    if (okA && okB)
        return x < y ? -1 : (x > y ? 1 : 0);
    const int c = QString::compare(a.toString(), b.toString(), cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct Operand
{
    QVariant value;
    const TField *field = nullptr;
    const Node *literal = nullptr;
};

Operand operandOf(const Node &n, const TDataSet &ds)
{
    Operand o;
    if (n.kind == Node::Field) {
        o.field = ds.FieldByName(n.text);
        o.value = o.field->GetValue();
    } else {
        o.literal = &n;
        o.value = n.value;
    }
    return o;
}

bool isTextField(const TField *f)
{
    const TFieldType t = f->DataType();
    return t == ftString || t == ftMemo || t == ftFmtMemo;
}

bool evalNode(const Node &n, const TDataSet &ds, TFilterOptions options)
{
    switch (n.kind) {
    case Node::Or: return evalNode(*n.kids[0], ds, options) || evalNode(*n.kids[1], ds, options);
    case Node::And: return evalNode(*n.kids[0], ds, options) && evalNode(*n.kids[1], ds, options);
    case Node::Not: return !evalNode(*n.kids[0], ds, options);
    case Node::IsNull: {
        const Operand o = operandOf(*n.kids[0], ds);
        return isNull(o.value) != n.negate;
    }
    case Node::Compare: {
        Operand a = operandOf(*n.kids[0], ds);
        Operand b = operandOf(*n.kids[1], ds);
        const Qt::CaseSensitivity cs = (options & foCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // A literal beside a field is read as a value of that field's type.
        auto asFieldValue = [](Operand &lit, const Operand &fieldSide) {
            if (!lit.literal || !fieldSide.field || isNull(lit.value) || isTextField(fieldSide.field))
                return;
            lit.value = fieldSide.field->Coerce(lit.value.typeId() == QMetaType::Double
                                                    ? QVariant(lit.value) : QVariant(lit.literal->text));
        };
        asFieldValue(a, b);
        asFieldValue(b, a);
        // A trailing '*' on a string literal compared for equality matches as a prefix.
        auto partial = [&](const Operand &lit, const Operand &other) -> int {
            if (n.op != Node::Eq && n.op != Node::Ne)
                return -1;
            if (!lit.literal || lit.value.typeId() != QMetaType::QString || (options & foNoPartialCompare))
                return -1;
            const QString pattern = lit.value.toString();
            if (!pattern.endsWith(QLatin1Char('*')))
                return -1;
            if (isNull(other.value))
                return n.op == Node::Ne ? 1 : 0;
            const bool match = other.value.toString().startsWith(pattern.chopped(1), cs);
            return (match == (n.op == Node::Eq)) ? 1 : 0;
        };
        int p = partial(b, a);
        if (p < 0)
            p = partial(a, b);
        if (p >= 0)
            return p == 1;
        const bool nullA = isNull(a.value), nullB = isNull(b.value);
        if (nullA || nullB)
            return n.op == Node::Ne && nullA != nullB;
        const int c = compareValues(a.value, b.value, cs);
        switch (n.op) {
        case Node::Eq: return c == 0;
        case Node::Ne: return c != 0;
        case Node::Lt: return c < 0;
        case Node::Gt: return c > 0;
        case Node::Le: return c <= 0;
        case Node::Ge: return c >= 0;
        }
        return false;
    }
    case Node::Field: {
        // A field alone stands for "is true" (a logical field).
        const TField *f = ds.FieldByName(n.text);
        return !f->IsNull() && f->AsBoolean();
    }
    case Node::Literal:
        return !isNull(n.value) && n.value.toBool();
    }
    return false;
}

} // namespace

FilterExpression::FilterExpression(const QString &text) : m_root(Parser(text).parse()) {}

FilterExpression::~FilterExpression() = default;

bool FilterExpression::evaluate(const TDataSet &dataSet, TFilterOptions options) const
{
    return evalNode(*m_root, dataSet, options);
}

} // namespace vandra
