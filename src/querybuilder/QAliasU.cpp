#include "querybuilder/QAliasU.h"

#include "editdate/Date_Form.h"
#include "editdate/EditBtn.h"
#include "platform/core/Application.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "querybuilder/QBComboSelU.h"
#include "querybuilder/QBLiteral.h"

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

TQAlias *QAlias = nullptr;

namespace {

const char *const kDragFormat = "application/x-vandra-qb-source";
const char *const kIndexError = "List index out of bounds (%1)";
const QString kQuote = QStringLiteral("\"");

// The host's memo and read-only edits show the inactive-border colour of the system.
void paintInactive(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Disabled, QPalette::Window));
    w->setPalette(p);
}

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
    b->setAutoDefault(false);
    return b;
}

QString listItemText(const QListWidget *list, int index)
{
    if (index < 0 || index >= list->count())
        throw EStringListError(QString::fromLatin1(kIndexError).arg(index));
    return list->item(index)->text();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TQBListBox

TQBListBox::TQBListBox(const QString &name, QWidget *parent) : QListWidget(parent)
{
    setObjectName(name);
    // Drags are ours, not the view's own; the mode is set first because it also switches drops off.
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

int TQBListBox::ItemIndex() const
{
    return currentRow();
}

int TQBListBox::ItemAtPos(const QPoint &pos) const
{
    const QModelIndex idx = indexAt(pos);
    return idx.isValid() ? idx.row() : count();
}

QStringList TQBListBox::Items() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << item(i)->text();
    return out;
}

void TQBListBox::SetItems(const QStringList &items)
{
    clear();
    addItems(items);
}

QMimeData *TQBListBox::dragData(const QObject *source)
{
    auto *m = new QMimeData;
    m->setData(QString::fromLatin1(kDragFormat), source->objectName().toUtf8());
    return m;
}

QString TQBListBox::dragSourceName(const QMimeData *data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(kDragFormat)))
        return {};
    return QString::fromUtf8(data->data(QString::fromLatin1(kDragFormat)));
}

void TQBListBox::mousePressEvent(QMouseEvent *e)
{
    vandra::guardedCall([&] {
        QListWidget::mousePressEvent(e);
        if (e->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressPos = e->position().toPoint();
            if (OnMouseDown)
                OnMouseDown(this, m_pressPos);
        }
    });
}

void TQBListBox::mouseMoveEvent(QMouseEvent *e)
{
    vandra::guardedCall([&] {
        if (!m_pressed || !(e->buttons() & Qt::LeftButton)
            || (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            QListWidget::mouseMoveEvent(e);
            return;
        }
        m_pressed = false;
        if (!indexAt(m_pressPos).isValid())
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(dragData(this));
        drag->exec(Qt::MoveAction);
    });
}

void TQBListBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    vandra::guardedCall([&] {
        QListWidget::mouseDoubleClickEvent(e);
        if (OnDblClick)
            OnDblClick(this);
    });
}

void TQBListBox::keyPressEvent(QKeyEvent *e)
{
    vandra::guardedCall([&] {
        QListWidget::keyPressEvent(e);
        if (OnKeyDown)
            OnKeyDown(this, e->key());
    });
}

void TQBListBox::dragEnterEvent(QDragEnterEvent *e)
{
    vandra::guardedCall([&] {
        const QString src = dragSourceName(e->mimeData());
        if (!src.isEmpty() && OnDragOver && OnDragOver(this, src))
            e->acceptProposedAction();
        else
            e->ignore();
    });
}

void TQBListBox::dragMoveEvent(QDragMoveEvent *e)
{
    vandra::guardedCall([&] {
        const QString src = dragSourceName(e->mimeData());
        if (!src.isEmpty() && OnDragOver && OnDragOver(this, src))
            e->acceptProposedAction();
        else
            e->ignore();
    });
}

void TQBListBox::dropEvent(QDropEvent *e)
{
    vandra::guardedCall([&] {
        const QString src = dragSourceName(e->mimeData());
        if (src.isEmpty() || !OnDragOver || !OnDragOver(this, src)) {
            e->ignore();
            return;
        }
        e->acceptProposedAction();
        if (OnDragDrop)
            OnDragDrop(this, src, e->position().toPoint());
    });
}

// ---------------------------------------------------------------------------------------------
// ErrSyntax, TQBComboBox

ErrSyntax::ErrSyntax() : Exception(QStringLiteral("Syntax Error !")) {}

TQBComboBox::TQBComboBox(const QString &name, QWidget *parent) : QComboBox(parent)
{
    setObjectName(name);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void TQBComboBox::showPopup()
{
    vandra::guardedCall([&] {
        if (OnDropDown)
            OnDropDown(this);
        QComboBox::showPopup();
    });
}

// ---------------------------------------------------------------------------------------------
// TQBRadioGroup

TQBRadioGroup::TQBRadioGroup(const QString &name, const QString &caption, const QStringList &items,
                             QWidget *parent)
    : QGroupBox(caption, parent)
{
    setObjectName(name);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 4, 6, 4);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        b->setObjectName(QStringLiteral("%1_%2").arg(name).arg(i));
        lay->addWidget(b);
        m_buttons << b;
    }
}

int TQBRadioGroup::ItemIndex() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    return -1;
}

void TQBRadioGroup::SetItemIndex(int index)
{
    if (QRadioButton *b = m_buttons.value(index))
        b->setChecked(true);
}

// ---------------------------------------------------------------------------------------------
// TQAlias: construction

TQAlias::TQAlias(QWidget *parent) : TclQBuild(parent)
{
    setObjectName(QStringLiteral("QAlias"));
    setWindowTitle(QStringLiteral("Query Builder Ver 1.0"));
    setFixedSize(391, 325);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Eight design tabs share 391 pixels: narrow tabs keep them all in view without scroll arrows.
    PageControl->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 4px; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(PageControl);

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
    DataFile = QStringLiteral("QDataFile");
    QueryList.Clear();
    CrtStatus = crtNone;
    TableQuote = kQuote;
    PageControl->setCurrentIndex(SelectQuerySheetIndex);
    m_activePage = SelectQuerySheetIndex;
    SetSheets(false);
    connect(PageControl, &QTabWidget::currentChanged, this, vandra::guarded([this](int index) { pageChanged(index); }));
}

TQAlias::~TQAlias()
{
    // Released before the widget tears down its children, while the form's component list still
    // exists (a component owned by a widget unregisters itself from that list).
    delete TempTable;
    if (QAlias == this)
        QAlias = nullptr;
}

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

QToolButton *TQAlias::makeSpeedButton(const QString &name, const QString &caption, const QString &hint,
                                      QWidget *parent, void (TQAlias::*handler)())
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setFixedSize(28, 24);
    connect(b, &QToolButton::clicked, this, vandra::guarded([this, handler] { (this->*handler)(); }));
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
    connect(DisplaySelectBox, &QListWidget::itemClicked, this, vandra::guarded([this] { DisplaySelectBoxClick(); }));
    SelectedBtn = makeButton(QStringLiteral("SelectedBtn"), QStringLiteral("&Selected"), p);
    SelAddBtn = makeButton(QStringLiteral("SelAddBtn"), QStringLiteral("&Add"), p);
    SelDelBtn = makeButton(QStringLiteral("SelDelBtn"), QStringLiteral("&Delete"), p);
    connect(SelectedBtn, &QPushButton::clicked, this, vandra::guarded([this] {
        // The button carries the modal result OK: the dialog closes with OK whatever the handler
        // did, and an error of the substitution is shown after that.
        try {
            SelectedBtnClick();
        } catch (...) {
            accept();
            throw;
        }
        accept();
    }));
    connect(SelAddBtn, &QPushButton::clicked, this, vandra::guarded([this] { SelAddBtnClick(); }));
    connect(SelDelBtn, &QPushButton::clicked, this, vandra::guarded([this] { SelDelBtnClick(); }));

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
    AliasBox->setInsertPolicy(QComboBox::NoInsert);
    connect(AliasBox, &QComboBox::textActivated, this, vandra::guarded([this] { AliasBoxChange(AliasBox); }));
    // A typed alias counts once it is committed (Enter or leaving the box), not on every keystroke, so
    // a half-typed name is never looked up.
    connect(AliasBox->lineEdit(), &QLineEdit::editingFinished, this, vandra::guarded([this] {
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
        connect(c, &QComboBox::textActivated, this, vandra::guarded([this, c] { LnkTable1BoxChange(c); }));
    }
    Label16 = makeLabel(QStringLiteral("Label16"), QStringLiteral("Table 1"), p, LnkTable1Box);
    Label17 = makeLabel(QStringLiteral("Label17"), QStringLiteral("Table 2"), p, LnkTable2Box);
    SpeedButton5 = new QToolButton(p);
    SpeedButton5->setObjectName(QStringLiteral("SpeedButton5"));
    SpeedButton5->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    SpeedButton5->setToolTip(QStringLiteral("Link"));
    SpeedButton5->setFixedSize(28, 24);
    connect(SpeedButton5, &QToolButton::clicked, this, vandra::guarded([this] { SpeedButton5Click(); }));
    Table1FieldBox = makeListBox(QStringLiteral("Table1FieldBox"), p, false, false);
    Table2FieldBox = makeListBox(QStringLiteral("Table2FieldBox"), p, false, false);
    LnkConditionBox = makeListBox(QStringLiteral("LnkConditionBox"), p, false, false);
    LnkConditionBox->OnDragOver = [this](QObject *, const QString &src) { return LnkConditionBoxDragOver(src); };
    LnkConditionBox->OnDragDrop = [this](QObject *, const QString &, const QPoint &) { LnkConditionBoxDragDrop(); };
    DeleteBtn = makeButton(QStringLiteral("DeleteBtn"), QStringLiteral("&Delete"), p);
    connect(DeleteBtn, &QPushButton::clicked, this, vandra::guarded([this] { DeleteBtnClick(); }));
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
    CalcOperatorBox->addItems({QStringLiteral(" + "), QStringLiteral(" - "), QStringLiteral(" * "),
                               QStringLiteral(" / "), QStringLiteral(" ("), QStringLiteral(") ")});
    QFont bold = CalcOperatorBox->font();
    bold.setBold(true);
    CalcOperatorBox->setFont(bold);
    for (TQBListBox *l : {CalcFieldsBox, CalcOperatorBox}) {
        l->OnDblClick = [this](TQBListBox *s) { CalcFieldsBoxDblClick(s); };
        l->OnKeyDown = [this](TQBListBox *s, int key) { CalcFieldsBoxKeyDown(s, key); };
    }
    CalcValTypeBox = new QComboBox(p);
    CalcValTypeBox->setObjectName(QStringLiteral("CalcValTypeBox"));
    CalcValTypeBox->setEditable(true);
    CalcValTypeBox->setInsertPolicy(QComboBox::NoInsert);
    CalcValTypeBox->addItems({QStringLiteral("String"), QStringLiteral("Integer"), QStringLiteral("Real")});
    CalcValTypeBox->setCurrentIndex(-1);
    CalcValTypeBox->setEditText(QString());
    CalcValueEdit = new QLineEdit(p);
    CalcValueEdit->setObjectName(QStringLiteral("CalcValueEdit"));
    CalcValueEdit->installEventFilter(this);
    CalcDisplayEdit = new QLineEdit(p);
    CalcDisplayEdit->setObjectName(QStringLiteral("CalcDisplayEdit"));
    CalcExpressionEdit = new QLineEdit(p);
    CalcExpressionEdit->setObjectName(QStringLiteral("CalcExpressionEdit"));
    acceptDrops(CalcExpressionEdit);
    CalcRecStrList = new QPlainTextEdit(p);
    CalcRecStrList->setObjectName(QStringLiteral("CalcRecStrList"));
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
    connect(CalcAddBtn, &QPushButton::clicked, this, vandra::guarded([this] { CalcAddBtnClick(); }));
    connect(CalcEditBtn, &QPushButton::clicked, this, vandra::guarded([this] { CalcEditBtnClick(); }));
    connect(CalcDeleteBtn, &QPushButton::clicked, this, vandra::guarded([this] { CalcDeleteBtnClick(); }));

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
    connect(VarListBox, &QListWidget::itemClicked, this, vandra::guarded([this] { VarListBoxClick(); }));
    PackMenu = new QMenu(this);
    PackMenu->setObjectName(QStringLiteral("PackMenu"));
    Pack1 = PackMenu->addAction(QStringLiteral("&Pack"));
    Pack1->setObjectName(QStringLiteral("Pack1"));
    connect(Pack1, &QAction::triggered, this, vandra::guarded([this] { Pack1Click(); }));
    VarListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(VarListBox, &QWidget::customContextMenuRequested, this,
            vandra::guarded([this](const QPoint &pos) { PackMenu->popup(VarListBox->viewport()->mapToGlobal(pos)); }));

    VarEdit = new QLineEdit(p);
    VarEdit->setObjectName(QStringLiteral("VarEdit"));
    VarTypeBox = new QComboBox(p);
    VarTypeBox->setObjectName(QStringLiteral("VarTypeBox"));
    VarTypeBox->setEditable(true);
    VarTypeBox->setInsertPolicy(QComboBox::NoInsert);
    VarTypeBox->addItems({QStringLiteral("String"), QStringLiteral("StringList"), QStringLiteral("Integer"),
                          QStringLiteral("Real"), QStringLiteral("Currency"), QStringLiteral("Date")});
    VarTypeBox->setCurrentIndex(-1);
    VarTypeBox->setEditText(QString());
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
    connect(AddBtn, &QPushButton::clicked, this, vandra::guarded([this] { AddBtnClick(); }));
    connect(EditBtn, &QPushButton::clicked, this, vandra::guarded([this] { EditBtnClick(); }));
    connect(DelBtn, &QPushButton::clicked, this, vandra::guarded([this] { DelBtnClick(); }));
    connect(SaveBtn, &QPushButton::clicked, this, vandra::guarded([this] { SaveBtnClick(); }));
    connect(CancelBtn, &QPushButton::clicked, this, vandra::guarded([this] { CancelBtnClick(); }));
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
    for (QPushButton *b : {AddBtn, EditBtn, DelBtn, SaveBtn, CancelBtn}) {
        b->setMinimumWidth(0);
        b->setFixedWidth(66);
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
    CrtFieldBox->OnDropDown = [this](TQBComboBox *) { CrtFieldBoxDropDown(); };
    CrtOperatorBox = new TQBComboBox(QStringLiteral("CrtOperatorBox"), p);
    CrtOperatorBox->addItems({QStringLiteral("=   (Equal to)"), QStringLiteral(">   (Greater than)"),
                              QStringLiteral("<   (Smaller that)"), QStringLiteral(">= (Equal or Greater than)"),
                              QStringLiteral("<= (Equal or Smaller than)"), QStringLiteral("<> (Not Equal to)")});
    CrtValueBox = new TQBComboBox(QStringLiteral("CrtValueBox"), p);
    CrtValueBox->OnDropDown = [this](TQBComboBox *) { CrtValueBoxDropDown(); };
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
    CaseSensitiveCheckBox->setChecked(true);
    StringCheckBox = new QCheckBox(QStringLiteral("String"), p);
    StringCheckBox->setObjectName(QStringLiteral("StringCheckBox"));
    connect(StringCheckBox, &QCheckBox::clicked, this, vandra::guarded([this] { StringCheckBoxClick(); }));
    CrtAddBtn = makeButton(QStringLiteral("CrtAddBtn"), QStringLiteral("&Add"), p);
    CrtANDBtn = makeButton(QStringLiteral("CrtANDBtn"), QStringLiteral("AND"), p);
    CrtORBtn = makeButton(QStringLiteral("CrtORBtn"), QStringLiteral("OR"), p);
    CrtClearBtn = makeButton(QStringLiteral("CrtClearBtn"), QStringLiteral("Clear"), p);
    connect(CrtAddBtn, &QPushButton::clicked, this, vandra::guarded([this] { CrtAddBtnClick(); }));
    connect(CrtANDBtn, &QPushButton::clicked, this, vandra::guarded([this] { CrtANDBtnClick(); }));
    connect(CrtORBtn, &QPushButton::clicked, this, vandra::guarded([this] { CrtORBtnClick(); }));
    connect(CrtClearBtn, &QPushButton::clicked, this, vandra::guarded([this] { CrtClearBtnClick(); }));
    CrtRecBox = new QPlainTextEdit(p);
    CrtRecBox->setObjectName(QStringLiteral("CrtRecBox"));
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
    GenSQL = new QPlainTextEdit(p);
    GenSQL->setObjectName(QStringLiteral("GenSQL"));
    DescLabel = makeLabel(QStringLiteral("DescLabel"), QStringLiteral("Description"), p, DescEdit);
    GenSQLLabel = makeLabel(QStringLiteral("GenSQLLabel"), QStringLiteral("Generated SQL :"), p, GenSQL);
    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("&Save"), p);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("&Close"), p);
    connect(Button1, &QPushButton::clicked, this, vandra::guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, vandra::guarded([this] { Button2Click(); }));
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

void TQAlias::acceptDrops(QWidget *target)
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Pages

QWidget *TQAlias::Sheet(int index) const
{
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
    bool any = false;
    for (int i = 0; i < SheetCount; ++i)
        any = any || PageControl->isTabVisible(i);
    PageControl->tabBar()->setVisible(any);
}

void TQAlias::SelectPage(int index)
{
    if (index == m_activePage) {
        PageControl->setCurrentIndex(index);
        return;
    }
    {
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
    m_activePage = index;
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
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TQAlias::showEvent(QShowEvent *e)
{
    vandra::guardedCall([&] {
        TclQBuild::showEvent(e);
        if (!m_shown) {
            m_shown = true;
            if (const QScreen *s = screen())
                move(s->availableGeometry().center() - rect().center());
            FormShow();
        }
    });
}

void TQAlias::FormShow()
{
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
    VarFileName = DataFile + QStringLiteral(".Var");
    SLDFileName = DataFile + QStringLiteral(".SLD");
    SelectQuerySheetEnter();
}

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
    QueryList.Clear();
    DisplaySelectBox->clear();
    if (!vandra::fs::exists(SLDFileName))
        return;
    QueryList.LoadFromFile(SLDFileName);
    for (int i = 0; i < QueryList.Count(); ++i)
        DisplaySelectBox->addItem(TSavedQueryList::Description(QueryList.Strings(i)));
}

void TQAlias::DisplaySelectBoxClick()
{
    const int i = DisplaySelectBox->ItemIndex();
    if (i >= 0)
        DisplaySelectEdit->setText(DisplaySelectBox->item(i)->text());
}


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
    delete DisplaySelectBox->takeItem(i);
    QueryList.SaveToFile(SLDFileName);
}

void TQAlias::Button1Click()
{
    if (DescEdit->text().isEmpty())
        throw Exception(QStringLiteral("Must have description !"));
    DisplaySelectBox->addItem(DescEdit->text());
    QueryList.Add(DescEdit->text() + QLatin1Char('\t') + GenSQL->toPlainText());
    SetSheets(false);
    QueryList.SaveToFile(SLDFileName);
    SelectPage(SelectQuerySheetIndex);
}

void TQAlias::Button2Click()
{
    reject();
}

// ---------------------------------------------------------------------------------------------
// Alias page

void TQAlias::AliasBoxChange(QObject *)
{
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
    m_listedAlias = AliasBox->currentText();
    QStringList tables;
    Session->GetTableNames(m_listedAlias, QString(), true, false, tables);
    TableBox->addItems(tables);
}

void TQAlias::TblDelSelected()
{
    TableBox->setUpdatesEnabled(false);
    for (int i = 0; i < SelectedTableBox->count(); ++i) {
        const QString name = SelectedTableBox->item(i)->text();
        for (int j = 0; j < TableBox->count(); ++j) {
            if (TableBox->item(j)->text().compare(name, Qt::CaseInsensitive) == 0) {
                delete TableBox->takeItem(j);
                break;
            }
        }
    }
    TableBox->setUpdatesEnabled(true);
}

void TQAlias::MoveSelectedList(QListWidget *Source, QListWidget *Dest)
{
    QList<int> rows;
    for (int i = 0; i < Source->count(); ++i)
        if (Source->item(i)->isSelected())
            rows << i;
    if (rows.isEmpty())
        return;
    for (int r : rows)
        Dest->addItem(Source->item(r)->text());
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        delete Source->takeItem(*it);
}

void TQAlias::SelectAllMove(QListWidget *Source, QListWidget *Dest)
{
    Source->selectAll();
    MoveSelectedList(Source, Dest);
}

namespace {
QStringList itemsOf(const QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}
} // namespace

void TQAlias::SpeedButton1Click() { MoveSelectedList(TableBox, SelectedTableBox); }
void TQAlias::SpeedButton4Click() { MoveSelectedList(SelectedTableBox, TableBox); }

void TQAlias::SpeedButton2Click()
{
    SelectAllMove(SelectedTableBox, TableBox);
    SelectedTableBox->SetItems(itemsOf(TableBox));
    TableBox->clear();
}

void TQAlias::SpeedButton3Click()
{
    SelectAllMove(TableBox, SelectedTableBox);
    TableBox->SetItems(itemsOf(SelectedTableBox));
    SelectedTableBox->clear();
}

QListWidget *TQAlias::listByName(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    return findChild<QListWidget *>(name);
}

void TQAlias::TableBoxMouseDown(TQBListBox *Sender, const QPoint &pos)
{
    DragPoint = pos;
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
    if (source->objectName() != dest->objectName()) {
        MoveSelectedList(source, dest);
        return;
    }
    if (DragIndex < 0 || DragIndex >= dest->count())
        return;   // the press was below the last item: nothing to reorder
    int t = dest->ItemAtPos(pos);
    if (t >= dest->count())
        t = dest->count() - 1;
    if (t > DragIndex) {
        dest->insertItem(t + 1, DragItem);
        delete dest->takeItem(DragIndex);
    } else if (t < DragIndex) {
        delete dest->takeItem(DragIndex);
        dest->insertItem(t, DragItem);
    }
}

// ---------------------------------------------------------------------------------------------
// Link Table page

void TQAlias::TableSheetEnter()
{
    const QStringList tables = itemsOf(SelectedTableBox);
    for (QComboBox *c : {LnkTable1Box, LnkTable2Box}) {
        const QSignalBlocker block(c);
        const QString text = c->currentText();
        c->clear();
        c->addItems(tables);
        c->setCurrentIndex(-1);
        c->setEditText(text);
    }
    TableQuote = Session->GetAliasDriverName(AliasBox->currentText()) == QLatin1String("STANDARD") ? kQuote : QString();
}

void TQAlias::LnkTable1BoxChange(QComboBox *Sender)
{
    if (LnkTable1Box->currentText() == LnkTable2Box->currentText() && !LnkTable2Box->currentText().isEmpty()) {
        const QSignalBlocker block(Sender);
        Sender->setCurrentIndex(-1);
        Sender->setEditText(QString());
        throw Exception(QStringLiteral("Tables' Name Must be Unique !"));
    }
    const QStringList fields = TableFieldNames(Sender->currentText());
    QListWidget *target = Sender->objectName() == LnkTable1Box->objectName() ? Table1FieldBox : Table2FieldBox;
    target->clear();
    target->addItems(fields);
}

void TQAlias::MoveTablesLink()
{
    const QString t1 = LnkTable1Box->currentText();
    const QString t2 = LnkTable2Box->currentText();
    const int f1 = Table1FieldBox->ItemIndex();
    const int f2 = Table2FieldBox->ItemIndex();
    if (t1.isEmpty() || t2.isEmpty() || f1 < 0 || f2 < 0)
        return;
    const QString &q = TableQuote;
    LnkConditionBox->addItem(q + t1 + q + QLatin1Char('.') + q + Table1FieldBox->item(f1)->text() + q
                             + QStringLiteral(" = ") + q + t2 + q + QLatin1Char('.') + q
                             + Table2FieldBox->item(f2)->text() + q);
}

bool TQAlias::LnkConditionBoxDragOver(const QString &sourceName) const
{
    return sourceName == Table1FieldBox->objectName() || sourceName == Table2FieldBox->objectName();
}

void TQAlias::DeleteBtnClick()
{
    const int i = LnkConditionBox->ItemIndex();
    if (i >= 0)
        delete LnkConditionBox->takeItem(i);
}

bool TQAlias::ARubbishDragOver(const QString &sourceName) const
{
    return sourceName == LnkConditionBox->objectName();
}

void TQAlias::ARubbishDragDrop(const QString &sourceName)
{
    if (auto *source = qobject_cast<TQBListBox *>(listByName(sourceName))) {
        const int i = source->ItemIndex();
        if (i >= 0)
            delete source->takeItem(i);
    }
}

// ---------------------------------------------------------------------------------------------
// Fields, Order and Calc.Field pages

void TQAlias::FillFieldList(QListWidget *list)
{
    const QString &q = TableQuote;
    for (int i = 0; i < SelectedTableBox->count(); ++i) {
        const QString table = SelectedTableBox->item(i)->text();
        for (const QString &f : TableFieldNames(table))
            list->addItem(q + table + q + QLatin1Char('.') + q + f + q);
    }
}

void TQAlias::TempTableFilterRecord(TDataSet *, bool &Accept)
{
    Accept = false;
}

QStringList TQAlias::TableFieldNames(const QString &table)
{
    TempTable->SetDatabaseName(AliasBox->currentText());
    TempTable->SetTableName(table);
    TempTable->Open();
    QStringList names;
    TempTable->Fields()->GetFieldNames(names);
    TempTable->Close();
    return names;
}

void TQAlias::SelectFieldSheetEnter()
{
    if (FieldsBox->count() == 0 && SelectedFieldsBox->count() == 0)
        FillFieldList(FieldsBox);
}

void TQAlias::SpeedButton6Click() { MoveSelectedList(FieldsBox, SelectedFieldsBox); }
void TQAlias::SpeedButton9Click() { MoveSelectedList(SelectedFieldsBox, FieldsBox); }

void TQAlias::SpeedButton7Click()
{
    SelectAllMove(SelectedFieldsBox, FieldsBox);
    SelectedFieldsBox->SetItems(itemsOf(FieldsBox));
    FieldsBox->clear();
}

void TQAlias::SpeedButton8Click()
{
    SelectAllMove(FieldsBox, SelectedFieldsBox);
    FieldsBox->SetItems(itemsOf(SelectedFieldsBox));
    SelectedFieldsBox->clear();
}

void TQAlias::OrderSheetEnter()
{
    SortFieldsBox->SetItems(itemsOf(SelectedFieldsBox));
}

void TQAlias::SpeedButton10Click() { MoveSelectedList(SortFieldsBox, SelectedSortFieldsBox); }
void TQAlias::SpeedButton13Click() { MoveSelectedList(SelectedSortFieldsBox, SortFieldsBox); }

void TQAlias::SpeedButton11Click()
{
    SelectAllMove(SelectedSortFieldsBox, SortFieldsBox);
    SelectedSortFieldsBox->SetItems(itemsOf(SortFieldsBox));
    SortFieldsBox->clear();
}

void TQAlias::SpeedButton12Click()
{
    SelectAllMove(SortFieldsBox, SelectedSortFieldsBox);
    SortFieldsBox->SetItems(itemsOf(SelectedSortFieldsBox));
    SelectedSortFieldsBox->clear();
}

void TQAlias::CalcFieldsSheetEnter()
{
    CalcFieldsBox->clear();
    FillFieldList(CalcFieldsBox);
}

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

void TQAlias::CalcExpressionEditDragDrop(const QString &sourceName)
{
    if (auto *source = qobject_cast<TQBListBox *>(listByName(sourceName)))
        CalcFieldsBoxDblClick(source);
}

void TQAlias::CalcValueEditDblClick()
{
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
    if (CalcValTypeBox->currentText() == QLatin1String("String"))
        CalcExpressionEdit->setText(CalcExpressionEdit->text() + kQuote + CalcValueEdit->text() + kQuote);
    else
        CalcExpressionEdit->setText(CalcExpressionEdit->text() + CalcValueEdit->text());
}

void TQAlias::CalcAddBtnClick()
{
    CalcRecStrList->setPlainText(CalcRecStrList->toPlainText() + QLatin1Char('(') + CalcExpressionEdit->text()
                                 + QStringLiteral(") AS ") + CalcDisplayEdit->text() + QStringLiteral(" ,"));
    CalcExpressionEdit->clear();
}

void TQAlias::CalcEditBtnClick()
{
    const QString text = CalcRecStrList->toPlainText();
    CalcExpressionEdit->setText(text.left(qMax<qsizetype>(0, text.size() - 2)));
    CalcExpressionEdit->setFocus();
}

void TQAlias::CalcDeleteBtnClick()
{
    CalcRecStrList->clear();
}

// ---------------------------------------------------------------------------------------------
// Result page: SQL generation

void TQAlias::ResultSheetEnter()
{
    const QString criteria = CrtRecBox->toPlainText();
    if (ResultType == qrCriteria) {
        GenSQL->setPlainText(QStringLiteral("WHERE ") + criteria);
        return;
    }
    const QStringList fields = itemsOf(SelectedFieldsBox);
    const QString calc = CalcRecStrList->toPlainText();
    // Every calculated-field entry ends with " ,"; the last one is cut off.
    const QString calcList = calc.left(qMax<qsizetype>(0, calc.size() - 2));
    QString s;

    if (!fields.isEmpty() && FieldsBox->count() == 0 && calc.isEmpty()) {
        s = QStringLiteral("SELECT *");
    } else if (!fields.isEmpty()) {
        s = QStringLiteral("SELECT ") + fields.join(QStringLiteral(" ,"));
        if (!calc.isEmpty())
            s += QStringLiteral(" ,") + calcList;
    } else if (!calc.isEmpty()) {
        // No field chosen: the calculated fields alone make the select list.
        s = QStringLiteral("SELECT ") + calcList;
    } else {
        // Nothing chosen at all: every field.
        s = QStringLiteral("SELECT *");
    }

    const QStringList tables = itemsOf(SelectedTableBox);
    for (int i = 0; i < tables.size(); ++i)
        s += (i == 0 ? QStringLiteral(" FROM ") : QStringLiteral(" ,")) + TableQuote + tables[i] + TableQuote;

    if (!criteria.isEmpty())
        s += QStringLiteral(" WHERE (") + criteria + QLatin1Char(')');

    const QStringList links = itemsOf(LnkConditionBox);
    for (int i = 0; i < links.size(); ++i) {
        if (i == 0)
            s += criteria.isEmpty() ? QStringLiteral(" WHERE (") : QStringLiteral(" AND ((");
        else
            s += QStringLiteral(" AND (");
        s += links[i] + QLatin1Char(')');
    }
    if (!links.isEmpty() && !criteria.isEmpty())
        s += QLatin1Char(')');

    const QStringList sorts = itemsOf(SelectedSortFieldsBox);
    if (!sorts.isEmpty()) {
        s += QStringLiteral(" ORDER BY ") + sorts.join(QStringLiteral(" ,"));
        s += SortGroup->ItemIndex() == 0 ? QStringLiteral(" ASC ") : QStringLiteral(" DESC");
    }
    GenSQL->setPlainText(s);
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
                auto *de = static_cast<QDragMoveEvent *>(e);
                const QString src = TQBListBox::dragSourceName(de->mimeData());
                const bool ok = isRubbish ? ARubbishDragOver(src) : CalcExpressionEditDragOver(src);
                if (ok)
                    de->acceptProposedAction();
                else
                    de->ignore();
                return true;
            }
            case QEvent::Drop: {
                auto *de = static_cast<QDropEvent *>(e);
                const QString src = TQBListBox::dragSourceName(de->mimeData());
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
                CalcValueEditDblClick();
                return true;
            }
            if (e->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(e)->key();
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
// Variables page and the variables file

namespace {

const QString kDataNotFound = QStringLiteral("Data Not Found");

// Upper case of the letters a to z only, as the builder compares variable names.
QString upperAZ(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

void paintWindow(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Active, QPalette::Base));
    w->setPalette(p);
}

} // namespace

void TQAlias::OpenVarFile()
{
    VarFile.Assign(VarFileName);
    try {
        VarFile.Reset();
    } catch (const Exception &) {
        // The host's way: the failed open is answered by closing, and only a failing close is told.
        try {
            VarFile.Close();
        } catch (const Exception &) {
            ShowMessage(QStringLiteral("Cannot Close File"));
        }
    }
}

void TQAlias::LoadFromFile()
{
    VarListBox->clear();
    ClearVarField();
    if (!VarFile.IsOpen())
        return;   // "Cannot Close File" has been shown; the list stays empty
    const std::int64_t n = VarFile.FileSize();
    for (std::int64_t i = 0; i < n; ++i) {
        VarFile.Seek(i);
        VarFile.Read(VarRec);
        if (VarRec.VarName != kDeletedVarName)
            VarListBox->addItem(VarRec.VarName);
    }
    if (!VarFile.Damage().isEmpty())
        throw EInOutError(VarFile.Damage());
}

void TQAlias::LocateStrList(const QString &name)
{
    const QString key = upperAZ(name);
    const std::int64_t n = VarFile.FileSize();
    for (std::int64_t i = 0; i < n; ++i) {
        VarFile.Seek(i);
        TQVarRec scratch;
        VarFile.Read(scratch);
        if (upperAZ(scratch.VarName) == key) {
            VarFile.Seek(i);
            return;
        }
    }
    throw Exception(kDataNotFound);
}

void TQAlias::ClearVarField()
{
    VarEdit->clear();
    VarTypeBox->setEditText(QString());
    PromptEdit->clear();
    RecStrList->clear();
}

QStringList TQAlias::RecStrLines() const
{
    const QString text = RecStrList->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TQAlias::InitialRecstrList()
{
    for (QString &v : VarRec.VarValues)
        v.clear();
}

void TQAlias::MoveVarList(TInOut direction)
{
    if (direction == mvIn) {
        const QStringList lines = RecStrLines();
        // The record holds 100 values; a longer list is refused whole rather than cut silently.
        if (lines.size() > TQVarRec::ValueCount)
            throw Exception(QStringLiteral("A pick list holds at most %1 values; this one has %2 lines.")
                                .arg(TQVarRec::ValueCount)
                                .arg(lines.size()));
        VarRec.VarName = VarEdit->text().left(TQVarRec::NameWidth);
        VarRec.VarType = VarTypeBox->currentText().left(TQVarRec::TypeWidth);
        VarRec.VarPrompt = PromptEdit->text().left(TQVarRec::PromptWidth);
        InitialRecstrList();
        for (int i = 0; i < lines.size(); ++i)
            VarRec.VarValues[size_t(i)] = lines[i].left(TQVarRec::ValueWidth);
        return;
    }
    VarEdit->setText(VarRec.VarName);
    VarTypeBox->setEditText(VarRec.VarType);
    PromptEdit->setText(VarRec.VarPrompt);
    for (const QString &v : VarRec.ValueList())
        RecStrList->appendPlainText(v);
}

void TQAlias::AddEditDelEnabled(bool enabled)
{
    for (QPushButton *b : {AddBtn, EditBtn, DelBtn})
        b->setEnabled(enabled);
}

void TQAlias::SaveCancelEnabled(bool enabled)
{
    for (QPushButton *b : {SaveBtn, CancelBtn})
        b->setEnabled(enabled);
}

void TQAlias::VarSheetEnter()
{
    OpenVarFile();
    LoadFromFile();
}

void TQAlias::VarSheetExit()
{
    // A file that could not be opened has been reported already.
    if (VarFile.IsOpen())
        VarFile.Close();
}

void TQAlias::VarTypeBoxChange()
{
    const bool list = VarTypeBox->currentText() == QLatin1String("StringList");
    RecStrList->setEnabled(list);
    if (list)
        paintWindow(RecStrList);
    else
        paintInactive(RecStrList);
}

void TQAlias::VarListBoxClick()
{
    if (VarStatus == vsEdit) {
        // Save writes the variable being edited: keep it the selected one.
        if (m_editRow >= 0 && m_editRow < VarListBox->count())
            VarListBox->setCurrentRow(m_editRow);
        return;
    }
    if (VarStatus != vsNone)
        return;   // a pending add keeps what was typed
    ClearVarField();
    const QString name = listItemText(VarListBox, VarListBox->ItemIndex());
    LocateStrList(name);
    VarFile.Read(VarRec);
    MoveVarList(mvOut);
    VarTypeBoxChange();
    VarListBox->setFocus();
}

void TQAlias::AddBtnClick()
{
    if (VarStatus != vsNone)
        return;
    ClearVarField();
    VarEdit->setFocus();
    VarStatus = vsAdd;
    AddEditDelEnabled(false);
    SaveCancelEnabled(true);
}

void TQAlias::EditBtnClick()
{
    if (VarStatus != vsNone)
        return;
    ClearVarField();
    const int row = VarListBox->ItemIndex();
    const QString name = listItemText(VarListBox, row);
    LocateStrList(name);
    VarFile.Read(VarRec);
    MoveVarList(mvOut);
    VarTypeBoxChange();
    VarEdit->setFocus();
    AddEditDelEnabled(false);
    SaveCancelEnabled(true);
    VarStatus = vsEdit;
    m_editRow = row;
}

void TQAlias::SaveBtnClick()
{
    if (VarStatus == vsAdd) {
        const QString typed = VarEdit->text();
        MoveVarList(mvIn);
        VarFile.Seek(VarFile.FileSize());
        VarFile.Write(VarRec);
        // Listed once it is in the file: a refused or failed write leaves the list as the file is.
        VarListBox->addItem(typed);
        ClearVarField();
    } else if (VarStatus == vsEdit) {
        const int row = m_editRow >= 0 && m_editRow < VarListBox->count() ? m_editRow : VarListBox->ItemIndex();
        const QString name = listItemText(VarListBox, row);
        LocateStrList(name);
        MoveVarList(mvIn);
        VarFile.Write(VarRec);
        VarListBox->item(row)->setText(VarRec.VarName);
    }
    AddEditDelEnabled(true);
    SaveCancelEnabled(false);
    VarStatus = vsNone;
    m_editRow = -1;
}

void TQAlias::CancelBtnClick()
{
    if (VarStatus == vsNone)
        return;
    AddEditDelEnabled(true);
    SaveCancelEnabled(false);
    VarStatus = vsNone;
    m_editRow = -1;
}

void TQAlias::DelBtnClick()
{
    if (VarStatus != vsNone)
        return;
    EditBtnClick();
    VarEdit->setText(kDeletedVarName);
    SaveBtnClick();
    LoadFromFile();
    AddEditDelEnabled(true);
    SaveCancelEnabled(false);
}

void TQAlias::Pack1Click()
{
    VarFile.Pack();
    FormShow();
}

// ---------------------------------------------------------------------------------------------
// Criteria page

QString TQAlias::CriteriaStringQuote() const
{
    const QString alias = AliasBox->currentText();
    QString driver;
    if (Session->IsAlias(alias)) {
        driver = Session->GetAliasDriverName(alias);
    } else if (TDatabase *db = Session->FindDatabase(alias)) {
        QMap<QString, QString> params;
        db->resolve(driver, params);
    }
    // Without a known driver the text stays as the desktop SQL writes it.
    if (driver.isEmpty() || driver == QLatin1String("STANDARD"))
        return kQuote;
    return QStringLiteral("'");
}

bool TQAlias::CrtFieldsValue() const
{
    return !CrtFieldBox->currentText().isEmpty() && !CrtOperatorBox->currentText().isEmpty()
        && !CrtValueBox->currentText().isEmpty();
}

void TQAlias::CrtFieldBoxDropDown()
{
    CrtFieldBox->clear();
    const QString &q = TableQuote;
    for (int i = 0; i < SelectedTableBox->count(); ++i) {
        const QString table = SelectedTableBox->item(i)->text();
        // Table by table, so a table that cannot be opened leaves the fields listed before it.
        for (const QString &f : TableFieldNames(table))
            CrtFieldBox->addItem(q + table + q + QLatin1Char('.') + q + f + q);
    }
    CrtFieldBox->setCurrentIndex(-1);
    CrtFieldBox->setEditText(QString());
}

void TQAlias::CrtValueBoxDropDown()
{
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
    if (CrtStatus == crtAdd)
        throw ErrSyntax::CustCreate();
    StrQuote = StringCheckBox->isChecked() ? CriteriaStringQuote() : QString();
    const bool wrap = !CaseSensitiveCheckBox->isChecked();
    const QString before = wrap ? QStringLiteral("UPPER(") : QString();
    const QString after = wrap ? QStringLiteral(")") : QString();
    CrtRecBox->setPlainText(CrtRecBox->toPlainText() + QLatin1Char('(') + before + CrtFieldBox->currentText() + after
                            + CrtOperatorBox->currentText().left(2) + before + StrQuote + CrtValueBox->currentText()
                            + StrQuote + after + QLatin1Char(')'));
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
    CrtRecBox->setPlainText(CrtRecBox->toPlainText() + connective);
    CrtStatus = status;
}

void TQAlias::CrtANDBtnClick() { crtAppendConnective(crtAND, QStringLiteral(" AND ")); }
void TQAlias::CrtORBtnClick() { crtAppendConnective(crtOR, QStringLiteral(" OR ")); }

void TQAlias::CrtClearBtnClick()
{
    CrtRecBox->clear();
    CrtStatus = crtNone;
}

// ---------------------------------------------------------------------------------------------
// Running a saved query

QString TQAlias::ReplaceText(const QString &Source, const QString &Find, const QString &Replace) const
{
    const qsizetype at = Find.isEmpty() ? -1 : Source.indexOf(Find);
    if (at < 0)
        return Source;
    QString out = Source;
    out.replace(at, Find.size(), Replace);
    return out;
}

QStringList TQAlias::PlaceholderNames(const QString &sql)
{
    QStringList names;
    QString rest = sql;
    for (;;) {
        // Positions from 1, 0 when absent, both searched from the start of rest.
        const qsizetype p = rest.indexOf(QStringLiteral("<<")) + 1;
        const qsizetype q = rest.indexOf(QStringLiteral(">>")) + 1;
        if (p == 0 || q < p + 4)
            break;
        names << rest.mid(p + 1, q - p - 2);
        rest = rest.mid(q + 1);
    }
    return names;
}

// Asks for the value of the variable in VarRec (found under `name`, as written in the SQL) and
// returns the SQL literal that replaces `placeholder`.
QString TQAlias::askVariable(const QString &name, QString &placeholder)
{
    const QString type = VarRec.VarType;
    const QString stored = QStringLiteral("<<") + VarRec.VarName + QStringLiteral(">>");
    const QString written = QStringLiteral("<<") + name + QStringLiteral(">>");
    const QString database = AliasBox->currentText();

    if (type == QLatin1String("Date")) {
        auto form = std::make_unique<TDateForm>();
        DateForm = form.get();
        form->Label1->setText(VarRec.VarPrompt);
        form->Label1->adjustSize();
        form->exec();   // the form ends with Cancel even after OK; only the text counts
        const QString answer = form->EditDate->text();
        form.reset();
        placeholder = stored;
        return vandra::qb::sqlStringLiteral(database, answer);
    }
    if (type == QLatin1String("String")) {
        const QString answer = InputBox(QStringLiteral("Variable Value"), VarRec.VarPrompt, QString());
        placeholder = written;
        return vandra::qb::sqlStringLiteral(database, answer);
    }
    if (type == QLatin1String("StringList")) {
        auto form = std::make_unique<TQBComboSel>();
        QBComboSel = form.get();
        form->Prompt->setText(VarRec.VarPrompt);
        form->ComboBox->addItems(VarRec.ValueList());
        form->ComboBox->setCurrentIndex(-1);
        form->ComboBox->setEditText(QString());
        form->ShowModal();
        const QString answer = form->ComboBox->currentText();
        form.reset();
        placeholder = stored;
        return vandra::qb::sqlStringLiteral(database, answer);
    }
    // Every other type is a number: asked until the answer converts.
    placeholder = written;
    for (;;) {
        const QString answer = InputBox(QStringLiteral("Variable Value"), VarRec.VarPrompt, QString());
        QString literal;
        if (vandra::qb::sqlNumberLiteral(answer, literal))
            return literal;
        ShowMessage(QStringLiteral("No String is Allow !"));
    }
}

void TQAlias::SelectedBtnClick()
{
    const int i = DisplaySelectBox->ItemIndex();
    if (i < 0)
        return;
    QueryPicked = true;
    SQLText = TSavedQueryList::SQLOf(QueryList.Strings(i));
    const QStringList names = PlaceholderNames(SQLText);
    OpenVarFile();
    // The file is closed however the substitution ends.
    struct CloseVarFile {
        TQVarFile &file;
        ~CloseVarFile()
        {
            try {
                if (file.IsOpen())
                    file.Close();
            } catch (const Exception &) {
                // Nothing was written through it; an error of the substitution is the one to tell.
            }
        }
    } closer{VarFile};
    for (const QString &name : names) {
        LocateStrList(name);
        VarFile.Read(VarRec);
        QString placeholder;
        const QString replacement = askVariable(name, placeholder);
        SQLText = ReplaceText(SQLText, placeholder, replacement);
    }
}
