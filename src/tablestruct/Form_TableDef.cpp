/*
 * Lets a user edit a table's fields on one page and its indexes on the other, and copies such a
 * structure from or to a real table. The rows of ListView1 hold the field definitions as text;
 * ListBox3 holds the index names, and FieldsPart, ExpressionPart and OptionsPart hold the rest
 * under the same row number. ListViewActive and IndexListActive set the direction: while a list
 * has the focus its row fills the editors, otherwise the editors write to the selected row. Import
 * and export use a working data module's tables inside runWithProgress, which keeps Cancel alive
 * meanwhile.
 */
#include "tablestruct/Form_TableDef.h"

#include "platform/core/Application.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/core/FormScale.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "tablestruct/DataModule_DMTableDef.h"
#include "utils/Common.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const char *const kFilter = "Paradox Tables (*.DB)|*.DB|xBase Tables (*.DBF)|*.DBF|All (*.*)|*.*";
// Stands in ListBox3 for an index whose name is empty. AddIndexName puts it in and fillWriteTable
// turns it back into an empty name, so both must use this same text.
const char *const kPrimaryCaption = "<Primary Index>";

// Built here but thrown by the caller, so the throw stays visible where the flow ends. Callers
// without a selected row pass -1.
EStringListError indexError(int index)
{
    return EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// Checks the row first because QListWidget::item gives null for a row outside the list, and
// reading its text would crash.
QString itemText(const QListWidget *list, int row)
{
    if (row < 0 || row >= list->count())
        throw indexError(row);
    return list->item(row)->text();
}

// With a buddy, the key marked by & in the caption moves the focus to that control: "[&1] Field
// Name" answers to Alt+1. A null buddy leaves a plain caption.
QLabel *makeLabel(const QString &name, const QString &caption, QWidget *parent, QWidget *buddy)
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
    // Push buttons in a QDialog are auto-default, so Enter would press whichever one has the
    // focus. Turning that off leaves Enter to the OK button.
    b->setAutoDefault(false);
    return b;
}

QToolButton *makeSpeedButton(const QString &name, const QString &caption, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(tip);
    b->setFixedSize(vandra::scaled(QSize(28, 24)));
    // Reachable with Tab, so the fields can be moved without a mouse.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// Several rows can be picked and dragged at once. The drop itself is not left to the widget:
// eventFilter catches it on the viewport and moves the fields through MoveDataList.
QListWidget *makeFieldList(const QString &name, QWidget *parent)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(name);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setDragEnabled(true);
    l->setAcceptDrops(true);
    l->setDragDropMode(QAbstractItemView::DragDrop);
    l->setUniformItemSizes(true);
    return l;
}

// Compares whole names between semicolons, not pieces of text: in "ID;Name;IDX", renaming ID to
// Key gives "Key;Name;IDX" and leaves IDX alone.
QString replaceFieldInText(const QString &fieldsText, const QString &oldName, const QString &newName)
{
    // Splitting an empty text yields one empty part. A field whose name was just cleared has the
    // old name "", so without this return the next letter typed would put that field into each
    // index that has no fields.
    if (fieldsText.isEmpty())
        return fieldsText;
    QStringList parts = fieldsText.split(QLatin1Char(';'));
    for (QString &p : parts)
        if (p == oldName)
            p = newName;
    return parts.join(QLatin1Char(';'));
}

} // namespace

TFormTableDef *FormTableDef = nullptr;

TFormTableDef::TFormTableDef(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTableDef"));
    setWindowTitle(QStringLiteral("Edit Tables' structure definition"));
    // No border icons: the form closes through its two buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Sized for the package's 11-pixel font and grown with the user's font (FormScale.h); the layouts
    // share out what the user adds by resizing.
    setFont(vandra::formFont(11));
    resize(vandra::scaled(QSize(544, 374)));

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    TabFields = new QWidget;
    TabFields->setObjectName(QStringLiteral("TabFields"));
    TabIndexes = new QWidget;
    TabIndexes->setObjectName(QStringLiteral("TabIndexes"));
    PageControl->addTab(TabFields, QStringLiteral("Fields' Definition"));
    PageControl->addTab(TabIndexes, QStringLiteral("Indexes' Definition"));

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("&Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    for (QPushButton *b : {BitBtn1, BitBtn2})
        b->setIconSize(vandra::scaled(QSize(16, 16)));
    // The busy check keeps the form from being accepted while runWithProgress is still inside a
    // table operation that uses it.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { if (!m_busy) accept(); }); });
    // Stays enabled during long work, unlike OK and the pages; reject then turns the click into a
    // request to stop.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { reject(); }); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(vandra::scaled(4), vandra::scaled(4), vandra::scaled(4), vandra::scaled(4));
    main->addWidget(PageControl, 1);
    main->addLayout(buttons);

    OpenFileDlg = new TOpenDialog(this);
    OpenFileDlg->SetName(QStringLiteral("OpenFileDlg"));
    OpenFileDlg->SetDefaultExt(QStringLiteral("*.DB"));
    OpenFileDlg->SetFilter(QString::fromLatin1(kFilter));
    OpenFileDlg->SetTitle(QStringLiteral("Please Select a Table for structure import"));
    OpenFileDlg->SetOptions(ofFileMustExist);
    ExportFileDlg = new TSaveDialog(this);
    ExportFileDlg->SetName(QStringLiteral("ExportFileDlg"));
    ExportFileDlg->SetDefaultExt(QStringLiteral("*.DB"));
    ExportFileDlg->SetFilter(QString::fromLatin1(kFilter));
    ExportFileDlg->SetTitle(QStringLiteral("Please key in the table filename for export"));

    buildFieldsPage();
    buildIndexesPage();
    PageControl->setCurrentWidget(TabFields);
    // Runs last, once both pages exist. The signals connected while building find no selected row
    // until the user or an import adds one.
    FormCreate();
}

TFormTableDef::~TFormTableDef()
{
    // The shared reference never names a form that is gone.
    if (FormTableDef == this)
        FormTableDef = nullptr;
}

void TFormTableDef::buildFieldsPage()
{
    ListView1 = new QTreeWidget(TabFields);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // These columns are the store for the field definitions: name, type name, length in digits,
    // and required as "1" or "0". The GetField methods parse them back from the text at export.
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("Field Name"), QStringLiteral("Field Type"), QStringLiteral("Length"),
                                QStringLiteral("Required")});
    ListView1->setColumnWidth(0, vandra::scaled(130));
    ListView1->setColumnWidth(1, vandra::scaled(123));
    ListView1->setColumnWidth(2, vandra::scaled(50));
    ListView1->setColumnWidth(3, vandra::scaled(60));
    ListView1->header()->setMinimumSectionSize(vandra::scaled(40));
    ListView1->header()->setStretchLastSection(true);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Grid lines; the selected row keeps the palette's highlight.
    ListView1->setStyleSheet(QStringLiteral(
        "QTreeView::item { border-right: 1px solid #c8c8c8; border-bottom: 1px solid #c8c8c8; }"
        "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));
    // The filter watches for focus coming and going, which is what switches ListViewActive.
    ListView1->installEventFilter(this);

    StatusLabel = new QLabel(QStringLiteral("  "), TabFields);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    QFont sf = vandra::formFont(13);
    sf.setBold(true);
    StatusLabel->setFont(sf);
    QPalette sp = StatusLabel->palette();
    sp.setColor(QPalette::WindowText, Qt::red);
    StatusLabel->setPalette(sp);
    ProgressBar1 = new QProgressBar(TabFields);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    ButtonPanel = new QFrame(TabFields);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    ButtonPanel->setFrameShape(QFrame::StyledPanel);
    Edit1 = new QLineEdit(ButtonPanel);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    ComboBox1 = new QComboBox(ButtonPanel);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Typing is allowed, so the text may be something that is no type name. NoInsert keeps such
    // text out of the list, whose positions have a meaning of their own.
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Filled in the order of the enumeration, so an item's position is the number of its type.
    // GetFieldType and AddFieldType both convert by position; sorting this list or leaving out an
    // entry would make them return wrong types.
    for (int t = ftUnknown; t <= ftTypedBinary; ++t)
        ComboBox1->addItem(fieldTypeName(TFieldType(t)));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());
    SpinEdit1 = new QSpinBox(ButtonPanel);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // Sizes are kept as unsigned 16-bit values by the definition lists.
    SpinEdit1->setRange(0, 65535);
    SpinEdit1->setValue(0);
    CheckBox1 = new QCheckBox(QStringLiteral("Required Field"), ButtonPanel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("[&1] Field Name"), ButtonPanel, Edit1);
    Label2 = makeLabel(QStringLiteral("Label2"), QStringLiteral("[&2] Field Type"), ButtonPanel, ComboBox1);
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("[&3] Length"), ButtonPanel, SpinEdit1);
    Label4 = makeLabel(QStringLiteral("Label4"), QStringLiteral("[&4] Requred"), ButtonPanel, CheckBox1);
    AddBtn = makeButton(QStringLiteral("AddBtn"), QStringLiteral("&Add Field"), ButtonPanel);
    DeleteBtn = makeButton(QStringLiteral("DeleteBtn"), QStringLiteral("&Delete Field"), ButtonPanel);
    ImportBtn = makeButton(QStringLiteral("ImportBtn"), QStringLiteral("&Import"), ButtonPanel);
    ExportBtn = makeButton(QStringLiteral("ExportBtn"), QStringLiteral("Export"), ButtonPanel);
    Bevel1 = new QFrame(ButtonPanel);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    auto *panel = new QVBoxLayout(ButtonPanel);
    panel->setContentsMargins(vandra::scaled(6), vandra::scaled(6), vandra::scaled(6), vandra::scaled(6));
    panel->setSpacing(vandra::scaled(3));
    panel->addWidget(Label1);
    panel->addWidget(Edit1);
    panel->addWidget(Label2);
    panel->addWidget(ComboBox1);
    panel->addWidget(Label3);
    panel->addWidget(SpinEdit1);
    panel->addWidget(Label4);
    panel->addWidget(CheckBox1);
    panel->addSpacing(vandra::scaled(6));
    panel->addWidget(AddBtn);
    panel->addWidget(DeleteBtn);
    panel->addWidget(Bevel1);
    panel->addWidget(ImportBtn);
    panel->addWidget(ExportBtn);
    panel->addStretch(1);
    ButtonPanel->setFixedWidth(vandra::scaled(128));

    auto *grid = new QGridLayout(TabFields);
    grid->setContentsMargins(vandra::scaled(4), vandra::scaled(4), vandra::scaled(4), vandra::scaled(4));
    grid->addWidget(ListView1, 0, 0);
    grid->addWidget(ButtonPanel, 0, 1, 3, 1);
    grid->addWidget(StatusLabel, 1, 0);
    grid->addWidget(ProgressBar1, 2, 0);
    grid->setRowStretch(0, 1);

    QWidget::setTabOrder(ListView1, Edit1);
    QWidget::setTabOrder(Edit1, ComboBox1);
    QWidget::setTabOrder(ComboBox1, SpinEdit1);
    QWidget::setTabOrder(SpinEdit1, CheckBox1);
    QWidget::setTabOrder(CheckBox1, AddBtn);
    QWidget::setTabOrder(AddBtn, DeleteBtn);
    QWidget::setTabOrder(DeleteBtn, ImportBtn);
    QWidget::setTabOrder(ImportBtn, ExportBtn);

    // The handlers run through guardedCall because several of them can throw, and an exception
    // must not travel out of a slot into Qt's event loop.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { vandra::guardedCall([this] { ListView1Change(); }); });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { vandra::guardedCall([this] { Edit1Change(); }); });
    connect(ComboBox1, &QComboBox::editTextChanged, this, [this] { vandra::guardedCall([this] { ComboBox1Change(); }); });
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { vandra::guardedCall([this] { SpinEdit1Change(); }); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { vandra::guardedCall([this] { CheckBox1Click(); }); });
    connect(AddBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { AddBtnClick(); }); });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { DeleteBtnClick(); }); });
    connect(ImportBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { ImportBtnClick(); }); });
    connect(ExportBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { ExportBtnClick(); }); });
}

// ListBox1 shows the fields that are free for the current index and ListBox2 those in it, in key
// order. ListBox3 on the right picks the index that the rest of the page shows.
void TFormTableDef::buildIndexesPage()
{
    Panel1 = new QFrame(TabIndexes);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setLineWidth(2);
    Edit2 = new QLineEdit(Panel1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("[&1] Index Name"), Panel1, Edit2);
    ListBox1 = makeFieldList(QStringLiteral("ListBox1"), Panel1);
    ListBox2 = makeFieldList(QStringLiteral("ListBox2"), Panel1);
    SpeedButton1 = makeSpeedButton(QStringLiteral("SpeedButton1"), QStringLiteral(">>"), QStringLiteral("All fields into the index"), Panel1);
    SpeedButton2 = makeSpeedButton(QStringLiteral("SpeedButton2"), QStringLiteral(">"), QStringLiteral("Selected fields into the index"), Panel1);
    SpeedButton3 = makeSpeedButton(QStringLiteral("SpeedButton3"), QStringLiteral("<"), QStringLiteral("Selected fields out of the index"), Panel1);
    SpeedButton4 = makeSpeedButton(QStringLiteral("SpeedButton4"), QStringLiteral("<<"), QStringLiteral("All fields out of the index"), Panel1);
    Edit3 = new QLineEdit(Panel1);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setReadOnly(true);
    // The expression is for display, so Tab passes it by; a click still gives it the focus, which
    // allows its text to be selected and copied.
    Edit3->setFocusPolicy(Qt::ClickFocus);
    QPalette ep = Edit3->palette();
    ep.setColor(QPalette::Base, QColor(0xc0, 0xc0, 0xc0));
    Edit3->setPalette(ep);
    Label6 = makeLabel(QStringLiteral("Label6"), QStringLiteral("Expression"), Panel1, Edit3);

    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(SpeedButton1);
    moves->addWidget(SpeedButton2);
    moves->addWidget(SpeedButton3);
    moves->addWidget(SpeedButton4);
    moves->addStretch(1);
    auto *lists = new QHBoxLayout;
    lists->addWidget(ListBox1, 1);
    lists->addLayout(moves);
    lists->addWidget(ListBox2, 1);
    auto *pl = new QVBoxLayout(Panel1);
    pl->setContentsMargins(vandra::scaled(6), vandra::scaled(6), vandra::scaled(6), vandra::scaled(6));
    pl->setSpacing(vandra::scaled(3));
    pl->addWidget(Label5);
    pl->addWidget(Edit2);
    pl->addLayout(lists, 1);
    pl->addWidget(Label6);
    pl->addWidget(Edit3);

    ListBox3 = new QListWidget(TabIndexes);
    ListBox3->setObjectName(QStringLiteral("ListBox3"));
    ListBox3->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox3->setUniformItemSizes(true);
    // As with ListView1, the focus events seen by the filter switch IndexListActive.
    ListBox3->installEventFilter(this);

    GroupBox1 = new QGroupBox(QStringLiteral("Option"), TabIndexes);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto makeCheck = [this](const QString &name, const QString &caption) {
        auto *c = new QCheckBox(caption, GroupBox1);
        c->setObjectName(name);
        return c;
    };
    PrimaryCheck = makeCheck(QStringLiteral("PrimaryCheck"), QStringLiteral("Primary Index"));
    UniqueCheck = makeCheck(QStringLiteral("UniqueCheck"), QStringLiteral("Unique Index"));
    DescCheck = makeCheck(QStringLiteral("DescCheck"), QStringLiteral("Descending Index"));
    ExpressionCheck = makeCheck(QStringLiteral("ExpressionCheck"), QStringLiteral("Expression Index"));
    CaseInCheck = makeCheck(QStringLiteral("CaseInCheck"), QStringLiteral("Case insensitive Index"));
    // Matches the option AddIndexParts gives a new index. It is set before the boxes are
    // connected, so PrimaryCheckClick does not run here, when there is no index to write to.
    CaseInCheck->setChecked(true);
    auto *gl = new QVBoxLayout(GroupBox1);
    gl->setSpacing(vandra::scaled(2));
    for (QCheckBox *c : {PrimaryCheck, UniqueCheck, DescCheck, ExpressionCheck, CaseInCheck})
        gl->addWidget(c);

    iAddBtn = makeButton(QStringLiteral("iAddBtn"), QStringLiteral("&Add"), TabIndexes);
    iDelBtn = makeButton(QStringLiteral("iDelBtn"), QStringLiteral("&Delete"), TabIndexes);
    auto *ib = new QHBoxLayout;
    ib->addWidget(iAddBtn);
    ib->addWidget(iDelBtn);
    auto *right = new QVBoxLayout;
    right->addWidget(ListBox3, 1);
    right->addWidget(GroupBox1);
    right->addLayout(ib);
    auto *page = new QHBoxLayout(TabIndexes);
    page->setContentsMargins(vandra::scaled(4), vandra::scaled(4), vandra::scaled(4), vandra::scaled(4));
    page->addWidget(Panel1, 3);
    page->addLayout(right, 2);

    QWidget::setTabOrder(Edit2, ListBox1);
    QWidget::setTabOrder(ListBox1, SpeedButton1);
    QWidget::setTabOrder(SpeedButton1, SpeedButton2);
    QWidget::setTabOrder(SpeedButton2, SpeedButton3);
    QWidget::setTabOrder(SpeedButton3, SpeedButton4);
    QWidget::setTabOrder(SpeedButton4, ListBox2);
    QWidget::setTabOrder(ListBox2, ListBox3);
    QWidget::setTabOrder(ListBox3, PrimaryCheck);
    QWidget::setTabOrder(PrimaryCheck, UniqueCheck);
    QWidget::setTabOrder(UniqueCheck, DescCheck);
    QWidget::setTabOrder(DescCheck, ExpressionCheck);
    QWidget::setTabOrder(ExpressionCheck, CaseInCheck);
    QWidget::setTabOrder(CaseInCheck, iAddBtn);
    QWidget::setTabOrder(iAddBtn, iDelBtn);

    // In a scroll area the drag and drop events go to the viewport, not to the list widget, so
    // that is where the filter must sit.
    for (QListWidget *l : {ListBox1, ListBox2})
        l->viewport()->installEventFilter(this);
    connect(Edit2, &QLineEdit::textChanged, this, [this] { vandra::guardedCall([this] { Edit2Change(); }); });
    connect(ListBox3, &QListWidget::currentRowChanged, this, [this] { vandra::guardedCall([this] { ListBox3Click(); }); });
    // A click on the row that is already current changes no row and so sends no currentRowChanged.
    // selectIndex makes rows current with signals blocked, and this second connection lets a click
    // on such a row still load it.
    connect(ListBox3, &QListWidget::itemClicked, this, [this] { vandra::guardedCall([this] { ListBox3Click(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { vandra::guardedCall([this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { vandra::guardedCall([this] { SpeedButton2Click(); }); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { vandra::guardedCall([this] { SpeedButton3Click(); }); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { vandra::guardedCall([this] { SpeedButton4Click(); }); });
    // One handler serves the five boxes, because it encodes them together into a single text
    // rather than changing one option.
    for (QCheckBox *c : {PrimaryCheck, UniqueCheck, DescCheck, ExpressionCheck, CaseInCheck})
        connect(c, &QCheckBox::toggled, this, [this] { vandra::guardedCall([this] { PrimaryCheckClick(); }); });
    connect(iAddBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { iAddBtnClick(); }); });
    connect(iDelBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([this] { iDelBtnClick(); }); });
}

// Both flags start false, meaning that edits go to the selected row. The serials give default
// names: AddBtnClick counts up before use, so the first field is Name1, while AddIndexParts counts
// up afterwards, so the first index is Index0.
void TFormTableDef::FormCreate()
{
    OverrideConfirm = true;
    IndexSerial = 0;
    FieldSerial = 0;
    ListViewActive = false;
    IndexListActive = false;
}

TModalResult TFormTableDef::ShowModal()
{
    return vandra::ShowModal(*this);
}

// Does two jobs: it turns focus changes of ListView1 and ListBox3 into their Enter and Exit calls,
// and it takes over drag and drop between the two field lists. Focus events are passed on to the
// widget; drag events on the two viewports are consumed.
bool TFormTableDef::eventFilter(QObject *watched, QEvent *event)
{
    bool handled = false;
    vandra::guardedCall([&] {
        const QEvent::Type t = event->type();
        if (t == QEvent::FocusIn || t == QEvent::FocusOut) {
            // Focus that leaves with the window (a message box, another application) comes back to the
            // same control: it is not an exit.
            const Qt::FocusReason r = static_cast<QFocusEvent *>(event)->reason();
            if (r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason)
                return;
            if (watched == ListView1)
                t == QEvent::FocusIn ? ListView1Enter() : ListView1Exit();
            else if (watched == ListBox3)
                t == QEvent::FocusIn ? ListBox3Enter() : ListBox3Exit();
            return;
        }
        if (watched != ListBox1->viewport() && watched != ListBox2->viewport())
            return;
        auto *target = watched == ListBox1->viewport() ? ListBox1 : ListBox2;
        if (t == QEvent::DragEnter || t == QEvent::DragMove) {
            // A drag enter event is a kind of drag move event in Qt, so this one cast fits both
            // types.
            auto *e = static_cast<QDragMoveEvent *>(event);
            if (ListBoxDragOver(e->source())) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            // Consumed even when refused, as the list's own handling would otherwise decide again
            // and could accept a drag from elsewhere.
            handled = true;
        } else if (t == QEvent::Drop) {
            auto *e = static_cast<QDropEvent *>(event);
            // Reported as a copy, so the list the drag started in does not remove the items a second
            // time: MoveDataList has moved them already.
            e->setDropAction(Qt::CopyAction);
            e->accept();
            handled = true;
            // The source is null when the drag comes from another application, and it may be some
            // other widget of this one. Either way the drop is swallowed and no field moves.
            if (auto *source = qobject_cast<QListWidget *>(e->source()); source && ListBoxDragOver(source))
                ListBoxDragDrop(source, target);
        }
    });
    return handled || QDialog::eventFilter(watched, event);
}

// While work is running, closing would take the form away from under runWithProgress. The request
// is just noted here, and the progress handler passes it to the session at its next report, so the
// form stays open and a second Cancel is needed to close it.
void TFormTableDef::reject()
{
    if (m_busy) {
        m_abortRequested = true;
        return;
    }
    QDialog::reject();
}

// Escape during long work means the same as Cancel: ask for a stop and keep the form open.
void TFormTableDef::keyPressEvent(QKeyEvent *event)
{
    vandra::guardedCall([&] {
        if (m_busy && event->key() == Qt::Key_Escape) {
            m_abortRequested = true;
            return;
        }
        QDialog::keyPressEvent(event);
    });
}

// --- index parts ------------------------------------------------------------------------------

TStringList *TFormTableDef::GetIndexPart(int part)
{
    switch (part) {
    case 2: return &FieldsPart;
    case 3: return &ExpressionPart;
    case 4: return &OptionsPart;
    default: throw Exception(QStringLiteral("Index Value must between 2..4"));
    }
}

// Replaces the whole list with the contents of the given one. It does not touch ListBox3, so the
// new list has to match its rows in number and order.
void TFormTableDef::SetIndexPart(int part, const TStringList &list)
{
    GetIndexPart(part)->Assign(list);
}

// --- the selected row and the last added row ----------------------------------------------------

QTreeWidgetItem *TFormTableDef::selectedRow() const
{
    const QList<QTreeWidgetItem *> rows = ListView1->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

// This and the other GetField methods read the selected row, not CurrentItem; fillWriteTable
// selects the rows one after another to read them all.
QString TFormTableDef::GetFieldName() const
{
    QTreeWidgetItem *r = selectedRow();
    if (!r)
        throw indexError(-1);
    return r->text(0);
}

// Looks the row's text up in ComboBox1 and takes the position as the type. Text typed by hand that
// matches no entry, or a type the list does not offer, ends in an exception that names the field.
TFieldType TFormTableDef::GetFieldType() const
{
    QTreeWidgetItem *r = selectedRow();
    if (!r)
        throw indexError(-1);
    const QString text = r->text(1);
    for (int i = 0; i < ComboBox1->count(); ++i)
        if (ComboBox1->itemText(i) == text)
            return TFieldType(i);
    throw Exception(QStringLiteral("No Structure found ! Field \"%1\" has the type \"%2\", which is not one of the field types \"ftUnknown\" to \"ftTypedBinary\"")
                        .arg(r->text(0), text));
}

// Unlike the display code in ListView1Change, which shows 0 for unreadable text, this throws when
// the text is no number, empty text included, so an export cannot go on with a made-up length.
int TFormTableDef::GetFieldLength() const
{
    QTreeWidgetItem *r = selectedRow();
    if (!r)
        throw indexError(-1);
    bool ok = false;
    const int v = r->text(2).trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(r->text(2)));
    return v;
}

// The cell holds a number, not a word: "0" is false and any other integer is true.
bool TFormTableDef::GetFieldRequired() const
{
    QTreeWidgetItem *r = selectedRow();
    if (!r)
        throw indexError(-1);
    bool ok = false;
    const int v = r->text(3).trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(r->text(3)));
    return v != 0;
}

// Writes to CurrentItem, the row last added by AddBtnClick, whatever the user has selected.
// DeleteBtnClick clears that pointer when the row goes, and the call then throws. The name in
// ListBox1 is not changed here; ImportTable does that itself.
void TFormTableDef::AddFieldName(const QString &name)
{
    if (!CurrentItem)
        throw indexError(-1);
    CurrentItem->setText(0, name);
}

void TFormTableDef::AddFieldType(TFieldType type)
{
    if (!CurrentItem)
        throw indexError(-1);
    // A type the editor's list does not offer (ftCursor) keeps its own name, so the row shows what the
    // table has and an export of it is refused by name.
    const int t = int(type);
    CurrentItem->setText(1, t >= 0 && t < ComboBox1->count() ? ComboBox1->itemText(t) : fieldTypeName(type));
}

void TFormTableDef::AddFieldLength(int size)
{
    if (!CurrentItem)
        throw indexError(-1);
    CurrentItem->setText(2, QString::number(size));
}

void TFormTableDef::AddFieldRequired(bool required)
{
    if (!CurrentItem)
        throw indexError(-1);
    CurrentItem->setText(3, required ? QStringLiteral("1") : QStringLiteral("0"));
}

// Returns the row number shared by ListBox3 and the three part lists, or -1 when no index is
// selected.
int TFormTableDef::selectedIndex() const
{
    const QList<QListWidgetItem *> sel = ListBox3->selectedItems();
    return sel.isEmpty() ? -1 : ListBox3->row(sel.first());
}

// A row outside the list, such as -1, just clears the selection.
void TFormTableDef::selectIndex(int row)
{
    // Selecting from code is not the user's pick: ListBox3Click runs only where the steps say so.
    const QSignalBlocker block(ListBox3);
    ListBox3->clearSelection();
    if (row >= 0 && row < ListBox3->count()) {
        ListBox3->setCurrentRow(row);
        ListBox3->item(row)->setSelected(true);
    }
}

// Renames the selected index, so during an import AddIndexParts must come first: it adds the row
// and selects it. The AddIndex methods below rely on the same order.
void TFormTableDef::AddIndexName(const QString &name)
{
    const int p = selectedIndex();
    // Called for its range check alone. With no index selected p is -1, and this throws before the
    // next line can use a null item.
    itemText(ListBox3, p);
    ListBox3->item(p)->setText(name.isEmpty() ? QString::fromLatin1(kPrimaryCaption) : name);
}

void TFormTableDef::AddIndexFields(const QString &fields)
{
    FieldsPart.SetStrings(selectedIndex(), fields);
}

void TFormTableDef::AddIndexOption(TIndexOptions options)
{
    OptionsPart.SetStrings(selectedIndex(), SetIndexOption(options));
}

void TFormTableDef::AddIndexExpression(const QString &expression)
{
    ExpressionPart.SetStrings(selectedIndex(), expression);
}

// Writes the names separated by tabs, as EncodeIndexOption does from the check boxes. Primary and
// unique give "ixPrimary", a tab and "ixUnique"; unique alone starts with the tab, which does no
// harm because the readers search for the names.
QString TFormTableDef::SetIndexOption(TIndexOptions options)
{
    QString s;
    if (options.testFlag(ixPrimary))
        s = QStringLiteral("ixPrimary");
    const std::pair<TIndexOption, const char *> rest[] = {
        {ixUnique, "ixUnique"}, {ixDescending, "ixDescending"}, {ixExpression, "ixExpression"},
        {ixCaseInsensitive, "ixCaseInsensitive"}};
    for (const auto &[option, name] : rest)
        if (options.testFlag(option))
            s += QLatin1Char('\t') + QLatin1String(name);
    return s;
}

// Finds each name anywhere in the text, so order and separators do not matter. This works because
// none of the five names is contained in another; a new option name must keep to that. Empty text
// gives no options.
TIndexOptions TFormTableDef::GetIndexOption(const QString &text)
{
    TIndexOptions o;
    const std::pair<TIndexOption, const char *> all[] = {
        {ixPrimary, "ixPrimary"}, {ixUnique, "ixUnique"}, {ixDescending, "ixDescending"},
        {ixExpression, "ixExpression"}, {ixCaseInsensitive, "ixCaseInsensitive"}};
    for (const auto &[option, name] : all)
        if (text.contains(QLatin1String(name)))
            o |= option;
    return o;
}

// --- fields page --------------------------------------------------------------------------------

void TFormTableDef::ListView1Enter()
{
    ListViewActive = true;
}

void TFormTableDef::ListView1Exit()
{
    ListViewActive = false;
}

// Fills the editors from the row, but just while the list has the focus. The setters below fire
// the editors' change handlers, and the same flag makes those return at once, so showing a row
// never writes to it.
void TFormTableDef::ListView1Change()
{
    QTreeWidgetItem *r = selectedRow();
    if (!ListViewActive || !r)
        return;
    Edit1->setText(r->text(0));
    ComboBox1->setEditText(r->text(1));
    SpinEdit1->setValue(r->text(2).toInt());
    CheckBox1->setChecked(r->text(3).toInt() != 0);
}

// Runs on each keystroke, so a name passes through its half-typed forms: going from "ID" to "IDX"
// is one rename, and clearing the box first makes the name empty. Each step is carried to the
// index page at once, since the fields there are known by name alone.
void TFormTableDef::Edit1Change()
{
    QTreeWidgetItem *r = selectedRow();
    if (ListViewActive || !r)
        return;
    const QString oldName = r->text(0);
    const QString newName = Edit1->text();
    if (oldName == newName)
        return;
    r->setText(0, newName);
    // The index page follows the field by its name: the field may be in either list, in any place.
    bool renamed = false;
    // At most one entry is renamed across both lists, as a field stands in one of them. When two
    // fields share a name, the first match is taken.
    for (QListWidget *list : {ListBox1, ListBox2}) {
        for (int i = 0; i < list->count() && !renamed; ++i) {
            if (list->item(i)->text() == oldName) {
                list->item(i)->setText(newName);
                renamed = true;
            }
        }
    }
    // The lists show the current index only, while the field may belong to others too, so the
    // stored texts of all the indexes are changed as well.
    for (int i = 0; i < FieldsPart.Count(); ++i)
        FieldsPart.SetStrings(i, replaceFieldInText(FieldsPart.Strings(i), oldName, newName));
}

// Stores the text as it is typed, without a check. A name that is still unfinished at export is
// refused by GetFieldType.
void TFormTableDef::ComboBox1Change()
{
    QTreeWidgetItem *r = selectedRow();
    if (ListViewActive || !r || r->columnCount() < 2)
        return;
    r->setText(1, ComboBox1->currentText());
}

void TFormTableDef::SpinEdit1Change()
{
    QTreeWidgetItem *r = selectedRow();
    if (ListViewActive || !r || r->columnCount() < 2)
        return;
    r->setText(2, QString::number(SpinEdit1->value()));
}

void TFormTableDef::CheckBox1Click()
{
    QTreeWidgetItem *r = selectedRow();
    if (ListViewActive || !r || r->columnCount() < 2)
        return;
    r->setText(3, CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

// Adds the row and its entry in ListBox1 together, so the new field is at once available to
// indexes. CurrentItem is set here for the AddField methods, which is why ImportTable calls this
// before them for each field.
void TFormTableDef::AddBtnClick()
{
    // Counts up and never goes back, so deleting Name2 and adding another field gives a new number
    // rather than Name2 again.
    ++FieldSerial;
    auto *row = new QTreeWidgetItem(ListView1);
    CurrentItem = row;
    row->setText(0, QStringLiteral("Name") + QString::number(FieldSerial));
    row->setText(1, QStringLiteral("ftString"));
    row->setText(2, QStringLiteral("0"));
    row->setText(3, QStringLiteral("0"));
    ListView1->clearSelection();
    ListView1->setCurrentItem(row);
    row->setSelected(true);
    ListView1->scrollToItem(row);
    ListBox1->addItem(row->text(0));
    ListBox1->setCurrentRow(ListBox1->count() - 1);
    Edit1->setFocus(Qt::OtherFocusReason);
}

void TFormTableDef::DeleteBtnClick()
{
    QTreeWidgetItem *r = selectedRow();
    if (!r)
        return;
    // The place, the following row and the name are all fetched before the row is deleted, since
    // none of them can be had from it afterwards.
    const int p = ListView1->indexOfTopLevelItem(r);
    QTreeWidgetItem *next = ListView1->topLevelItem(p + 1);
    const QString name = r->text(0);
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (ListBox1->item(i)->text() == name) {
            // takeItem hands the item over to the caller, so it must be deleted here or it would
            // leak.
            delete ListBox1->takeItem(i);
            break;
        }
    }
    // Without this the AddField methods would write to a deleted row; with null they throw
    // instead.
    if (CurrentItem == r)
        CurrentItem = nullptr;
    delete r;
    // The view makes another row current when the current one goes; only the row that followed the
    // deleted one is selected, and none after the last.
    ListView1->clearSelection();
    if (next) {
        ListView1->setCurrentItem(next);
        next->setSelected(true);
    }
}

// --- long work ----------------------------------------------------------------------------------

void TFormTableDef::setStatus(const QString &text)
{
    StatusLabel->setText(text);
    // Paints at once, because the work that usually follows does not return to the event loop, and
    // the text would otherwise show up too late.
    StatusLabel->repaint();
}

// Runs the work with the session's progress reports sent to this form, and puts handler, pages and
// OK button back whether the work ends normally or throws. The exception goes on to the caller.
// Calls must not be nested, since the inner one would clear m_busy while the outer is still at
// work.
void TFormTableDef::runWithProgress(TTable *table, const std::function<void()> &work)
{
    // Reports come from the session the table works in, so that is the one to hook; when no
    // session has that name, the global one is used.
    TSession *session = vandra::data::sessionList()->FindSession(table->SessionName());
    if (!session)
        session = ::Session;
    const auto previous = session->progressHandler();
    m_busy = true;
    // Cleared for each run, or a Cancel from an earlier run would stop this one at its first
    // report.
    m_abortRequested = false;
    const bool pagesEnabled = PageControl->isEnabled();
    PageControl->setEnabled(false);
    BitBtn1->setEnabled(false);
    session->setProgressHandler([this](int percent, const QString &message) {
        // A negative percent leaves the bar as it is, so a report can carry a message alone. Other
        // values are held within the bar's present range, which an import sets to its count of
        // fields or indexes.
        if (percent >= 0)
            ProgressBar1->setValue(qBound(ProgressBar1->minimum(), percent, ProgressBar1->maximum()));
        if (!message.isEmpty())
            StatusLabel->setText(message);
        // Lets the user's Cancel in; the rest of the form is disabled meanwhile.
        QCoreApplication::processEvents();
        // A report of completion comes after the work is done; stopping then would undo nothing.
        return percent >= 100 || !m_abortRequested;
    });
    auto restore = [&] {
        session->setProgressHandler(previous);
        PageControl->setEnabled(pagesEnabled);
        BitBtn1->setEnabled(true);
        m_busy = false;
    };
    try {
        work();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// --- import ---------------------------------------------------------------------------------------

void TFormTableDef::ImportBtnClick()
{
    if (!OpenFileDlg->Execute())
        return;
    const QString file = OpenFileDlg->GetFileName();
    ImportTable(QFileInfo(file).absolutePath(), file);
}

// Prefers the shared module whenever there is one. Otherwise a module is made on first need, kept
// in the caller's pointer for later calls and owned by the form, so nobody has to delete it.
static TDMTableDef *workingModule(QObject *form, TDMTableDef *&own)
{
    if (DMTableDef)
        return DMTableDef;
    if (!own)
        own = new TDMTableDef(form);
    return own;
}

// Reads fields first, then indexes. The fields are added below the rows already in ListView1,
// while the index list is emptied and filled anew. If the work fails or is stopped, the table is
// closed, the rows added so far stay, and the exception reaches the caller.
void TFormTableDef::ImportTable(const QString &databaseName, const QString &tableName)
{
    setStatus(QStringLiteral("Reading Table Structures ..."));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    TDMTableDef *dm = workingModule(this, m_ownModule);
    TTable *t = dm->ReadTable;
    // The module may be shared, so ReadTable can still be open from earlier use; it is closed
    // before its names are changed.
    t->Close();
    t->SetDatabaseName(databaseName);
    t->SetTableName(tableName);
    runWithProgress(t, [&] {
        try {
            t->Open();
            setStatus(QStringLiteral("Importing Fields' Structure ..."));
            TFieldDefs *fields = t->FieldDefs();
            ProgressBar1->setValue(0);
            // At least 1, because a QProgressBar whose minimum and maximum are both 0 shows an
            // endless busy animation. A table with 3 fields gets the range 0 to 3.
            ProgressBar1->setMaximum(qMax(1, fields->Count()));
            for (int i = 0; i < fields->Count(); ++i) {
                const TFieldDef *f = fields->Items(i);
                AddBtnClick();
                // The default name has to be kept before AddFieldName overwrites it, as it is the
                // sole link to the new entry in ListBox1.
                const QString defaultName = CurrentItem->text(0);
                AddFieldName(f->Name());
                AddFieldType(f->DataType());
                AddFieldLength(f->Size());
                AddFieldRequired(f->Required());
                // Searches from the end, where AddBtnClick has just put the entry, so an older
                // field that happens to have the same name is not renamed by mistake.
                for (int k = ListBox1->count() - 1; k >= 0; --k) {
                    if (ListBox1->item(k)->text() == defaultName) {
                        ListBox1->item(k)->setText(CurrentItem->text(0));
                        break;
                    }
                }
                ProgressBar1->setValue(i + 1);
            }
            setStatus(QStringLiteral("Importing Indexes' Structure ..."));
            TIndexDefs *indexes = t->IndexDefs();
            // Must come before the count is read, since the bar's range and the loop below both
            // depend on it.
            indexes->Update();
            ProgressBar1->setValue(0);
            ProgressBar1->setMaximum(qMax(1, indexes->Count()));
            {
                // Emptying the list changes its current row. With signals on, ListBox3Click could
                // run while the list and the three part lists do not match.
                const QSignalBlocker block(ListBox3);
                ListBox3->clear();
            }
            FieldsPart.Clear();
            ExpressionPart.Clear();
            OptionsPart.Clear();
            for (int i = 0; i < indexes->Count(); ++i) {
                const TIndexDef *ix = indexes->Items(i);
                // Adds one entry to each part list and selects the new row; the four calls after
                // it write to the selected row.
                AddIndexParts();
                AddIndexName(ix->Name());
                AddIndexFields(ix->Fields());
                AddIndexOption(ix->Options());
                AddIndexExpression(ix->Expression());
                ProgressBar1->setValue(i + 1);
            }
        } catch (...) {
            t->Close();
            throw;
        }
    });
    ShowMessage(QStringLiteral("Import Operation Complete"));
    setStatus(QStringLiteral("..."));
    t->Close();
}

// --- export ---------------------------------------------------------------------------------------

void TFormTableDef::ExportBtnClick()
{
    if (!ExportFileDlg->Execute())
        return;
    const QString file = ExportFileDlg->GetFileName();
    ExportTable(QFileInfo(file).absolutePath(), file, true);
}

// The GetField methods read the selected row, so each row is selected in turn. Afterwards the
// user's own selection is put back, on the failing path as well as the normal one.
void TFormTableDef::fillWriteTable(TTable *table)
{
    // Every row is read before the engine is asked, so a row the engine cannot be given stops the
    // export with nothing created.
    table->FieldDefs()->Clear();
    QTreeWidgetItem *keep = selectedRow();
    try {
        for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = ListView1->topLevelItem(i);
            {
                // Blocked so that walking through the rows does not load each of them into the
                // editors.
                const QSignalBlocker block(ListView1);
                ListView1->clearSelection();
                row->setSelected(true);
            }
            table->FieldDefs()->Add(GetFieldName(), GetFieldType(), GetFieldLength(), GetFieldRequired());
        }
    } catch (...) {
        const QSignalBlocker block(ListView1);
        ListView1->clearSelection();
        if (keep)
            keep->setSelected(true);
        throw;
    }
    {
        const QSignalBlocker block(ListView1);
        ListView1->clearSelection();
        if (keep)
            keep->setSelected(true);
    }
    table->IndexDefs()->Clear();
    // Row i of ListBox3 and entry i of the part lists belong to the same index, which is why they
    // are added and deleted together everywhere.
    for (int i = 0; i < ListBox3->count(); ++i) {
        QString name = ListBox3->item(i)->text();
        // The caption the editor shows for a table's unnamed primary index names no index.
        if (name == QLatin1String(kPrimaryCaption))
            name.clear();
        table->IndexDefs()->Add(name, FieldsPart.Strings(i), GetIndexOption(OptionsPart.Strings(i)));
    }
}

// Returns false when the replacement is declined and true once the table has been created;
// failures come as exceptions. OverrideEvent, when set, takes the place of the built-in question
// and is asked whether or not the table exists. With OverrideConfirm off and no handler, nothing
// is asked.
bool TFormTableDef::ExportTable(const QString &databaseName, const QString &tableName, bool askBeforeReplacing)
{
    bool Continue = true;
    if (askBeforeReplacing) {
        if (OverrideEvent) {
            OverrideEvent(this, Continue);
        } else if (OverrideConfirm) {
            bool exists = false;
            // An alias may lead to something other than a folder, so the table itself is asked
            // whether it exists instead of looking for a file.
            if (::Session->IsAlias(databaseName)) {
                TDMTableDef *dm = workingModule(this, m_ownModule);
                dm->WriteTable->SetDatabaseName(databaseName);
                dm->WriteTable->SetTableName(tableName);
                exists = dm->WriteTable->Exists();
            } else {
                // The file the engine would replace: it keeps only the file name of the table name.
                exists = QFileInfo::exists(QDir(databaseName).filePath(QFileInfo(tableName).fileName()));
            }
            if (exists && MessageDlg(QStringLiteral("File Exists, override ?"), mtConfirmation, {mbOK, mbCancel}, 0) != mrOk)
                Continue = false;
        }
    }
    if (!Continue)
        return false;
    TDMTableDef *dm = workingModule(this, m_ownModule);
    TTable *t = dm->WriteTable;
    t->Close();
    fillWriteTable(t);
    t->SetDatabaseName(databaseName);
    t->SetTableName(tableName);
    // Comes after the definitions and both names are set, because the answer depends on the engine
    // those names lead to, and before CreateTable, so a refusal leaves no table behind.
    vandra::tablestruct::CheckTableDefinition(*t);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    try {
        runWithProgress(t, [&] { t->CreateTable(); });
    } catch (...) {
        // Wipes the last progress message, which would otherwise stay on the form as if the work
        // were still going on.
        setStatus(QStringLiteral("  "));
        throw;
    }
    ShowMessage(QStringLiteral("Table Export Successfull !"));
    setStatus(QStringLiteral("  "));
    return true;
}

// --- indexes page --------------------------------------------------------------------------------

void TFormTableDef::AddIndexParts()
{
    ListBox3->addItem(QStringLiteral("Index") + QString::number(IndexSerial));
    selectIndex(ListBox3->count() - 1);
    FieldsPart.Add(QString());
    ExpressionPart.Add(QString());
    OptionsPart.Add(QStringLiteral("ixCaseInsensitive"));
    ++IndexSerial;
}

// Removes the index from the part lists and from ListBox3 under the same row number, which keeps
// the rows after it in step.
void TFormTableDef::DeleteIndexParts()
{
    if (ListBox3->count() == 0)
        return;
    const int p = selectedIndex();
    const int n = ListBox3->count();
    const int after = p > n ? n : (p < n ? 0 : p);
    FieldsPart.Delete(p);
    ExpressionPart.Delete(p);
    OptionsPart.Delete(p);
    {
        // Taking the item out moves the current row, and ListBox3Click must not run in the middle
        // of the removal. iDelBtnClick calls it once everything is in step again.
        const QSignalBlocker block(ListBox3);
        delete ListBox3->takeItem(p);
    }
    selectIndex(after);
}

// Tells whether a change in the editors should be stored. It is false while ListBox3 has the
// focus, for then the change comes from showing a row. Otherwise it makes sure that an index is
// selected, taking the last one or adding a first one if there is none.
bool TFormTableDef::SetListBoxFocus()
{
    if (IndexListActive)
        return false;
    const int p = selectedIndex();
    if (p >= 0 && p < ListBox3->count())
        return true;
    if (ListBox3->count() == 0)
        AddIndexParts();
    selectIndex(ListBox3->count() - 1);
    return true;
}

// Typing a name with no index in the list creates one: SetListBoxFocus adds Index0, and its name
// is then replaced by the typed text.
void TFormTableDef::Edit2Change()
{
    if (SetListBoxFocus())
        ListBox3->item(selectedIndex())->setText(Edit2->text());
}

// Joins the names in the order of ListBox2, which is the key order of the index: City above Name
// gives "City;Name". It appends to whatever S holds, so callers start with an empty text.
void TFormTableDef::EncodeFields(QString &S) const
{
    for (int i = 0; i < ListBox2->count(); ++i) {
        if (S.isEmpty())
            S = ListBox2->item(i)->text();
        else
            S += QLatin1Char(';') + ListBox2->item(i)->text();
    }
}

// Called after each move between the lists, as the lists are just a view and FieldsPart is what
// gets exported. An index emptied of its fields is stored as empty text.
void TFormTableDef::EncodeFieldstoDataStore()
{
    if (!SetListBoxFocus())
        return;
    QString s;
    EncodeFields(s);
    FieldsPart.SetStrings(selectedIndex(), s);
}

// Shows the fields of one index. All fields go back to ListBox1 first, then those named in S are
// taken over one by one, so the result does not depend on which index was shown before. Nothing is
// written to FieldsPart. S is a copy because the loop eats it up.
void TFormTableDef::DecodeFields(QString S)
{
    SelectAll(ListBox2);
    MoveDataList(ListBox2, ListBox1);
    auto take = [this](const QString &part) {
        ListBox2->addItem(part);
        ListBox2->setCurrentRow(ListBox2->count() - 1);
        for (int i = 0; i < ListBox1->count(); ++i) {
            if (ListBox1->item(i)->text() == part) {
                delete ListBox1->takeItem(i);
                break;
            }
        }
    };
    int at;
    // With "A;B;C" the loop takes A and leaves "B;C", then takes B and leaves "C"; the last name
    // has no semicolon after it and is handled below.
    while ((at = S.indexOf(QLatin1Char(';'))) >= 0) {
        const QString part = S.left(at);
        S.remove(0, at + 1);
        take(part);
    }
    if (!S.isEmpty() && SearchListView(S))
        take(S);
}

// The name must match exactly, upper and lower case included.
bool TFormTableDef::SearchListView(const QString &Name) const
{
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->text(0) == Name)
            return true;
    return false;
}

// Selecting first is what makes the move cover the whole list; SpeedButton2Click leaves that step
// out and works with the user's own selection. The result is stored after the move, so that it is
// read from the finished list.
void TFormTableDef::SpeedButton1Click()
{
    SelectAll(ListBox1);
    MoveDataList(ListBox1, ListBox2);
    EncodeFieldstoDataStore();
}

void TFormTableDef::SpeedButton2Click()
{
    MoveDataList(ListBox1, ListBox2);
    EncodeFieldstoDataStore();
}

void TFormTableDef::SpeedButton3Click()
{
    MoveDataList(ListBox2, ListBox1);
    EncodeFieldstoDataStore();
}

void TFormTableDef::SpeedButton4Click()
{
    SelectAll(ListBox2);
    MoveDataList(ListBox2, ListBox1);
    EncodeFieldstoDataStore();
}

// Accepts drags from the two field lists alone. A null source, as from another application, fails
// the test too.
bool TFormTableDef::ListBoxDragOver(QObject *Source) const
{
    return Source == ListBox1 || Source == ListBox2;
}

void TFormTableDef::ListBoxDragDrop(QListWidget *Source, QListWidget *Target)
{
    MoveDataList(Source, Target);
    EncodeFieldstoDataStore();
}

// The check boxes' counterpart of SetIndexOption, with the same text format, so GetIndexOption can
// read what either of them wrote. S is cleared first, and no ticked box leaves it empty.
void TFormTableDef::EncodeIndexOption(QString &S) const
{
    S.clear();
    if (PrimaryCheck->isChecked())
        S = QStringLiteral("ixPrimary");
    const std::pair<QCheckBox *, const char *> rest[] = {
        {UniqueCheck, "ixUnique"}, {DescCheck, "ixDescending"}, {ExpressionCheck, "ixExpression"},
        {CaseInCheck, "ixCaseInsensitive"}};
    for (const auto &[box, name] : rest)
        if (box->isChecked())
            S += QLatin1Char('\t') + QLatin1String(name);
}

// Each box that changes fires PrimaryCheckClick, which returns at once while ListBox3 has the
// focus, so browsing through the indexes does not rewrite their options.
void TFormTableDef::DecodeIndexOption(const QString &S)
{
    const std::pair<QCheckBox *, const char *> all[] = {
        {PrimaryCheck, "ixPrimary"}, {UniqueCheck, "ixUnique"}, {DescCheck, "ixDescending"},
        {ExpressionCheck, "ixExpression"}, {CaseInCheck, "ixCaseInsensitive"}};
    for (const auto &[box, name] : all)
        box->setChecked(S.contains(QLatin1String(name)));
}

// Stores the state of the five boxes for the selected index, whichever of them was clicked. The
// flag tells a click by the user from a change made while a row is being shown.
void TFormTableDef::PrimaryCheckClick()
{
    if (IndexListActive)
        return;
    QString s;
    EncodeIndexOption(s);
    OptionsPart.SetStrings(selectedIndex(), s);
}

// Loads the selected index into the editors: name, fields, expression and options. With nothing
// selected the editors keep what they show.
void TFormTableDef::ListBox3Click()
{
    const int p = selectedIndex();
    if (p < 0 || p >= ListBox3->count())
        return;
    Edit2->setText(ListBox3->item(p)->text());
    DecodeFields(FieldsPart.Strings(p));
    Edit3->setText(ExpressionPart.Strings(p));
    DecodeIndexOption(OptionsPart.Strings(p));
}

void TFormTableDef::ListBox3Enter()
{
    IndexListActive = true;
}

void TFormTableDef::ListBox3Exit()
{
    IndexListActive = false;
}

// ListBox3Click is called by hand because selectIndex blocks the signal that would normally load
// the row. The name box then takes the focus, ready for a name in place of the default one.
void TFormTableDef::iAddBtnClick()
{
    AddIndexParts();
    ListBox3Click();
    Edit2->setFocus(Qt::OtherFocusReason);
}

// After the deletion the newly selected index is loaded by hand, again because the selection was
// made with signals blocked.
void TFormTableDef::iDelBtnClick()
{
    DeleteIndexParts();
    ListBox3Click();
}
