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
