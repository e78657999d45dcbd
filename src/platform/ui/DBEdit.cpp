#include "platform/ui/DBEdit.h"

#include "platform/core/Application.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>

namespace {

bool isNumericType(TFieldType t)
{
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
        return true;
    default:
        return false;
    }
}

// Keys that change the text of a line edit (and so need the dataset in edit mode first).
bool changesText(QKeyEvent *e)
{
    if (e == QKeySequence::Paste || e == QKeySequence::Cut || e == QKeySequence::Undo || e == QKeySequence::Redo ||
        e == QKeySequence::DeleteEndOfWord || e == QKeySequence::DeleteStartOfWord || e == QKeySequence::DeleteEndOfLine)
        return true;
    if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace)
        return true;
    const QString t = e->text();
    return !t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

TDBEdit::TDBEdit(QWidget *owner) : TDBEditSignals(owner), m_link(std::make_unique<TFieldDataLink>())
{
    initComponent(owner);
    m_link->SetControl(this);
    m_link->OnDataChange = [this](QObject *) { DataChange(); };
    m_link->OnEditingChange = [this](QObject *) { EditingChange(); };
    m_link->OnUpdateData = [this](QObject *) { UpdateData(); };
    m_link->OnActiveChange = [this](QObject *) { DataChange(); };
    connect(this, &QLineEdit::textEdited, this, vandra::guarded([this] { m_link->SetModified(); }));
    // The text changed, typed or shown from the field.
    connect(this, &QLineEdit::textChanged, this, vandra::guarded([this] {
        if (OnChange)
            OnChange(this);
        Q_EMIT TDBEditSignals::OnChange(this);
    }));
    applyReadOnly();
}

TDBEdit::~TDBEdit()
{
    releaseComponent();
    // The link must not call back into a half-destroyed edit.
    m_link->OnDataChange = nullptr;
    m_link->OnEditingChange = nullptr;
    m_link->OnUpdateData = nullptr;
    m_link->OnActiveChange = nullptr;
    m_link.reset();
}

TDataSource *TDBEdit::GetDataSource() const { return m_link->DataSource(); }

void TDBEdit::SetDataSource(TDataSource *source)
{
    m_link->SetDataSource(source);
    DataChange();
}

QString TDBEdit::GetDataField() const { return m_link->FieldName(); }

void TDBEdit::SetDataField(const QString &fieldName)
{
    m_link->SetFieldName(fieldName);
    DataChange();
}

bool TDBEdit::GetReadOnly() const { return m_link->ReadOnly(); }

void TDBEdit::SetReadOnly(bool readOnly)
{
    m_link->SetReadOnly(readOnly);
    applyReadOnly();
}

void TDBEdit::SetMaxLength(int length)
{
    m_maxLength = qMax(0, length);
    DataChange();
}

TField *TDBEdit::Field() const { return m_link->Field(); }

void TDBEdit::Reset()
{
    m_link->Reset();
    selectAll();
}

void TDBEdit::UpdateRecord() { m_link->UpdateRecord(); }

void TDBEdit::applyReadOnly()
{
    // The text can be changed only while the dataset is being edited; typing asks for edit mode first
    // (keyPressEvent), so a browsing dataset is never changed behind the user's back.
    QLineEdit::setReadOnly(!m_link->Editing());
}

void TDBEdit::setMaxLengthKeepingSelection(int length)
{
    // QLineEdit sets its text again on every setMaxLength, which drops the selection.
    if (length != maxLength())
        QLineEdit::setMaxLength(length);
}

void TDBEdit::DataChange()
{
    TField *f = m_link->Field();
    if (f) {
        const bool editText = m_focused && m_link->CanModify();
        setAlignment(isNumericType(f->DataType()) && !editText ? Qt::AlignRight | Qt::AlignVCenter
                                                                : Qt::AlignLeft | Qt::AlignVCenter);
        int max = m_maxLength;
        if (max == 0 && (f->DataType() == ftString) && f->Size() > 0)
            max = f->Size();
        setMaxLengthKeepingSelection(max > 0 ? max : 32767);
        // Setting the same text would drop the user's selection (typing over a selected value first
        // puts the dataset in edit mode, which shows the record again).
        // The field's mask applies to what the user types, not to the shown value.
        const QString mask = editText ? f->EditMask() : QString();
        if (mask != inputMask())
            setInputMask(mask);
        const QString shown = editText ? f->Text() : f->DisplayText();
        // A masked text reads back with the mask's literals, so it is compared with what was shown.
        const bool same = mask.isEmpty() ? shown == text() : (shown == m_lastShown && !isModified());
        if (!same)
            setText(shown);
        m_lastShown = shown;
    } else {
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (!inputMask().isEmpty())
            setInputMask(QString());
        setMaxLengthKeepingSelection(m_maxLength > 0 ? m_maxLength : 32767);
        // At design time an unbound edit shows its name, as the host's designer does.
        setText((ComponentState() & csDesigning) ? GetName() : QString());
    }
    setModified(false);
    applyReadOnly();
}

void TDBEdit::EditingChange() { applyReadOnly(); }

void TDBEdit::UpdateData()
{
    if (TField *f = m_link->Field())
        f->SetText(text());
}

bool TDBEdit::beginTyping()
{
    if (!m_link->Field() || !m_link->CanModify())
        return false;
    return m_link->Edit();
}

void TDBEdit::keyPressEvent(QKeyEvent *event)
{
    vandra::guardedCall([&] {
        switch (event->key()) {
        case Qt::Key_Escape:
            if (m_link->Modified()) {
                Reset();
                event->accept();
                return;
            }
            event->ignore();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_link->Modified()) {
                m_link->UpdateRecord();
                selectAll();
            }
            // Enter goes on to the form too (a dialog's default button), as a plain line edit's does.
            QLineEdit::keyPressEvent(event);
            return;
        default:
            break;
        }
        if (changesText(event) && !m_link->Editing() && !beginTyping()) {
            event->accept();   // the dataset cannot be edited: the key is dropped
            return;
        }
        QLineEdit::keyPressEvent(event);
    });
}

void TDBEdit::inputMethodEvent(QInputMethodEvent *event)
{
    vandra::guardedCall([&] {
        if (!m_link->Editing() && !event->commitString().isEmpty() && !beginTyping()) {
            event->accept();
            return;
        }
        QLineEdit::inputMethodEvent(event);
    });
}

void TDBEdit::focusInEvent(QFocusEvent *event)
{
    vandra::guardedCall([&] {
        m_focused = true;
        if (!m_link->Modified())
            DataChange();   // the editing text replaces the display text
        QLineEdit::focusInEvent(event);
    });
}

void TDBEdit::focusOutEvent(QFocusEvent *event)
{
    vandra::guardedCall([&] {
        // Only leaving the edit for another control of a shown form writes the value: switching windows
        // or opening a popup does not leave it, and a form that closes has no one to show an error to.
        const bool leaving = event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason &&
                             window()->isVisible();
        if (!leaving) {
            QLineEdit::focusOutEvent(event);
            return;
        }
        try {
            m_link->UpdateRecord();
        } catch (const std::exception &e) {
            // The value was refused: the user stays in the edit to correct it, and sees why.
            QLineEdit::focusOutEvent(event);
            setFocus();
            selectAll();
            vandra::Application::showException(e);
            return;
        }
        m_focused = false;
        if (!m_link->Modified())
            DataChange();
        QLineEdit::focusOutEvent(event);
    });
}
