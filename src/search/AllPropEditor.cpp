#include "search/AllPropEditor.h"

#include "platform/core/Dialogs.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Table.h"
#include "platform/design/Designer.h"
#include "search/DBEditLctDlg.h"
#include "search/DBEditLkDlg.h"
#include "search/DBInc.h"
#include "search/DBIncDialog.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"
#include "search/DBLocateDialog.h"
#include "search/DBLookupDialog.h"
#include "search/DBSearch.h"

namespace {

enum class Filter { All, Indexed };

// A field is indexed when the table's index definitions have an index on it, either way of comparing
// case, as the key chooser decides (on a closed table the definitions are read first).
bool isIndexed(TTable *table, const QString &name)
{
    TIndexDefs *defs = table->IndexDefs();
    if (!table->Active() && defs->Count() == 0)
        defs->Update();
    return defs->GetIndexForFields(name, false) || defs->GetIndexForFields(name, true);
}

QStringList fieldNames(TDataSource *source, Filter filter)
{
    TDataSet *ds = source ? source->DataSet() : nullptr;
    if (!ds)
        return {};
    QStringList names;
    ds->GetFieldNames(names);
    // What a dataset that is no table offers is all its fields: there are no index definitions to
    // filter by, and the components themselves then list all fields too.
    if (filter == Filter::Indexed)
        if (auto *t = qobject_cast<TTable *>(ds)) {
            QStringList kept;
            for (const QString &n : names)
                if (isIndexed(t, n))
                    kept << n;
            names = kept;
        }
    return names;
}

} // namespace

TPropertyAttributes TDBFieldProperty::GetAttributes() const { return paValueList; }

void TDBFieldProperty::GetValues(const TGetStrProc &proc) const
{
    QObject *c = GetComponent(0);
    QStringList names;
    if (auto *combo = qobject_cast<TDBKeyCombo *>(c)) {
        TDataSource *source = combo->GetDataSource();
        TDataSet *ds = source ? source->DataSet() : nullptr;
        if (!ds)
            return;
        const QStringList all = fieldNames(source, combo->GetKeyType() == ktSortKey ? Filter::Indexed : Filter::All);
        // From the last field to the first; each looked up as a field object for its visibility.
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (ds->FieldByName(*it)->Visible())
                names << *it;
    } else if (auto *search = qobject_cast<TDBSearch *>(c)) {
        names = fieldNames(search->GetDataSource(), qobject_cast<TDBInc *>(c) ? Filter::Indexed : Filter::All);
    } else if (auto *inc = qobject_cast<TDBIncDialog *>(c)) {
        names = fieldNames(inc->GetDataSource(), Filter::Indexed);
    } else if (auto *locate = qobject_cast<TDBLocateDialog *>(c)) {
        names = fieldNames(locate->GetDataSource(), Filter::All);
    } else if (auto *lookup = qobject_cast<TDBLookupDialog *>(c)) {
        names = fieldNames(lookup->GetDataSource(), Filter::All);
    } else if (auto *lct = qobject_cast<TDBEditLctDlg *>(c)) {
        names = fieldNames(lct->GetDataSource(), Filter::All);
    } else if (auto *lk = qobject_cast<TDBEditLkDlg *>(c)) {
        names = fieldNames(lk->GetDataSource(), Filter::All);
    }
    for (const QString &n : names)
        proc(n);
}

TPropertyAttributes TSearchFieldProperty::GetAttributes() const { return paValueList; }

void TSearchFieldProperty::GetValues(const TGetStrProc &proc) const
{
    QObject *c = GetComponent(0);
    QStringList names;
    if (auto *lookup = qobject_cast<TDBLookupDialog *>(c))
        names = fieldNames(lookup->GetSearchSource(), Filter::All);
    else if (auto *lk = qobject_cast<TDBEditLkDlg *>(c))
        names = fieldNames(lk->GetSearchSource(), Filter::All);
    for (const QString &n : names)
        proc(n);
}

TPreviewDlgEditor::TPreviewDlgEditor(QObject *component, TFormDesigner *designer) : TComponentEditor(component, designer) {}

int TPreviewDlgEditor::GetVerbCount() const { return 1; }

QString TPreviewDlgEditor::GetVerb(int) const { return QStringLiteral("Preview Dialog's Grid"); }

void TPreviewDlgEditor::ExecuteVerb(int)
{
    QObject *c = Component();
    TDataSource *source = nullptr;
    std::function<void()> execute;
    if (auto *locate = qobject_cast<TDBLocateDialog *>(c)) {
        source = locate->GetDataSource();
        execute = [locate] { locate->Execute(); };
    } else if (auto *lookup = qobject_cast<TDBLookupDialog *>(c)) {
        source = lookup->GetSearchSource();
        execute = [lookup] { (void)lookup->Execute(); };
    } else if (auto *inc = qobject_cast<TDBIncDialog *>(c)) {
        source = inc->GetDataSource();
        execute = [inc] { inc->Execute(); };
    }
    if (!execute) {
        ShowMessage(QStringLiteral("Cannot find any dialog"));
    } else {
        // Without a data source or a dataset there is nothing to open: the dialog's Execute reports
        // what is missing.
        TDataSet *ds = source ? source->DataSet() : nullptr;
        const bool wasOpen = ds && ds->Active();
        if (ds && !wasOpen)
            ds->Open();
        execute();
        if (ds)
            ds->SetActive(wasOpen);
    }
    if (Designer())
        Designer()->Modified();
}
