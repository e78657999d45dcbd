#include "platform/data/FieldDefs.h"

#include "platform/core/Exception.h"
#include "platform/data/DataSet.h"

namespace {
EDatabaseError outOfBounds(int index)
{
    return EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
}
QStringList splitFields(const QString &fields)
{
    QStringList out;
    for (const QString &p : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        out.append(p.trimmed());
    return out;
}
} // namespace

TFieldDef *TFieldDefs::Add(const QString &name, TFieldType dataType, int size, bool required)
{
    if (IndexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    m_items.push_back(std::make_unique<TFieldDef>(name, dataType, size, required));
    m_items.back()->m_fieldNo = Count();
    return m_items.back().get();
}

TFieldDef *TFieldDefs::AddFieldDef()
{
    m_items.push_back(std::make_unique<TFieldDef>(QString(), ftUnknown, 0, false));
    m_items.back()->m_fieldNo = Count();
    return m_items.back().get();
}

TFieldDef *TFieldDefs::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw outOfBounds(index);
    return m_items[size_t(index)].get();
}

int TFieldDefs::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TFieldDef *TFieldDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return m_items[size_t(i)].get();
}

void TFieldDefs::Update()
{
    if (m_updater)
        m_updater();
}

void TFieldDefs::Assign(const QVector<vandra::engine::FieldDesc> &fields)
{
    m_items.clear();
    for (const auto &f : fields) {
        auto *d = AddFieldDef();
        d->SetName(f.name);
        d->SetDataType(f.type);
        d->SetSize(f.size);
        d->SetPrecision(f.precision);
        d->SetRequired(f.required);
    }
}

QVector<vandra::engine::FieldDesc> TFieldDefs::ToDescs() const
{
    QVector<vandra::engine::FieldDesc> out;
    for (const auto &d : m_items) {
        vandra::engine::FieldDesc f;
        f.name = d->Name();
        f.type = d->DataType();
        f.size = d->Size();
        f.precision = d->Precision();
        f.required = d->Required();
        out.append(f);
    }
    return out;
}

TIndexDef *TIndexDefs::Add(const QString &name, const QString &fields, TIndexOptions options)
{
    m_items.push_back(std::make_unique<TIndexDef>(name, fields, options));
    m_updated = true;
    return m_items.back().get();
}

TIndexDef *TIndexDefs::AddIndexDef() { return Add(QString(), QString(), {}); }

TIndexDef *TIndexDefs::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw outOfBounds(index);
    return m_items[size_t(index)].get();
}

int TIndexDefs::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TIndexDef *TIndexDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Index '%1' not found").arg(name));
    return m_items[size_t(i)].get();
}

TIndexDef *TIndexDefs::GetIndexForFields(const QString &fields, bool caseInsensitive) const
{
    const QStringList wanted = splitFields(fields);
    if (wanted.isEmpty())
        return nullptr;
    auto leadingMatch = [&](const TIndexDef &d, bool exact) {
        if (d.Options() & ixExpression)
            return false;
        const QStringList have = splitFields(d.Fields());
        if (have.size() < wanted.size() || (exact && have.size() != wanted.size()))
            return false;
        for (int i = 0; i < wanted.size(); ++i)
            if (have[i].compare(wanted[i], Qt::CaseInsensitive) != 0)
                return false;
        return bool(d.Options() & ixCaseInsensitive) == caseInsensitive;
    };
    for (const auto &d : m_items)
        if (leadingMatch(*d, true))
            return d.get();
    for (const auto &d : m_items)
        if (leadingMatch(*d, false))
            return d.get();
    return nullptr;
}

void TIndexDefs::Update()
{
    // TTable reads its table's indexes; other datasets have none to read.
    if (m_updater)
        m_updater();
}

void TIndexDefs::Assign(const QVector<vandra::engine::IndexDesc> &indexes)
{
    m_items.clear();
    for (const auto &x : indexes) {
        auto *d = Add(x.name, x.fields, x.options);
        d->SetExpression(x.expression);
        d->SetDescFields(x.descFields);
    }
}

QVector<vandra::engine::IndexDesc> TIndexDefs::ToDescs() const
{
    QVector<vandra::engine::IndexDesc> out;
    for (const auto &d : m_items) {
        vandra::engine::IndexDesc x;
        x.name = d->Name();
        x.fields = d->Fields();
        x.options = d->Options();
        x.expression = d->Expression();
        x.descFields = d->DescFields();
        out.append(x);
    }
    return out;
}
