#include "querybuilder/SelectFileU.h"

#include "platform/core/Application.h"

#include <QPushButton>
#include <QScreen>

TSelectFileForm::TSelectFileForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectFileForm"));
    setWindowTitle(QStringLiteral("Select a File"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(277, 315);

    FileListBox = new TFileListBox(this);
    FileListBox->setObjectName(QStringLiteral("FileListBox"));
    FileListBox->setGeometry(32, 16, 209, 241);
    FileListBox->SetItemHeight(13);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(96, 272, 75, 25);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    connect(Button1, &QPushButton::clicked, this, vandra::guarded([this] { Button1Click(); }));
    // Enter on a file picks it, as the default button does.
    connect(FileListBox, &QListWidget::itemActivated, this, vandra::guarded([this] { Button1Click(); }));
    setTabOrder(FileListBox, Button1);
}

TSelectFileForm::~TSelectFileForm() = default;

void TSelectFileForm::Button1Click() { accept(); }

TModalResult TSelectFileForm::ShowModal() { return vandra::ShowModal(*this); }

void TSelectFileForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
    FileListBox->setFocus();
}
