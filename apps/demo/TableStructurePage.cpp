// The "Table structure" page of the demo: a TTblStruc over a new table of the sample database. The
// user starts from the structure of a sample table (or from nothing), edits fields and indexes in the
// structure editor, creates the table in the chosen format (asked before an existing one is
// replaced) and sees the new, empty table in the grid, ready for rows.
#include "DemoPages.h"
#include "DemoData.h"

#include "platform/core/Application.h"
#include "platform/data/DataSource.h"
#include "platform/data/Table.h"
#include "platform/ui/DBGrid.h"
#include "tablestruct/Form_TableDef.h"
#include "tablestruct/TblStruc.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace demo {


QWidget *createTableStructurePage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *text = new QLabel(QStringLiteral(
        "Start from the structure of a sample table or from nothing, edit its fields and indexes, then create "
        "it as a new Paradox, dBASE, ASCII or SQLite table of the sample database; it opens in the grid below."), page);
    text->setObjectName(QStringLiteral("Description"));
    text->setWordWrap(true);

    auto *nameEdit = new QLineEdit(QStringLiteral("NewTable"), page);
    nameEdit->setObjectName(QStringLiteral("TableNameEdit"));
    auto *format = new QComboBox(page);
    format->setObjectName(QStringLiteral("FormatCombo"));
    format->addItems({QStringLiteral("Paradox (.DB)"), QStringLiteral("dBASE (.DBF)"), QStringLiteral("ASCII (.TXT)"),
                      QStringLiteral("SQLite")});
    auto *sample = new QComboBox(page);
    sample->setObjectName(QStringLiteral("SampleCombo"));
    sample->addItems({QStringLiteral("Parts.db"), QStringLiteral("Items.db"), QStringLiteral("Customer.dbf"),
                      QStringLiteral("Cities.txt")});
    auto *form = new QFormLayout;
    auto *nameLabel = new QLabel(QStringLiteral("New &table name:"), page);
    nameLabel->setBuddy(nameEdit);
    auto *formatLabel = new QLabel(QStringLiteral("&Format:"), page);
    formatLabel->setBuddy(format);
    auto *sampleLabel = new QLabel(QStringLiteral("&Sample table:"), page);
    sampleLabel->setBuddy(sample);
    form->addRow(nameLabel, nameEdit);
    form->addRow(formatLabel, format);
    form->addRow(sampleLabel, sample);

    auto *importBtn = new QPushButton(QStringLiteral("&Import the sample's structure"), page);
    importBtn->setObjectName(QStringLiteral("ImportSample"));
    auto *editBtn = new QPushButton(QStringLiteral("&Edit structure..."), page);
    editBtn->setObjectName(QStringLiteral("EditStructure"));
    auto *createBtn = new QPushButton(QStringLiteral("&Create table"), page);
    createBtn->setObjectName(QStringLiteral("CreateTable"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(importBtn);
    buttons->addWidget(editBtn);
    buttons->addWidget(createBtn);
    buttons->addStretch(1);

    auto *summary = new QLabel(QStringLiteral("No fields defined yet."), page);
    summary->setObjectName(QStringLiteral("Summary"));
    summary->setWordWrap(true);
    auto *grid = new TDBGrid(page);
    grid->setObjectName(QStringLiteral("NewTableGrid"));

    layout->addWidget(text);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(summary);
    layout->addWidget(grid, 1);

    // Components owned by the page, like those dropped on a form.
    auto *table = new TTable(page);
    auto *source = new TDataSource(page);
    auto *tblStruc = new TTblStruc(page);
    source->SetDataSet(table);
    grid->SetDataSource(source);
    tblStruc->SetDataSource(source);
    tblStruc->SetConfirmOverride(true);

    // The target of the structure: the sample folder or the SQLite copy, named by the page's fields.
    auto aim = [=] {
        sampleFolder();   // the sample tables and both aliases exist from here on
        table->Close();
        const int f = format->currentIndex();
        table->SetDatabaseName(f == 3 ? sampleSqlAlias() : sampleAlias());
        const TTableType types[] = {ttParadox, ttDBase, ttASCII, ttDefault};
        table->SetTableType(types[qBound(0, f, 3)]);
        QString name = nameEdit->text().trimmed();
        // The extension follows the chosen format; CreateTable adds it again for a desktop table.
        if (f != 3)
            name = QFileInfo(name).completeBaseName().isEmpty() ? name : QFileInfo(name).completeBaseName();
        table->SetTableName(name);
    };
    auto describe = [=] {
        TFieldStruc *fs = tblStruc->Fields();
        QStringList parts;
        for (int i = 0; i < fs->Count(); ++i)
            parts << QStringLiteral("%1 %2(%3)").arg(fs->FieldNameList()->Strings(i), fs->FieldTypeList()->Strings(i),
                                                     fs->FieldSizeList()->Strings(i));
        summary->setText(fs->Count() ? QStringLiteral("Fields: ") + parts.join(QStringLiteral(", ")) +
                                           QStringLiteral("; indexes: %1").arg(tblStruc->Indexes()->Count())
                                     : QStringLiteral("No fields defined yet."));
    };

    QObject::connect(importBtn, &QPushButton::clicked, page, [=] {
        vandra::guardedCall([&] {
            aim();
            if (FormTableDef)
                FormTableDef->ImportTable(sampleFolder(), QDir(sampleFolder()).filePath(sample->currentText()));
            tblStruc->Execute();
            describe();
        });
    });
    QObject::connect(editBtn, &QPushButton::clicked, page, [=] {
        vandra::guardedCall([&] {
            aim();
            tblStruc->Execute();
            describe();
        });
    });
    QObject::connect(createBtn, &QPushButton::clicked, page, [=] {
        vandra::guardedCall([&] {
            aim();
            if (tblStruc->CreateTable()) {
                table->Open();
                summary->setText(QStringLiteral("Created %1 in %2; it is open below, ready for rows.")
                                     .arg(table->TableName(), table->DatabaseName()));
            } else {
                summary->setText(tblStruc->LastCreateError().isEmpty()
                                     ? QStringLiteral("Not created: the existing table was kept.")
                                     : QStringLiteral("Not created: ") + tblStruc->LastCreateError());
            }
        });
    });
    return page;
}

} // namespace demo
