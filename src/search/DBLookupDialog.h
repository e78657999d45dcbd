// TDBLookupDialog, the lookup dialog: the user picks a record of the search dataset (SearchSource)
// in the locate form, and on OK the value of its SearchField is copied into the field FieldName of
// the target (DataSource), which is put into edit mode for it when browsing and is not posted.
// Cancel moves the search dataset back. At design time OK writes nothing. Execute returns the
// target field's value as text either way. One form for the component's whole life.
#pragma once

#include "platform/data/DataSet.h"
#include "platform/ui/DBGridColumns.h"
#include "search/DBDlg.h"
#include "search/Form_LocateDlg.h"

#include <memory>

class VANDRA_EXPORT TDBLookupDialog : public TDBDlg
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(QString FieldName READ GetFieldName WRITE SetFieldName)
    Q_PROPERTY(TDataSource *SearchSource READ GetSearchSource WRITE SetSearchSource)
    Q_PROPERTY(QString SearchField READ GetSearchField WRITE SetSearchField)
    Q_PROPERTY(QString IniField READ GetIniField WRITE SetIniField)
    Q_PROPERTY(TDBGridColumns *Columns READ GetColumns WRITE SetColumns)

public:
    explicit TDBLookupDialog(QObject *owner = nullptr);
    ~TDBLookupDialog() override;

    TDataSource *GetDataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *Value) { FDataSource = Value; }
    QString GetFieldName() const { return FFieldName; }
    void SetFieldName(const QString &Value) { FFieldName = Value; }
    TDataSource *GetSearchSource() const { return FSearchSource; }
    // Binds the form to the search dataset; default columns are rebuilt, persistent ones stay.
    void SetSearchSource(TDataSource *Value);
    QString GetSearchField() const { return FSearchField; }
    void SetSearchField(const QString &Value) { FSearchField = Value; }
    QString GetIniField() const { return FIniField; }
    void SetIniField(const QString &Value);
    TDBGridColumns *GetColumns() const;
    void SetColumns(TDBGridColumns *Value);

    void Loaded() override;
    void Refresh();
    // Throws "DataSource or SearchSource not set" / "DataSet in DataSource or SearchSource not Set"
    // before anything changes; the data layer's errors of the copy propagate.
    QString Execute();

    TFormLocateDlg *Form() const { return FForm.get(); }

private:
    std::unique_ptr<TFormLocateDlg> FForm;
    QString FFieldName;
    TComponentRef<TDataSource> FSearchSource;
    QString FSearchField;
    QString FIniField;
    TBookmark SavedBookmark;
};
