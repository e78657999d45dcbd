// TFormLocateDlg, the form of the locate and lookup dialogs (TDBLocateDialog, TDBLookupDialog): a
// TDBLocate (partial, case-insensitive) above the grid of the data source's dataset and a key chooser
// in field-key mode below it that names the field the edit searches. Enter in the search edit
// locates and the form stays open (OK is not the default button); Alt+1, Alt+2 and Alt+3 focus the
// search edit, the grid and the key chooser; Esc presses Cancel.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/vandra_export.h"
#include "platform/data/DataSource.h"

#include <QDialog>

class QLabel;
class QPushButton;
class TDBGrid;
class TDBKeyCombo;
class TDBLocate;

class VANDRA_EXPORT TFormLocateDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TFormLocateDlg(QWidget *parent = nullptr);
    ~TFormLocateDlg() override;

    QLabel *Label1;
    TDBLocate *DBLocate1;
    QLabel *Label2;
    TDBGrid *DBGrid1;
    QLabel *Label3;
    TDBKeyCombo *DBKeyCombo1;
    QPushButton *BitBtn1;   // OK
    QPushButton *BitBtn2;   // Cancel

    TDataSource *DataSource() const { return FDataSource; }
    // Binds the search edit, the grid and the key chooser, then hands the chosen field to the search
    // edit. The key type is left as it is.
    void SetDataSource(TDataSource *Value);
    void FormCreate(QObject *Sender);
    void DBKeyCombo1Change(QObject *Sender);

private:
    TComponentRef<TDataSource> FDataSource;
};
