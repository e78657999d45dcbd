// The "Editors" page of the demo: the edit with an ellipsis button, the date entry form, the
// calendar dialog with its initial values, and the data-aware date edit-button over the Added date
// of the sample Parts table (a folder of the sample tables of its own, written on first use).
#include "DemoPages.h"
#include "WhatToTry.h"
#include "DemoData.h"

#include "editdate/DBEditBtn.h"
#include "editdate/DBEditDateDlg.h"
#include "editdate/DateDialog.h"
#include "editdate/Date_Form.h"
#include "editdate/EditBtn.h"

#include "platform/core/Application.h"
#include "platform/core/ModalResult.h"
#include "platform/data/DataSource.h"
#include "platform/data/Table.h"
#include "platform/ui/DBEdit.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace demo {

namespace {

QGroupBox *plainEditors(QWidget *page)
{
    auto *box = new QGroupBox(QStringLiteral("Edit with button (TEditBtn)"), page);
    auto *form = new QFormLayout(box);

    auto *upper = new TEditBtn(box);
    upper->SetName(QStringLiteral("UpperEdit"));
    upper->Loaded();
    upper->setText(QStringLiteral("press the button or Ctrl+Enter"));
    upper->OnBtnClick = [](QObject *, QString &text) { text = text.toUpper(); };
    form->addRow(QStringLiteral("Upper-cases its text:"), upper);

    auto *dated = new TEditBtn(box);
    dated->SetName(QStringLiteral("CalendarEdit"));
    dated->Loaded();
    auto *calendar = new TDateDialog(box);
    calendar->SetName(QStringLiteral("EditCalendar"));
    dated->OnBtnClick = [calendar](QObject *, QString &text) { text = calendar->Execute(text); };
    form->addRow(QStringLiteral("Picks a date:"), dated);
    return box;
}

QGroupBox *dateDialogs(QWidget *page)
{
    auto *box = new QGroupBox(QStringLiteral("Date form and calendar dialog"), page);
    auto *form = new QFormLayout(box);

    auto *askRow = new QHBoxLayout;
    auto *ask = new QPushButton(QStringLiteral("Ask for a date..."), box);
    ask->setObjectName(QStringLiteral("AskDate"));
    auto *asked = new QLabel(box);
    asked->setObjectName(QStringLiteral("AskedDate"));
    askRow->addWidget(ask);
    askRow->addWidget(asked, 1);
    form->addRow(QStringLiteral("TDateForm (month/day/year):"), askRow);
    QObject::connect(ask, &QPushButton::clicked, box, vandra::guarded([asked] {
        TDateForm form;
        DateForm = &form;
        // The global names the form only while it is shown, however the form ends.
        struct Clear {
            ~Clear() { DateForm = nullptr; }
        } clear;
        form.Label1->setText(QStringLiteral("Enter the date to look for:"));
        vandra::ShowModal(form);
        asked->setText(form.EditDate->text());
    }));

    auto *initial = new QComboBox(box);
    initial->setObjectName(QStringLiteral("InitialValue"));
    initial->addItems({QStringLiteral("iniNone"), QStringLiteral("iniStartofMonth"), QStringLiteral("iniEndofMonth"),
                       QStringLiteral("iniToday")});
    auto *dialog = new TDateDialog(box);
    dialog->SetName(QStringLiteral("DateDialog1"));
    auto *pickRow = new QHBoxLayout;
    auto *pick = new QPushButton(QStringLiteral("Calendar..."), box);
    pick->setObjectName(QStringLiteral("PickDate"));
    auto *picked = new QLabel(box);
    picked->setObjectName(QStringLiteral("PickedDate"));
    pickRow->addWidget(initial);
    pickRow->addWidget(pick);
    pickRow->addWidget(picked, 1);
    form->addRow(QStringLiteral("TDateDialog:"), pickRow);
    QObject::connect(initial, &QComboBox::currentIndexChanged, box, vandra::guarded([dialog, picked](int index) {
        dialog->SetInitialValue(TInitialValue(index));
        picked->setText(dialog->DateText);
    }));
    QObject::connect(pick, &QPushButton::clicked, box, vandra::guarded([dialog, picked] { picked->setText(dialog->Execute()); }));
    return box;
}

QGroupBox *dataAware(QWidget *page)
{
    auto *box = new QGroupBox(QStringLiteral("Data-aware (Parts.db of the sample folder)"), page);
    auto *layout = new QVBoxLayout(box);
    auto *table = new TTable(box);
    table->SetName(QStringLiteral("PartsTable"));
    auto *source = new TDataSource(box);
    source->SetName(QStringLiteral("PartsSource"));
    auto *status = new QLabel(box);
    status->setObjectName(QStringLiteral("DataStatus"));
    try {
        sampleFolder();
        table->SetDatabaseName(sampleAlias());
        table->SetTableName(QStringLiteral("Parts.db"));
        table->Open();
        source->SetDataSet(table);
    } catch (const std::exception &e) {
        status->setText(QStringLiteral("The sample table could not be opened: %1").arg(QString::fromUtf8(e.what())));
    }

    auto *form = new QFormLayout;
    auto *code = new TDBEdit(box);
    code->SetName(QStringLiteral("CodeEdit"));
    code->SetDataSource(source);
    code->SetDataField(QStringLiteral("Code"));
    form->addRow(QStringLiteral("Code:"), code);

    auto *name = new TDBEditBtn(box);
    name->SetName(QStringLiteral("NameEdit"));
    name->SetDataSource(source);
    name->SetDataField(QStringLiteral("Name"));
    name->Loaded();
    name->OnBtnClick = [](QObject *, QString &text) { text = text.toUpper(); };
    form->addRow(QStringLiteral("Name (TDBEditBtn, upper-cases into the edit only):"), name);

    auto *added = new TDBEditDateDlg(box);
    added->SetName(QStringLiteral("AddedEdit"));
    added->SetDataSource(source);
    added->SetDataField(QStringLiteral("Added"));
    added->Loaded();
    form->addRow(QStringLiteral("Added (TDBEditDateDlg):"), added);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    const struct { const char *name; const char *caption; void (TDataSet::*action)(); } actions[] = {
        {"PriorBtn", "&Prior", &TDataSet::Prior}, {"NextBtn", "&Next", &TDataSet::Next},
        {"PostBtn", "P&ost", &TDataSet::Post}, {"CancelBtn", "&Cancel", &TDataSet::Cancel},
    };
    for (const auto &a : actions) {
        auto *b = new QPushButton(QString::fromLatin1(a.caption), box);
        b->setObjectName(QLatin1String(a.name));
        // A post the table refuses (a required field, a changed record) goes to the error box.
        QObject::connect(b, &QPushButton::clicked, box, vandra::guarded([table, action = a.action] {
            if (table->Active())
                (table->*action)();
        }));
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(status);
    auto showState = [source, status](QObject *) {
        static const char *names[] = {"Inactive", "Browse", "Edit", "Insert"};
        const int s = int(source->State());
        status->setText(QStringLiteral("Dataset state: %1").arg(QLatin1String(s < 4 ? names[s] : "other")));
    };
    if (table->Active()) {
        source->OnStateChange = showState;
        showState(nullptr);
    }
    return box;
}

} // namespace

QWidget *createEditorsPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *heading = new QLabel(QStringLiteral("<h2>Editors</h2>"), page);
    heading->setObjectName(QStringLiteral("Heading"));
    layout->addWidget(heading);
    layout->addWidget(whatToTry(page, QStringLiteral(
        "press the button of an edit (or Ctrl+Enter in it); pick a date in the calendar with the arrow keys, "
        "Ctrl+Up/Down for months and Alt+Up/Down for years; give a part another Added date with its button, then press Post.")));
    layout->addWidget(plainEditors(page));
    layout->addWidget(dateDialogs(page));
    layout->addWidget(dataAware(page));
    layout->addStretch();
    return page;
}

} // namespace demo
