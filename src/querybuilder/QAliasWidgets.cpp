// The list box, combo box and radio group of the builder dialog (declared in QAliasU.h).
#include "querybuilder/QAliasU.h"

#include "querybuilder/QAliasShared.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Marks a drag as coming from one of the builder's lists. Data without this format gives an empty
// source name, which acceptsDrag refuses.
const char *const kDragFormat = "application/x-vandra-qb-source";
} // namespace

// ---------------------------------------------------------------------------------------------
// TQBListBox

TQBListBox::TQBListBox(const QString &name, QWidget *parent) : QListWidget(parent)
{
    // The object name is also what a drag carries to identify its source list.
    setObjectName(name);
    // Drags are ours, not the view's own; the mode is set first because it also switches drops off.
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

// In a list with several selected rows the current one has priority: with rows 2 and 5 selected,
// the result is 5 if row 5 is current, but 2 if the current row is an unselected one.
int TQBListBox::ItemIndex() const
{
    // Qt keeps a current row even when nothing is selected (tabbing into a list makes the first row
    // current): that row is not what the user chose.
    const int current = currentRow();
    if (current >= 0 && item(current)->isSelected())
        return current;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            return i;
    return -1;
}

void TQBListBox::ClearChoice()
{
    clearSelection();
    // NoUpdate moves only the current row and leaves the selection, cleared just before,
    // untouched.
    setCurrentRow(-1, QItemSelectionModel::NoUpdate);
}

int TQBListBox::ItemAtPos(const QPoint &pos) const
{
    const QModelIndex idx = indexAt(pos);
    // Count works as an insert position at the end: a drop below the last of 4 items gives 4.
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

// The returned object has no parent. In mouseMoveEvent the QDrag takes ownership; any other caller
// must free it.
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
    // The base class goes first, so the selection already reflects this press when OnMouseDown
    // runs.
    QListWidget::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = e->position().toPoint();
        if (OnMouseDown)
            vandra::guardedCall([&] { OnMouseDown(this, m_pressPos); });
    }
}

void TQBListBox::mouseMoveEvent(QMouseEvent *e)
{
    // Small movements stay ordinary mouse moves. With a start distance of 10, a press at (10,10)
    // moved to (14,13) measures 4 + 3 = 7 and starts nothing.
    if (!m_pressed || !(e->buttons() & Qt::LeftButton)
        || (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
        QListWidget::mouseMoveEvent(e);
        return;
    }
    // Reset before the drag runs, so one press starts at most one drag. A press on empty space
    // uses it up too.
    m_pressed = false;
    if (!indexAt(m_pressPos).isValid())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData(this));
    // Blocks until the drag ends. The resulting action is ignored, so this list removes nothing by
    // itself; moving the items is up to the receiver's OnDragDrop.
    drag->exec(Qt::MoveAction);
}

void TQBListBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    QListWidget::mouseDoubleClickEvent(e);
    if (OnDblClick)
        vandra::guardedCall([&] { OnDblClick(this); });
}

void TQBListBox::keyPressEvent(QKeyEvent *e)
{
    // The list handles the key first, so after an arrow key the handler sees the new row.
    QListWidget::keyPressEvent(e);
    if (OnKeyDown)
        vandra::guardedCall([&] { OnKeyDown(this, e->key()); });
}

// A list without an OnDragOver handler accepts nothing.
bool TQBListBox::acceptsDrag(const QString &source)
{
    // The user's handler decides; one that throws refuses the drop and its error is shown.
    return !source.isEmpty() && OnDragOver && vandra::guardedValue(false, [&] { return OnDragOver(this, source); });
}

void TQBListBox::dragEnterEvent(QDragEnterEvent *e)
{
    if (acceptsDrag(dragSourceName(e->mimeData())))
        e->acceptProposedAction();
    else
        e->ignore();
}

// Asked again on each move, so the answer may change while the drag is over the list.
void TQBListBox::dragMoveEvent(QDragMoveEvent *e)
{
    if (acceptsDrag(dragSourceName(e->mimeData())))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TQBListBox::dropEvent(QDropEvent *e)
{
    const QString src = dragSourceName(e->mimeData());
    // The handler is asked once more at the drop itself, and OnDragDrop runs only after a yes.
    if (!acceptsDrag(src)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (OnDragDrop)
        vandra::guardedCall([&] { OnDragDrop(this, src, e->position().toPoint()); });
}

// ---------------------------------------------------------------------------------------------
// ErrSyntax, TQBComboBox

ErrSyntax::ErrSyntax() : Exception(QStringLiteral("Syntax Error !")) {}

TQBComboBox::TQBComboBox(const QString &name, QWidget *parent) : QComboBox(parent)
{
    setObjectName(name);
    setEditable(true);
    // Text typed and confirmed with Enter stays in the edit field and does not become a list item.
    setInsertPolicy(QComboBox::NoInsert);
}

void TQBComboBox::showPopup()
{
    // The handler must run before the count is tested, since it may be what fills an empty list.
    if (OnDropDown)
        vandra::guardedCall([&] { OnDropDown(this); });
    // An empty list would open as a bare popup that takes the next clicks of the mouse.
    if (count() == 0)
        return;
    QComboBox::showPopup();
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
        // Radio buttons with the same parent exclude each other in Qt, so no button group is
        // needed. Their object names count from 0, such as SortGroup_0 for the first button of
        // SortGroup.
        auto *b = new QRadioButton(items[i], this);
        b->setObjectName(QStringLiteral("%1_%2").arg(name).arg(i));
        lay->addWidget(b);
        m_buttons << b;
    }
}

// Gives -1 as long as no button is checked, which is the state after construction.
int TQBRadioGroup::ItemIndex() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    return -1;
}

void TQBRadioGroup::SetItemIndex(int index)
{
    // An index out of range yields a null pointer and changes nothing, so passing -1 does not
    // clear the choice.
    if (QRadioButton *b = m_buttons.value(index))
        b->setChecked(true);
}

