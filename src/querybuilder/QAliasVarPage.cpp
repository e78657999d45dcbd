// The Variables page of the builder dialog and its use of the variables file (see QVarFile.h).
#include "querybuilder/QAliasU.h"

#include "platform/core/Dialogs.h"
#include "querybuilder/QAliasShared.h"

using namespace vandra::qb::detail;

// ---------------------------------------------------------------------------------------------
// Variables page and the variables file

namespace {
// Thrown by LocateStrList, so every caller that looks a variable up by its name gets this text
// when no record matches.
const QString kDataNotFound = QStringLiteral("Data Not Found");
} // namespace

// Binds VarFile to VarFileName and opens it. Afterwards VarFile.IsOpen() is the only sign of
// success, which is why LoadFromFile and VarSheetExit test it before they touch the file.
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

// Rebuilds the list from the start of the file. VarRec serves as the read buffer here, so it no
// longer holds the variable shown before; code that needs a certain record must locate and read it
// again.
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
        // A deleted variable still occupies its record under the name kDeletedVarName. It is
        // skipped here, so a row number in VarListBox can differ from the record number, and
        // records are looked up by name instead.
        if (VarRec.VarName != kDeletedVarName)
            VarListBox->addItem(VarRec.VarName);
    }
    if (!VarFile.Damage().isEmpty())
        throw EInOutError(VarFile.Damage());
}

// Linear search from record 0, so the first match wins when two names differ only in case. It
// reads into a local record and leaves VarRec alone.
void TQAlias::LocateStrList(const QString &name)
{
    const QString key = upperAZ(name);
    const std::int64_t n = VarFile.FileSize();
    for (std::int64_t i = 0; i < n; ++i) {
        VarFile.Seek(i);
        TQVarRec scratch;
        VarFile.Read(scratch);
        if (upperAZ(scratch.VarName) == key) {
            // Reading moved the file past the match. Seeking back lets the caller's next Read or
            // Write hit this very record.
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
    // A final line break yields an empty last piece, which is dropped: "a\nb\n" splits into "a",
    // "b" and "" and counts as 2 lines. Only one is dropped, so "a\n\n" keeps its empty second
    // line.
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
        // Each text is cut to the width of its field in the record, so a stored value can be
        // shorter than what was typed.
        VarRec.VarName = VarEdit->text().left(TQVarRec::NameWidth);
        VarRec.VarType = VarTypeBox->currentText().left(TQVarRec::TypeWidth);
        VarRec.VarPrompt = PromptEdit->text().left(TQVarRec::PromptWidth);
        // All values are emptied before the new ones go in. Without this, a record that had 5
        // values and now gets 2 lines would keep its old values 3 to 5.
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
    // The pick list is open for input only when the type text is exactly "StringList", compared
    // with case.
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
    // Clearing must come first, because MoveVarList(mvOut) appends the values to RecStrList;
    // otherwise they would follow those of the variable shown before.
    ClearVarField();
    const QString name = listItemText(VarListBox, VarListBox->ItemIndex());
    LocateStrList(name);
    // Relies on LocateStrList having left the file on the record of this name.
    VarFile.Read(VarRec);
    MoveVarList(mvOut);
    VarTypeBoxChange();
    VarListBox->setFocus();
}

void TQAlias::AddBtnClick()
{
    m_varShownByChoice = false;
    if (VarStatus != vsNone)
        return;
    ClearVarField();
    VarEdit->setFocus();
    VarStatus = vsAdd;
    AddEditDelEnabled(false);
    SaveCancelEnabled(true);
}

// Loads the selected variable and enters vsEdit. The status and row are set last, so a lookup that
// throws leaves the page idle with its buttons unchanged.
void TQAlias::EditBtnClick()
{
    m_varShownByChoice = false;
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

// Writes the pending add or edit and returns the page to idle. If a step throws, the lines at the
// end are not reached: VarStatus, the buttons and the typed text stay, and the user can correct
// the input and save again.
void TQAlias::SaveBtnClick()
{
    m_varShownByChoice = false;
    if (VarStatus == vsAdd) {
        const QString typed = VarEdit->text();
        MoveVarList(mvIn);
        // Records count from 0, so seeking to the file size appends: with 7 records the new one
        // becomes number 7.
        VarFile.Seek(VarFile.FileSize());
        VarFile.Write(VarRec);
        // Listed once it is in the file: a refused or failed write leaves the list as the file is.
        VarListBox->addItem(typed);
        ClearVarField();
    } else if (VarStatus == vsEdit) {
        const int row = m_editRow >= 0 && m_editRow < VarListBox->count() ? m_editRow : VarListBox->ItemIndex();
        // The old name comes from the list, not from VarEdit, since the user may have just changed
        // it there. The list item gets the new name only after the write.
        const QString name = listItemText(VarListBox, row);
        LocateStrList(name);
        // MoveVarList does not touch the file, so the position found by LocateStrList still holds
        // for the write.
        MoveVarList(mvIn);
        VarFile.Write(VarRec);
        VarListBox->item(row)->setText(VarRec.VarName);
    }
    AddEditDelEnabled(true);
    SaveCancelEnabled(false);
    VarStatus = vsNone;
    m_editRow = -1;
}

// Leaves the file and the fields as they are; only the pending state is dropped.
void TQAlias::CancelBtnClick()
{
    m_varShownByChoice = false;
    if (VarStatus == vsNone)
        return;
    AddEditDelEnabled(true);
    SaveCancelEnabled(false);
    VarStatus = vsNone;
    m_editRow = -1;
}

// Deletes by renaming: the selected variable goes through a normal edit whose new name is
// kDeletedVarName. The record stays in the file until Pack1Click, and reloading the list hides it.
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
    // Reached only when Pack returns normally.
    FormShow();
}

