#include "tablestruct/TblStruc.h"

#include "platform/core/Conversions.h"
#include "platform/core/Dialogs.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "querybuilder/QBuilder.h"
#include "tablestruct/DataModule_DMTableDef.h"

#include <QFileInfo>
#include <QPointer>
#include <QTreeWidget>
#include <QListWidget>
#include <vector>

namespace {

const char *const kTypeNames[] = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency",
    "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo",
    "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor"};
static_assert(std::size(kTypeNames) == FieldTypeCount);

void checkItemIndex(int value, int count)
{
    if (value > count)
        throw Exception(QStringLiteral("Value beyond Count upper limit, Count = ") + QString::number(count));
    if (value == -1 && count == 0)
        return;
    if (value < 0)
        throw Exception(QStringLiteral("Value should not be <= -1 except when COUNT is 0"));
}

// The folder of a database name: the alias's folder, or the name itself when a dataset names a folder
// of tables directly (the data layer accepts both). Empty for an SQL alias.
QString folderOf(const QString &databaseName)
{
    if (!Session->IsAlias(databaseName) && !databaseName.isEmpty() && QFileInfo(databaseName).isDir())
        return databaseName;
    return GetFileDir(databaseName);
}

// What DelField / DelIndex leave as the position after deleting the entry at `index`.
int positionAfterDelete(int index, int count)
{
    if (count == 0)
        return -1;
    if (index > count - 1)
        return count - 1;
    if (index < 0)
        return 0;
    return index;
}

} // namespace

// --- TFieldStruc ------------------------------------------------------------------------------------

TFieldStruc::TFieldStruc(QObject *parent) : TPersistent(parent) {}
TFieldStruc::~TFieldStruc() = default;

void TFieldStruc::SetItemIndex(int Value)
{
    checkItemIndex(Value, m_count);
    m_itemIndex = Value;
}

QString TFieldStruc::GetFieldName() const { return m_names.Strings(m_itemIndex); }
void TFieldStruc::SetFieldName(const QString &Value) { m_names.SetStrings(m_itemIndex, Value); }

TFieldType TFieldStruc::GetFieldType() const
{
    const QString text = m_types.Strings(m_itemIndex);
    for (int i = 0; i < FieldTypeCount; ++i)
        if (text == QLatin1String(kTypeNames[i]))
            return TFieldType(i);
    throw Exception(QStringLiteral("No Structure found !"));
}

void TFieldStruc::SetFieldType(TFieldType Value)
{
    const int v = int(Value);
    m_types.SetStrings(m_itemIndex, v >= 0 && v < FieldTypeCount ? QString::fromLatin1(kTypeNames[v]) : QString());
}

int TFieldStruc::GetFieldSize() const { return StrToInt(m_sizes.Strings(m_itemIndex)); }
void TFieldStruc::SetFieldSize(quint16 Value) { m_sizes.SetStrings(m_itemIndex, QString::number(Value)); }

bool TFieldStruc::GetFieldRequired() const
{
    const QString text = m_required.Strings(m_itemIndex);
    if (text == QLatin1String("0"))
        return false;
    if (text == QLatin1String("1"))
        return true;
    throw Exception(QStringLiteral("Unknow value !"));
}

void TFieldStruc::SetFieldRequired(bool Value)
{
    m_required.SetStrings(m_itemIndex, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TFieldStruc::AddField()
{
    m_itemIndex = m_names.Add(QString());
    m_types.Add(QString());
    m_sizes.Add(QString());
    m_required.Add(QString());
    ++m_count;
}

void TFieldStruc::DelField()
{
    if (m_count <= 0)
        throw Exception(QStringLiteral("No more data for deletion !"));
    // Checked first, so that a bad position changes none of the four lists.
    m_names.Strings(m_itemIndex);
    m_names.Delete(m_itemIndex);
    m_types.Delete(m_itemIndex);
    m_sizes.Delete(m_itemIndex);
    m_required.Delete(m_itemIndex);
    --m_count;
    m_itemIndex = positionAfterDelete(m_itemIndex, m_count);
}

void TFieldStruc::ClearFields()
{
    m_names.Clear();
    m_types.Clear();
    m_sizes.Clear();
    m_required.Clear();
    m_count = 0;
}

void TFieldStruc::Assign(const TPersistent *source)
{
    if (auto *s = qobject_cast<const TFieldStruc *>(source)) {
        m_names.Assign(s->m_names);
        m_types.Assign(s->m_types);
        m_required.Assign(s->m_required);
        m_sizes.Assign(s->m_sizes);
        m_count = s->m_count;
        m_itemIndex = -1;
        return;
    }
    TPersistent::Assign(source);
}

// --- TIndexStruc ------------------------------------------------------------------------------------

TIndexStruc::TIndexStruc(QObject *parent) : TPersistent(parent) {}
TIndexStruc::~TIndexStruc() = default;

void TIndexStruc::SetItemIndex(int Value)
{
    checkItemIndex(Value, m_count);
    m_itemIndex = Value;
}

QString TIndexStruc::GetIndexName() const { return m_names.Strings(m_itemIndex); }
void TIndexStruc::SetIndexName(const QString &Value) { m_names.SetStrings(m_itemIndex, Value); }
QString TIndexStruc::GetIndexFields() const { return m_fields.Strings(m_itemIndex); }
void TIndexStruc::SetIndexFields(const QString &Value) { m_fields.SetStrings(m_itemIndex, Value); }
TIndexOptions TIndexStruc::GetIndexOptions() const { return IndexOptionsFromText(m_options.Strings(m_itemIndex)); }
void TIndexStruc::SetIndexOptions(TIndexOptions Value) { m_options.SetStrings(m_itemIndex, IndexOptionsText(Value)); }

void TIndexStruc::AddIndex()
{
    m_itemIndex = m_names.Add(QString());
    m_fields.Add(QString());
    m_options.Add(QString());
    ++m_count;
}

void TIndexStruc::DelIndex()
{
    if (m_count <= 0)
        throw Exception(QStringLiteral("No more data for deletion !"));
    m_names.Strings(m_itemIndex);
    m_names.Delete(m_itemIndex);
    m_fields.Delete(m_itemIndex);
    m_options.Delete(m_itemIndex);
    --m_count;
    m_itemIndex = positionAfterDelete(m_itemIndex, m_count);
}

void TIndexStruc::ClearIndexes()
{
    m_names.Clear();
    m_fields.Clear();
    m_options.Clear();
    m_count = 0;
}

void TIndexStruc::Assign(const TPersistent *source)
{
    if (auto *s = qobject_cast<const TIndexStruc *>(source)) {
        m_names.Assign(s->m_names);
        m_fields.Assign(s->m_fields);
        m_options.Assign(s->m_options);
        m_count = s->m_count;
        m_itemIndex = -1;
        return;
    }
    TPersistent::Assign(source);
}

QString IndexOptionsText(TIndexOptions options)
{
    return TFormTableDef::SetIndexOption(options);
}

TIndexOptions IndexOptionsFromText(const QString &text)
{
    return TFormTableDef::GetIndexOption(text);
}

// --- shared objects -----------------------------------------------------------------------------------

namespace {

// Each component's constructor makes a working data module and an editor form and makes them the
// shared ones. A form or module that another component made before stays alive until the last
// component goes, since a component that is running the editor may still be showing it.
struct SharedObjects {
    int components = 0;
    std::vector<QPointer<TFormTableDef>> forms;
    std::vector<QPointer<TDMTableDef>> modules;

    void release()
    {
        for (auto &f : forms)
            delete f.data();
        for (auto &m : modules)
            delete m.data();
        forms.clear();
        modules.clear();
        FormTableDef = nullptr;
        DMTableDef = nullptr;
    }
};

SharedObjects &shared()
{
    static SharedObjects s;
    return s;
}

} // namespace

// --- TTblStruc ----------------------------------------------------------------------------------------

TTblStruc::TTblStruc(QObject *owner) : TComponent(owner)
{
    m_fields = new TFieldStruc(this);
    m_indexes = new TIndexStruc(this);
    SharedObjects &s = shared();
    ++s.components;
    DMTableDef = new TDMTableDef(nullptr);
    s.modules.emplace_back(DMTableDef);
    FormTableDef = new TFormTableDef(nullptr);
    s.forms.emplace_back(FormTableDef);
    m_confirmOverride = false;
}

TTblStruc::~TTblStruc()
{
    delete m_fields;
    delete m_indexes;
    SharedObjects &s = shared();
    if (--s.components == 0)
        s.release();
}

void TTblStruc::SetFields(TFieldStruc *v)
{
    if (v && v != m_fields)
        m_fields->Assign(v);
}

void TTblStruc::SetIndexes(TIndexStruc *v)
{
    if (v && v != m_indexes)
        m_indexes->Assign(v);
}

void TTblStruc::Execute()
{
    if (!m_dataSource)
        throw Exception(QStringLiteral("Please Set the Datasource first !"));
    auto *t = qobject_cast<TTable *>(m_dataSource->DataSet());
    if (!t)
        throw Exception(QStringLiteral("DataSource's DataSet property must link to a table"));
    QPointer<TFormTableDef> form = FormTableDef;
    if (!form)
        throw Exception(QStringLiteral("The structure editor is not available"));
    form->OpenFileDlg->SetInitialDir(folderOf(t->DatabaseName()));
    form->OpenFileDlg->SetFileName(t->TableName());
    form->ExportFileDlg->SetFileName(t->TableName());
    form->OverrideConfirm = m_confirmOverride;
    if (OnOverride)
        form->OverrideEvent = OnOverride;
    const TModalResult result = form->ShowModal();
    if (result != mrOk || !form)
        return;

    m_fields->ClearFields();
    for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = form->ListView1->topLevelItem(i);
        m_fields->AddField();
        m_fields->SetFieldName(row->text(0));
        m_fields->FieldTypeList()->SetStrings(i, row->text(1));
        m_fields->FieldSizeList()->SetStrings(i, row->text(2));
        m_fields->FieldRequiredList()->SetStrings(i, row->text(3));
    }
    m_indexes->ClearIndexes();
    for (int i = 0; i < form->ListBox3->count(); ++i) {
        m_indexes->AddIndex();
        m_indexes->IndexNameList()->SetStrings(i, form->ListBox3->item(i)->text());
        m_indexes->IndexFieldsList()->SetStrings(i, form->FieldsPart.Strings(i));
        m_indexes->IndexOptionsList()->SetStrings(i, form->OptionsPart.Strings(i));
    }
}

bool TTblStruc::CreateTable()
{
    m_lastCreateError.clear();
    SharedObjects &s = shared();
    // A new working module replaces the shared one; the one it replaces is released now unless a
    // form of its own is using it (it is owned by none).
    TDMTableDef *previous = DMTableDef;
    DMTableDef = new TDMTableDef(nullptr);
    s.modules.emplace_back(DMTableDef);
    if (previous) {
        for (auto it = s.modules.begin(); it != s.modules.end(); ++it) {
            if (it->data() == previous) {
                s.modules.erase(it);
                break;
            }
        }
        delete previous;
    }
    TTable *w = DMTableDef->WriteTable;

    w->FieldDefs()->Clear();
    for (int i = 0; i < m_fields->Count(); ++i) {
        m_fields->SetItemIndex(i);
        const int size = m_fields->GetFieldSize();
        const bool required = m_fields->GetFieldRequired();
        const QString name = m_fields->GetFieldName();
        TFieldType type;
        try {
            type = m_fields->GetFieldType();
        } catch (const Exception &e) {
            throw Exception(e.Message() + QStringLiteral(" Field \"%1\" has the type \"%2\"")
                                              .arg(name, m_fields->FieldTypeList()->Strings(i)));
        }
        w->FieldDefs()->Add(name, type, size, required);
    }
    w->IndexDefs()->Clear();
    for (int i = 0; i < m_indexes->Count(); ++i) {
        m_indexes->SetItemIndex(i);
        QString name = m_indexes->GetIndexName();
        if (name == QLatin1String("<Primary Index>"))
            name.clear();
        w->IndexDefs()->Add(name, m_indexes->GetIndexFields(), m_indexes->GetIndexOptions());
    }

    if (!m_dataSource)
        throw Exception(QStringLiteral("Must set DataSource"));

    bool Continue = true;
    if (m_confirmOverride) {
        auto *t = qobject_cast<TTable *>(m_dataSource->DataSet());
        if (!t)
            throw Exception(QStringLiteral("Dataset in datasource must be TTable type"));
        const QString folder = folderOf(t->DatabaseName());
        // Only a folder of table files names its tables with an extension; on an SQL alias the table
        // keeps its name and the engine says whether it exists.
        if (!folder.isEmpty() && !t->TableName().contains(QLatin1Char('.'))) {
            QString ext = QStringLiteral(".DB");
            if (t->TableType() == ttDBase)
                ext = QStringLiteral(".DBF");
            else if (t->TableType() == ttASCII)
                ext = QStringLiteral(".TXT");
            t->SetTableName(t->TableName() + ext);
        }
        bool exists;
        if (!folder.isEmpty()) {
            // The engine keeps only the file name of a table name, so a name with folders in it
            // cannot point the question at another file than the one that would be replaced.
            exists = QFileInfo::exists(folder + QLatin1Char('/') + QFileInfo(t->TableName()).fileName());
        } else {
            w->SetDatabaseName(t->DatabaseName());
            w->SetTableName(t->TableName());
            exists = w->Exists();
        }
        if (exists) {
            Continue = false;
            if (OnOverride)
                OnOverride(this, Continue);
            else
                Continue = MessageDlg(QStringLiteral("File Exists, override ?"), mtConfirmation, {mbOK, mbCancel}, 0) == mrOk;
        }
    }

    if (!Continue)
        return false;
    auto *t = qobject_cast<TTable *>(m_dataSource->DataSet());
    if (!t)
        throw Exception(QStringLiteral("Dataset in datasource must be TTable type"));
    w->SetDatabaseName(t->DatabaseName());
    w->SetTableName(t->TableName());
    w->SetTableType(t->TableType());
    // What the target cannot hold is said before anything is created, naming the field or index.
    vandra::tablestruct::CheckTableDefinition(*w);
    // The working module's session is new with each call; its progress goes to the handler of the
    // session the target table works in, so the application's progress display (and its abort
    // answer) covers the creation too.
    TSession *target = vandra::data::sessionList()->FindSession(t->SessionName());
    if (!target)
        target = ::Session;
    DMTableDef->Session->setProgressHandler(target->progressHandler());
    try {
        w->CreateTable();
        return true;
    } catch (const std::exception &e) {
        // The engine's failure is the false result; its message stays readable for the caller.
        m_lastCreateError = QString::fromUtf8(e.what());
        if (auto *ex = dynamic_cast<const Exception *>(&e))
            m_lastCreateError = ex->Message();
        return false;
    }
}
