// TDBIncDialog, the incremental search dialog: a non-visual component that shows its form
// (TFormIncDlg) over a table. The user picks a sort key, types, and the table follows; OK keeps the
// record and the order chosen, Cancel puts both back. The component owns one form for its whole life,
// so search text, chosen key and grid position survive between calls of Execute. Columns is the
// form's grid's column collection: columns defined on the component are the ones the grid shows.
#pragma once

#include "platform/data/DataSet.h"
#include "platform/ui/DBGridColumns.h"
#include "search/DBDlg.h"
#include "search/Form_IncDlg.h"

#include <memory>

class VANDRA_EXPORT TDBIncDialog : public TDBDlg
{
    Q_OBJECT
    Q_PROPERTY(TDBGridColumns *Columns READ GetColumns WRITE SetColumns)
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(QString IniField READ GetIniField WRITE SetIniField)

public:
    explicit TDBIncDialog(QObject *owner = nullptr);
    ~TDBIncDialog() override;

    TDBGridColumns *GetColumns() const;
    // Copies `Value` into the form's grid columns (the collection itself stays the grid's).
    void SetColumns(TDBGridColumns *Value);
    TDataSource *GetDataSource() const { return FDataSource; }
    // Binds the form; default columns are rebuilt for the new dataset, persistent ones stay.
    void SetDataSource(TDataSource *Value);
    QString GetIniField() const { return FIniField; }
    // Selects the field in the form's key chooser (which orders the table on it).
    void SetIniField(const QString &Value);

    void Loaded() override;

    // Throws "DataSource not set", "DataSet in DataSource not Set" or "DataSet must be TTable type"
    // before anything changes; otherwise selects IniField's key, shows the form and, unless OK was
    // pressed, goes back to the record and the order of the start.
    void Execute();

    TFormIncDlg *Form() const { return FForm.get(); }

private:
    std::unique_ptr<TFormIncDlg> FForm;
    QString FIniField;
    QString SavedIndexFieldNames;
    QString SavedIndexName;
    TBookmark SavedBookmark;
};
