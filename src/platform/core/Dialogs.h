// The host's standard dialogs as real Qt dialogs: message and confirmation boxes, input boxes and the
// file open/save dialogs (Qt's own, never the desktop's native ones, so they look and are driven the
// same everywhere). Every control carries an objectName, so tests and accessibility tools find them:
//   MessageDlg / ShowMessage   dialog "MessageDlg"; label "Message", icon "Image"; buttons "Yes", "No",
//                              "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll"
//   InputQuery / InputBox      dialog "InputQuery"; label "Prompt", line edit "Edit", buttons "OK", "Cancel"
//   TOpenDialog / TSaveDialog  dialog "OpenDialog" / "SaveDialog" (a QFileDialog: its file name edit is
//                              "fileNameEdit", its filter combo "fileTypeCombo")
// Each dialog is parented to the active window and shown modally; all of this is main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/ModalResult.h"
#include "platform/core/StringList.h"
#include "platform/core/vandra_export.h"

#include <QObject>
#include <QString>
#include <initializer_list>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll };

// A set of message dialog buttons: MessageDlg(text, mtConfirmation, {mbOK, mbCancel}).
class TMsgDlgButtons
{
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            m_bits |= 1u << b;
    }
    constexpr bool contains(TMsgDlgBtn b) const { return m_bits & (1u << b); }
    constexpr bool isEmpty() const { return m_bits == 0; }

private:
    unsigned m_bits = 0;
};

// Shows `message` with the icon and caption of `type` ("Warning", "Error", "Information", "Confirm";
// mtCustom: the application name) and the given buttons in the host's order. Returns the modal result
// of the button pressed (mbOK → mrOk, mbCancel → mrCancel, ...). Escape and the close button give the
// result of Cancel, else No, else OK, whichever the dialog has. OK, else Yes, is the default button.
VANDRA_EXPORT TModalResult MessageDlg(const QString &message, TMsgDlgType type, TMsgDlgButtons buttons,
                                      int helpContext = 0);
// An information box with the application name as caption and one OK button.
VANDRA_EXPORT void ShowMessage(const QString &message);

// Asks for one line of text. Returns true and the typed text in `value` on OK; on Cancel returns
// false and leaves `value` as it was. The edit starts with `value`, all selected.
VANDRA_EXPORT bool InputQuery(const QString &caption, const QString &prompt, QString &value);
// As InputQuery; returns the typed text on OK, `defaultValue` on Cancel.
VANDRA_EXPORT QString InputBox(const QString &caption, const QString &prompt, const QString &defaultValue);

// Options of the file dialogs.
enum TOpenOption {
    ofOverwritePrompt = 0x1,    // save dialog: ask before choosing an existing file
    ofFileMustExist = 0x2,      // open dialog: only existing files are accepted
    ofAllowMultiSelect = 0x4,   // open dialog: several files may be picked (see Files)
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOpenOptions)

// The host's file-open dialog component. `Filter` is in the host's form, pairs of description and
// pattern separated by vertical bars ("Paradox Tables (*.DB)|*.DB|All (*.*)|*.*"); several patterns
// in one pair are separated by ';'. `FilterIndex` is 1-based. `DefaultExt` ("DB", ".DB" or "*.DB") is
// appended to a typed name that has no extension. Execute returns false on Cancel, leaving FileName.
class VANDRA_EXPORT TOpenDialog : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString DefaultExt READ GetDefaultExt WRITE SetDefaultExt)
    Q_PROPERTY(QString FileName READ GetFileName WRITE SetFileName)
    Q_PROPERTY(QString Filter READ GetFilter WRITE SetFilter)
    Q_PROPERTY(int FilterIndex READ GetFilterIndex WRITE SetFilterIndex)
    Q_PROPERTY(QString InitialDir READ GetInitialDir WRITE SetInitialDir)
    Q_PROPERTY(QString Title READ GetTitle WRITE SetTitle)
    Q_PROPERTY(int Options READ GetOptionsValue WRITE SetOptionsValue)

public:
    explicit TOpenDialog(QObject *owner = nullptr);
    ~TOpenDialog() override;

    virtual bool Execute();

    QString GetDefaultExt() const { return m_defaultExt; }
    void SetDefaultExt(const QString &v) { m_defaultExt = v; }
    QString GetFileName() const { return m_fileName; }
    void SetFileName(const QString &v) { m_fileName = v; }
    QString GetFilter() const { return m_filter; }
    void SetFilter(const QString &v) { m_filter = v; }
    int GetFilterIndex() const { return m_filterIndex; }
    void SetFilterIndex(int v) { m_filterIndex = v; }
    QString GetInitialDir() const { return m_initialDir; }
    void SetInitialDir(const QString &v) { m_initialDir = v; }
    QString GetTitle() const { return m_title; }
    void SetTitle(const QString &v) { m_title = v; }
    TOpenOptions GetOptions() const { return m_options; }
    void SetOptions(TOpenOptions v) { m_options = v; }
    const TStringList &Files() const { return m_files; }

    // The Qt name filters for a host filter text (exposed for the package's own file pickers).
    static QStringList nameFilters(const QString &hostFilter);

protected:
    bool run(bool save);

private:
    int GetOptionsValue() const { return int(m_options); }
    void SetOptionsValue(int v) { m_options = TOpenOptions(v); }

    QString m_defaultExt, m_fileName, m_filter, m_initialDir, m_title;
    int m_filterIndex = 1;
    TOpenOptions m_options;
    TStringList m_files;
};

// The host's file-save dialog component; ofOverwritePrompt asks "... already exists" before replacing.
class VANDRA_EXPORT TSaveDialog : public TOpenDialog
{
    Q_OBJECT

public:
    explicit TSaveDialog(QObject *owner = nullptr);
    bool Execute() override;
};
