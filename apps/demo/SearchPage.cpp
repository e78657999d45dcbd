// The "Search" page of the demo, over the sample folder: a key chooser that orders the Parts table,
// the incremental and the locate edit over it, the three search dialogs (incremental search on
// Parts, locate on Customer, lookup of a part for the current item), and the lookup and locate
// edit-buttons on the Items table.
#include "DemoPages.h"
#include "WhatToTry.h"
#include "DemoData.h"

#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/Table.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "search/DBEditLctDlg.h"
#include "search/DBEditLkDlg.h"
#include "search/DBInc.h"
#include "search/DBIncDialog.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"
#include "search/DBLocateDialog.h"
#include "search/DBLookupDialog.h"
#include "search/Guarded.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace demo {

namespace {

// Plain pointers without ownership: both objects belong to the owner given to openTable(). The
// struct is therefore cheap to copy, and the click handlers capture it by value, since the
// references they were built from end with the page-building functions.
struct Data {
    TTable *table;
    TDataSource *source;
};

// Builds a named pair, so "Parts" gives "PartsTable" and "PartsSource". An exception from Open()
// passes to the caller; the table already has its owner by then, so it is not leaked. The source
// is bound only after the table is open, and so the controls attached later start on an open
// dataset.
Data openTable(QWidget *owner, const QString &name, const QString &tableName)
{
    auto *table = new TTable(owner);
    table->SetName(name + QStringLiteral("Table"));
    table->SetDatabaseName(sampleAlias());
    table->SetTableName(tableName);
    table->Open();
    auto *source = new TDataSource(owner);
    source->SetName(name + QStringLiteral("Source"));
    source->SetDataSet(table);
    return {table, source};
}

QPushButton *button(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Two rows over the same source, each pairing a key combo with an edit: the combo's OnChange
// passes the selected field on as the edit's search field. The grid below shares that source and
// so shows the record a search lands on.
QGroupBox *searchEdits(QWidget *page, const Data &parts)
{
    auto *box = new QGroupBox(QStringLiteral("Key chooser and search edits (Parts.db)"), page);
    auto *layout = new QVBoxLayout(box);
    auto *form = new QFormLayout;

    auto *sortKey = new TDBKeyCombo(box);
    sortKey->SetName(QStringLiteral("SortKeyCombo"));
    auto *inc = new TDBInc(box);
    inc->SetName(QStringLiteral("IncEdit"));
    inc->SetDataSource(parts.source);
    // Set before the combo gets its source and initial field, so that a selection made by either
    // of those calls already reaches the incremental edit.
    sortKey->OnChange = [inc, sortKey](QObject *) { inc->SetSearchField(sortKey->GetSelectedField()); };
    sortKey->SetDataSource(parts.source);
    sortKey->SetIniField(QStringLiteral("Name"));
    auto *sortLabel = new QLabel(QStringLiteral("&Sort key (TDBKeyCombo):"), box);
    sortLabel->setBuddy(sortKey);
    form->addRow(sortLabel, sortKey);
    auto *incLabel = new QLabel(QStringLiteral("&Incremental (TDBInc):"), box);
    incLabel->setBuddy(inc);
    form->addRow(incLabel, inc);

    auto *fieldKey = new TDBKeyCombo(box);
    fieldKey->SetName(QStringLiteral("FieldKeyCombo"));
    fieldKey->SetKeyType(ktFieldKey);
    fieldKey->setMinimumWidth(120);
    auto *locate = new TDBLocate(box);
    locate->SetName(QStringLiteral("LocateEdit"));
    locate->SetDataSource(parts.source);
    // Case is ignored and a beginning is enough, so "ne" matches "New".
    locate->SetLocateOptions(TLocateOptions(loCaseInsensitive | loPartialKey));
    auto *notFound = new QLabel(box);
    notFound->setObjectName(QStringLiteral("NotFound"));
    locate->OnSearchNotFound = [notFound, locate](QObject *) {
        notFound->setText(QStringLiteral("\"%1\" not found").arg(locate->text()));
    };
    // Any key other than Return or keypad Enter clears the old "not found" text. Those two are
    // left out because Enter starts the search, and clearing on it could wipe the message that
    // search is about to show or has just shown.
    locate->OnKeyDown = [notFound](QObject *, int &key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return;
        notFound->clear();
    };
    // As with the sort combo, the handler comes before the source and the initial field, so the
    // locate edit learns of the first selection too.
    fieldKey->OnChange = [locate, fieldKey](QObject *) { locate->SetSearchField(fieldKey->GetSelectedField()); };
    fieldKey->SetDataSource(parts.source);
    fieldKey->SetIniField(QStringLiteral("State"));
    auto *locateRow = new QHBoxLayout;
    locateRow->addWidget(fieldKey);
    locateRow->addWidget(locate, 1);
    locateRow->addWidget(notFound);
    auto *locateLabel = new QLabel(QStringLiteral("&Locate on Enter (field, TDBLocate):"), box);
    // The buddy is the field combo, not the edit, so the label's shortcut goes to the first
    // control of the row.
    locateLabel->setBuddy(fieldKey);
    form->addRow(locateLabel, locateRow);
    layout->addLayout(form);

    auto *grid = new TDBGrid(box);
    grid->SetName(QStringLiteral("PartsGrid"));
    grid->SetReadOnly(true);
    grid->SetDataSource(parts.source);
    grid->setMinimumHeight(150);
    layout->addWidget(grid);
    return box;
}

// Each button runs one dialog and then writes the outcome to the shared label at the right, where
// a later result replaces the earlier one.
QGroupBox *dialogs(QWidget *page, const Data &parts, const Data &customers, const Data &items, const Data &lookupParts)
{
    auto *box = new QGroupBox(QStringLiteral("Dialogs"), page);
    auto *layout = new QHBoxLayout(box);
    auto *shown = new QLabel(box);
    shown->setObjectName(QStringLiteral("DialogResult"));

    auto *incDialog = new TDBIncDialog(box);
    incDialog->SetName(QStringLiteral("PartsIncDialog"));
    incDialog->SetDataSource(parts.source);
    incDialog->SetIniField(QStringLiteral("Code"));
    auto *inc = button(box, "IncDialogBtn", "Incremental search (&Parts)...");
    // The inner lambda captures by reference, so it has to run before the slot returns. After
    // Execute() the label shows the name in whatever record the table then stands on; the dialog's
    // own result is not consulted.
    QObject::connect(inc, &QPushButton::clicked, box, [incDialog, parts, shown] {
        vandra::search::guarded([&] {
            incDialog->Execute();
            shown->setText(QStringLiteral("Part: %1").arg(parts.table->FieldByName(QStringLiteral("Name"))->AsString()));
        });
    });

    auto *locateDialog = new TDBLocateDialog(box);
    locateDialog->SetName(QStringLiteral("CustomerLocateDialog"));
    locateDialog->SetDataSource(customers.source);
    locateDialog->SetIniField(QStringLiteral("City"));
    auto *locate = button(box, "LocateDialogBtn", "Locate (&Customer)...");
    // Same pattern as the part search, but the field is read from the customer table, which no
    // grid on this page shows.
    QObject::connect(locate, &QPushButton::clicked, box, [locateDialog, customers, shown] {
        vandra::search::guarded([&] {
            locateDialog->Execute();
            shown->setText(QStringLiteral("Customer: %1").arg(customers.table->FieldByName(QStringLiteral("Company"))->AsString()));
        });
    });

    auto *lookupDialog = new TDBLookupDialog(box);
    lookupDialog->SetName(QStringLiteral("PartLookupDialog"));
    // Two tables take part: SetFieldName() refers to a field of Items, SetSearchField() to one of
    // the lookup copy of Parts. Both are called "Code", which makes them easy to mix up when the
    // sample changes.
    lookupDialog->SetDataSource(items.source);
    lookupDialog->SetFieldName(QStringLiteral("Code"));
    lookupDialog->SetSearchSource(lookupParts.source);
    lookupDialog->SetSearchField(QStringLiteral("Code"));
    lookupDialog->SetIniField(QStringLiteral("Name"));
    auto *lookup = button(box, "LookupDialogBtn", "Look &up the item's part...");
    QObject::connect(lookup, &QPushButton::clicked, box, [lookupDialog, shown] {
        // Unlike the other two handlers this one shows the value returned by Execute() and does
        // not read a table afterwards.
        vandra::search::guarded([&] { shown->setText(QStringLiteral("Item's part code: %1").arg(lookupDialog->Execute())); });
    });

    layout->addWidget(inc);
    layout->addWidget(locate);
    layout->addWidget(lookup);
    layout->addWidget(shown, 1);
    return box;
}

// Both edit-buttons and the quantity edit share the Items source, so they follow the same current
// record, and the four buttons below move, post or cancel on that record's table.
QGroupBox *editButtons(QWidget *page, const Data &items, const Data &lookupParts)
{
    auto *box = new QGroupBox(QStringLiteral("Edit-buttons (Items.db; the button or Ctrl+Enter opens the dialog)"), page);
    auto *layout = new QVBoxLayout(box);
    auto *form = new QFormLayout;

    auto *itemNo = new TDBEditLctDlg(box);
    itemNo->SetName(QStringLiteral("ItemLocateEdit"));
    itemNo->SetDataSource(items.source);
    itemNo->SetDataField(QStringLiteral("ItemNo"));
    itemNo->SetIniField(QStringLiteral("ItemNo"));
    itemNo->SetReadOnly(true);
    // These controls are built in code and not read from a form file, so Loaded() is called by
    // hand. It comes last, once the source, field and read-only state are set.
    itemNo->Loaded();
    auto *itemLabel = new QLabel(QStringLiteral("It&em (TDBEditLctDlg, locates an item):"), box);
    itemLabel->setBuddy(itemNo);
    form->addRow(itemLabel, itemNo);

    auto *code = new TDBEditLkDlg(box);
    code->SetName(QStringLiteral("PartLookupEdit"));
    code->SetDataSource(items.source);
    code->SetDataField(QStringLiteral("Code"));
    code->SetSearchSource(lookupParts.source);
    code->SetSearchField(QStringLiteral("Code"));
    code->SetKeyField(QStringLiteral("Code"));
    code->SetIniField(QStringLiteral("Name"));
    // Called after all five bindings above for the same reason: a property added to this block
    // belongs before this line.
    code->Loaded();
    auto *codeLabel = new QLabel(QStringLiteral("Part c&ode (TDBEditLkDlg, looks up a part):"), box);
    codeLabel->setBuddy(code);
    form->addRow(codeLabel, code);

    auto *qty = new TDBEdit(box);
    qty->SetName(QStringLiteral("QtyEdit"));
    qty->SetDataSource(items.source);
    qty->SetDataField(QStringLiteral("Qty"));
    form->addRow(QStringLiteral("Qty:"), qty);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    // Each row ties an object name and a caption to a TDataSet method, so a new button needs only
    // a new row. The loop makes them in this order: Prior, Next, Post, Cancel.
    const struct { const char *name; const char *caption; void (TDataSet::*action)(); } actions[] = {
        {"ItemPriorBtn", "P&rior", &TDataSet::Prior}, {"ItemNextBtn", "&Next", &TDataSet::Next},
        {"ItemPostBtn", "Pos&t", &TDataSet::Post}, {"ItemCancelBtn", "C&ancel", &TDataSet::Cancel},
    };
    for (const auto &a : actions) {
        auto *b = button(box, a.name, a.caption);
        // The table pointer and the method pointer are copied into the handler, because the array
        // and the loop variable are gone by the time a button is clicked.
        QObject::connect(b, &QPushButton::clicked, box, [table = items.table, action = a.action] {
            vandra::search::guarded([&] {
                // On a closed table the click does nothing.
                if (table->Active())
                    (table->*action)();
            });
        });
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return box;
}

} // namespace

QWidget *createSearchPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *heading = new QLabel(QStringLiteral("<h2>Search</h2>"), page);
    heading->setObjectName(QStringLiteral("Heading"));
    layout->addWidget(heading);
    layout->addWidget(whatToTry(page, QStringLiteral(
        "pick another sort key and type the start of a part name into the incremental edit; type a name into the "
        "locate edit and press Enter; open each dialog and search from it; press Ctrl+Enter in an edit-button.")));
    try {
        // Called first so that the sample tables and their alias exist before any table is opened.
        sampleFolder();
        const Data parts = openTable(page, QStringLiteral("Parts"), QStringLiteral("Parts.db"));
        // A second, independent table on Parts.db with its own cursor, so a lookup search does not
        // move the record shown in the parts grid.
        const Data lookupParts = openTable(page, QStringLiteral("LookupParts"), QStringLiteral("Parts.db"));
        const Data customers = openTable(page, QStringLiteral("Customer"), QStringLiteral("Customer.dbf"));
        const Data items = openTable(page, QStringLiteral("Items"), QStringLiteral("Items.db"));
        // The dialogs first: binding the incremental dialog selects its own key on the Parts table,
        // and the page's key chooser then shows the order the table is in.
        QGroupBox *dialogBox = dialogs(page, parts, customers, items, lookupParts);
        layout->addWidget(searchEdits(page, parts));
        // Created before the search edits but placed below them: the layout order is independent
        // of the order of construction.
        layout->addWidget(dialogBox);
        layout->addWidget(editButtons(page, items, lookupParts));
    } catch (const std::exception &e) {
        // All four tables are opened before a group is built, so one that fails leaves the page
        // with its heading, the hints and this reason, and with no controls bound to a missing
        // table.
        auto *status = new QLabel(QStringLiteral("The sample tables could not be opened: %1").arg(QString::fromUtf8(e.what())), page);
        status->setObjectName(QStringLiteral("Status"));
        status->setWordWrap(true);
        layout->addWidget(status);
    }
    layout->addStretch();
    return page;
}

} // namespace demo
