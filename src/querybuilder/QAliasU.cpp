/*
 * Builds the query builder dialog and turns what the user picks on its pages into one SQL text and
 * a file of saved queries. The constructor makes the nine tabs with their controls once; after
 * that pageChanged drives the work, running the exit step of the page that is left and the enter
 * step of the page that is opened. The controls themselves hold the design: SelectedTableBox is
 * its root, SyncFieldLists drops what no longer belongs to its tables, and Design gathers the rest
 * for GenerateSQL. Field names are read through TempTable and cached until the alias changes.
 * FormShow has to run before the saved-query file is used, because it sets the file names.
 */
#include "querybuilder/QAliasU.h"

#include "platform/core/Application.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/core/FormScale.h"
#include "platform/core/FileLayer.h"
#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "querybuilder/QAliasShared.h"
#include "querybuilder/QBDesign.h"
#include "querybuilder/QBListMove.h"
#include "querybuilder/QBLiteral.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>


// The pointer does not own the dialog: the destructor sets it back to null, and does so only while
// it still points at the object being destroyed, so a second dialog going away leaves it alone.
TQAlias *QAlias = nullptr;

using namespace vandra::qb::detail;

namespace {

// A buddy gets the focus when the letter marked with & in the caption is pressed with Alt, as T
// does for TableBox in "&Tables :". The buddy must therefore exist before its label is made. The
// object name lets the control be found with findChild.
QLabel *makeLabel(const QString &name, const QString &caption, QWidget *parent, QWidget *buddy = nullptr)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

QPushButton *makeButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Push buttons inside a QDialog are auto-default unless told otherwise, so Enter in one of the
    // edits would press a button. Enter has its own meaning here, for example committing a typed
    // alias.
    b->setAutoDefault(false);
    return b;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TQAlias: construction

TQAlias::TQAlias(QWidget *parent) : TclQBuild(parent)
{
    setObjectName(QStringLiteral("QAlias"));
    setWindowTitle(QStringLiteral("Query Builder Ver 1.0"));

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Eight design tabs share 391 pixels: narrow tabs keep them all in view without scroll arrows.
    PageControl->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: %1px %2px; }").arg(vandra::scaled(3)).arg(vandra::scaled(4)));
    PageControl->tabBar()->setElideMode(Qt::ElideNone);
    PageControl->tabBar()->setUsesScrollButtons(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(PageControl);

    // The order of the rows is the order of the tabs, and the ...SheetIndex constants are used as
    // tab indexes throughout. A page put in or moved here needs its constant changed with it, or
    // the wrong tab is shown and the wrong enter step runs.
    const struct { QWidget **page; const char *name; const char *caption; } pages[] = {
        {&SelectQuerySheet, "SelectQuerySheet", "Select Query"},
        {&AliasSheet, "AliasSheet", "Alias"},
        {&TableSheet, "TableSheet", "Link Table"},
        {&VarSheet, "VarSheet", "Variables"},
        {&SelectFieldSheet, "SelectFieldSheet", "Fields"},
        {&OrderSheet, "OrderSheet", "Order"},
        {&CalcFieldsSheet, "CalcFieldsSheet", "Calc.Field"},
        {&CrtSheet, "CrtSheet", "Criteria"},
        {&ResultSheet, "ResultSheet", "Result"},
    };
    // The pages must exist before the build functions below run, since these read the sheet
    // pointers as parents for their controls. addTab hands the widget over to the tab control, so
    // it needs no parent here.
    for (const auto &p : pages) {
        *p.page = new QWidget;
        (*p.page)->setObjectName(QString::fromLatin1(p.name));
        PageControl->addTab(*p.page, QString::fromLatin1(p.caption));
    }

    buildSelectQuerySheet();
    buildAliasSheet();
    buildTableSheet();
    buildFieldSheet();
    buildOrderSheet();
    buildVarSheet();
    buildCalcFieldsSheet();
    buildCrtSheet();
    buildResultSheet();

    TempTable = new TTable(this);
    TempTable->setObjectName(QStringLiteral("TempTable"));
    TempTable->OnFilterRecord = [this](TDataSet *ds, bool &accept) { TempTableFilterRecord(ds, accept); };
    TempTable->SetFiltered(true);

    // FormCreate
    QueryPicked = false;
    // A base name without an ending: FormShow makes "QDataFile.Var" for the variables and
    // "QDataFile.SLD" for the saved queries from it. It is read at the first show, so a later
    // change does not reach the two file names.
    DataFile = QStringLiteral("QDataFile");
    QueryList.Clear();
    CrtStatus = crtNone;
    TableQuote = kQuote;
    PageControl->setCurrentIndex(SelectQuerySheetIndex);
    // Kept in step with the tab control by hand, because the signal is not connected yet.
    // pageChanged compares against this value to tell a real change of page from a repeated one.
    m_activePage = SelectQuerySheetIndex;
    fitToFont();   // while every tab is in the strip
    // The dialog starts with the saved queries alone: the tabs are hidden but the page stays
    // selected, and SelAddBtnClick brings back the tabs a new query needs.
    SetSheets(false);
    // Connected last, so that adding the tabs and setting the first page run no enter or exit
    // steps. Those steps use file names that FormShow has not set at this point.
    connect(PageControl, &QTabWidget::currentChanged, this, vandra::guarded([this](int index) { pageChanged(index); }));
}

void TQAlias::fitToFont()
{
    // The designed client area is 391 x 325 at an 11-pixel font. It grows with the user's font, and
    // never below what the whole tab strip needs, so that no tab is cut; the user may make it
    // larger still.
    ensurePolished();
    // The style sheet with the narrow padding counts in the size hint only after the bar is
    // polished. Without this call the width below could be measured with the style's own padding.
    PageControl->tabBar()->ensurePolished();
    QSize size = vandra::scaled(QSize(391, 325));
    const int tabs = PageControl->tabBar()->sizeHint().width() + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // expandedTo takes the larger value of each dimension. A scaled size of 391 x 325 with tabs
    // that need 430 gives 430 x 325; the zero height leaves the designed height as it is.
    size = size.expandedTo(QSize(tabs, 0));
    setMinimumSize(size);
    resize(size);
}

TQAlias::~TQAlias()
{
    // Released before the widget tears down its children, while the form's component list still
    // exists (a component owned by a widget unregisters itself from that list).
    delete TempTable;
    if (QAlias == this)
        QAlias = nullptr;
}

// A reorderable list takes drops from the dialog's other lists and lets its own rows be dragged to
// a new place. All such lists share the same three handlers, which tell them apart by sender and
// by object name, so a name must be unique within the dialog.
TQBListBox *TQAlias::makeListBox(const QString &name, QWidget *parent, bool multiSelect, bool reorderable)
{
    auto *l = new TQBListBox(name, parent);
    l->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    if (reorderable) {
        l->OnMouseDown = [this](TQBListBox *s, const QPoint &p) { TableBoxMouseDown(s, p); };
        l->OnDragOver = [this](QObject *s, const QString &src) { return TableBoxDragOver(s, src); };
        l->OnDragDrop = [this](QObject *s, const QString &src, const QPoint &p) {
            SelectedTableBoxDragDrop(s, src, p);
        };
    }
    return l;
}

// The handler is a pointer to a member function, held by value in the lambda, so that one function
// can wire all the arrow buttons. It runs inside guardedCall, like the handlers of the push
// buttons.
QToolButton *TQAlias::makeSpeedButton(const QString &name, const QString &caption, const QString &hint,
                                      QWidget *parent, void (TQAlias::*handler)())
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setFixedSize(vandra::scaled(QSize(28, 24)));
    connect(b, &QToolButton::clicked, this, [this, handler] { vandra::guardedCall([this, handler] { (this->*handler)(); }); });
    return b;
}

void TQAlias::buildSelectQuerySheet()
{
    QWidget *p = SelectQuerySheet;
    DisplaySelectEdit = new QLineEdit(p);
    DisplaySelectEdit->setObjectName(QStringLiteral("DisplaySelectEdit"));
    DisplaySelectEdit->setReadOnly(true);
    paintInactive(DisplaySelectEdit);
    DisplaySelectBox = makeListBox(QStringLiteral("DisplaySelectBox"), p, false, false);
    // The shown choice follows the keyboard as well as the mouse.
    connect(DisplaySelectBox, &QListWidget::itemSelectionChanged, this, vandra::guarded([this] { DisplaySelectBoxClick(); }));
    SelectedBtn = makeButton(QStringLiteral("SelectedBtn"), QStringLiteral("&Selected"), p);
    SelAddBtn = makeButton(QStringLiteral("SelAddBtn"), QStringLiteral("&Add"), p);
    SelDelBtn = makeButton(QStringLiteral("SelDelBtn"), QStringLiteral("&Delete"), p);
    connect(SelectedBtn, &QPushButton::clicked, this, vandra::guarded([this] {
        // The button carries the modal result OK: the dialog closes with OK whatever the handler
        // did, and an error of the substitution is shown after that. A cancelled question ends the
        // run instead: nothing is picked and the dialog stays open.
        const QString before = SQLText;
        // Carries the cancel out of guardedCall. The cancel is caught inside because it is the
        // user's decision and no error to be shown, while other exceptions go on to guardedCall.
        bool cancelled = false;
        vandra::guardedCall([&] {
            try {
                SelectedBtnClick();
            } catch (const EQBRunCancelled &) {
                cancelled = true;
            } catch (...) {
                accept();
                throw;
            }
        });
        if (cancelled) {
            // SelectedBtnClick sets this before it asks its first question. Left true, it would
            // make done() turn a later Close into OK although no query was run.
            QueryPicked = false;
            // A cancel after some answers leaves SQLText with those answers filled in and the
            // other placeholders untouched. The caller must not see such a half-filled text, so
            // the text from before the click is put back.
            SQLText = before;
            return;
        }
        accept();
    }));
    connect(SelAddBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { SelAddBtnClick(); }); });
    connect(SelDelBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { SelDelBtnClick(); }); });

    auto *lay = new QVBoxLayout(p);
    lay->addWidget(DisplaySelectEdit);
    lay->addWidget(DisplaySelectBox, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(SelectedBtn);
    row->addStretch(1);
    row->addWidget(SelAddBtn);
    row->addWidget(SelDelBtn);
    lay->addLayout(row);
}

void TQAlias::buildAliasSheet()
{
    QWidget *p = AliasSheet;
    Label15 = makeLabel(QStringLiteral("Label15"), QStringLiteral("Plesase Select Alias and Tables"), p);
    AliasBox = new QComboBox(p);
    AliasBox->setObjectName(QStringLiteral("AliasBox"));
    AliasBox->setEditable(true);
    // Without this an editable combo box adds the typed text to its own list on Enter, and a
    // mistyped alias would then stand among the real ones.
    AliasBox->setInsertPolicy(QComboBox::NoInsert);
    connect(AliasBox, &QComboBox::textActivated, this, vandra::guarded([this] { AliasBoxChange(AliasBox); }));
    // A typed alias counts once it is committed (Enter or leaving the box), not on every keystroke, so
    // a half-typed name is never looked up.
    connect(AliasBox->lineEdit(), &QLineEdit::editingFinished, this, vandra::guarded([this] {
        // editingFinished also comes when the focus leaves the box with nothing changed.
        // AliasBoxChange empties the table and field lists, so without this test merely passing
        // through the box would throw away the design.
        if (AliasBox->currentText() != m_listedAlias)
            AliasBoxChange(AliasBox);
    }));
    TableBox = makeListBox(QStringLiteral("TableBox"), p, true, true);
    SelectedTableBox = makeListBox(QStringLiteral("SelectedTableBox"), p, true, true);
    Label2 = makeLabel(QStringLiteral("Label2"), QStringLiteral("&Tables :"), p, TableBox);
    SpeedButton1 = makeSpeedButton(QStringLiteral("SpeedButton1"), QStringLiteral(">"),
                                   QStringLiteral("Move selected tables to"), p, &TQAlias::SpeedButton1Click);
    SpeedButton2 = makeSpeedButton(QStringLiteral("SpeedButton2"), QStringLiteral(">>"),
                                   QStringLiteral("Move all tables to"), p, &TQAlias::SpeedButton2Click);
    SpeedButton3 = makeSpeedButton(QStringLiteral("SpeedButton3"), QStringLiteral("<<"),
                                   QStringLiteral("Move all tables from"), p, &TQAlias::SpeedButton3Click);
    SpeedButton4 = makeSpeedButton(QStringLiteral("SpeedButton4"), QStringLiteral("<"),
                                   QStringLiteral("Move selected tables from"), p, &TQAlias::SpeedButton4Click);

    auto *lay = new QGridLayout(p);
    lay->addWidget(Label15, 0, 0, 1, 3);
    lay->addWidget(AliasBox, 1, 0, 1, 3);
    lay->addWidget(Label2, 2, 0, 1, 3);
    lay->addWidget(TableBox, 3, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    for (QToolButton *b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4})
        buttons->addWidget(b);
    buttons->addStretch(1);
    lay->addLayout(buttons, 3, 1);
    lay->addWidget(SelectedTableBox, 3, 2);
    lay->setRowStretch(3, 1);
}

void TQAlias::buildTableSheet()
{
    QWidget *p = TableSheet;
    LnkTable1Box = new QComboBox(p);
    LnkTable1Box->setObjectName(QStringLiteral("LnkTable1Box"));
    LnkTable2Box = new QComboBox(p);
    LnkTable2Box->setObjectName(QStringLiteral("LnkTable2Box"));
    for (QComboBox *c : {LnkTable1Box, LnkTable2Box}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        // A pick from the list (or Enter on a typed name), not every keystroke, so a half-typed name is
        // never opened as a table.
        connect(c, &QComboBox::textActivated, this, [this, c] { vandra::guardedCall([this, c] { LnkTable1BoxChange(c); }); });
        // A typed name counts once it is committed (Enter or leaving the box), like a picked one.
        connect(c->lineEdit(), &QLineEdit::editingFinished, this, vandra::guarded([this, c] {
            const int side = c == LnkTable1Box ? 0 : 1;
            // An emptied box is left alone, and a name whose fields are already listed is not
            // loaded again: loading clears the field list and with it the field chosen for the
            // link.
            if (!c->currentText().isEmpty() && c->currentText() != m_linkedTables[side])
                LnkTable1BoxChange(c);
        }));
    }
    Label16 = makeLabel(QStringLiteral("Label16"), QStringLiteral("Table 1"), p, LnkTable1Box);
    Label17 = makeLabel(QStringLiteral("Label17"), QStringLiteral("Table 2"), p, LnkTable2Box);
    SpeedButton5 = new QToolButton(p);
    SpeedButton5->setObjectName(QStringLiteral("SpeedButton5"));
    SpeedButton5->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    SpeedButton5->setToolTip(QStringLiteral("Link"));
    SpeedButton5->setFixedSize(vandra::scaled(QSize(28, 24)));
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { vandra::guardedCall([this] { SpeedButton5Click(); }); });
    Table1FieldBox = makeListBox(QStringLiteral("Table1FieldBox"), p, false, false);
    Table2FieldBox = makeListBox(QStringLiteral("Table2FieldBox"), p, false, false);
    LnkConditionBox = makeListBox(QStringLiteral("LnkConditionBox"), p, false, false);
    // A drag from any other list than the two field lists is refused here, which is why the drop
    // handler below can ignore its source name.
    LnkConditionBox->OnDragOver = [this](QObject *, const QString &src) { return LnkConditionBoxDragOver(src); };
    LnkConditionBox->OnDragDrop = [this](QObject *, const QString &, const QPoint &) { LnkConditionBoxDragDrop(); };
    DeleteBtn = makeButton(QStringLiteral("DeleteBtn"), QStringLiteral("&Delete"), p);
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { DeleteBtnClick(); }); });
    // A link can be dragged onto the button as well as deleted by a click. A plain push button
    // does nothing with a drop, so the events are picked up in eventFilter.
    acceptDrops(DeleteBtn);

    auto *lay = new QGridLayout(p);
    lay->addWidget(Label16, 0, 0);
    lay->addWidget(Label17, 0, 2);
    lay->addWidget(LnkTable1Box, 1, 0);
    lay->addWidget(SpeedButton5, 1, 1);
    lay->addWidget(LnkTable2Box, 1, 2);
    lay->addWidget(Table1FieldBox, 2, 0);
    lay->addWidget(Table2FieldBox, 2, 2);
    lay->addWidget(LnkConditionBox, 3, 0, 1, 3);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(DeleteBtn);
    lay->addLayout(row, 4, 0, 1, 3);
    lay->setRowStretch(2, 3);
    lay->setRowStretch(3, 2);
}

void TQAlias::buildFieldSheet()
{
    QWidget *p = SelectFieldSheet;
    FieldsBox = makeListBox(QStringLiteral("FieldsBox"), p, true, true);
    SelectedFieldsBox = makeListBox(QStringLiteral("SelectedFieldsBox"), p, true, true);
    FieldsLabel = makeLabel(QStringLiteral("FieldsLabel"), QStringLiteral("Fields"), p, FieldsBox);
    SelectedFieldsLabel = makeLabel(QStringLiteral("SelectedFieldsLabel"), QStringLiteral("Selected Fields"), p,
                                    SelectedFieldsBox);
    SpeedButton6 = makeSpeedButton(QStringLiteral("SpeedButton6"), QStringLiteral(">"), QString(), p,
                                   &TQAlias::SpeedButton6Click);
    SpeedButton7 = makeSpeedButton(QStringLiteral("SpeedButton7"), QStringLiteral(">>"), QString(), p,
                                   &TQAlias::SpeedButton7Click);
    SpeedButton8 = makeSpeedButton(QStringLiteral("SpeedButton8"), QStringLiteral("<<"), QString(), p,
                                   &TQAlias::SpeedButton8Click);
    SpeedButton9 = makeSpeedButton(QStringLiteral("SpeedButton9"), QStringLiteral("<"), QString(), p,
                                   &TQAlias::SpeedButton9Click);
    auto *lay = new QGridLayout(p);
    lay->addWidget(FieldsLabel, 0, 0);
    lay->addWidget(SelectedFieldsLabel, 0, 2);
    lay->addWidget(FieldsBox, 1, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    for (QToolButton *b : {SpeedButton6, SpeedButton7, SpeedButton8, SpeedButton9})
        buttons->addWidget(b);
    buttons->addStretch(1);
    lay->addLayout(buttons, 1, 1);
    lay->addWidget(SelectedFieldsBox, 1, 2);
}

void TQAlias::buildOrderSheet()
{
    QWidget *p = OrderSheet;
    SortFieldsBox = makeListBox(QStringLiteral("SortFieldsBox"), p, true, true);
    SelectedSortFieldsBox = makeListBox(QStringLiteral("SelectedSortFieldsBox"), p, true, true);
    SortFieldsLabel = makeLabel(QStringLiteral("SortFieldsLabel"), QStringLiteral("Fields"), p, SortFieldsBox);
    SelectedSortFieldsLabel = makeLabel(QStringLiteral("SelectedSortFieldsLabel"), QStringLiteral("Order by Fields"),
                                        p, SelectedSortFieldsBox);
    SpeedButton10 = makeSpeedButton(QStringLiteral("SpeedButton10"), QStringLiteral(">"), QString(), p,
                                    &TQAlias::SpeedButton10Click);
    SpeedButton11 = makeSpeedButton(QStringLiteral("SpeedButton11"), QStringLiteral(">>"), QString(), p,
                                    &TQAlias::SpeedButton11Click);
    SpeedButton12 = makeSpeedButton(QStringLiteral("SpeedButton12"), QStringLiteral("<<"), QString(), p,
                                    &TQAlias::SpeedButton12Click);
    SpeedButton13 = makeSpeedButton(QStringLiteral("SpeedButton13"), QStringLiteral("<"), QString(), p,
                                    &TQAlias::SpeedButton13Click);
    SortGroup = new TQBRadioGroup(QStringLiteral("SortGroup"), QStringLiteral("Sort by"),
                                  {QStringLiteral("Ascending    (A -> Z)"), QStringLiteral("Descending  (Z -> A)")}, p);
    // Starts as ascending. Design reads index 0 as ascending and any other index as descending, so
    // the order of the two captions must stay.
    SortGroup->SetItemIndex(0);
    auto *lay = new QGridLayout(p);
    lay->addWidget(SortFieldsLabel, 0, 0);
    lay->addWidget(SelectedSortFieldsLabel, 0, 2);
    lay->addWidget(SortFieldsBox, 1, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    for (QToolButton *b : {SpeedButton10, SpeedButton11, SpeedButton12, SpeedButton13})
        buttons->addWidget(b);
    buttons->addStretch(1);
    lay->addLayout(buttons, 1, 1);
    lay->addWidget(SelectedSortFieldsBox, 1, 2);
    lay->addWidget(SortGroup, 2, 0, 1, 3);
}

void TQAlias::buildCalcFieldsSheet()
{
    QWidget *p = CalcFieldsSheet;
    CalcFieldsBox = makeListBox(QStringLiteral("CalcFieldsBox"), p, false, false);
    CalcOperatorBox = makeListBox(QStringLiteral("CalcOperatorBox"), p, false, false);
    // The blanks belong to the texts, because a double click appends a row to the expression
    // exactly as it stands: a field A.X, then " + ", then A.Y give "A.X + A.Y".
    CalcOperatorBox->addItems({QStringLiteral(" + "), QStringLiteral(" - "), QStringLiteral(" * "),
                               QStringLiteral(" / "), QStringLiteral(" ("), QStringLiteral(") ")});
    QFont bold = CalcOperatorBox->font();
    bold.setBold(true);
    CalcOperatorBox->setFont(bold);
    // Fields and operators go into the expression in the same way, so both lists share the
    // handlers and the sender tells which row to append.
    for (TQBListBox *l : {CalcFieldsBox, CalcOperatorBox}) {
        l->OnDblClick = [this](TQBListBox *s) { CalcFieldsBoxDblClick(s); };
        l->OnKeyDown = [this](TQBListBox *s, int key) { CalcFieldsBoxKeyDown(s, key); };
    }
    CalcValTypeBox = new QComboBox(p);
    CalcValTypeBox->setObjectName(QStringLiteral("CalcValTypeBox"));
    CalcValTypeBox->setEditable(true);
    CalcValTypeBox->setInsertPolicy(QComboBox::NoInsert);
    CalcValTypeBox->addItems({QStringLiteral("String"), QStringLiteral("Integer"), QStringLiteral("Real")});
    // Adding items to an empty combo box makes the first one current, so "String" would be preset.
    // The box is emptied again because CalcValueEditDblClick asks for a type to be chosen before
    // it takes a value.
    CalcValTypeBox->setCurrentIndex(-1);
    CalcValTypeBox->setEditText(QString());
    CalcValueEdit = new QLineEdit(p);
    CalcValueEdit->setObjectName(QStringLiteral("CalcValueEdit"));
    // Double click and Enter in this edit add the value to the expression. QLineEdit has no signal
    // for the double click, so both are taken in eventFilter.
    CalcValueEdit->installEventFilter(this);
    CalcDisplayEdit = new QLineEdit(p);
    CalcDisplayEdit->setObjectName(QStringLiteral("CalcDisplayEdit"));
    CalcExpressionEdit = new QLineEdit(p);
    CalcExpressionEdit->setObjectName(QStringLiteral("CalcExpressionEdit"));
    // A QLineEdit handles text drops by itself. The filter sees the drag events first and replaces
    // that behaviour with appending the dragged row of a list.
    acceptDrops(CalcExpressionEdit);
    CalcRecStrList = new QPlainTextEdit(p);
    CalcRecStrList->setObjectName(QStringLiteral("CalcRecStrList"));
    // Read-only because the text is later cut by position: CalcEditBtnClick takes off the last two
    // characters, relying on the " ," that CalcAddBtnClick puts at the end.
    CalcRecStrList->setReadOnly(true);
    paintInactive(CalcRecStrList);
    Label8 = makeLabel(QStringLiteral("Label8"), QStringLiteral("Fields"), p, CalcFieldsBox);
    Label9 = makeLabel(QStringLiteral("Label9"), QStringLiteral("Operator"), p, CalcOperatorBox);
    Label12 = makeLabel(QStringLiteral("Label12"), QStringLiteral("Value Type"), p, CalcValTypeBox);
    Label10 = makeLabel(QStringLiteral("Label10"), QStringLiteral("Value"), p, CalcValueEdit);
    Label11 = makeLabel(QStringLiteral("Label11"), QStringLiteral("DisplayLabel"), p, CalcDisplayEdit);
    CalcAddBtn = makeButton(QStringLiteral("CalcAddBtn"), QStringLiteral("&Add"), p);
    CalcEditBtn = makeButton(QStringLiteral("CalcEditBtn"), QStringLiteral("&Edit"), p);
    CalcDeleteBtn = makeButton(QStringLiteral("CalcDeleteBtn"), QStringLiteral("&Delete"), p);
    connect(CalcAddBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { CalcAddBtnClick(); }); });
    connect(CalcEditBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { CalcEditBtnClick(); }); });
    connect(CalcDeleteBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { CalcDeleteBtnClick(); }); });

    auto *lay = new QGridLayout(p);
    lay->setVerticalSpacing(2);
    lay->addWidget(Label8, 0, 0);
    lay->addWidget(Label9, 0, 1);
    lay->addWidget(Label12, 0, 2);
    lay->addWidget(CalcFieldsBox, 1, 0, 5, 1);
    lay->addWidget(CalcOperatorBox, 1, 1, 5, 1);
    lay->addWidget(CalcValTypeBox, 1, 2);
    lay->addWidget(Label10, 2, 2);
    lay->addWidget(CalcValueEdit, 3, 2);
    lay->addWidget(Label11, 4, 2);
    lay->addWidget(CalcDisplayEdit, 5, 2);
    lay->addWidget(CalcExpressionEdit, 6, 0, 1, 3);
    lay->addWidget(CalcRecStrList, 7, 0, 1, 3);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(CalcAddBtn);
    row->addWidget(CalcEditBtn);
    row->addWidget(CalcDeleteBtn);
    lay->addLayout(row, 8, 0, 1, 3);
    lay->setColumnStretch(0, 3);
    lay->setColumnStretch(1, 1);
    lay->setColumnStretch(2, 2);
    lay->setRowStretch(1, 1);
    lay->setRowStretch(7, 1);
}

void TQAlias::buildVarSheet()
{
    QWidget *p = VarSheet;
    VarListBox = makeListBox(QStringLiteral("VarListBox"), p, false, false);
    // The fields follow the choice, made with the mouse or the keyboard; a click that made the
    // choice has been answered by the choice already.
    connect(VarListBox, &QListWidget::itemClicked, this, vandra::guarded([this] {
        // A mouse click on a new row first changes the selection, which loads the fields and sets
        // the flag, and then arrives here, where the flag is used up and nothing is loaded twice.
        // A click on the row already chosen changes no selection, so the flag is false and the
        // fields are loaded again.
        if (m_varShownByChoice) {
            m_varShownByChoice = false;
            return;
        }
        VarListBoxClick();
    }));
    connect(VarListBox, &QListWidget::itemSelectionChanged, this, vandra::guarded([this] {
        // Reset before the test, so that a change of selection that loads nothing leaves the click
        // that follows to do the work. Nothing is loaded while VarStatus is not vsNone, without a
        // choice or with the variables file closed.
        m_varShownByChoice = false;
        if (VarStatus != vsNone || VarListBox->ItemIndex() < 0 || !VarFile.IsOpen())
            return;
        m_varShownByChoice = true;
        VarListBoxClick();
    }));
    PackMenu = new QMenu(this);
    PackMenu->setObjectName(QStringLiteral("PackMenu"));
    Pack1 = PackMenu->addAction(QStringLiteral("&Pack"));
    Pack1->setObjectName(QStringLiteral("Pack1"));
    connect(Pack1, &QAction::triggered, this, [this] { vandra::guardedCall([this] { Pack1Click(); }); });
    VarListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling widget such as a list, Qt gives this position relative to the viewport and
    // not to the widget. Mapping it from the viewport puts the menu exactly under the pointer.
    connect(VarListBox, &QWidget::customContextMenuRequested, this,
            vandra::guarded([this](const QPoint &pos) { PackMenu->popup(VarListBox->viewport()->mapToGlobal(pos)); }));

    VarEdit = new QLineEdit(p);
    VarEdit->setObjectName(QStringLiteral("VarEdit"));
    VarTypeBox = new QComboBox(p);
    VarTypeBox->setObjectName(QStringLiteral("VarTypeBox"));
    VarTypeBox->setEditable(true);
    VarTypeBox->setInsertPolicy(QComboBox::NoInsert);
    // The texts are compared letter by letter when a query is run: "Date", "String" and
    // "StringList" each have their own question, while Integer, Real, Currency and anything typed
    // by hand are asked for as a number. Renaming an item here changes how its variable is asked
    // for.
    VarTypeBox->addItems({QStringLiteral("String"), QStringLiteral("StringList"), QStringLiteral("Integer"),
                          QStringLiteral("Real"), QStringLiteral("Currency"), QStringLiteral("Date")});
    VarTypeBox->setCurrentIndex(-1);
    VarTypeBox->setEditText(QString());
    // editTextChanged covers typed and picked types alike. It is connected after the box has been
    // emptied, because the memo whose state depends on the type is made only below; the direct
    // call to VarTypeBoxChange further down sets the first state.
    connect(VarTypeBox, &QComboBox::editTextChanged, this, vandra::guarded([this] { VarTypeBoxChange(); }));
    PromptEdit = new QLineEdit(p);
    PromptEdit->setObjectName(QStringLiteral("PromptEdit"));
    RecStrList = new QPlainTextEdit(p);
    RecStrList->setObjectName(QStringLiteral("RecStrList"));
    RecStrList->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("Variable Name"), p, VarEdit);
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("Variable Type"), p, VarTypeBox);
    Label4 = makeLabel(QStringLiteral("Label4"), QStringLiteral("Variable Prompt"), p, PromptEdit);
    AddBtn = makeButton(QStringLiteral("AddBtn"), QStringLiteral("&Add"), p);
    EditBtn = makeButton(QStringLiteral("EditBtn"), QStringLiteral("&Edit"), p);
    DelBtn = makeButton(QStringLiteral("DelBtn"), QStringLiteral("&Delete"), p);
    SaveBtn = makeButton(QStringLiteral("SaveBtn"), QStringLiteral("&Save"), p);
    CancelBtn = makeButton(QStringLiteral("CancelBtn"), QStringLiteral("&Cancel"), p);
    connect(AddBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { AddBtnClick(); }); });
    connect(EditBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { EditBtnClick(); }); });
    connect(DelBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { DelBtnClick(); }); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { SaveBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { CancelBtnClick(); }); });
    SaveCancelEnabled(false);
    VarTypeBoxChange();   // the memo starts disabled, in the inactive-border colour

    auto *lay = new QGridLayout(p);
    lay->setVerticalSpacing(2);
    lay->addWidget(VarListBox, 0, 0, 8, 1);
    lay->addWidget(Label1, 0, 1);
    lay->addWidget(VarEdit, 1, 1);
    lay->addWidget(Label3, 2, 1);
    lay->addWidget(VarTypeBox, 3, 1);
    lay->addWidget(Label4, 4, 1);
    lay->addWidget(PromptEdit, 5, 1);
    lay->addWidget(RecStrList, 6, 1, 2, 1);
    auto *row = new QHBoxLayout;
    row->setSpacing(3);
    // Five buttons of 66 pixels and four gaps of 3 need 342 pixels, which fits the designed width
    // of 391. With their natural widths the row could force the whole dialog wider.
    for (QPushButton *b : {AddBtn, EditBtn, DelBtn, SaveBtn, CancelBtn}) {
        b->setMinimumWidth(0);
        b->setFixedWidth(vandra::scaled(66));
        row->addWidget(b);
    }
    lay->addLayout(row, 8, 0, 1, 2);
    lay->setColumnStretch(0, 2);
    lay->setColumnStretch(1, 3);
    lay->setRowStretch(6, 1);
}

void TQAlias::buildCrtSheet()
{
    QWidget *p = CrtSheet;
    CrtFieldBox = new TQBComboBox(QStringLiteral("CrtFieldBox"), p);
    // The fields are listed when the box is opened and not when the page is entered, so they match
    // the tables selected at that moment.
    CrtFieldBox->OnDropDown = [this](TQBComboBox *) { CrtFieldBoxDropDown(); };
    CrtOperatorBox = new TQBComboBox(QStringLiteral("CrtOperatorBox"), p);
    // The first two characters of an item are the operator that goes into the SQL: CrtAddBtnClick
    // takes ">=" from ">= (Equal or Greater than)" and "= " from "=   (Equal to)". A new item has
    // to start with its operator, filled up with a blank to two characters.
    CrtOperatorBox->addItems({QStringLiteral("=   (Equal to)"), QStringLiteral(">   (Greater than)"),
                              QStringLiteral("<   (Smaller that)"), QStringLiteral(">= (Equal or Greater than)"),
                              QStringLiteral("<= (Equal or Smaller than)"), QStringLiteral("<> (Not Equal to)")});
    CrtValueBox = new TQBComboBox(QStringLiteral("CrtValueBox"), p);
    CrtValueBox->OnDropDown = [this](TQBComboBox *) { CrtValueBoxDropDown(); };
    // The casts give the list one element type. All three boxes start empty because CrtFieldsValue
    // treats an empty text as not chosen yet; the operator box would otherwise show its first
    // item.
    for (QComboBox *c : {static_cast<QComboBox *>(CrtFieldBox), static_cast<QComboBox *>(CrtOperatorBox),
                         static_cast<QComboBox *>(CrtValueBox)}) {
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
    Label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("Select Field"), p, CrtFieldBox);
    Label6 = makeLabel(QStringLiteral("Label6"), QStringLiteral("Select Operator"), p, CrtOperatorBox);
    Label7 = makeLabel(QStringLiteral("Label7"), QStringLiteral("Value"), p, CrtValueBox);
    CaseSensitiveCheckBox = new QCheckBox(QStringLiteral("Case Sensitive"), p);
    CaseSensitiveCheckBox->setObjectName(QStringLiteral("CaseSensitiveCheckBox"));
    // Checked means the comparison is written as it stands. Unchecked, CrtAddBtnClick puts UPPER(
    // ) around the field and the value.
    CaseSensitiveCheckBox->setChecked(true);
    StringCheckBox = new QCheckBox(QStringLiteral("String"), p);
    StringCheckBox->setObjectName(QStringLiteral("StringCheckBox"));
    connect(StringCheckBox, &QCheckBox::clicked, this, vandra::guarded([this] { StringCheckBoxClick(); }));
    CrtAddBtn = makeButton(QStringLiteral("CrtAddBtn"), QStringLiteral("&Add"), p);
    CrtANDBtn = makeButton(QStringLiteral("CrtANDBtn"), QStringLiteral("AND"), p);
    CrtORBtn = makeButton(QStringLiteral("CrtORBtn"), QStringLiteral("OR"), p);
    CrtClearBtn = makeButton(QStringLiteral("CrtClearBtn"), QStringLiteral("Clear"), p);
    connect(CrtAddBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { CrtAddBtnClick(); }); });
    connect(CrtANDBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { CrtANDBtnClick(); }); });
    connect(CrtORBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { CrtORBtnClick(); }); });
    connect(CrtClearBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { CrtClearBtnClick(); }); });
    CrtRecBox = new QPlainTextEdit(p);
    CrtRecBox->setObjectName(QStringLiteral("CrtRecBox"));
    // CrtStatus records how this text ends, with a criterion or with a connective. Typing into the
    // box would make the two disagree, so the text grows through the buttons and is emptied by
    // Clear.
    CrtRecBox->setReadOnly(true);
    CrtRecBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    paintInactive(CrtRecBox);

    auto *lay = new QGridLayout(p);
    lay->setVerticalSpacing(2);
    lay->addWidget(Label5, 0, 0);
    lay->addWidget(CrtFieldBox, 1, 0, 1, 2);
    lay->addWidget(Label6, 2, 0);
    lay->addWidget(Label7, 2, 1);
    lay->addWidget(CrtOperatorBox, 3, 0);
    lay->addWidget(CrtValueBox, 3, 1);
    auto *checks = new QHBoxLayout;
    checks->addWidget(CaseSensitiveCheckBox);
    checks->addWidget(StringCheckBox);
    checks->addStretch(1);
    lay->addLayout(checks, 4, 0, 1, 2);
    auto *row = new QHBoxLayout;
    for (QPushButton *b : {CrtAddBtn, CrtANDBtn, CrtORBtn, CrtClearBtn})
        row->addWidget(b);
    lay->addLayout(row, 5, 0, 1, 2);
    lay->addWidget(CrtRecBox, 6, 0, 1, 2);
    lay->setColumnStretch(0, 1);
    lay->setColumnStretch(1, 1);
    lay->setRowStretch(6, 1);
}

void TQAlias::buildResultSheet()
{
    QWidget *p = ResultSheet;
    DescEdit = new QLineEdit(p);
    DescEdit->setObjectName(QStringLiteral("DescEdit"));
    // Left open for editing: Button1Click saves the text that stands here, with the user's
    // changes, and not a newly generated one.
    GenSQL = new QPlainTextEdit(p);
    GenSQL->setObjectName(QStringLiteral("GenSQL"));
    DescLabel = makeLabel(QStringLiteral("DescLabel"), QStringLiteral("Description"), p, DescEdit);
    GenSQLLabel = makeLabel(QStringLiteral("GenSQLLabel"), QStringLiteral("Generated SQL :"), p, GenSQL);
    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("&Save"), p);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("&Close"), p);
    connect(Button1, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { Button2Click(); }); });
    auto *lay = new QVBoxLayout(p);
    lay->addWidget(DescLabel);
    lay->addWidget(DescEdit);
    lay->addWidget(GenSQLLabel);
    lay->addWidget(GenSQL, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Button1);
    row->addWidget(Button2);
    lay->addLayout(row);
}

// Qt sends drag events to a widget only when it accepts drops, and the filter then decides about
// them. The branches in eventFilter name their widgets, so a new target needs a branch there
// besides this call.
void TQAlias::acceptDrops(QWidget *target)
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Pages

QWidget *TQAlias::Sheet(int index) const
{
    // An index outside the tabs gives a null pointer.
    return PageControl->widget(index);
}

void TQAlias::SetSheets(bool visible)
{
    QVector<int> all;
    for (int i = 0; i < SheetCount; ++i)
        all << i;
    setTabsVisible(all, visible);
}

// Qt moves the current page away from a tab that is hidden (and onto a tab that is shown); the
// builder keeps its page selected while tabs come and go, so the selection is put back and no enter
// or exit step runs for these moves.
void TQAlias::setTabsVisible(const QVector<int> &tabs, bool visible)
{
    const QSignalBlocker block(PageControl);
    for (int i : tabs)
        PageControl->setTabVisible(i, visible);
    PageControl->setCurrentIndex(m_activePage);
    // When the last tab has been hidden the bar goes as well, and the selected page fills the
    // dialog alone. This is how the saved-query page is shown.
    bool any = false;
    for (int i = 0; i < SheetCount; ++i)
        any = any || PageControl->isTabVisible(i);
    PageControl->tabBar()->setVisible(any);
}

// Changes the page from code. The steps of the pages run in this call and not through the signal,
// so an error in them reaches the caller and stops what it was doing. Selecting the page that is
// already active runs no steps.
void TQAlias::SelectPage(int index)
{
    if (index == m_activePage) {
        PageControl->setCurrentIndex(index);
        return;
    }
    {
        // Only the tab control's own signals are held back; its tab bar still switches the page.
        // Without the block pageChanged would run once from the signal before the call below.
        const QSignalBlocker block(PageControl);
        PageControl->setCurrentIndex(index);
    }
    pageChanged(index);
}

void TQAlias::pageChanged(int index)
{
    if (index == m_activePage || index < 0)
        return;
    const int old = m_activePage;
    // Set before the steps run, because setTabsVisible puts the selection back to m_activePage: a
    // step that shows or hides tabs would otherwise return the dialog to the page being left.
    m_activePage = index;
    // Leaving comes before entering, which matters between the variables and criteria pages: both
    // use the same pair of steps, so VarSheetExit has to finish before VarSheetEnter starts again.
    exitPage(old);
    enterPage(index);
}

void TQAlias::exitPage(int index)
{
    // Only the variables and criteria pages have an exit step.
    if (index == VarSheetIndex || index == CrtSheetIndex)
        VarSheetExit();
}

void TQAlias::enterPage(int index)
{
    switch (index) {
    case VarSheetIndex:
    case CrtSheetIndex:
        // Entered from a tab click inside Qt's own handlers: the error box is shown here rather
        // than thrown through them.
        try {
            VarSheetEnter();
        } catch (const std::exception &e) {
            vandra::Application::showException(e);
        }
        break;
    case SelectQuerySheetIndex: SelectQuerySheetEnter(); break;
    case TableSheetIndex: TableSheetEnter(); break;
    case SelectFieldSheetIndex: SelectFieldSheetEnter(); break;
    case OrderSheetIndex: OrderSheetEnter(); break;
    case CalcFieldsSheetIndex: CalcFieldsSheetEnter(); break;
    case ResultSheetIndex: ResultSheetEnter(); break;
    // The alias page has no enter step. Its lists are filled when an alias is chosen and must keep
    // the selected tables while the user goes from page to page.
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TQAlias::showEvent(QShowEvent *e)
{
    vandra::guardedCall([&] {
        TclQBuild::showEvent(e);
        // Show events come again when a hidden dialog is shown once more. The flag keeps its place
        // on the screen and stops FormShow from reading the lists a second time.
        if (!m_shown) {
            m_shown = true;
            // Centre of the free screen area less the centre of the dialog. On an area of 1920 x
            // 1040 from 0,0 a dialog of 391 x 325 goes to 959 - 195 = 764 and 519 - 162 = 357.
            if (const QScreen *s = screen())
                move(s->availableGeometry().center() - rect().center());
            FormShow();
        }
    });
}

void TQAlias::FormShow()
{
    // An alias put into the box before the dialog is shown outlives the refill. Its tables are not
    // listed here: m_listedAlias keeps its old value, so they are read once the box is committed
    // or left.
    const QString alias = AliasBox->currentText();
    {
        const QSignalBlocker block(AliasBox);
        AliasBox->clear();
        QStringList names;
        Session->GetAliasNames(names);
        AliasBox->addItems(names);
        AliasBox->setCurrentIndex(-1);
        AliasBox->setEditText(alias);
    }
    // Both names must be set before SelectQuerySheetEnter, which reads the saved queries from
    // SLDFileName.
    VarFileName = DataFile + QStringLiteral(".Var");
    SLDFileName = DataFile + QStringLiteral(".SLD");
    SelectQuerySheetEnter();
}

// accept(), reject() and the close button of the window all end in this function, so the result
// needs to be settled in this one place.
void TQAlias::done(int r)
{
    vandra::guardedCall([&] {
        // FormClose: once a query has been picked, every way of closing ends with OK.
        if (QueryPicked)
            r = QDialog::Accepted;
        TclQBuild::done(r);
    });
}

// ---------------------------------------------------------------------------------------------
// Select Query page and the saved-query list

void TQAlias::SelectQuerySheetEnter()
{
    // The list and the box are emptied and filled together. Row i of the box is entry i of
    // QueryList, and running, deleting and saving a query all depend on that.
    QueryList.Clear();
    DisplaySelectBox->clear();
    // A file that does not exist yet means that no query has been saved. The page then stays empty
    // and no error is raised.
    if (!vandra::fs::exists(SLDFileName))
        return;
    QueryList.LoadFromFile(SLDFileName);
    for (int i = 0; i < QueryList.Count(); ++i)
        DisplaySelectBox->addItem(TSavedQueryList::Description(QueryList.Strings(i)));
}

void TQAlias::DisplaySelectBoxClick()
{
    const int i = DisplaySelectBox->ItemIndex();
    DisplaySelectEdit->setText(i >= 0 ? DisplaySelectBox->item(i)->text() : QString());
}


// A full query gets all the design pages and starts with its alias. In the other mode only a
// condition is built, so the criteria, variables and result pages are enough. The tabs are set
// first and the page is selected after that, so the page moved to already has its tab.
void TQAlias::SelAddBtnClick()
{
    if (ResultType == qrSQL) {
        SetSheets(true);
        setTabsVisible({SelectQuerySheetIndex}, false);
        SelectPage(AliasSheetIndex);
    } else {
        SetSheets(false);
        setTabsVisible({CrtSheetIndex, ResultSheetIndex, VarSheetIndex}, true);
        SelectPage(CrtSheetIndex);
    }
}

void TQAlias::SelDelBtnClick()
{
    const int i = DisplaySelectBox->ItemIndex();
    QueryList.Delete(i);   // with nothing selected: the list's index error, nothing changes
    // takeItem removes the row and hands the item over to the caller, so it has to be deleted
    // here. The same row has just left QueryList, which keeps the indexes of both in step.
    delete DisplaySelectBox->takeItem(i);
    // Nothing stays chosen: a second Delete needs a new choice.
    DisplaySelectBox->ClearChoice();
    DisplaySelectEdit->clear();
    // The change is written at once; closing the dialog in whatever way does not bring the entry
    // back.
    QueryList.SaveToFile(SLDFileName);
}

void TQAlias::Button1Click()
{
    if (DescEdit->text().isEmpty())
        throw Exception(QStringLiteral("Must have description !"));
    // One saved query is one line, description and SQL parted by the first tab: a tab in the
    // description or a line break left in the SQL would split the entry when it is read back.
    static const QRegularExpression parting(QStringLiteral("[\t\r\n]"));
    if (DescEdit->text().contains(parting))
        throw Exception(QStringLiteral("A description cannot contain a tab or a line break."));
    // The generated SQL may run over several lines. JoinLines puts it on one line in sql, or
    // returns false where a line break cannot be removed without changing the meaning. How quotes
    // and comments are read depends on the driver of the alias. All the checks come before the
    // first change, so a refused entry leaves the lists and the file as they were.
    QString sql;
    if (!vandra::qb::JoinLines(GenSQL->toPlainText(),
                               vandra::qb::TQBLexRules::forDriver(vandra::qb::DriverNameOf(AliasBox->currentText())),
                               sql))
        throw Exception(QStringLiteral("The SQL has a line break inside a quoted text or after a \"--\" comment; "
                                       "it cannot be saved on one line. Remove the line break or the comment."));
    DisplaySelectBox->addItem(DescEdit->text());
    // The entry is the description, a tab and the SQL; TSavedQueryList::Description and SQLOf take
    // the two parts out again. It goes to the end of both lists, so their rows still match.
    QueryList.Add(DescEdit->text() + QLatin1Char('\t') + sql);
    SetSheets(false);
    QueryList.SaveToFile(SLDFileName);
    // Must come after the file is saved: entering this page clears both lists and reads them back
    // from the file, so an entry not yet written would vanish from view.
    SelectPage(SelectQuerySheetIndex);
}

void TQAlias::Button2Click()
{
    // Passes through done(), so the result is still OK when a query was picked earlier.
    reject();
}

// ---------------------------------------------------------------------------------------------
// Alias page

void TQAlias::AliasBoxChange(QObject *)
{
    // Everything listed here came from tables of the former alias. The links are not in the loop:
    // with no selected table left, the next SyncFieldLists finds no owner for them and removes
    // them.
    for (QListWidget *l : {static_cast<QListWidget *>(TableBox), static_cast<QListWidget *>(SelectedTableBox),
                           static_cast<QListWidget *>(SelectedFieldsBox),
                           static_cast<QListWidget *>(SelectedSortFieldsBox), static_cast<QListWidget *>(FieldsBox),
                           static_cast<QListWidget *>(SortFieldsBox), static_cast<QListWidget *>(CalcFieldsBox),
                           static_cast<QListWidget *>(Table1FieldBox), static_cast<QListWidget *>(Table2FieldBox)})
        l->clear();
    for (QComboBox *c : {LnkTable1Box, LnkTable2Box}) {
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
    // Noted before the tables are read. If the alias cannot be opened, leaving the box does not
    // try it again and show the same error; picking it from the list does.
    m_listedAlias = AliasBox->currentText();
    // The alias is part of the key, so old entries could not be mixed up with new ones. Clearing
    // them makes picking the same alias again read its tables afresh, for example after a change
    // of their fields.
    m_fieldCache.clear();
    QStringList tables;
    Session->GetTableNames(m_listedAlias, QString(), true, false, tables);
    TableBox->addItems(tables);
}

// Takes the tables that are already selected out of the list of available ones, comparing without
// regard to letter case. A name with no match is passed over.
void TQAlias::TblDelSelected()
{
    TableBox->setUpdatesEnabled(false);
    for (int i = 0; i < SelectedTableBox->count(); ++i) {
        const QString name = SelectedTableBox->item(i)->text();
        for (int j = 0; j < TableBox->count(); ++j) {
            if (TableBox->item(j)->text().compare(name, Qt::CaseInsensitive) == 0) {
                delete TableBox->takeItem(j);
                // One row is removed for a name, and the loop ends at once because the rows behind
                // it have moved up and count() has changed.
                break;
            }
        }
    }
    TableBox->setUpdatesEnabled(true);
}

void TQAlias::MoveSelectedList(QListWidget *Source, QListWidget *Dest)
{
    vandra::qb::MoveBetweenLists(Source, Dest, vandra::qb::TQBMove::Selected);
}

void TQAlias::SelectAllMove(QListWidget *Source, QListWidget *Dest)
{
    vandra::qb::MoveBetweenLists(Source, Dest, vandra::qb::TQBMove::All);
}

// The four arrow buttons move tables: 1 and 4 the chosen rows, 2 and 3 all of them. Each ends with
// SyncFieldLists, because fields, sort fields and links of a table that was taken back must not
// stay in the design.
void TQAlias::SpeedButton1Click()
{
    MoveSelectedList(TableBox, SelectedTableBox);
    SyncFieldLists();
}

void TQAlias::SpeedButton4Click()
{
    MoveSelectedList(SelectedTableBox, TableBox);
    SyncFieldLists();
}

void TQAlias::SpeedButton2Click()
{
    SelectAllMove(TableBox, SelectedTableBox);
    SyncFieldLists();
}

void TQAlias::SpeedButton3Click()
{
    SelectAllMove(SelectedTableBox, TableBox);
    SyncFieldLists();
}

QListWidget *TQAlias::listByName(const QString &name) const
{
    // findChild with a null string does not compare names and returns the first list it meets, so
    // a drag without a source name would be taken for one from some list of the dialog.
    if (name.isEmpty())
        return nullptr;
    return findChild<QListWidget *>(name);
}

void TQAlias::TableBoxMouseDown(TQBListBox *Sender, const QPoint &pos)
{
    DragPoint = pos;
    // The row and its text are remembered at the press, since the drop gets only the source's name
    // and the drop point. When the press is below the last item the row is not in the list and
    // DragItem keeps its old text, so the drop must check DragIndex before using either.
    DragIndex = Sender->ItemAtPos(pos);
    if (DragIndex < Sender->count())
        DragItem = Sender->item(DragIndex)->text();
}

bool TQAlias::TableBoxDragOver(QObject *, const QString &sourceName)
{
    return listByName(sourceName) != nullptr;
}

void TQAlias::SelectedTableBoxDragDrop(QObject *Sender, const QString &sourceName, const QPoint &pos)
{
    auto *dest = qobject_cast<TQBListBox *>(Sender);
    QListWidget *source = listByName(sourceName);
    if (!dest || !source)
        return;
    // Between two lists a drop works like the arrow button: all chosen rows move, and the point of
    // the drop does not matter. Within one list it moves the single row that was pressed.
    if (source->objectName() != dest->objectName()) {
        MoveSelectedList(source, dest);
        // Drags between field lists do not change the selected tables, so they need no clean-up.
        if (dest == SelectedTableBox || source == SelectedTableBox)
            SyncFieldLists();
        return;
    }
    if (DragIndex < 0 || DragIndex >= dest->count())
        return;   // the press was below the last item: nothing to reorder
    // A drop below the last item counts as a drop on the last row.
    int t = dest->ItemAtPos(pos);
    if (t >= dest->count())
        t = dest->count() - 1;
    // Downwards the copy goes in first, while DragIndex is still right. With A B C D and row 0
    // dropped on row 2, inserting at 3 gives A B C A D, and taking row 0 leaves B C A D: the row
    // ends where it was dropped.
    if (t > DragIndex) {
        dest->insertItem(t + 1, DragItem);
        delete dest->takeItem(DragIndex);
    } else if (t < DragIndex) {
        // Upwards the old row must go first, as an insert above it would shift it. Row 3 of A B C
        // D dropped on row 1 gives A B C and then A D B C. A drop on the row itself matches
        // neither branch and changes nothing.
        delete dest->takeItem(DragIndex);
        dest->insertItem(t, DragItem);
    }
}

// ---------------------------------------------------------------------------------------------
// Link Table page

void TQAlias::TableSheetEnter()
{
    SyncFieldLists();
    // Worked out anew on each entry, because another alias may have been chosen since the last
    // one.
    TableQuote = vandra::qb::DriverNameOf(AliasBox->currentText()) == QLatin1String("STANDARD") ? kQuote : QString();
}

void TQAlias::LnkTable1BoxChange(QComboBox *Sender)
{
    // The texts are equal here, so testing one of them for empty is enough; two empty boxes are
    // allowed. The box that was just changed is emptied before the error is raised, and the other
    // keeps its table.
    if (LnkTable1Box->currentText() == LnkTable2Box->currentText() && !LnkTable2Box->currentText().isEmpty()) {
        const QSignalBlocker block(Sender);
        Sender->setCurrentIndex(-1);
        Sender->setEditText(QString());
        throw Exception(QStringLiteral("Tables' Name Must be Unique !"));
    }
    const int side = Sender == LnkTable1Box ? 0 : 1;
    QListWidget *target = side == 0 ? Table1FieldBox : Table2FieldBox;
    // A typed name stands for the listed table it names, whatever its letter case.
    const int listed = Sender->findText(Sender->currentText(), Qt::MatchFixedString);
    // The text has to match the list exactly, because SyncFieldLists looks names up by exact
    // spelling and compares field prefixes that way too. With "Orders" in the list, a typed
    // "orders" would be dropped at the next clean-up together with its links, so it becomes
    // "Orders" here.
    if (listed >= 0 && Sender->itemText(listed) != Sender->currentText()) {
        const QSignalBlocker block(Sender);
        Sender->setEditText(Sender->itemText(listed));
    }
    // Noted before the fields are read: a table that cannot be opened is then not tried again,
    // with the same error, each time the box loses the focus.
    m_linkedTables[side] = Sender->currentText();
    target->clear();
    if (Sender->currentText().isEmpty())
        return;
    target->addItems(TableFieldNames(Sender->currentText()));
}

void TQAlias::MoveTablesLink()
{
    const QString t1 = LnkTable1Box->currentText();
    const QString t2 = LnkTable2Box->currentText();
    const int f1 = Table1FieldBox->ItemIndex();
    const int f2 = Table2FieldBox->ItemIndex();
    // A link needs a table and a chosen field on both sides. Until all four are there the call
    // does nothing and raises no error.
    if (t1.isEmpty() || t2.isEmpty() || f1 < 0 || f2 < 0)
        return;
    // With names that need no quoting a link reads "Orders.CustNo = Customer.CustNo".
    // SyncFieldLists splits it again at " = " and compares both halves with the table prefixes, so
    // the separator and the form of the names must not be changed in one place alone.
    LnkConditionBox->addItem(QualifiedField(t1, Table1FieldBox->item(f1)->text()) + QStringLiteral(" = ")
                             + QualifiedField(t2, Table2FieldBox->item(f2)->text()));
}

bool TQAlias::LnkConditionBoxDragOver(const QString &sourceName) const
{
    return sourceName == Table1FieldBox->objectName() || sourceName == Table2FieldBox->objectName();
}

void TQAlias::DeleteBtnClick()
{
    const int i = LnkConditionBox->ItemIndex();
    if (i >= 0) {
        delete LnkConditionBox->takeItem(i);
        // After a row is taken Qt may make a neighbour the current one. Clearing the choice keeps
        // a second click from deleting that link too.
        LnkConditionBox->ClearChoice();
    }
}

bool TQAlias::ARubbishDragOver(const QString &sourceName) const
{
    return sourceName == LnkConditionBox->objectName();
}

// Removes the chosen row of the list it is given, whichever that is. The limit to the link list is
// kept by ARubbishDragOver, which eventFilter asks before it calls this.
void TQAlias::ARubbishDragDrop(const QString &sourceName)
{
    if (auto *source = qobject_cast<TQBListBox *>(listByName(sourceName))) {
        const int i = source->ItemIndex();
        if (i >= 0) {
            delete source->takeItem(i);
            source->ClearChoice();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fields, Order and Calc.Field pages

QString TQAlias::SqlName(const QString &name) const
{
    return vandra::qb::sqlName(AliasBox->currentText(), name);
}

// The one form in which fields stand in the lists, the links and the criteria. SyncFieldLists and
// SelectFieldSheetEnter recognise the fields of a table by the same beginning, the SQL name and a
// dot, so a change here has to be made there as well.
QString TQAlias::QualifiedField(const QString &table, const QString &field) const
{
    return SqlName(table) + QLatin1Char('.') + SqlName(field);
}

// The fields come table by table in the order of SelectedTableBox. If one table cannot be opened
// the error leaves this function with no result, so FillFieldList has then added nothing.
QStringList TQAlias::TableFields()
{
    QStringList out;
    for (int i = 0; i < SelectedTableBox->count(); ++i) {
        const QString table = SelectedTableBox->item(i)->text();
        for (const QString &f : TableFieldNames(table))
            out << QualifiedField(table, f);
    }
    return out;
}

void TQAlias::FillFieldList(QListWidget *list)
{
    list->addItems(TableFields());
}

// Brings the lists into line with the selected tables. It only takes away: the fields of a new
// table are added by SelectFieldSheetEnter, and the calculation page fills its list anew on each
// entry. It may be called at any time, and a second call changes nothing more.
void TQAlias::SyncFieldLists()
{
    const QStringList tables = itemsOf(SelectedTableBox);
    QStringList prefixes;
    for (const QString &t : tables)
        prefixes << SqlName(t) + QLatin1Char('.');
    // The dot at the end of the prefix keeps similar names apart: "Order." does not match
    // "Orders.No", while "Order" alone would.
    auto ofTable = [&prefixes](const QString &text) {
        for (const QString &p : prefixes)
            if (text.startsWith(p))
                return true;
        return false;
    };
    auto keepOfTables = [&ofTable](QListWidget *l) {
        // From the last row to the first, since taking a row moves up those behind it and a
        // forward loop would skip the next one.
        for (int i = l->count() - 1; i >= 0; --i)
            if (!ofTable(l->item(i)->text()))
                delete l->takeItem(i);
    };
    for (QListWidget *l : {static_cast<QListWidget *>(FieldsBox), static_cast<QListWidget *>(SelectedFieldsBox),
                           static_cast<QListWidget *>(SortFieldsBox), static_cast<QListWidget *>(SelectedSortFieldsBox)})
        keepOfTables(l);
    // A link names two fields; it goes with either of their tables.
    for (int i = LnkConditionBox->count() - 1; i >= 0; --i) {
        // Undoes the text made by MoveTablesLink. An entry that does not split into exactly two
        // sides cannot be assigned to two tables and is dropped as well.
        const QStringList sides = LnkConditionBox->item(i)->text().split(QStringLiteral(" = "));
        if (sides.size() != 2 || !ofTable(sides[0]) || !ofTable(sides[1]))
            delete LnkConditionBox->takeItem(i);
    }
    // Offers the current tables in both link boxes and keeps the name shown if it is still
    // selected. A table that is gone leaves its box empty and takes its field list with it.
    // Signals are blocked so that refilling counts as no choice by the user.
    for (auto [combo, box] : {std::pair<QComboBox *, QListWidget *>{LnkTable1Box, Table1FieldBox},
                              std::pair<QComboBox *, QListWidget *>{LnkTable2Box, Table2FieldBox}}) {
        const QSignalBlocker block(combo);
        // Read before clear(), because clearing and refilling the box change the text in its edit.
        const QString text = combo->currentText();
        combo->clear();
        combo->addItems(tables);
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
        if (!text.isEmpty() && !tables.contains(text)) {
            combo->setEditText(QString());
            box->clear();
        }
    }
    // Matches the notes to what the boxes now show. The fields of a kept table are still listed,
    // so leaving its box must not load them again.
    m_linkedTables[0] = LnkTable1Box->currentText();
    m_linkedTables[1] = LnkTable2Box->currentText();
}


// Refuses every record: TempTable is opened for the names of its fields, and its data is never
// looked at.
void TQAlias::TempTableFilterRecord(TDataSet *, bool &Accept)
{
    Accept = false;
}

QStringList TQAlias::TableFieldNames(const QString &table)
{
    // The control character between the two parts keeps pairs apart that would run together: alias
    // AB with table C and alias A with table BC would both give ABC.
    const QString key = AliasBox->currentText() + QChar(0x1f) + table;
    if (auto it = m_fieldCache.constFind(key); it != m_fieldCache.constEnd())
        return it.value();
    // TempTable is shared by all lookups and is closed again after each one, so the database and
    // table names are set here on a closed table.
    TempTable->SetDatabaseName(AliasBox->currentText());
    TempTable->SetTableName(table);
    TempTable->Open();
    QStringList names;
    TempTable->Fields()->GetFieldNames(names);
    TempTable->Close();
    // Stored only after the table was opened and read. A table that fails leaves no entry behind,
    // and the next call tries it again.
    m_fieldCache.insert(key, names);
    return names;
}

void TQAlias::SelectFieldSheetEnter()
{
    SyncFieldLists();
    // Nothing is on either side, as on the first visit or after a new alias, so the fields of all
    // selected tables are listed.
    if (FieldsBox->count() == 0 && SelectedFieldsBox->count() == 0) {
        FillFieldList(FieldsBox);
        return;
    }
    // A table added since the lists were filled brings its fields.
    QStringList listed = itemsOf(FieldsBox) + itemsOf(SelectedFieldsBox);
    for (int i = 0; i < SelectedTableBox->count(); ++i) {
        const QString table = SelectedTableBox->item(i)->text();
        const QString prefix = SqlName(table) + QLatin1Char('.');
        // Moving fields only shifts them between the two lists, so a table with a field on either
        // side has been listed before and is left alone. With Orders listed and Items newly
        // selected, only the fields of Items are added, at the end, and the choice made so far
        // stays.
        if (std::any_of(listed.cbegin(), listed.cend(), [&](const QString &f) { return f.startsWith(prefix); }))
            continue;
        for (const QString &f : TableFieldNames(table))
            FieldsBox->addItem(QualifiedField(table, f));
    }
}

// Moving fields leaves the selected tables as they are, so these buttons do not call
// SyncFieldLists. The sort page takes over the new choice when it is next entered.
void TQAlias::SpeedButton6Click() { MoveSelectedList(FieldsBox, SelectedFieldsBox); }
void TQAlias::SpeedButton9Click() { MoveSelectedList(SelectedFieldsBox, FieldsBox); }

void TQAlias::SpeedButton7Click() { SelectAllMove(FieldsBox, SelectedFieldsBox); }

void TQAlias::SpeedButton8Click() { SelectAllMove(SelectedFieldsBox, FieldsBox); }

void TQAlias::OrderSheetEnter()
{
    SyncFieldLists();
    // The candidates for sorting are the fields selected for the query, taken afresh on each
    // entry. The clean-up before it has already removed the fields of tables that are gone, from
    // both sort lists.
    SortFieldsBox->SetItems(itemsOf(SelectedFieldsBox));
}

void TQAlias::SpeedButton10Click() { MoveSelectedList(SortFieldsBox, SelectedSortFieldsBox); }
void TQAlias::SpeedButton13Click() { MoveSelectedList(SelectedSortFieldsBox, SortFieldsBox); }

void TQAlias::SpeedButton11Click() { SelectAllMove(SortFieldsBox, SelectedSortFieldsBox); }

void TQAlias::SpeedButton12Click() { SelectAllMove(SelectedSortFieldsBox, SortFieldsBox); }

void TQAlias::CalcFieldsSheetEnter()
{
    // FillFieldList appends, so without this each visit would list all the fields once more.
    CalcFieldsBox->clear();
    FillFieldList(CalcFieldsBox);
}

// Appends the chosen row to the end of the expression. Double click, Enter and a drop all come
// through here. With no row chosen the index is negative and listItemText raises the list's index
// error, leaving the expression unchanged.
void TQAlias::CalcFieldsBoxDblClick(TQBListBox *Sender)
{
    CalcExpressionEdit->setText(CalcExpressionEdit->text() + listItemText(Sender, Sender->ItemIndex()));
}

void TQAlias::CalcFieldsBoxKeyDown(TQBListBox *Sender, int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        CalcFieldsBoxDblClick(Sender);
}

bool TQAlias::CalcExpressionEditDragOver(const QString &sourceName) const
{
    return listByName(sourceName) != nullptr;
}

// The dragged row is added at the end of the expression, wherever in the edit it was dropped.
void TQAlias::CalcExpressionEditDragDrop(const QString &sourceName)
{
    if (auto *source = qobject_cast<TQBListBox *>(listByName(sourceName)))
        CalcFieldsBoxDblClick(source);
}

void TQAlias::CalcValueEditDblClick()
{
    // The type decides whether the value is put between quotes, so there is no default to fall
    // back on.
    if (CalcValTypeBox->currentText().isEmpty())
        throw Exception(QStringLiteral("You must Specify Value type !"));
    AddtoExpression();
}

void TQAlias::CalcValueEditKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        CalcValueEditDblClick();
}

void TQAlias::AddtoExpression()
{
    // Only the exact text "String" gives a quoted literal. Integer, Real and a type typed by hand
    // put the value into the expression as it was entered.
    if (CalcValTypeBox->currentText() == QLatin1String("String")) {
        // The driver's own string literal: a double quote would name a column on SQLite and
        // PostgreSQL, and a quote inside the value would end the literal.
        const QString q = vandra::qb::stringQuoteOf(AliasBox->currentText());
        QString v = CalcValueEdit->text();
        // A quote inside the value is doubled, which is how SQL writes it within a literal: with
        // the single quote, O'Neil becomes 'O''Neil'. This has to happen before the outer quotes
        // are added, or they would be doubled too.
        v.replace(q, q + q);
        CalcExpressionEdit->setText(CalcExpressionEdit->text() + q + v + q);
    }
    else
        CalcExpressionEdit->setText(CalcExpressionEdit->text() + CalcValueEdit->text());
}

void TQAlias::CalcAddBtnClick()
{
    // For the expression A.X * 2 and the label Twice this adds "(A.X * 2) AS Twice ,". Further
    // fields follow on the same line, and each one ends with a blank and a comma.
    CalcRecStrList->setPlainText(CalcRecStrList->toPlainText() + QLatin1Char('(') + CalcExpressionEdit->text()
                                 + QStringLiteral(") AS ") + CalcDisplayEdit->text() + QStringLiteral(" ,"));
    CalcExpressionEdit->clear();
}

void TQAlias::CalcEditBtnClick()
{
    const QString text = CalcRecStrList->toPlainText();
    // Takes off the last " ," and puts the rest into the expression edit, all calculated fields as
    // one text. An empty memo gives an empty expression. The memo keeps its own text.
    CalcExpressionEdit->setText(text.left(qMax<qsizetype>(0, text.size() - 2)));
    CalcExpressionEdit->setFocus();
}

void TQAlias::CalcDeleteBtnClick()
{
    CalcRecStrList->clear();
}

// ---------------------------------------------------------------------------------------------
// Result page

vandra::qb::TQBDesign TQAlias::Design() const
{
    // A plain copy of what the pages show, so that the SQL can be generated without touching any
    // control.
    vandra::qb::TQBDesign d;
    d.CriteriaOnly = ResultType == qrCriteria;
    // The table list shows bare names, which get their quoting here. Fields, links and sort fields
    // were stored in their SQL form by QualifiedField and must not go through SqlName a second
    // time.
    for (const QString &t : itemsOf(SelectedTableBox))
        d.Tables << SqlName(t);
    d.Fields = itemsOf(SelectedFieldsBox);
    // True when at least one field has not been picked, which tells a partial choice from one that
    // took all the fields.
    d.FieldsLeft = FieldsBox->count() > 0;
    d.Calculated = CalcRecStrList->toPlainText();
    d.Criteria = CrtRecBox->toPlainText();
    d.Links = itemsOf(LnkConditionBox);
    d.SortFields = itemsOf(SelectedSortFieldsBox);
    d.Descending = SortGroup->ItemIndex() != 0;
    return d;
}

void TQAlias::ResultSheetEnter()
{
    if (ResultType == qrSQL)
        SyncFieldLists();
    // Generated afresh on every entry, so changes made by hand in the text are lost when the page
    // is left and opened again.
    GenSQL->setPlainText(vandra::qb::GenerateSQL(Design()));
}

// ---------------------------------------------------------------------------------------------
// Drops on edits and buttons, keys of the value edit

bool TQAlias::eventFilter(QObject *watched, QEvent *e)
{
    return vandra::guardedValue(true, [&]() -> bool {
        const bool isRubbish = watched == DeleteBtn;
        const bool isExpression = watched == CalcExpressionEdit;
        if (isRubbish || isExpression) {
            switch (e->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent is derived from QDragMoveEvent, so one cast serves both kinds of
                // event. The answer is given on each move, as Qt asks again while the pointer
                // travels over the widget.
                auto *de = static_cast<QDragMoveEvent *>(e);
                const QString src = TQBListBox::dragSourceName(de->mimeData());
                const bool ok = isRubbish ? ARubbishDragOver(src) : CalcExpressionEditDragOver(src);
                if (ok)
                    de->acceptProposedAction();
                else
                    de->ignore();
                // Handled here in either case. Passed on, the event would reach the QLineEdit,
                // which has its own opinion about dragged text.
                return true;
            }
            case QEvent::Drop: {
                auto *de = static_cast<QDropEvent *>(e);
                const QString src = TQBListBox::dragSourceName(de->mimeData());
                // Asked once more at the drop, because ARubbishDragDrop removes a row from
                // whichever list it is given.
                const bool ok = isRubbish ? ARubbishDragOver(src) : CalcExpressionEditDragOver(src);
                if (!ok) {
                    de->ignore();
                    return true;
                }
                de->acceptProposedAction();
                if (isRubbish)
                    ARubbishDragDrop(src);
                else
                    CalcExpressionEditDragDrop(src);
                return true;
            }
            default:
                break;
            }
        }
        if (watched == CalcValueEdit) {
            if (e->type() == QEvent::MouseButtonDblClick) {
                // Returning true afterwards keeps the line edit from selecting the word under the
                // pointer, its usual answer to a double click.
                CalcValueEditDblClick();
                return true;
            }
            if (e->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(e)->key();
                // Enter is used up here and does not travel on to the dialog, where it could press
                // a default button. All other keys go to the edit as usual.
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    CalcValueEditKeyDown(key);
                    return true;
                }
            }
        }
        return TclQBuild::eventFilter(watched, e);
    });
}

// ---------------------------------------------------------------------------------------------
// Criteria page

QString TQAlias::CriteriaStringQuote() const
{
    return vandra::qb::stringQuoteOf(AliasBox->currentText());
}


// Add, AND and OR do nothing until all three boxes are filled. An empty value counts as missing,
// so no criterion is made with an empty text.
bool TQAlias::CrtFieldsValue() const
{
    return !CrtFieldBox->currentText().isEmpty() && !CrtOperatorBox->currentText().isEmpty()
        && !CrtValueBox->currentText().isEmpty();
}

void TQAlias::CrtFieldBoxDropDown()
{
    // Filled anew each time the box is opened. The tables already read come from the cache, so
    // opening it again is cheap.
    CrtFieldBox->clear();
    for (int i = 0; i < SelectedTableBox->count(); ++i) {
        const QString table = SelectedTableBox->item(i)->text();
        // Table by table, so a table that cannot be opened leaves the fields listed before it.
        for (const QString &f : TableFieldNames(table))
            CrtFieldBox->addItem(QualifiedField(table, f));
    }
    CrtFieldBox->setCurrentIndex(-1);
    CrtFieldBox->setEditText(QString());
}

void TQAlias::CrtValueBoxDropDown()
{
    // Clearing the list also clears the edit, so a value the user has typed is saved first and put
    // back at the end. The variables are offered in the form <<Name>>, ready to be used as
    // placeholders.
    const QString text = CrtValueBox->currentText();
    CrtValueBox->clear();
    for (int i = 0; i < VarListBox->count(); ++i)
        CrtValueBox->addItem(QStringLiteral("<<") + VarListBox->item(i)->text() + QStringLiteral(">>"));
    CrtValueBox->setCurrentIndex(-1);
    CrtValueBox->setEditText(text);
}

void TQAlias::CrtAddBtnClick()
{
    if (!CrtFieldsValue())
        return;
    // The text already ends with a criterion, and a second one directly behind it would not be
    // valid SQL. The error comes before anything is added.
    if (CrtStatus == crtAdd)
        throw ErrSyntax::CustCreate();
    // A value that is exactly a placeholder stands unquoted: its answer is written as a whole
    // literal when the query runs.
    static const QRegularExpression placeholder(QStringLiteral("^<<[^<>]{2,}>>$"));
    // At least two characters without angle brackets: <<ID>> is a placeholder, while <<X>> and a
    // value such as A<<ID>> are ordinary text. PlaceholderNames sets the same shortest length.
    const bool isPlaceholder = placeholder.match(CrtValueBox->currentText()).hasMatch();
    StrQuote = StringCheckBox->isChecked() && !isPlaceholder ? CriteriaStringQuote() : QString();
    // Both sides get UPPER, since changing only one would compare upper case with mixed case.
    const bool wrap = !CaseSensitiveCheckBox->isChecked();
    const QString before = wrap ? QStringLiteral("UPPER(") : QString();
    const QString after = wrap ? QStringLiteral(")") : QString();
    // With case sensitivity off, String checked and a single quote, the field Orders.City, "=" and
    // Paris add "(UPPER(Orders.City)= UPPER('Paris'))". The parentheses keep each criterion whole
    // between the connectives.
    CrtRecBox->setPlainText(CrtRecBox->toPlainText() + QLatin1Char('(') + before + CrtFieldBox->currentText() + after
                            + CrtOperatorBox->currentText().left(2) + before + StrQuote + CrtValueBox->currentText()
                            + StrQuote + after + QLatin1Char(')'));
    // Add closes the text: from now on Add, AND and OR all raise the syntax error until Clear is
    // pressed. Three criteria are therefore entered with AND, AND and Add.
    CrtStatus = crtAdd;
}

void TQAlias::crtAppendConnective(TCrtStatus status, const QString &connective)
{
    if (!CrtFieldsValue())
        return;
    if (CrtStatus == crtAdd)
        throw ErrSyntax::CustCreate();
    CrtStatus = crtNone;
    CrtAddBtnClick();
    // The connective follows the criterion that was just added, so the text now ends in " AND " or
    // " OR " and waits for the next one.
    CrtRecBox->setPlainText(CrtRecBox->toPlainText() + connective);
    // Set last, because CrtAddBtnClick leaves crtAdd behind, which would block the criterion that
    // has to follow the connective.
    CrtStatus = status;
}

void TQAlias::CrtANDBtnClick() { crtAppendConnective(crtAND, QStringLiteral(" AND ")); }
void TQAlias::CrtORBtnClick() { crtAppendConnective(crtOR, QStringLiteral(" OR ")); }

void TQAlias::CrtClearBtnClick()
{
    CrtRecBox->clear();
    // Text and status are reset together, so a new condition can be started even after Add has
    // closed the old one.
    CrtStatus = crtNone;
}

