// TFormIncDlg, the form of the incremental search dialog (TDBIncDialog): a TDBInc above the grid of
// the data source's table and a key chooser in sort-key mode below it. Picking a key hands the field
// to the search edit and orders the table on it; typing then follows in that order. Enter in the
// search edit presses OK (the default button), Esc presses Cancel.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/vandra_export.h"
#include "platform/data/DataSource.h"

#include <QDialog>
#include <QIcon>
#include <QRect>

class QPushButton;
class TDBGrid;
class TDBInc;
class TDBKeyCombo;

namespace vandra::search {
// The pictures of the OK and Cancel picture buttons: a green check mark and a red cross, 18 x 18 at
// the platform's font (grown with the forms, see FormScale.h), with a greyed image for the disabled
// state.
VANDRA_EXPORT QIcon okGlyph();
VANDRA_EXPORT QIcon cancelGlyph();
// The font of the search forms ("MS Sans Serif", 11 pixels high at the platform's font; the system
// substitutes a sans serif where it is missing).
VANDRA_EXPORT QFont formFont();
// A picture button of the search forms at its designed place, grown with the form.
VANDRA_EXPORT QPushButton *glyphButton(const QIcon &glyph, const QString &caption, const char *name, QRect design,
                                       QWidget *form);
} // namespace vandra::search

class VANDRA_EXPORT TFormIncDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TFormIncDlg(QWidget *parent = nullptr);
    ~TFormIncDlg() override;

    TDBInc *DBInc1;
    TDBKeyCombo *DBKeyCombo1;
    TDBGrid *DBGrid1;
    QPushButton *BitBtn1;   // OK
    QPushButton *BitBtn2;   // Cancel

    TDataSource *DataSource() const { return FDataSource; }
    // Binds the search edit, the grid and the key chooser (which lists the indexed fields), then
    // hands the chosen key to the search edit.
    void SetDataSource(TDataSource *Value);
    void DBKeyCombo1Change(QObject *Sender);

private:
    TComponentRef<TDataSource> FDataSource;
};
