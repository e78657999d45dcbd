// The "Forms" page of the demo: a form over related sample tables as an application would build it.
// Parts (master, with a navigator) and the items ordered of the current part (detail, through
// MasterSource on the items' ByCode index), with a calculated column (quantity times the part's
// price) and a lookup column (the customer's company from Customer.dbf). A text filter narrows the
// parts as it is typed.
#include "DemoPages.h"
#include "DemoData.h"

#include "platform/core/Application.h"
#include "platform/data/DataSource.h"
#include "platform/data/Table.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBNavigator.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace demo {

QWidget *createFormsPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *text = new QLabel(QStringLiteral(
        "Parts and the items ordered of the current part (master-detail on the items' index). The Total column "
        "is calculated for every row, Company is looked up in the customers. Type a filter such as "
        "State = 'New' AND Price > 100, or Name = 'S*'."), page);
    text->setObjectName(QStringLiteral("Description"));
    text->setWordWrap(true);
    layout->addWidget(text);

    auto *customers = new TTable(page);
    customers->SetName(QStringLiteral("Customers"));
    customers->SetDatabaseName(sampleAlias());
    customers->SetTableName(QStringLiteral("Customer.dbf"));
    auto *parts = new TTable(page);
    parts->SetName(QStringLiteral("Parts"));
    parts->SetDatabaseName(sampleAlias());
    parts->SetTableName(QStringLiteral("Parts.db"));
    auto *partsSource = new TDataSource(page);
    partsSource->SetName(QStringLiteral("PartsSource"));
    partsSource->SetDataSet(parts);

    auto *items = new TTable(page);
    items->SetName(QStringLiteral("Items"));
    items->SetDatabaseName(sampleAlias());
    items->SetTableName(QStringLiteral("Items.db"));
    items->SetIndexName(QStringLiteral("ByCode"));
    items->SetMasterSource(partsSource);
    items->SetMasterFields(QStringLiteral("Code"));
    auto field = [&](TField *f, const char *name) {
        f->SetFieldName(QString::fromLatin1(name));
        f->SetDataSet(items);
        return f;
    };
    field(new TIntegerField(page), "ItemNo");
    field(new TIntegerField(page), "CustNo");
    field(new TSmallintField(page), "Qty");
    auto *ordered = static_cast<TDateField *>(field(new TDateField(page), "Ordered"));
    ordered->SetDisplayFormat(QStringLiteral("dd mmm yyyy"));
    auto *total = new TCurrencyField(page);
    total->SetFieldKind(fkCalculated);
    field(total, "Total");
    auto *company = new TStringField(page);
    company->SetSize(30);
    company->SetFieldKind(fkLookup);
    company->SetKeyFields(QStringLiteral("CustNo"));
    company->SetLookupDataSet(customers);
    company->SetLookupKeyFields(QStringLiteral("CustNo"));
    company->SetLookupResultField(QStringLiteral("Company"));
    field(company, "Company");
    items->OnCalcFields = [parts](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("Total"))
            ->SetAsFloat(ds->FieldByName(QStringLiteral("Qty"))->AsInteger() * parts->FieldByName(QStringLiteral("Price"))->AsFloat());
    };
    auto *itemsSource = new TDataSource(page);
    itemsSource->SetName(QStringLiteral("ItemsSource"));
    itemsSource->SetDataSet(items);

    auto *filter = new QLineEdit(page);
    filter->setObjectName(QStringLiteral("FilterEdit"));
    filter->setPlaceholderText(QStringLiteral("State = 'New' AND Price > 100"));
    auto *form = new QFormLayout;
    auto *filterLabel = new QLabel(QStringLiteral("Parts &filter:"), page);
    filterLabel->setBuddy(filter);
    form->addRow(filterLabel, filter);
    layout->addLayout(form);

    auto *nav = new TDBNavigator(page);
    nav->SetName(QStringLiteral("PartsNavigator"));
    nav->SetDataSource(partsSource);
    layout->addWidget(nav, 0, Qt::AlignLeft);
    auto *partsGrid = new TDBGrid(page);
    partsGrid->SetName(QStringLiteral("PartsGrid"));
    partsGrid->SetDataSource(partsSource);
    layout->addWidget(partsGrid, 3);
    auto *itemsLabel = new QLabel(QStringLiteral("&Items of the current part:"), page);
    layout->addWidget(itemsLabel);
    auto *itemsGrid = new TDBGrid(page);
    itemsGrid->SetName(QStringLiteral("ItemsGrid"));
    itemsGrid->SetDataSource(itemsSource);
    itemsLabel->setBuddy(itemsGrid);
    layout->addWidget(itemsGrid, 2);

    QObject::connect(filter, &QLineEdit::editingFinished, page, vandra::guarded([parts, filter] {
        parts->SetFilter(filter->text());
        parts->SetFiltered(!filter->text().trimmed().isEmpty());
    }));
    try {
        customers->Open();
        parts->Open();
        items->Open();
    } catch (const std::exception &e) {
        vandra::Application::showException(e);
    }
    return page;
}

} // namespace demo
