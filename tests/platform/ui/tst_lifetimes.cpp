// References between data components that can go away first: a database, a table open on it, the
// data source over the table, an edit and a grid bound to the source. Every one of the 120 orders of
// destroying them must leave what is left usable (run under ASan, a dangling pointer is a report,
// not luck), and what is left must show the loss as a user sees it: no text, no rows.
#include "UiFixture.h"

#include "platform/data/Database.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <algorithm>
#include <array>

using namespace vandra::test;

namespace {

enum Part { DatabasePart, TablePart, SourcePart, EditPart, GridPart, PartCount };
const char *const kPartNames[] = {"database", "table", "source", "edit", "grid"};

class LifetimeTest : public UiTest
{
};

struct Parts
{
    std::unique_ptr<TDatabase> database;
    std::unique_ptr<TTable> table;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<TDBEdit> edit;
    std::unique_ptr<TDBGrid> grid;

    void destroy(Part p)
    {
        switch (p) {
        case DatabasePart: database.reset(); break;
        case TablePart: table.reset(); break;
        case SourcePart: source.reset(); break;
        case EditPart: edit.reset(); break;
        case GridPart: grid.reset(); break;
        default: break;
        }
    }

    // What is left is used as a user and the program would: painted, asked for its text, moved.
    void exercise()
    {
        if (edit) {
            edit->grab();
            const bool linked = source && table && table->Active();
            if (!linked)
                EXPECT_EQ(edit->text(), QString()) << "an edit whose record is gone shows nothing";
            else
                EXPECT_EQ(edit->text(), table->FieldByName(QStringLiteral("NAME"))->AsString());
        }
        if (grid) {
            grid->grab();
            if (!(source && table && table->Active()))
                EXPECT_EQ(grid->model()->rowCount(), 0) << "a grid whose dataset is gone shows no rows";
        }
        if (table && table->Active()) {
            table->Next();
            QApplication::processEvents();
        }
        if (table && source)
            EXPECT_EQ(source->DataSet(), table.get());
        if (source && !table)
            EXPECT_EQ(source->DataSet(), nullptr);
        if (table && !database && table->Active())
            ADD_FAILURE() << "a table whose database went away is still open";
    }
};

} // namespace

TEST_F(LifetimeTest, EveryOrderOfDestroyingDatabaseTableSourceEditAndGrid)
{
    createParts();
    std::array<Part, PartCount> order{DatabasePart, TablePart, SourcePart, EditPart, GridPart};
    int orders = 0;
    do {
        std::string name;
        for (Part p : order)
            name += std::string(name.empty() ? "" : ", ") + kPartNames[p];
        SCOPED_TRACE(name);
        Parts parts;
        parts.database = std::make_unique<TDatabase>();
        parts.database->SetDatabaseName(QStringLiteral("LifetimeDB"));
        parts.database->SetAliasName(m_alias);
        parts.table = std::make_unique<TTable>();
        parts.table->SetDatabaseName(QStringLiteral("LifetimeDB"));
        parts.table->SetTableName(QStringLiteral("Parts"));
        parts.source = std::make_unique<TDataSource>();
        parts.source->SetDataSet(parts.table.get());
        parts.edit = std::make_unique<TDBEdit>();
        parts.edit->SetDataSource(parts.source.get());
        parts.edit->SetDataField(QStringLiteral("NAME"));
        parts.grid = std::make_unique<TDBGrid>();
        parts.grid->SetDataSource(parts.source.get());
        parts.grid->resize(300, 200);
        parts.edit->show();
        parts.grid->show();
        parts.table->Open();
        ASSERT_EQ(parts.edit->text(), QStringLiteral("Bolt"));
        ASSERT_EQ(parts.grid->model()->rowCount(), 5);
        for (Part p : order) {
            parts.destroy(p);
            QApplication::processEvents();
            parts.exercise();
        }
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 120);
}

// Regression: the field link kept the field it had found; after DisableControls, Close, Open and
// EnableControls it handed out the freed field of the first opening.
TEST_F(LifetimeTest, FieldLinkFindsTheNewFieldAfterReopeningWithControlsDisabled)
{
    TDBEdit *edit = openPartsWindow<TDBEdit>(QStringLiteral("DBEdit1"));
    edit->SetDataSource(source.get());
    edit->SetDataField(QStringLiteral("NAME"));
    ASSERT_EQ(edit->text(), QStringLiteral("Bolt"));

    struct Step
    {
        const char *name;
        std::function<void(TTable &)> between;   // what happens while the controls are disabled
        QString shown;
    };
    const std::vector<Step> steps = {
        {"close and open", [](TTable &t) { t.Close(); t.Open(); }, QStringLiteral("Bolt")},
        {"close, open, move", [](TTable &t) { t.Close(); t.Open(); t.Last(); }, QStringLiteral("Bracket")},
        {"close only", [](TTable &t) { t.Close(); }, QString()},
        {"open again", [](TTable &t) { t.Open(); }, QStringLiteral("Bolt")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        table->DisableControls();
        s.between(*table);
        table->EnableControls();
        QApplication::processEvents();
        EXPECT_EQ(edit->text(), s.shown);
        if (table->Active()) {
            EXPECT_EQ(edit->Field(), table->FieldByName(QStringLiteral("NAME")));
        } else {
            EXPECT_EQ(edit->Field(), nullptr);
        }
    }
}

namespace {

// The second table of orders: a detail of a master table through a data source, with a persistent
// lookup field into a third table and an edit showing that field. Master, master source, lookup
// table, lookup field and edit go away in every one of the 120 orders; the detail, its source and
// its grid stay and must go on showing what is left: the lookup's text only while its field and
// table are there, the master's records only while the master and its source are.
enum LinkPart { MasterPart, MasterSourcePart, LookupTablePart, LookupFieldPart, LookupEditPart, LinkPartCount };
const char *const kLinkPartNames[] = {"master", "master source", "lookup table", "lookup field", "lookup edit"};

struct OrderRow
{
    int orderNo;
    int partId;
};
const OrderRow kOrders[] = {{10, 1}, {11, 1}, {12, 3}, {13, 4}, {14, 5}};
const char *const kPartNamesById[] = {"", "Bolt", "Anchor", "Chain", "Anvil", "Bracket"};

struct Linked
{
    std::unique_ptr<TTable> master;
    std::unique_ptr<TDataSource> masterSource;
    std::unique_ptr<TTable> lookup;
    std::unique_ptr<TStringField> lookupField;
    std::unique_ptr<TDBEdit> edit;
    // What stays: the detail, its persistent data fields, its source and its grid.
    std::unique_ptr<TIntegerField> orderNo, partId;
    std::unique_ptr<TTable> detail;
    std::unique_ptr<TDataSource> detailSource;
    std::unique_ptr<TDBGrid> grid;

    void destroy(LinkPart p)
    {
        switch (p) {
        case MasterPart: master.reset(); break;
        case MasterSourcePart: masterSource.reset(); break;
        case LookupTablePart: lookup.reset(); break;
        case LookupFieldPart: lookupField.reset(); break;
        case LookupEditPart: edit.reset(); break;
        default: break;
        }
    }

    int partOfCurrentOrder() const { return detail->FieldByName(QStringLiteral("PARTID"))->AsInteger(); }

    void exercise()
    {
        ASSERT_TRUE(detail->Active());
        const bool mastered = master && masterSource && master->Active();
        if (mastered) {
            master->Next();
            QApplication::processEvents();
            int expected = 0;
            for (const OrderRow &o : kOrders)
                expected += o.partId == master->FieldByName(QStringLiteral("ID"))->AsInteger();
            EXPECT_EQ(detail->RecordCount(), expected) << "the detail does not follow its master";
        }
        detail->First();
        QApplication::processEvents();
        grid->grab();
        EXPECT_EQ(grid->model()->rowCount(), detail->RecordCount());
        const bool lookedUp = lookupField && lookup && lookup->Active();
        if (edit) {
            edit->grab();
            const QString want = lookedUp && !detail->IsEmpty() ? QString::fromLatin1(kPartNamesById[partOfCurrentOrder()]) : QString();
            EXPECT_EQ(edit->text(), want);
        }
        if (lookupField)
            EXPECT_EQ(detail->FindField(QStringLiteral("PARTNAME")), lookupField.get());
        else
            EXPECT_EQ(detail->FindField(QStringLiteral("PARTNAME")), nullptr) << "a destroyed field is still the dataset's";
        // The grid's lookup column shows the part's name while it can be looked up, and nothing after.
        const int nameColumn = 2;
        if (!detail->IsEmpty() && grid->model()->columnCount() > nameColumn) {
            const QString shown = grid->model()->data(grid->model()->index(0, nameColumn)).toString();
            EXPECT_EQ(shown, lookedUp ? QString::fromLatin1(kPartNamesById[partOfCurrentOrder()]) : QString());
        }
    }
};

} // namespace

TEST_F(LifetimeTest, EveryOrderOfDestroyingAMasterALookupTheirFieldAndTheEdit)
{
    createParts();
    {
        TQuery make;
        make.SetDatabaseName(m_alias);
        make.SetSQLText(QStringLiteral("CREATE TABLE Orders (ORDERNO INTEGER PRIMARY KEY, PARTID INTEGER)"));
        make.ExecSQL();
        make.SetSQLText(QStringLiteral("CREATE INDEX OrdersByPart ON Orders (PARTID)"));
        make.ExecSQL();
        for (const OrderRow &o : kOrders) {
            make.SetSQLText(QStringLiteral("INSERT INTO Orders VALUES (%1, %2)").arg(o.orderNo).arg(o.partId));
            make.ExecSQL();
        }
    }
    std::array<LinkPart, LinkPartCount> order{MasterPart, MasterSourcePart, LookupTablePart, LookupFieldPart, LookupEditPart};
    int orders = 0;
    do {
        std::string name;
        for (LinkPart p : order)
            name += std::string(name.empty() ? "" : ", ") + kLinkPartNames[p];
        SCOPED_TRACE(name);
        Linked l;
        l.master = std::make_unique<TTable>();
        l.master->SetDatabaseName(m_alias);
        l.master->SetTableName(QStringLiteral("Parts"));
        l.masterSource = std::make_unique<TDataSource>();
        l.masterSource->SetDataSet(l.master.get());
        l.lookup = std::make_unique<TTable>();
        l.lookup->SetDatabaseName(m_alias);
        l.lookup->SetTableName(QStringLiteral("Parts"));
        l.detail = std::make_unique<TTable>();
        l.detail->SetDatabaseName(m_alias);
        l.detail->SetTableName(QStringLiteral("Orders"));
        l.detail->SetIndexFieldNames(QStringLiteral("PARTID"));
        l.detail->SetMasterSource(l.masterSource.get());
        l.detail->SetMasterFields(QStringLiteral("ID"));
        l.orderNo = std::make_unique<TIntegerField>();
        l.orderNo->SetFieldName(QStringLiteral("ORDERNO"));
        l.orderNo->SetDataSet(l.detail.get());
        l.partId = std::make_unique<TIntegerField>();
        l.partId->SetFieldName(QStringLiteral("PARTID"));
        l.partId->SetDataSet(l.detail.get());
        l.lookupField = std::make_unique<TStringField>();
        l.lookupField->SetFieldName(QStringLiteral("PARTNAME"));
        l.lookupField->SetFieldKind(fkLookup);
        l.lookupField->SetKeyFields(QStringLiteral("PARTID"));
        l.lookupField->SetLookupDataSet(l.lookup.get());
        l.lookupField->SetLookupKeyFields(QStringLiteral("ID"));
        l.lookupField->SetLookupResultField(QStringLiteral("NAME"));
        l.lookupField->SetDataSet(l.detail.get());
        l.detailSource = std::make_unique<TDataSource>();
        l.detailSource->SetDataSet(l.detail.get());
        l.edit = std::make_unique<TDBEdit>();
        l.edit->SetDataSource(l.detailSource.get());
        l.edit->SetDataField(QStringLiteral("PARTNAME"));
        l.grid = std::make_unique<TDBGrid>();
        l.grid->SetDataSource(l.detailSource.get());
        l.grid->resize(300, 200);
        l.edit->show();
        l.grid->show();
        l.master->Open();
        l.lookup->Open();
        l.detail->Open();
        QApplication::processEvents();
        ASSERT_EQ(l.detail->RecordCount(), 2) << "part 1 has two orders";
        ASSERT_EQ(l.edit->text(), QStringLiteral("Bolt"));
        ASSERT_EQ(l.grid->model()->rowCount(), 2);
        for (LinkPart p : order) {
            l.destroy(p);
            QApplication::processEvents();
            l.exercise();
        }
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 120);
}
