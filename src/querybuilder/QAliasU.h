// TQAlias: the query builder dialog. The user either picks a saved query from the list of the
// data-file base path plus ".SLD", or designs a SELECT statement (or only its criteria) on the design
// pages and saves it into that list under a description. The controls of the pages are the design
// state; entering the Result page turns them into SQL text in GenSQL.
//
// Every control is a public member named as in the builder's form (objectName is the same name), so
// callers and tests reach them as the form's users do. The dialog is created without an owner, shown
// modally and freed by the operation that created it. Main thread only.
//
// Pages are a QTabWidget whose tabs can all be hidden while a page stays selected by program; the
// enter and exit steps of a page run when the selected page changes (by the user or by program).
#pragma once

#include "platform/core/Exception.h"
#include "platform/core/vandra_export.h"
#include "querybuilder/QBDesign.h"
#include "querybuilder/QBSubstitute.h"
#include "querybuilder/QVarFile.h"
#include "querybuilder/SavedQueryList.h"
#include "querybuilder/clQBuildU.h"

// Callers and tests work the controls directly, so their classes come with this header.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

class TDataSet;
class TTable;

// The error of the Criteria page: "Syntax Error !". CustCreate is the package's constructor name.
class VANDRA_EXPORT ErrSyntax : public Exception
{
public:
    ErrSyntax();
    static ErrSyntax CustCreate() { return ErrSyntax(); }
};

// Raised when the user cancels a question of a picked query that has no answer to fall back on (a
// number): the run ends, nothing is opened, the dialog stays on its list. Never shown.
class VANDRA_EXPORT EQBRunCancelled : public Exception
{
public:
    EQBRunCancelled() : Exception(QStringLiteral("The run was cancelled.")) {}
};

// A combo box of the builder with the host's drop-down event: OnDropDown runs each time the list is
// about to open, before it shows, so the handler can fill it.
class VANDRA_EXPORT TQBComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TQBComboBox(const QString &name, QWidget *parent = nullptr);
    std::function<void(TQBComboBox *sender)> OnDropDown;
    void showPopup() override;
};

// A list box of the builder: automatic drag (a drag starts when the mouse moves with the button down
// over an item) and the drop events of the host's list boxes. The dialog handles the events; the list
// only turns Qt's mouse and drag events into them.
class VANDRA_EXPORT TQBListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit TQBListBox(const QString &name, QWidget *parent = nullptr);

    // The index of the selected item (the current one when it is selected, else the first selected
    // one), -1 when nothing is selected. The current row alone never counts as a choice.
    int ItemIndex() const;
    // Nothing selected and no current row: what a list shows after its chosen item was removed.
    void ClearChoice();
    // The index of the item under `pos` (viewport coordinates), or Count when the point lies below
    // the last item.
    int ItemAtPos(const QPoint &pos) const;
    QStringList Items() const;
    void SetItems(const QStringList &items);

    // The drag payload that names `source` as the list a drag comes from (also used by tests that
    // deliver drop events without a window system drag).
    static QMimeData *dragData(const QObject *source);
    static QString dragSourceName(const QMimeData *data);

    std::function<void(TQBListBox *sender, const QPoint &pos)> OnMouseDown;
    std::function<bool(QObject *sender, const QString &sourceName)> OnDragOver;
    std::function<void(QObject *sender, const QString &sourceName, const QPoint &pos)> OnDragDrop;
    std::function<void(TQBListBox *sender)> OnDblClick;
    std::function<void(TQBListBox *sender, int key)> OnKeyDown;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    // OnDragOver's answer for a drag from the list named `source`.
    bool acceptsDrag(const QString &source);
    QPoint m_pressPos;
    bool m_pressed = false;
};

// The host's radio group: a captioned box of exclusive choices with an item index.
class VANDRA_EXPORT TQBRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    TQBRadioGroup(const QString &name, const QString &caption, const QStringList &items,
                  QWidget *parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton *Button(int index) const { return m_buttons.value(index); }

private:
    QList<QRadioButton *> m_buttons;
};

class VANDRA_EXPORT TQAlias : public TclQBuild
{
    Q_OBJECT

public:
    enum TQBResultType { qrSQL, qrCriteria };
    Q_ENUM(TQBResultType)
    enum TCrtStatus { crtNone, crtAdd, crtAND, crtOR };
    Q_ENUM(TCrtStatus)
    enum TVarStatus { vsNone, vsAdd, vsEdit };
    Q_ENUM(TVarStatus)
    enum TInOut { mvIn, mvOut };
    Q_ENUM(TInOut)
    enum TExecType { exRuntime, exDesigntime };
    Q_ENUM(TExecType)

    // Page indexes, in tab order.
    enum Sheet {
        SelectQuerySheetIndex, AliasSheetIndex, TableSheetIndex, VarSheetIndex, SelectFieldSheetIndex,
        OrderSheetIndex, CalcFieldsSheetIndex, CrtSheetIndex, ResultSheetIndex, SheetCount
    };

    explicit TQAlias(QWidget *parent = nullptr);   // FormCreate
    ~TQAlias() override;                           // FormDestroy

    // --- what callers use ---------------------------------------------------------------------
    QString DataFile;                  // base path of the data files, without extension
    TQBResultType ResultType = qrSQL;
    QString SQLText;
    // The database the picked query will open on (the builder's DatabaseName); the answers are
    // written as its SQL writes literals. Empty: the alias in AliasBox.
    QString DatabaseName;
    QString RunDatabaseName() const;

    void AliasBoxChange(QObject *Sender);
    void TblDelSelected();
    void SetSheets(bool visible);

    // --- state of the dialog ------------------------------------------------------------------
    bool QueryPicked = false;
    TSavedQueryList QueryList;
    QString SLDFileName;
    QString VarFileName;
    TVarStatus VarStatus = vsNone;
    TCrtStatus CrtStatus = crtNone;
    QString StrQuote;
    // A double quote until the Link Table page is entered, then a double quote on STANDARD aliases
    // and empty elsewhere. Kept for callers; items are written with SqlName, which quotes a name on
    // every driver where it needs it.
    QString TableQuote;
    int DragIndex = 0;
    QPoint DragPoint;
    QString DragItem;

    // --- pages and controls -------------------------------------------------------------------
    QTabWidget *PageControl;
    QWidget *SelectQuerySheet, *AliasSheet, *TableSheet, *VarSheet, *SelectFieldSheet, *OrderSheet,
        *CalcFieldsSheet, *CrtSheet, *ResultSheet;
    QWidget *Sheet(int index) const;
    // Selects a page by program (its tab may be hidden); runs the exit and enter steps.
    void SelectPage(int index);

    // Select Query
    QLineEdit *DisplaySelectEdit;
    TQBListBox *DisplaySelectBox;
    QPushButton *SelectedBtn, *SelAddBtn, *SelDelBtn;
    // Alias
    QLabel *Label15, *Label2;
    QComboBox *AliasBox;
    TQBListBox *TableBox, *SelectedTableBox;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4;
    // Link Table
    QLabel *Label16, *Label17;
    QComboBox *LnkTable1Box, *LnkTable2Box;
    QToolButton *SpeedButton5;
    TQBListBox *Table1FieldBox, *Table2FieldBox, *LnkConditionBox;
    QPushButton *DeleteBtn;
    // Fields
    QLabel *FieldsLabel, *SelectedFieldsLabel;
    TQBListBox *FieldsBox, *SelectedFieldsBox;
    QToolButton *SpeedButton6, *SpeedButton7, *SpeedButton8, *SpeedButton9;
    // Order
    QLabel *SortFieldsLabel, *SelectedSortFieldsLabel;
    TQBListBox *SortFieldsBox, *SelectedSortFieldsBox;
    QToolButton *SpeedButton10, *SpeedButton11, *SpeedButton12, *SpeedButton13;
    TQBRadioGroup *SortGroup;
    // Calc.Field
    QLabel *Label8, *Label9, *Label10, *Label11, *Label12;
    TQBListBox *CalcFieldsBox, *CalcOperatorBox;
    QComboBox *CalcValTypeBox;
    QLineEdit *CalcValueEdit, *CalcDisplayEdit, *CalcExpressionEdit;
    QPlainTextEdit *CalcRecStrList;
    QPushButton *CalcAddBtn, *CalcEditBtn, *CalcDeleteBtn;
    // Reads the field lists of tables: kept filtered by TempTableFilterRecord, which rejects every
    // record, so opening it reads the structure and no data. Owned by the dialog.
    TTable *TempTable;
    void TempTableFilterRecord(TDataSet *DataSet, bool &Accept);
    // The field names of `table` of the database in AliasBox, in field order, read through TempTable.
    QStringList TableFieldNames(const QString &table);

    // Variables (the variables file: see QVarFile.h)
    TQBListBox *VarListBox;
    QLabel *Label1, *Label3, *Label4;
    QLineEdit *VarEdit, *PromptEdit;
    QComboBox *VarTypeBox;
    QPlainTextEdit *RecStrList;
    QPushButton *AddBtn, *EditBtn, *DelBtn, *SaveBtn, *CancelBtn;
    QMenu *PackMenu;
    QAction *Pack1;
    TQVarFile VarFile;
    TQVarRec VarRec;

    // Criteria
    QLabel *Label5, *Label6, *Label7;
    TQBComboBox *CrtFieldBox, *CrtOperatorBox, *CrtValueBox;
    QCheckBox *CaseSensitiveCheckBox, *StringCheckBox;
    QPushButton *CrtAddBtn, *CrtANDBtn, *CrtORBtn, *CrtClearBtn;
    QPlainTextEdit *CrtRecBox;
    // Result
    QLabel *DescLabel, *GenSQLLabel;
    QLineEdit *DescEdit;
    QPlainTextEdit *GenSQL;
    QPushButton *Button1, *Button2;

    // --- handlers -----------------------------------------------------------------------------
    void SelectQuerySheetEnter();
    void DisplaySelectBoxClick();
    void SelectedBtnClick();
    void SelAddBtnClick();
    void SelDelBtnClick();
    void Button1Click();
    void Button2Click();

    void MoveSelectedList(QListWidget *Source, QListWidget *Dest);
    void SelectAllMove(QListWidget *Source, QListWidget *Dest);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void TableBoxMouseDown(TQBListBox *Sender, const QPoint &pos);
    bool TableBoxDragOver(QObject *Sender, const QString &sourceName);
    void SelectedTableBoxDragDrop(QObject *Sender, const QString &sourceName, const QPoint &pos);

    void TableSheetEnter();
    void LnkTable1BoxChange(QComboBox *Sender);
    void MoveTablesLink();
    void SpeedButton5Click() { MoveTablesLink(); }
    bool LnkConditionBoxDragOver(const QString &sourceName) const;
    void LnkConditionBoxDragDrop() { MoveTablesLink(); }
    void DeleteBtnClick();
    bool ARubbishDragOver(const QString &sourceName) const;
    void ARubbishDragDrop(const QString &sourceName);

    void SelectFieldSheetEnter();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void OrderSheetEnter();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void SpeedButton12Click();
    void SpeedButton13Click();
    void CalcFieldsSheetEnter();
    void CalcFieldsBoxDblClick(TQBListBox *Sender);
    void CalcFieldsBoxKeyDown(TQBListBox *Sender, int key);
    bool CalcExpressionEditDragOver(const QString &sourceName) const;
    void CalcExpressionEditDragDrop(const QString &sourceName);
    void CalcValueEditDblClick();
    void CalcValueEditKeyDown(int key);
    void AddtoExpression();
    void CalcAddBtnClick();
    void CalcEditBtnClick();
    void CalcDeleteBtnClick();

    // The design on the pages as plain values, for the generator (QBDesign.h).
    vandra::qb::TQBDesign Design() const;
    void ResultSheetEnter();

    // --- variables file and Variables page --------------------------------------------------------
    // Opens (or creates) VarFileName; never throws: a failure shows "Cannot Close File" and leaves
    // the file closed, so later file steps fail with the host's input/output error.
    void OpenVarFile();
    // VarListBox := the live names, in file order. A damaged file is listed as far as it is sound,
    // then its damage is thrown.
    void LoadFromFile();
    // Positions VarFile on the first record named `name` (letters a to z compared without case);
    // "Data Not Found" when there is none.
    void LocateStrList(const QString &name);
    void ClearVarField();
    // mvIn: the fields into VarRec (a pick list of more than 100 lines is refused first, with
    // nothing changed); mvOut: VarRec into the fields (RecStrList is added to, not cleared).
    void MoveVarList(TInOut direction);
    void InitialRecstrList();
    void AddEditDelEnabled(bool enabled);
    void SaveCancelEnabled(bool enabled);
    void VarSheetEnter();
    void VarSheetExit();
    // Shows the clicked variable in the fields when the page is idle; during an add or edit the
    // click changes nothing (the edited variable stays selected, so Save writes the right record).
    void VarListBoxClick();
    void VarTypeBoxChange();
    void AddBtnClick();
    void EditBtnClick();
    void DelBtnClick();
    void SaveBtnClick();
    void CancelBtnClick();
    // Replaces the variables file with its live records in one step (see TQVarFile::Pack); a failed
    // pack leaves the old file whole and reports why.
    void Pack1Click();
    // The lines of RecStrList as the host's memo counts them (no line after a final line break).
    QStringList RecStrLines() const;

    // --- Criteria page ----------------------------------------------------------------------------
    bool CrtFieldsValue() const;
    void CrtFieldBoxDropDown();
    void CrtValueBoxDropDown();
    void StringCheckBoxClick() {}
    void CrtAddBtnClick();
    void CrtANDBtnClick();
    void CrtORBtnClick();
    void CrtClearBtnClick();
    // The quote the String box puts around a criteria value: a double quote on STANDARD aliases
    // (the desktop SQL's string literal), a single quote on every other driver, where a double
    // quote would name a column.
    QString CriteriaStringQuote() const;

    // --- running a saved query ------------------------------------------------------------------
    // `Source` with the first occurrence of `Find` (compared exactly) replaced by `Replace`.
    QString ReplaceText(const QString &Source, const QString &Find, const QString &Replace) const;
    // The placeholder names of `sql` in text order, by the builder's scan rule: stops at the first
    // "<<" without a ">>" at least two characters after it.
    static QStringList PlaceholderNames(const QString &sql);

    // Appends to `list` one item per field of every table of SelectedTableBox, in table order and
    // field order, each as QualifiedField writes it.
    void FillFieldList(QListWidget *list);
    // A table or field name as the SQL of the database in AliasBox writes it (see vandra::qb::sqlName)
    // and a field of a table so written ("T"."F" on STANDARD, T.F or "Order Items".Qty elsewhere).
    QString SqlName(const QString &name) const;
    QString QualifiedField(const QString &table, const QString &field) const;
    // Every field of the tables in SelectedTableBox, qualified, in table and field order.
    QStringList TableFields();
    // Makes the field, sort, link and criteria lists follow the table list: fields of tables no longer
    // chosen leave them, fields of new tables join FieldsBox. Runs whenever the table list changes.
    void SyncFieldLists();

protected:
    void showEvent(QShowEvent *e) override;      // FormShow
    void done(int r) override;                   // FormClose
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void fitToFont();   // the dialog's size at the current font
    void FormShow();
    void buildSelectQuerySheet();
    void buildAliasSheet();
    void buildTableSheet();
    void buildFieldSheet();
    void buildOrderSheet();
    void buildCalcFieldsSheet();
    void buildVarSheet();
    void buildCrtSheet();
    void crtAppendConnective(TCrtStatus status, const QString &connective);
    QString askVariable(const vandra::qb::TQBPlaceholder &ph);
    QString textForPlace(const vandra::qb::TQBPlaceholder &ph, const QString &value) const;
    void buildResultSheet();
    TQBListBox *makeListBox(const QString &name, QWidget *parent, bool multiSelect, bool reorderable);
    QToolButton *makeSpeedButton(const QString &name, const QString &caption, const QString &hint,
                                 QWidget *parent, void (TQAlias::*handler)());
    QListWidget *listByName(const QString &name) const;
    void pageChanged(int index);
    void enterPage(int index);
    void exitPage(int index);
    void setTabsVisible(const QVector<int> &tabs, bool visible);
    void acceptDrops(QWidget *target);

    int m_activePage = SelectQuerySheetIndex;
    bool m_shown = false;
    QString m_listedAlias;                   // the alias whose tables TableBox was last filled with
    int m_editRow = -1;                      // the VarListBox row being edited (vsEdit)
    bool m_varShownByChoice = false;         // VarListBox's new choice is shown: its click needs no second showing
    QString m_linkedTables[2];               // the tables whose fields Table1FieldBox/Table2FieldBox list
    QHash<QString, QStringList> m_fieldCache; // field names by table, for the alias in m_listedAlias
};

using TQBResultType = TQAlias::TQBResultType;
inline constexpr TQBResultType qrSQL = TQAlias::qrSQL;
inline constexpr TQBResultType qrCriteria = TQAlias::qrCriteria;
using TCrtStatus = TQAlias::TCrtStatus;
using TVarStatus = TQAlias::TVarStatus;
using TInOut = TQAlias::TInOut;
using TExecType = TQAlias::TExecType;

// The dialog a caller has created and is showing (set by the callers, cleared when the dialog they
// created is freed); nullptr otherwise. Main thread only.
extern VANDRA_EXPORT TQAlias *QAlias;
