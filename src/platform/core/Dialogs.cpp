#include "platform/core/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vandra {

TModalResult ShowModal(QDialog &dialog)
{
    const int r = dialog.exec();
    return r == QDialog::Rejected ? mrCancel : r;
}

} // namespace vandra

namespace {

struct ButtonInfo {
    TMsgDlgBtn button;
    const char *name;
    const char *caption;
    TModalResult result;
    QMessageBox::ButtonRole role;
};

// In the host's order of the buttons on a message dialog.
const ButtonInfo kButtons[] = {
    {mbYes, "Yes", "&Yes", mrYes, QMessageBox::YesRole},
    {mbNo, "No", "&No", mrNo, QMessageBox::NoRole},
    {mbOK, "OK", "OK", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "Cancel", "Cancel", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "Abort", "&Abort", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "Retry", "&Retry", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "Ignore", "&Ignore", mrIgnore, QMessageBox::AcceptRole},
    {mbAll, "All", "&All", mrAll, QMessageBox::YesRole},
    {mbNoToAll, "NoToAll", "N&o to All", mrNoToAll, QMessageBox::NoRole},
    {mbYesToAll, "YesToAll", "Yes to &All", mrYesToAll, QMessageBox::YesRole},
};

QWidget *dialogParent() { return QApplication::activeWindow(); }

} // namespace

TModalResult MessageDlg(const QString &message, TMsgDlgType type, TMsgDlgButtons buttons, int)
{
    if (buttons.isEmpty())
        buttons = {mbOK};
    QMessageBox box(dialogParent());
    box.setObjectName(QStringLiteral("MessageDlg"));
    switch (type) {
    case mtWarning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Warning"));
        break;
    case mtError:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QStringLiteral("Error"));
        break;
    case mtInformation:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Information"));
        break;
    case mtConfirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QStringLiteral("Confirm"));
        break;
    case mtCustom:
        box.setWindowTitle(QCoreApplication::applicationName());
        break;
    }
    box.setText(message);
    box.setTextFormat(Qt::PlainText);
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setObjectName(QStringLiteral("Message"));
    if (auto *icon = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setObjectName(QStringLiteral("Image"));

    QPushButton *defaultButton = nullptr, *okButton = nullptr, *noButton = nullptr, *cancelButton = nullptr;
    for (const ButtonInfo &b : kButtons) {
        if (!buttons.contains(b.button))
            continue;
        auto *pb = new QPushButton(QString::fromLatin1(b.caption));
        pb->setObjectName(QString::fromLatin1(b.name));
        pb->setProperty("modalResult", b.result);
        box.addButton(pb, b.role);
        if (b.button == mbOK)
            okButton = pb;
        else if (b.button == mbYes && !okButton)
            defaultButton = pb;
        else if (b.button == mbNo)
            noButton = pb;
        else if (b.button == mbCancel)
            cancelButton = pb;
    }
    if (okButton)
        defaultButton = okButton;
    if (defaultButton)
        box.setDefaultButton(defaultButton);
    QPushButton *escape = cancelButton ? cancelButton : noButton ? noButton : okButton;
    if (escape)
        box.setEscapeButton(escape);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (!clicked)
        clicked = escape;
    return clicked ? clicked->property("modalResult").toInt() : mrCancel;
}

void ShowMessage(const QString &message) { MessageDlg(message, mtCustom, {mbOK}); }

bool InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    QDialog dlg(dialogParent());
    dlg.setObjectName(QStringLiteral("InputQuery"));
    dlg.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dlg);
    auto *label = new QLabel(prompt, &dlg);
    label->setObjectName(QStringLiteral("Prompt"));
    auto *edit = new QLineEdit(value, &dlg);
    edit->setObjectName(QStringLiteral("Edit"));
    edit->selectAll();
    edit->setMinimumWidth(240);
    label->setBuddy(edit);
    auto *box = new QDialogButtonBox(&dlg);
    box->setObjectName(QStringLiteral("Buttons"));
    auto *ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    auto *cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(box);
    edit->setFocus();
    if (vandra::ShowModal(dlg) != mrOk)
        return false;
    value = edit->text();
    return true;
}

QString InputBox(const QString &caption, const QString &prompt, const QString &defaultValue)
{
    QString value = defaultValue;
    return InputQuery(caption, prompt, value) ? value : defaultValue;
}

TOpenDialog::TOpenDialog(QObject *owner) : TComponent(owner) {}

TOpenDialog::~TOpenDialog() = default;

QStringList TOpenDialog::nameFilters(const QString &hostFilter)
{
    QStringList out;
    const QStringList parts = hostFilter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts.at(i).trimmed();
        QString patterns = parts.at(i + 1).trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses; a description that already ends with its
        // own patterns is taken as it is.
        if (desc.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
            out << desc;
        else
            out << QStringLiteral("%1 (%2)").arg(desc, patterns);
    }
    if (parts.size() == 1 && !hostFilter.trimmed().isEmpty())
        out << hostFilter.trimmed();
    return out;
}

bool TOpenDialog::run(bool save)
{
    QFileDialog dlg(dialogParent());
    dlg.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save) {
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !(m_options & ofOverwritePrompt));
    } else if (m_options & ofAllowMultiSelect) {
        dlg.setFileMode(QFileDialog::ExistingFiles);
    } else {
        dlg.setFileMode((m_options & ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    if (!m_title.isEmpty())
        dlg.setWindowTitle(m_title);
    const QStringList filters = nameFilters(m_filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        if (m_filterIndex >= 1 && m_filterIndex <= filters.size())
            dlg.selectNameFilter(filters.at(m_filterIndex - 1));
    }
    QString ext = m_defaultExt;
    while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (!ext.isEmpty() && !ext.contains(QLatin1Char('*')))
        dlg.setDefaultSuffix(ext);
    const QFileInfo current(m_fileName);
    QString dir = m_initialDir;
    if (dir.isEmpty() && !m_fileName.isEmpty() && current.isAbsolute())
        dir = current.absolutePath();
    if (!dir.isEmpty())
        dlg.setDirectory(dir);
    if (!m_fileName.isEmpty())
        dlg.selectFile(current.fileName());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty())
        return false;
    m_files.Assign(files);
    m_fileName = files.first();
    const int idx = filters.indexOf(dlg.selectedNameFilter());
    if (idx >= 0)
        m_filterIndex = idx + 1;
    return true;
}

bool TOpenDialog::Execute() { return run(false); }

TSaveDialog::TSaveDialog(QObject *owner) : TOpenDialog(owner) {}

bool TSaveDialog::Execute() { return run(true); }
