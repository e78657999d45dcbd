#include "platform/data/Table.h"
#include "platform/data/MasterLink.h"

#include "platform/core/Exception.h"
#include "platform/data/Database.h"
#include "platform/engine/Driver.h"

using vandra::engine::Connection;
using vandra::engine::Cursor;
using vandra::engine::OrderSpec;

namespace {
QStringList splitFields(const QString &fields)
{
    QStringList out;
    for (const QString &p : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        out.append(p.trimmed());
    return out;
}

void reportProgress(Connection *c, int percent, const QString &message)
{
    if (c && c->progressHandler() && !c->progressHandler()(percent, message))
        throw EDBEngineError(QStringLiteral("Operation aborted"));
}
} // namespace

TTable::TTable(QObject *owner) : TDBDataSet(owner), m_indexDefs(std::make_unique<TIndexDefs>(this))
{
    m_indexDefs->setUpdater([this] {
        if (Active() && Handle()) {
            m_indexDefs->Assign(Handle()->indexes());
        } else {
            Connection *c = connection();
            QVector<vandra::engine::IndexDesc> idx;
            try {
                idx = c->describeTable(engineTableName()).indexes;
            } catch (...) {
                CloseDatabase();
                throw;
            }
            CloseDatabase();
            m_indexDefs->Assign(idx);
        }
        m_indexDefsRead = true;
    });
    FieldDefs()->setUpdater([this] {
        if (Active())
            return;
        Connection *c = connection();
        QVector<vandra::engine::FieldDesc> fields;
        try {
            fields = c->describeTable(engineTableName()).fields;
        } catch (...) {
            CloseDatabase();
            throw;
        }
        CloseDatabase();
        FieldDefs()->Assign(fields);
    });
}

TTable::~TTable()
{
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the cursor is released anyway.
    }
}

void TTable::SetTableName(const QString &v)
{
    if (v == m_tableName)
        return;
    CheckInactive();
    m_tableName = v;
    m_indexDefsRead = false;
}

void TTable::SetTableType(TTableType v)
{
    CheckInactive();
    m_tableType = v;
}

void TTable::SetReadOnly(bool v)
{
    CheckInactive();
    m_readOnly = v;
}

QString TTable::engineTableName() const
{
    if (m_tableName.contains(QLatin1Char('.')))
        return m_tableName;
    switch (m_tableType) {
    case ttParadox: return m_tableName + QStringLiteral(".db");
    case ttDBase: return m_tableName + QStringLiteral(".dbf");
    case ttASCII: return m_tableName + QStringLiteral(".txt");
    default: return m_tableName;
    }
}

OrderSpec TTable::orderFor(const QString &indexName, const QString &fieldNames)
{
    OrderSpec order;
    const TIndexDef *def = nullptr;
    if (!indexName.isEmpty()) {
        def = m_indexDefs->Find(indexName);
    } else if (!fieldNames.trimmed().isEmpty()) {
        def = m_indexDefs->GetIndexForFields(fieldNames, false);
        if (!def)
            def = m_indexDefs->GetIndexForFields(fieldNames, true);
        if (!def)
            throw EDatabaseError(QStringLiteral("No index for fields '%1'").arg(fieldNames));
    } else {
        return order;   // primary order
    }
    if (def->Options() & ixExpression) {
        // An expression index orders the table where the engine keeps it in an index file of its own
        // (dBASE and FoxPro tags); keys for its seeks are the expression's value.
        if (!connection()->capabilities().expressionIndexOrders)
            throw EDatabaseError(QStringLiteral("Index '%1' is an expression index and cannot order the table").arg(def->Name()));
        order.indexName = def->Name();
        return order;
    }
    order.fields = splitFields(def->Fields());
    order.caseInsensitive = bool(def->Options() & ixCaseInsensitive);
    order.indexName = def->Name();
    const QStringList desc = splitFields(def->DescFields());
    for (const QString &f : order.fields)
        order.descending.append((def->Options() & ixDescending)
                                && (desc.isEmpty() || desc.contains(f, Qt::CaseInsensitive)));
    return order;
}

std::unique_ptr<Cursor> TTable::CreateCursor()
{
    if (m_tableName.isEmpty())
        throw EDatabaseError(QStringLiteral("Missing TableName property"));
    Connection *c = connection();
    const QString name = engineTableName();
    // Only an order by an index needs the index definitions before the cursor opens; in the primary
    // order the cursor's own description gives them, and the engine is not asked twice.
    const bool indexOrder = !m_indexName.isEmpty() || !m_indexFieldNames.trimmed().isEmpty();
    if (!m_indexDefsRead && indexOrder) {
        m_indexDefs->Assign(c->describeTable(name).indexes);
        m_indexDefsRead = true;
    }
    const OrderSpec order = orderFor(m_indexName, m_indexFieldNames);
    std::unique_ptr<Cursor> cursor = c->openTable(name, order, m_readOnly);
    const auto idx = cursor->indexes();
    if (!idx.isEmpty() || !m_indexDefsRead) {
        m_indexDefs->Assign(idx);
        m_indexDefsRead = true;
    }
    return cursor;
}

bool TTable::InternalCanModify() const { return !m_readOnly && TDBDataSet::InternalCanModify(); }

void TTable::applyOrder(const OrderSpec &order)
{
    CheckBrowseMode();
    ClearRange();
    InternalCursor()->setOrder(order);
    Resync(true);
    // A detail keeps following its master on the new index; a range set by hand ends.
    m_hasRange = false;
    if (m_master && m_master->DataSource())
        masterChanged();
}

void TTable::SetRange(const QVariantList &startValues, const QVariantList &endValues)
{
    SetRangeBounds(startValues, endValues);
    m_rangeStart = startValues;
    m_rangeEnd = endValues;
    m_hasRange = true;
}

void TTable::ApplyRange()
{
    CheckActive();
    if (m_hasRange)
        SetRangeBounds(m_rangeStart, m_rangeEnd);
}

void TTable::CancelRange()
{
    CheckActive();
    ClearRange();
}

TDataSource *TTable::GetMasterSource() const { return m_master ? m_master->DataSource() : nullptr; }

void TTable::SetMasterSource(TDataSource *source)
{
    if (source && source->DataSet() == this)
        throw EDatabaseError(QStringLiteral("Circular datalinks are not allowed"));
    if (!m_master) {
        m_master = std::make_unique<vandra::data::MasterDataLink>();
        m_master->changed = [this] { masterChanged(); };
    }
    m_master->fields = m_masterFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    m_master->SetDataSource(source);
    if (!source && Active())
        ClearRange();
    else
        masterChanged();
}

void TTable::SetMasterFields(const QString &fields)
{
    m_masterFields = fields;
    if (m_master) {
        m_master->fields = fields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        masterChanged();
    }
}

QVariantList TTable::masterValues() const
{
    QVariantList values;
    TDataSet *master = m_master && m_master->DataSource() ? m_master->DataSource()->DataSet() : nullptr;
    const QStringList names = m_masterFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &n : names) {
        // A closed or empty master has no key: the detail then shows only records without one.
        if (!master || !master->Active() || (master->IsEmpty() && master->State() != dsInsert))
            values.append(QVariant());
        else
            values.append(master->FieldByName(n.trimmed())->GetValue());
    }
    return values;
}

void TTable::masterChanged()
{
    if (!Active() || !m_master || !m_master->DataSource() || m_masterFields.trimmed().isEmpty()
        || (ComponentState() & csLoading))
        return;
    if (State() == dsSetKey)
        return;
    const QVariantList values = masterValues();
    bool keyless = false;
    for (const QVariant &v : values)
        keyless = keyless || !v.isValid() || v.isNull();
    SetRangeBounds(values, values, keyless);
}

void TTable::OpenCompleted()
{
    if (m_master && m_master->DataSource())
        masterChanged();
}

void TTable::InitNewRecord()
{
    if (!m_master || !m_master->DataSource() || m_masterFields.trimmed().isEmpty())
        return;
    // The new detail belongs to the master's record: its leading index fields take the master's key.
    const QVariantList values = masterValues();
    QStringList fields = InternalCursor()->order().fields;
    if (fields.isEmpty())
        for (const auto &idx : InternalCursor()->indexes())
            if (idx.options & ixPrimary)
                fields = idx.fieldList();
    for (int i = 0; i < values.size() && i < fields.size(); ++i)
        if (values[i].isValid() && !values[i].isNull())
            FieldByName(fields[i])->SetValue(values[i]);
}

void TTable::SetIndexName(const QString &v)
{
    // A form file holds both order properties; the empty one read after the other must not undo it.
    if (v.isEmpty() && (ComponentState() & csLoading))
        return;
    if (Active()) {
        const OrderSpec order = orderFor(v, QString());
        applyOrder(order);
    }
    m_indexName = v;
    m_indexFieldNames.clear();
}

void TTable::SetIndexFieldNames(const QString &v)
{
    if (v.isEmpty() && (ComponentState() & csLoading))
        return;
    if (Active()) {
        const OrderSpec order = orderFor(QString(), v);
        applyOrder(order);
    }
    m_indexFieldNames = v;
    m_indexName.clear();
}

void TTable::GetIndexNames(QStringList &list)
{
    if (!m_indexDefsRead)
        m_indexDefs->Update();
    list.clear();
    for (int i = 0; i < m_indexDefs->Count(); ++i)
        if (!m_indexDefs->Items(i)->Name().isEmpty())
            list.append(m_indexDefs->Items(i)->Name());
}

int TTable::IndexFieldCount() const
{
    return Active() ? int(InternalCursor()->order().fields.size()) : 0;
}

TField *TTable::IndexFields(int index) const
{
    CheckActive();
    const QStringList f = InternalCursor()->order().fields;
    if (index < 0 || index >= f.size())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FieldByName(f[index]);
}

bool TTable::GetExists()
{
    if (Active())
        return true;
    if (m_tableName.isEmpty())
        return false;
    Connection *c = connection();
    bool exists = false;
    try {
        exists = c->tableExists(engineTableName());
    } catch (...) {
        CloseDatabase();
        throw;
    }
    CloseDatabase();
    return exists;
}

bool TTable::seekKey(const QVector<QVariant> &keyIn, bool exact)
{
    CheckActive();
    CheckBrowseMode();
    Cursor *c = InternalCursor();
    QVector<QVariant> key = keyIn;
    while (!key.isEmpty() && (!key.last().isValid() || key.last().isNull()))
        key.removeLast();
    const QStringList orderFields = c->order().fields;
    for (int i = 0; i < key.size() && i < orderFields.size(); ++i)
        if (TField *f = FindField(orderFields[i]))
            key[i] = f->Coerce(key[i]);
    if (key.isEmpty()) {
        // No key: the nearest record is the first one; an exact match of nothing is any record.
        First();
        return !IsEmpty();
    }
    if (exact) {
        if (!c->seek(key, vandra::engine::SeekMode::Exact))
            return false;
        DoEvent(BeforeScroll);
        Resync(true);
        DoEvent(AfterScroll);
        return true;
    }
    DoEvent(BeforeScroll);
    if (!c->seek(key, vandra::engine::SeekMode::Nearest))
        c->last();   // every key is smaller: the host stops on the last record
    Resync(true);
    DoEvent(AfterScroll);
    return c->hasCurrent();
}

bool TTable::FindKey(const QVariantList &values) { return seekKey(QVector<QVariant>(values.begin(), values.end()), true); }

void TTable::FindNearest(const QVariantList &values) { seekKey(QVector<QVariant>(values.begin(), values.end()), false); }

void TTable::SetKey()
{
    CheckActive();
    setKeyState(true);
}

namespace {
QVector<QVariant> keyFromBuffer(const TTable *t, const QVector<QVariant> &buffer, const QStringList &orderFields)
{
    QVector<QVariant> key;
    for (const QString &name : orderFields) {
        TField *f = t->FindField(name);
        key.append(f ? buffer.value(f->FieldNo() - 1) : QVariant());
    }
    return key;
}
} // namespace

bool TTable::GotoKey()
{
    if (State() != dsSetKey)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    const QVector<QVariant> key = keyFromBuffer(this, recordBuffer(), InternalCursor()->order().fields);
    setKeyState(false);
    return seekKey(key, true);
}

void TTable::GotoNearest()
{
    if (State() != dsSetKey)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    const QVector<QVariant> key = keyFromBuffer(this, recordBuffer(), InternalCursor()->order().fields);
    setKeyState(false);
    seekKey(key, false);
}

void TTable::CreateTable()
{
    CheckInactive();
    if (m_tableName.isEmpty())
        throw EDatabaseError(QStringLiteral("Missing TableName property"));
    if (FieldDefs()->Count() == 0)
        throw EDatabaseError(QStringLiteral("No fields defined for table '%1'").arg(m_tableName));
    Connection *c = connection();
    try {
        vandra::engine::TableDesc desc;
        desc.name = engineTableName();
        desc.fields = FieldDefs()->ToDescs();
        desc.indexes = m_indexDefs->ToDescs();
        reportProgress(c, 0, QStringLiteral("Creating table %1").arg(desc.name));
        // The host's CreateTable replaces a table of the same name. Delete and create run in one
        // transaction (every driver can undo both), so a definition the engine refuses leaves the old
        // table in place instead of no table at all.
        const bool own = !c->inTransaction();
        if (own)
            c->startTransaction();
        try {
            if (c->tableExists(desc.name))
                c->deleteTable(desc.name);
            c->createTable(desc);
            if (own)
                c->commit();
        } catch (...) {
            if (own && c->inTransaction())
                c->rollback();
            throw;
        }
        m_indexDefsRead = true;
        reportProgress(c, 100, QStringLiteral("Table %1 created").arg(desc.name));
    } catch (...) {
        CloseDatabase();
        throw;
    }
    CloseDatabase();
}

void TTable::DeleteTable()
{
    CheckInactive();
    Connection *c = connection();
    try {
        c->deleteTable(engineTableName());
    } catch (...) {
        CloseDatabase();
        throw;
    }
    CloseDatabase();
    m_indexDefsRead = false;
}

void TTable::EmptyTable()
{
    if (Active()) {
        CheckBrowseMode();
        if (!CanModify())
            throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
        Cursor *c = InternalCursor();
        while (c->first())
            c->deleteRecord();
        Resync();
        return;
    }
    Connection *conn = connection();
    try {
        std::unique_ptr<Cursor> c = conn->openTable(engineTableName(), OrderSpec{}, false);
        const qint64 total = c->estimatedCount();
        qint64 done = 0;
        while (c->first()) {
            c->deleteRecord();
            if (++done % 1000 == 0)
                reportProgress(conn, total > 0 ? int(qMin<qint64>(100, done * 100 / total)) : -1,
                               QStringLiteral("Deleting records"));
        }
    } catch (...) {
        CloseDatabase();
        throw;
    }
    CloseDatabase();
}
