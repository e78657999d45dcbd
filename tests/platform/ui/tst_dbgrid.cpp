// TDBGrid over real SQLite tables: the grid and the dataset following each other, default and
// persistent columns, titles, read-only modes, editing cells into the file, record insertion and
// deletion, and a large table that opens without reading its rows.
#include "UiFixture.h"

#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"
#include "support/SampleData.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBGridModel.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>

using namespace vandra::test;

namespace {

class GridTest : public UiTest
{
public:
    void SetUp() override
    {
        UiTest::SetUp();
        grid = openPartsWindow<TDBGrid>(QStringLiteral("DBGrid1"), QSize(520, 260));
        grid->SetDataSource(source.get());
        grid->setFocus();
        QApplication::processEvents();
    }
    int columnOf(const QString &title) const
    {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == title)
                return c;
        return -1;
    }
    QString cell(int row, const QString &title) const
    {
        return grid->model()->data(grid->model()->index(row, columnOf(title))).toString();
    }
    QStringList titles() const
    {
        QStringList out;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            out << grid->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    // The ID shown in the grid's current row.
    QString currentId() const { return cell(grid->currentIndex().row(), QStringLiteral("ID")); }
    QString indicatorAt(int row) const { return grid->model()->headerData(row, Qt::Vertical).toString(); }

    TDBGrid *grid = nullptr;
};

TEST_F(GridTest, GridFollowsTheDataSet)
{
    const struct {
        const char *name;
        std::function<void(TTable &)> move;
        const char *id;
    } cases[] = {
        {"Next", [](TTable &t) { t.Next(); }, "2"},
        {"Last", [](TTable &t) { t.Last(); }, "5"},
        {"Prior", [](TTable &t) { t.Prior(); }, "4"},
        {"First", [](TTable &t) { t.First(); }, "1"},
        {"MoveBy", [](TTable &t) { t.MoveBy(2); }, "3"},
        {"RecNo", [](TTable &t) { t.SetRecNo(4); }, "4"},
        {"Locate", [](TTable &t) { ASSERT_TRUE(t.Locate("NAME", "Bracket", {})); }, "5"},
        {"FindKey", [](TTable &t) { ASSERT_TRUE(t.FindKey({2})); }, "2"},
        {"FindNearest by name",
         [](TTable &t) { t.SetIndexName("ByName"); t.FindNearest({"Bp"}); }, "5"},   // Anchor Anvil Bolt Bracket Chain
        {"Bookmark", [](TTable &t) {
             t.First();
             const TBookmark b = t.GetBookmark();
             t.Last();
             t.GotoBookmark(b);
         }, "2"},   // first record of the ByName order is Anchor (ID 2)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.move(*table);
        EXPECT_EQ(grid->currentIndex().row(), table->RecNo() - 1);
        EXPECT_EQ(currentId(), QString::fromLatin1(c.id));
        EXPECT_EQ(currentId(), table->FieldByName("ID")->AsString());
        EXPECT_EQ(indicatorAt(grid->currentIndex().row()), QStringLiteral("\u25B6"));
    }
}

TEST_F(GridTest, DataSetFollowsClicksAndKeys)
{
    clickCell(grid, grid->model()->index(3, columnOf("NAME")));
    EXPECT_EQ(table->RecNo(), 4);
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Anvil");
    EXPECT_EQ(grid->SelectedField(), table->FieldByName("NAME"));

    const struct {
        const char *name;
        int key;
        Qt::KeyboardModifiers mods;
        int recNo;
    } cases[] = {
        {"Up", Qt::Key_Up, Qt::NoModifier, 3},
        {"Down", Qt::Key_Down, Qt::NoModifier, 4},
        {"Down again", Qt::Key_Down, Qt::NoModifier, 5},
        {"Down at the end appends a record (editing is on)", Qt::Key_Down, Qt::NoModifier, 0},
        {"Down on the untouched new record stays there", Qt::Key_Down, Qt::NoModifier, 0},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 1},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 5},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        key(grid, c.key, c.mods);
        EXPECT_EQ(table->RecNo(), c.recNo);
        EXPECT_EQ(table->State(), c.recNo == 0 ? dsInsert : dsBrowse);
        EXPECT_EQ(table->FieldByName("ID")->AsString(), currentId());
    }
    // Leaving the untouched new record dropped it.
    EXPECT_EQ(table->RecordCount(), 5);
}

TEST_F(GridTest, DefaultColumnsAreTheVisibleFieldsTitledWithTheirDisplayLabels)
{
    EXPECT_EQ(grid->Columns()->State(), csDefault);
    EXPECT_EQ(grid->Columns()->Count(), 4);
    EXPECT_EQ(titles(), QStringList({"ID", "NAME", "CITY", "PRICE"}));
    EXPECT_FALSE(grid->horizontalHeader()->isHidden());

    table->FieldByName("NAME")->SetDisplayLabel("Part name");
    table->FieldByName("CITY")->SetVisible(false);
    EXPECT_EQ(titles(), QStringList({"ID", "Part name", "PRICE"}));
    EXPECT_EQ(grid->Columns()->Count(), 3);
    EXPECT_EQ(cell(2, "Part name"), "Chain");
    EXPECT_EQ(cell(2, "PRICE"), table->FieldByName("PRICE")->DisplayText().isEmpty() ? "" : QLocale().toString(7.25));

    grid->SetOptions(grid->Options() & ~TDBGridOptions(dgTitles));
    EXPECT_TRUE(grid->horizontalHeader()->isHidden());

    // Closing empties the default columns; reopening makes them again from the new fields.
    table->Close();
    EXPECT_EQ(grid->Columns()->Count(), 0);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    table->Open();
    EXPECT_EQ(titles(), QStringList({"ID", "NAME", "CITY", "PRICE"}));
    EXPECT_EQ(grid->model()->rowCount(), 5);
}

TEST_F(GridTest, PersistentColumnsStayAndRebuildColumns)
{
    TColumn *city = grid->Columns()->Add();
    city->SetFieldName("CITY");
    city->Title()->SetCaption("Town");
    city->SetWidth(90);
    TColumn *name = grid->Columns()->Add();
    name->SetFieldName("NAME");
    EXPECT_EQ(grid->Columns()->State(), csCustomized);
    EXPECT_EQ(grid->Columns()->Count(), 2) << "the default columns are replaced by the first persistent one";
    EXPECT_EQ(titles(), QStringList({"Town", "NAME"}));
    EXPECT_EQ(grid->horizontalHeader()->sectionSize(0), 90);
    EXPECT_EQ(cell(0, "Town"), "Oslo");

    // A layout change of the dataset and reopening keep persistent columns.
    table->FieldByName("NAME")->SetDisplayLabel("Part name");
    EXPECT_EQ(titles(), QStringList({"Town", "Part name"}));
    table->Close();
    table->Open();
    EXPECT_EQ(grid->Columns()->Count(), 2);
    EXPECT_EQ(titles(), QStringList({"Town", "NAME"}));

    // Hiding a column, and a column whose field is not there.
    name->SetVisible(false);
    EXPECT_EQ(titles(), QStringList({"Town"}));
    grid->Columns()->Add()->SetFieldName("NOSUCH");
    EXPECT_EQ(titles(), QStringList({"Town", "NOSUCH"}));
    EXPECT_EQ(cell(0, "NOSUCH"), "");

    // The user widening a column in the title row changes its Width.
    grid->horizontalHeader()->resizeSection(0, 140);
    EXPECT_EQ(city->Width(), 140);

    // RebuildColumns on persistent columns: persistent columns for every field.
    grid->Columns()->RebuildColumns();
    EXPECT_EQ(grid->Columns()->State(), csCustomized);
    EXPECT_EQ(titles(), QStringList({"ID", "NAME", "CITY", "PRICE"}));

    // Emptying the collection brings the default columns back.
    grid->Columns()->Clear();
    EXPECT_EQ(grid->Columns()->State(), csDefault);
    EXPECT_EQ(titles(), QStringList({"ID", "NAME", "CITY", "PRICE"}));
    table->FieldByName("PRICE")->SetVisible(false);
    grid->Columns()->RebuildColumns();
    EXPECT_EQ(grid->Columns()->State(), csDefault);
    EXPECT_EQ(titles(), QStringList({"ID", "NAME", "CITY"}));

    grid->Columns()->SetState(csCustomized);
    EXPECT_EQ(grid->Columns()->State(), csCustomized);
    EXPECT_EQ(grid->Columns()->Count(), 4);
    EXPECT_EQ(titles(), QStringList({"ID", "NAME", "CITY"})) << "the hidden field's column is not visible";
}

TEST_F(GridTest, SwitchingDataSetsRebuildsDefaultColumnsOnly)
{
    createBig(10);
    TTable big;
    big.SetDatabaseName(m_alias);
    big.SetTableName("Big");
    big.Open();
    TDataSource bigSource;
    bigSource.SetDataSet(&big);

    grid->SetDataSource(&bigSource);
    EXPECT_EQ(titles(), QStringList({"ID", "LABEL"}));
    EXPECT_EQ(grid->model()->rowCount(), 10);
    EXPECT_EQ(cell(9, "LABEL"), "Row 10");

    grid->Columns()->Add()->SetFieldName("LABEL");
    grid->SetDataSource(source.get());
    EXPECT_EQ(titles(), QStringList({"LABEL"})) << "persistent columns stay when the data source changes";
    EXPECT_EQ(cell(0, "LABEL"), "");
    EXPECT_EQ(grid->model()->rowCount(), 5);

    grid->SetDataSource(nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 0);
}

TEST_F(GridTest, EditingACellPostsTheValueWhenTheGridMovesOn)
{
    clickCell(grid, grid->model()->index(2, columnOf("NAME")));
    ASSERT_EQ(table->RecNo(), 3);
    key(grid, Qt::Key_F2);
    ASSERT_EQ(grid->EditorMode(), true);
    EXPECT_EQ(table->State(), dsEdit) << "opening the cell editor puts the dataset in edit mode (AutoEdit)";
    EXPECT_EQ(indicatorAt(2), "I");
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    typeText(grid, "Shackle");
    EXPECT_EQ(editor->text(), "Shackle");
    key(grid, Qt::Key_Return);
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Shackle");
    EXPECT_EQ(cell(2, "NAME"), "Shackle");
    EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 3"), "Chain") << "not posted while on the record";

    key(grid, Qt::Key_Down);
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->RecNo(), 4);
    EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 3"), "Shackle");
    EXPECT_EQ(cell(2, "NAME"), "Shackle");
}

TEST_F(GridTest, EscCancelsTheRecordsChanges)
{
    clickCell(grid, grid->model()->index(0, columnOf("CITY")));
    key(grid, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    typeText(grid, "Paris");
    key(grid, Qt::Key_Return);
    EXPECT_EQ(cell(0, "CITY"), "Paris");
    key(grid, Qt::Key_Escape);
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(cell(0, "CITY"), "Oslo");
    key(grid, Qt::Key_Down);
    EXPECT_EQ(readBack("SELECT CITY FROM Parts WHERE ID = 1"), "Oslo");
}

TEST_F(GridTest, TextThatIsNoValueOfTheFieldIsRefusedWithTheFieldsError)
{
    ErrorCapture errors;
    grid->setCurrentIndex(grid->model()->index(1, columnOf("PRICE")));
    EXPECT_FALSE(grid->model()->setData(grid->currentIndex(), "ten"));
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages().at(0).contains("ten")) << errors.messages().at(0).toStdString();
    EXPECT_EQ(table->FieldByName("PRICE")->AsFloat(), 10.0);
}

TEST_F(GridTest, ReadOnlyModesRefuseEdits)
{
    const struct {
        const char *name;
        std::function<void(GridTest &)> setUp;
    } cases[] = {
        {"grid ReadOnly", [](GridTest &g) { g.grid->SetReadOnly(true); }},
        {"no dgEditing", [](GridTest &g) { g.grid->SetOptions(g.grid->Options() & ~TDBGridOptions(dgEditing)); }},
        {"column ReadOnly", [](GridTest &g) {
             g.grid->Columns()->SetState(csCustomized);
             g.grid->Columns()->Items(1)->SetReadOnly(true);
         }},
        {"field ReadOnly", [](GridTest &g) { g.table->FieldByName("NAME")->SetReadOnly(true); g.grid->Columns()->RebuildColumns(); }},
        {"data source without AutoEdit", [](GridTest &g) { g.source->SetAutoEdit(false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setUp(*this);
        grid->setCurrentIndex(grid->model()->index(0, columnOf("NAME")));
        key(grid, Qt::Key_F2);
        EXPECT_FALSE(grid->EditorMode());
        typeText(grid, "X");
        EXPECT_FALSE(grid->model()->setData(grid->currentIndex(), "Changed"));
        EXPECT_EQ(table->State(), dsBrowse);
        EXPECT_EQ(cell(0, "NAME"), "Bolt");
        key(grid, Qt::Key_Down);
        EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 1"), "Bolt");
        TearDown();
    }
    SetUp();
}

TEST_F(GridTest, InsertedRecordShowsAtTheCurrentRowUntilPostedOrCancelled)
{
    table->SetRecNo(3);
    table->Insert();
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(indicatorAt(2), "*");
    EXPECT_EQ(cell(2, "NAME"), "");
    EXPECT_EQ(cell(3, "NAME"), "Chain");
    table->FieldByName("ID")->SetAsInteger(9);
    table->FieldByName("NAME")->SetAsString("Hook");
    EXPECT_EQ(cell(2, "NAME"), "Hook");
    table->Cancel();
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(cell(2, "NAME"), "Chain");

    table->Insert();
    table->FieldByName("ID")->SetAsInteger(9);
    table->FieldByName("NAME")->SetAsString("Hook");
    table->Post();
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(currentId(), "9");
    EXPECT_EQ(cell(5, "NAME"), "Hook");
}

TEST_F(GridTest, CtrlDeleteDeletesTheRecordAfterConfirmation)
{
    grid->setCurrentIndex(grid->model()->index(1, 0));
    ModalDriver::expect([](QWidget *dlg) { ModalDriver::click(dlg, "Cancel"); }, "Delete record? answered Cancel");
    key(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    ModalDriver::expect([](QWidget *dlg) {
        EXPECT_EQ(ModalDriver::find<QWidget>(dlg, "Message")->property("text").toString(), "Delete record?");
        ModalDriver::click(dlg, "OK");
    }, "Delete record? answered OK");
    key(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(readBack("SELECT COUNT(*) FROM Parts WHERE ID = 2"), "0");
    EXPECT_EQ(currentId(), table->FieldByName("ID")->AsString());
}

class BigGridTest : public UiTest
{
protected:
    // Opens the Big table (or `name`) and shows it in a 400×300 grid, painted once.
    void showBig(TTable &big, TDataSource &src, TDBGrid &grid, const QString &name = QStringLiteral("Big"))
    {
        big.SetDatabaseName(m_alias);
        big.SetTableName(name);
        big.Open();
        src.SetDataSet(&big);
        grid.resize(400, 300);
        grid.show();
        grid.SetDataSource(&src);
        QApplication::processEvents();
        grid.viewport()->repaint();
    }
};

TEST_F(BigGridTest, AHundredThousandRowsOpenWithoutReadingThem)
{
    constexpr int rows = 100000;
    createBig(rows);
    TTable big;
    TDataSource src;
    TDBGrid grid;
    showBig(big, src, grid);

    auto *model = grid.GridModel();
    EXPECT_EQ(model->rowCount(), rows);
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "Row 1");
    const qint64 window = DBGridModel::WindowRows;
    EXPECT_GT(model->fetchedRowCount(), 0);
    EXPECT_LE(model->fetchedRowCount(), 2 * window) << "opening read more than the first screen";

    big.Last();
    grid.viewport()->repaint();
    EXPECT_EQ(grid.currentIndex().row(), rows - 1);
    EXPECT_EQ(model->data(grid.currentIndex().siblingAtColumn(1)).toString(), "Row 100000");
    ASSERT_TRUE(big.Locate("ID", 54321, {}));
    grid.viewport()->repaint();
    EXPECT_EQ(grid.currentIndex().row(), 54320);
    EXPECT_EQ(model->data(grid.currentIndex().siblingAtColumn(1)).toString(), "Row 54321");
    EXPECT_LE(model->fetchedRowCount(), 8 * window) << "moving read more than the screens shown";
    EXPECT_LE(model->cachedWindowCount(), DBGridModel::CachedWindows);

    // Scrolling through many screens keeps only a few of them.
    for (int r = 0; r < 40; ++r)
        model->data(model->index(r * 2000, 1));
    EXPECT_LE(model->cachedWindowCount(), DBGridModel::CachedWindows);
}

// More records than the model's page: the view holds one page of rows, the grid's own scroll bar
// spans every record, and the page follows the dataset's moves and the scroll bar.
TEST_F(BigGridTest, MoreRecordsThanAPageAreReachedThroughTheRecordScrollBar)
{
    const int rows = DBGridModel::PageRows + DBGridModel::PageRows / 2;
    createBig(rows);
    TTable big;
    TDataSource src;
    TDBGrid grid;
    showBig(big, src, grid);

    auto *model = grid.GridModel();
    auto *bar = grid.findChild<QScrollBar *>("RecordScrollBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(model->rowCount(), DBGridModel::PageRows) << "the view was given every record";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible()) << "two vertical scroll bars";
    EXPECT_GE(bar->maximum(), rows - 40);
    EXPECT_LE(bar->maximum(), rows - 1);
    EXPECT_EQ(bar->value(), 0);
    auto shownLabel = [&] { return model->data(grid.currentIndex().siblingAtColumn(1)).toString(); };
    EXPECT_EQ(shownLabel(), "Row 1");

    // Last: the page moves to the end and the last record is the current row.
    big.Last();
    QApplication::processEvents();
    EXPECT_EQ(shownLabel(), QStringLiteral("Row %1").arg(rows));
    EXPECT_EQ(model->recNoOfRow(grid.currentIndex().row()), rows);
    EXPECT_GT(bar->value(), rows - 100) << "the scroll bar shows where the view is";

    // The user drags the scroll bar to a sixth of the table, off the page of the current (last) record: the
    // rows there are shown, and the page stays there.
    const int target = rows / 6;
    bar->setValue(target);
    QApplication::processEvents();
    grid.viewport()->repaint();
    const int top = grid.rowAt(0);
    ASSERT_GE(top, 0);
    EXPECT_EQ(model->recNoOfRow(top), target + 1);
    EXPECT_EQ(model->data(model->index(top, 1)).toString(), QStringLiteral("Row %1").arg(target + 1));
    EXPECT_EQ(bar->value(), target);
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), rows) << "scrolling does not move the dataset";

    // A click on a row shown there moves the dataset to that record.
    const QRect cell = grid.visualRect(model->index(top + 2, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), target + 3);
    EXPECT_EQ(shownLabel(), QStringLiteral("Row %1").arg(target + 3));

    // Moving back to the first record brings the start of the table back into the page.
    big.First();
    QApplication::processEvents();
    EXPECT_EQ(shownLabel(), "Row 1");
    EXPECT_EQ(model->recNoOfRow(grid.currentIndex().row()), 1);
}

// A seek far into a table larger than a page shows the record found with its neighbours at once,
// read around it: the positions of the whole order (what the record's number needs) are not read.
TEST_F(BigGridTest, ALocateFarIntoABigTableShowsTheRecordWithoutReadingEveryPosition)
{
    const int rows = DBGridModel::PageRows + DBGridModel::PageRows / 2;
    createBig(rows);
    TTable big;
    big.SetDatabaseName(m_alias);
    big.SetTableName("Big");
    big.Open();
    TDataSource src;
    src.SetDataSet(&big);
    TDBGrid grid;
    grid.resize(400, 300);
    grid.show();
    grid.SetDataSource(&src);
    QApplication::processEvents();
    auto *model = grid.GridModel();
    auto label = [&](int row) { return model->data(model->index(row, 1)).toString(); };

    const int target = rows / 2 + 17;
    ASSERT_TRUE(big.Locate("ID", target, {}));
    QApplication::processEvents();
    grid.viewport()->repaint();
    const int cur = grid.currentIndex().row();
    ASSERT_GE(cur, 1);
    EXPECT_EQ(label(cur), QStringLiteral("Row %1").arg(target));
    EXPECT_EQ(label(cur - 1), QStringLiteral("Row %1").arg(target - 1));
    EXPECT_EQ(label(cur + 1), QStringLiteral("Row %1").arg(target + 1));
    EXPECT_TRUE(grid.visualRect(grid.currentIndex()).intersects(grid.viewport()->rect())) << "the record found is on the screen";
    EXPECT_FALSE(big.RecNoKnown()) << "showing the record read the positions of the whole table";
    EXPECT_LE(model->fetchedRowCount(), 8 * DBGridModel::WindowRows);

    // Clicking two rows further down and pressing Down move the dataset by records from there.
    const QRect cell = grid.visualRect(model->index(cur + 2, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), target + 2);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), target + 3);
    EXPECT_EQ(label(grid.currentIndex().row()), QStringLiteral("Row %1").arg(target + 3));
    QTest::keyClick(&grid, Qt::Key_Up);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), target + 1);

    // An edit posted there reaches the table and the row shows it.
    big.Edit();
    big.FieldByName("LABEL")->SetAsString("Changed");
    big.Post();
    QApplication::processEvents();
    EXPECT_EQ(label(grid.currentIndex().row()), "Changed");
    EXPECT_EQ(readBack(QStringLiteral("SELECT LABEL FROM Big WHERE ID = %1").arg(target + 1)), "Changed");

    // Dragging the scroll bar from an anchored page shows the rows where it was dragged to.
    auto *bar = grid.findChild<QScrollBar *>("RecordScrollBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), bar->maximum() / 2) << "the place of a sought record is not known: the thumb is in the middle";
    bar->setValue(100);
    QApplication::processEvents();
    EXPECT_FALSE(model->anchored());
    ASSERT_GE(grid.rowAt(0), 0);
    EXPECT_EQ(label(grid.rowAt(0)), "Row 101");
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), target + 1) << "scrolling does not move the dataset";

    // Down on the last record appends one there too; Esc drops it and the last record is current.
    ASSERT_TRUE(big.Locate("ID", rows, {}));
    QApplication::processEvents();
    EXPECT_EQ(label(grid.currentIndex().row()), QStringLiteral("Row %1").arg(rows));
    EXPECT_FALSE(model->hasRecordAt(grid.currentIndex().row() + 1));
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(big.State(), dsInsert);
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(big.State(), dsBrowse);
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), rows);
    QApplication::processEvents();
    EXPECT_EQ(label(grid.currentIndex().row()), QStringLiteral("Row %1").arg(rows));

    // Near the start a seek's record gets its number from the rows read around it.
    ASSERT_TRUE(big.Locate("ID", 5, {}));
    QApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 4);
    EXPECT_EQ(label(0), "Row 1");
    EXPECT_EQ(model->recNoOfRow(grid.currentIndex().row()), 5);
}

// A filtered table of more records than the grid counts at once: the first paint, moves and Last
// show the matching records while the filter is asked about a few screens of them, never every
// record; dragging the scroll bar is where they are counted, and its end shows the last ones. The
// filter's work is counted by a handler connected to OnFilterRecord, which hears of every record the
// filter takes.
TEST_F(BigGridTest, AFilteredTableShowsItsFirstAndLastMatchesWithoutWalkingEveryRecord)
{
    constexpr int rows = 60000;
    constexpr int matching = rows / 5;
    TQuery make;
    make.SetDatabaseName(m_alias);
    make.SetSQLText(QStringLiteral("CREATE TABLE Sparse (ID INTEGER PRIMARY KEY, LABEL VARCHAR(30), KIND INTEGER)"));
    make.ExecSQL();
    make.SetSQLText(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO Sparse SELECT i, 'Row ' || i, i % 5 FROM n").arg(rows));
    make.ExecSQL();

    struct Case
    {
        const char *name;
        std::function<void(TTable &)> filter;
    };
    const Case cases[] = {
        {"text filter", [](TTable &t) { t.SetFilter(QStringLiteral("KIND = 0")); }},
        {"OnFilterRecord", [](TTable &t) {
             t.OnFilterRecord = [](TDataSet *ds, bool &accept) { accept = ds->FieldByName(QStringLiteral("KIND"))->AsInteger() == 0; };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(QStringLiteral("Sparse"));
        c.filter(t);
        int taken = 0;
        QObject::connect(&t, &TDataSetSignals::OnFilterRecord, [&taken](TDataSet *, bool &) { ++taken; });
        t.SetFiltered(true);
        TDataSource src;
        TDBGrid grid;
        showBig(t, src, grid, QStringLiteral("Sparse"));
        auto *model = grid.GridModel();
        auto label = [&](int row) { return model->data(model->index(row, 1)).toString(); };
        const int screens = 6 * DBGridModel::WindowRows;

        // The first paint: the first matches, in order, the first one current.
        ASSERT_EQ(grid.currentIndex().row(), 0);
        EXPECT_EQ(label(0), "Row 5");
        EXPECT_EQ(label(1), "Row 10");
        EXPECT_EQ(label(2), "Row 15");
        EXPECT_FALSE(t.RecordCountKnown()) << "the grid walked every record before its first paint";
        EXPECT_LE(taken, screens);

        // Down moves by matches; the grid follows without a walk.
        QTest::keyClick(&grid, Qt::Key_Down);
        QTest::keyClick(&grid, Qt::Key_Down);
        grid.viewport()->repaint();
        EXPECT_EQ(t.FieldByName(QStringLiteral("ID"))->AsInteger(), 15);
        EXPECT_EQ(label(grid.currentIndex().row()), "Row 15");
        t.Next();
        grid.viewport()->repaint();
        EXPECT_EQ(label(grid.currentIndex().row()), "Row 20");
        EXPECT_FALSE(t.RecordCountKnown());
        EXPECT_LE(taken, screens);

        // Last: the last matches are shown around the last record, still without counting them.
        taken = 0;
        t.Last();
        QApplication::processEvents();
        grid.viewport()->repaint();
        const int last = grid.currentIndex().row();
        ASSERT_GE(last, 1);
        EXPECT_EQ(label(last), QStringLiteral("Row %1").arg(rows));
        EXPECT_EQ(label(last - 1), QStringLiteral("Row %1").arg(rows - 5));
        EXPECT_FALSE(model->hasRecordAt(last + 1));
        EXPECT_TRUE(grid.visualRect(grid.currentIndex()).intersects(grid.viewport()->rect()));
        EXPECT_FALSE(t.RecordCountKnown());
        EXPECT_LE(taken, screens);
        auto *bar = grid.findChild<QScrollBar *>("RecordScrollBar");
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible()) << "the matches were not counted: the bar spans the estimate";
        EXPECT_EQ(bar->value(), bar->maximum()) << "the last record's thumb is not at the end";

        // Down on the last match appends a record there, as on any table; Esc drops it again.
        QTest::keyClick(&grid, Qt::Key_Down);
        EXPECT_EQ(t.State(), dsInsert);
        QTest::keyClick(&grid, Qt::Key_Escape);
        EXPECT_EQ(t.State(), dsBrowse);
        QApplication::processEvents();
        EXPECT_EQ(t.FieldByName(QStringLiteral("ID"))->AsInteger(), rows);
        EXPECT_EQ(label(grid.currentIndex().row()), QStringLiteral("Row %1").arg(rows));
        EXPECT_FALSE(t.RecordCountKnown());

        // Back to the start, then the scroll bar dragged to its end: the records are counted now,
        // the view holds exactly the matches, and its bottom rows are the last of them.
        t.First();
        QApplication::processEvents();
        EXPECT_EQ(bar->value(), 0);
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        grid.viewport()->repaint();
        EXPECT_TRUE(t.RecordCountKnown());
        EXPECT_EQ(model->rowCount(), matching);
        const int bottom = grid.rowAt(grid.viewport()->height() - 2);
        ASSERT_GE(bottom, 0);
        EXPECT_EQ(bottom, matching - 1);
        EXPECT_EQ(label(bottom), QStringLiteral("Row %1").arg(rows));
        EXPECT_EQ(label(bottom - 1), QStringLiteral("Row %1").arg(rows - 5));
        EXPECT_EQ(t.FieldByName(QStringLiteral("ID"))->AsInteger(), 5) << "scrolling does not move the dataset";

        // A click there moves the dataset to that record.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(model->index(bottom - 1, 1)).center());
        EXPECT_EQ(t.FieldByName(QStringLiteral("ID"))->AsInteger(), rows - 5);
        EXPECT_EQ(t.RecNo(), matching - 1);
    }
}

TEST(GridPicture, SampleParts)
{
    TempDir dir;
    vandra::test::writeSampleFolder(dir.path());
    TTable parts;
    parts.SetDatabaseName(dir.path());
    parts.SetTableName("Parts.db");
    parts.Open();
    TDataSource src;
    src.SetDataSet(&parts);
    QWidget form;
    auto *lay = new QVBoxLayout(&form);
    auto *grid = new TDBGrid(&form);
    lay->addWidget(grid);
    form.resize(640, 300);
    grid->SetDataSource(&src);
    parts.FieldByName("Name")->SetDisplayLabel("Part Name");
    parts.MoveBy(3);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Part Name");
    EXPECT_EQ(grid->currentIndex().row(), 3);
    EXPECT_EQ(grid->rowAt(0), 0) << "the fourth row fits on the first screen: no scrolling";
    EXPECT_EQ(grid->model()->headerData(3, Qt::Vertical).toString(), "\u25B6");
    EXPECT_EQ(grid->model()->data(grid->currentIndex().siblingAtColumn(3)).toString(),
              parts.FieldByName("Price")->DisplayText());
    renderToPng(&form, "TDBGrid_SampleParts");
}

} // namespace

namespace {

TEST_F(GridTest, PersistentColumnsAndOptionsSurviveAFormFile)
{
    vandra::registerComponentClass<TDBGrid>(QStringLiteral("TDBGrid"));
    vandra::registerComponentClass<TDataSource>(QStringLiteral("TDataSource"));
    QWidget form;
    auto *src = new TDataSource(&form);
    src->SetName("DataSource1");
    auto *g = new TDBGrid(&form);
    g->SetName("DBGrid1");
    g->SetDataSource(src);
    g->SetReadOnly(true);
    g->SetOptions(TDBGridOptions(dgTitles | dgIndicator | dgRowSelect));
    TColumn *c = g->Columns()->Add();
    c->SetFieldName("CITY");
    c->Title()->SetCaption("Town");
    c->SetWidth(77);
    g->Columns()->Add()->SetFieldName("NAME");
    const QByteArray json = vandra::writeForm(&form);

    QWidget loaded;
    vandra::readForm(json, &loaded, "grid.json");
    auto *lg = dynamic_cast<TDBGrid *>(vandra::findComponent(&loaded, "DBGrid1"));
    auto *ls = dynamic_cast<TDataSource *>(vandra::findComponent(&loaded, "DataSource1"));
    ASSERT_NE(lg, nullptr);
    ASSERT_NE(ls, nullptr);
    EXPECT_EQ(lg->DataSource(), ls);
    EXPECT_TRUE(lg->ReadOnly());
    EXPECT_EQ(lg->Options(), TDBGridOptions(dgTitles | dgIndicator | dgRowSelect));
    ASSERT_EQ(lg->Columns()->Count(), 2);
    EXPECT_EQ(lg->Columns()->State(), csCustomized);
    EXPECT_EQ(lg->Columns()->Items(0)->FieldName(), "CITY");
    EXPECT_EQ(lg->Columns()->Items(0)->Title()->Caption(), "Town");
    EXPECT_EQ(lg->Columns()->Items(0)->Width(), 77);
    ls->SetDataSet(table.get());
    EXPECT_EQ(lg->model()->rowCount(), 5);
    EXPECT_EQ(lg->model()->data(lg->model()->index(0, 0)).toString(), "Oslo");
    EXPECT_EQ(lg->model()->headerData(1, Qt::Horizontal).toString(), "NAME");
}

} // namespace

// The first screen is sized by the engine's estimate (for SQLite the rowid range, which gaps left by
// deletes make too large); the exact count follows from the event loop and the grid ends up with
// exactly the records there are, the scroll bar with it.
TEST_F(GridTest, GridSizedByAnEstimateEndsWithTheExactRecords)
{
    for (int id : {2, 3}) {
        ASSERT_TRUE(table->Locate(QStringLiteral("ID"), id, {}));
        table->Delete();
    }
    table->Close();
    table->Open();
    EXPECT_EQ(table->estimatedRecordCount(), 5) << "the rowid range still spans the deleted records";
    QApplication::processEvents();
    ASSERT_EQ(grid->model()->rowCount(), 3);
    QStringList ids;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        ids << cell(r, QStringLiteral("ID"));
    EXPECT_EQ(ids, (QStringList{"1", "4", "5"}));
    table->Last();
    QApplication::processEvents();
    EXPECT_EQ(currentId(), QStringLiteral("5"));
    EXPECT_EQ(indicatorAt(2), QStringLiteral("\u25B6"));
}
