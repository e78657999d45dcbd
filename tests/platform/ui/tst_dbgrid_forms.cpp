// What a form's grid is expected to do beyond browsing: Insert and Down on the last row add records
// when editing is on, a click on a column title orders by its index, a refused value stays in the
// cell for correction, and calculated and lookup columns with their display formats.
#include "UiFixture.h"

#include "platform/ui/DBGrid.h"
#include "support/ErrorCapture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>

using namespace vandra::test;

namespace {

// Drives a TDBGrid bound to the Parts table with synthetic keys and mouse events, then compares
// the model's texts, the table's state and the stored rows with what is expected. SetUp opens the
// grid in a window and binds it to the data source, so a test starts with a focused grid. The
// helpers look columns up by title, which keeps the tests independent of column positions. Grid
// and table share one current record: moving in the grid moves the table, and an edited record is
// posted when the grid leaves it.
class GridFormTest : public UiTest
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
    // Joins the column's texts in row order with commas. An empty cell still adds its comma, so a
    // blank last row shows as a trailing one.
    QString columnText(const QString &title) const
    {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->data(grid->model()->index(r, columnOf(title))).toString();
        return out.join(',');
    }
    // F2 opens the cell editor, which is then found as the focused widget. If that is no
    // QLineEdit, nothing is typed and the result is null, so callers assert on it. Selecting all
    // first makes the typed text replace the old value.
    QLineEdit *openEditorAndType(const QString &text)
    {
        key(grid, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (editor) {
            editor->selectAll();
            typeText(grid, text);
        }
        return editor;
    }
    void clickTitle(const QString &title)
    {
        QHeaderView *h = grid->horizontalHeader();
        // The point lies 5 pixels inside the section's left edge in viewport coordinates, so it
        // follows horizontal scrolling. The title must belong to a visible column.
        const QPoint p(h->sectionViewportPosition(columnOf(title)) + 5, h->height() / 2);
        const QPoint g = h->viewport()->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h->viewport(), &press);
        // Press and release share one point so that they count as a click and not a drag; the
        // release reports no buttons held, as the left one is already up.
        QMouseEvent release(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(h->viewport(), &release);
    }
    TDBGrid *grid = nullptr;
};

TEST_F(GridFormTest, InsertKeyAndDownOnTheLastRowAddRecordsThatTypingFills)
{
    struct Case { const char *name; std::function<void(GridFormTest &)> start; int id; };
    const Case cases[] = {
        {"Insert key", [](GridFormTest &g) {
             clickCell(g.grid, g.grid->model()->index(1, g.columnOf("ID")));
             key(g.grid, Qt::Key_Insert);
         }, 6},
        {"Down on the last row", [](GridFormTest &g) {
             key(g.grid, Qt::Key_End, Qt::ControlModifier);
             // The sixth record is the one the first case added, so the cases must run in this
             // order. A failed ASSERT leaves only this lambda; the dsInsert check after start()
             // then ends the test, as Down was never sent.
             ASSERT_EQ(g.table->RecNo(), 6);
             key(g.grid, Qt::Key_Down);
         }, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.start(*this);
        ASSERT_EQ(table->State(), dsInsert);
        EXPECT_EQ(grid->model()->headerData(grid->currentIndex().row(), Qt::Vertical).toString(), "*");
        // The two cases can reach the new row in different columns, so the ID cell is chosen
        // explicitly, and likewise NAME below, whatever cell Tab moved to.
        grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), columnOf("ID")));
        ASSERT_NE(openEditorAndType(QString::number(c.id)), nullptr);
        key(grid, Qt::Key_Tab);
        grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), columnOf("NAME")));
        ASSERT_NE(openEditorAndType(QStringLiteral("Part%1").arg(c.id)), nullptr);
        key(grid, Qt::Key_Return);
        key(grid, Qt::Key_Up);   // leaving the record posts it
        EXPECT_EQ(table->State(), dsBrowse);
        // Reading with SQL shows that the record reached the database, not just the grid's model.
        EXPECT_EQ(readBack(QStringLiteral("SELECT NAME FROM Parts WHERE ID = %1").arg(c.id)), QStringLiteral("Part%1").arg(c.id));
    }
    EXPECT_EQ(table->RecordCount(), 7);
}

TEST_F(GridFormTest, NoInsertWhenEditingIsOff)
{
    // Clears dgEditing alone and keeps the other options. Insert and Down must then leave the
    // table browsing, with Down stopping at record 5, the last one.
    grid->SetOptions(grid->Options() & ~TDBGridOptions(dgEditing));
    key(grid, Qt::Key_Insert);
    EXPECT_EQ(table->State(), dsBrowse);
    key(grid, Qt::Key_End, Qt::ControlModifier);
    key(grid, Qt::Key_Down);
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->RecNo(), 5);
}

TEST_F(GridFormTest, ClickOnATitleOrdersByItsIndex)
{
    clickTitle("NAME");
    EXPECT_EQ(table->IndexFieldNames(), "NAME");
    EXPECT_EQ(columnText("NAME"), "Anchor,Anvil,Bolt,Bracket,Chain");
    // CITY has no index: the order stays.
    clickTitle("CITY");
    EXPECT_EQ(table->IndexFieldNames(), "NAME");
    EXPECT_EQ(columnText("NAME"), "Anchor,Anvil,Bolt,Bracket,Chain");
}

TEST_F(GridFormTest, ARefusedValueStaysInTheCellForCorrection)
{
    ErrorCapture errors;
    // Row 1 holds the part with ID 2, whose price is 10. The final read of 11.0 therefore proves
    // that the corrected value was stored.
    clickCell(grid, grid->model()->index(1, columnOf("PRICE")));
    ASSERT_NE(openEditorAndType("ten"), nullptr);
    key(grid, Qt::Key_Return);
    // Lets pending events run before the test looks for the reopened editor.
    QApplication::processEvents();
    ASSERT_EQ(errors.messages().size(), 1);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "the cell editor is open again";
    EXPECT_EQ(editor->text(), "ten");
    // Correcting the text is all it takes.
    editor->selectAll();
    typeText(grid, "11");
    key(grid, Qt::Key_Return);
    key(grid, Qt::Key_Up);
    EXPECT_EQ(readBack("SELECT PRICE FROM Parts WHERE ID = 2"), "11.0");
}

TEST_F(GridFormTest, CalculatedAndLookupColumnsShowWithTheirFormats)
{
    table->Close();
    // Persistent fields made in code: the columns, a calculated total and a lookup of the NAME of
    // the part with the next ID.
    std::vector<std::unique_ptr<TField>> fields;
    // The order matters: PRICE is pushed last, so it is fields[3] below, and only its ftFloat type
    // makes the cast to TFloatField succeed.
    for (const char *name : {"ID", "NAME", "CITY", "PRICE"}) {
        fields.push_back(CreateFieldForType(QByteArray(name) == "ID" ? ftInteger
                                            : QByteArray(name) == "PRICE" ? ftFloat : ftString));
        fields.back()->SetFieldName(QString::fromLatin1(name));
        fields.back()->SetDataSet(table.get());
    }
    qobject_cast<TFloatField *>(fields[3].get())->SetDisplayFormat("0.00");
    auto total = std::make_unique<TFloatField>();
    total->SetFieldName("TOTAL");
    total->SetFieldKind(fkCalculated);
    total->SetDisplayFormat("#,##0.0");
    total->SetDataSet(table.get());
    auto nextId = std::make_unique<TIntegerField>();
    nextId->SetFieldName("NEXTID");
    nextId->SetFieldKind(fkCalculated);
    nextId->SetDataSet(table.get());
    // A second table on Parts serves the lookup, so searching it does not move the grid's own
    // record. It is declared before the lookup field that points to it and so outlives that field.
    TTable other;
    other.SetDatabaseName(m_alias);
    other.SetTableName("Parts");
    other.Open();
    auto next = std::make_unique<TStringField>();
    next->SetFieldName("NEXTNAME");
    next->SetFieldKind(fkLookup);
    // The lookup key is itself a calculated field: ID 1 gives NEXTID 2, whose NAME is Anchor.
    next->SetKeyFields("NEXTID");
    next->SetLookupDataSet(&other);
    next->SetLookupKeyFields("ID");
    next->SetLookupResultField("NAME");
    next->SetDataSet(table.get());
    table->OnCalcFields = [](TDataSet *ds) {
        ds->FieldByName("TOTAL")->SetAsFloat(ds->FieldByName("PRICE")->AsFloat() * 1000);
        ds->FieldByName("NEXTID")->SetAsInteger(ds->FieldByName("ID")->AsInteger() + 1);
    };
    table->Open();
    // In the default locale's digits and separators, whatever it is.
    auto fmt = [](std::initializer_list<double> values, int decimals, bool grouped) {
        QLocale l;
        l.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
        QStringList out;
        for (double v : values)
            out << l.toString(v, 'f', decimals);
        return out.join(',');
    };
    EXPECT_EQ(columnText("PRICE"), fmt({1.5, 10, 7.25, 30, 2}, 2, false));
    EXPECT_EQ(columnText("TOTAL"), fmt({1500, 10000, 7250, 30000, 2000}, 1, true));
    // ID 5 looks for ID 6, which does not exist, so the last name is empty and the text ends in a
    // comma.
    EXPECT_EQ(columnText("NEXTNAME"), "Anchor,Chain,Anvil,Bracket,");
    // Editing a price in the grid recalculates its row at once.
    clickCell(grid, grid->model()->index(0, columnOf("PRICE")));
    ASSERT_NE(openEditorAndType("3"), nullptr);
    key(grid, Qt::Key_Return);
    // Return ends the cell edit without leaving the record, so the new total, 3 * 1000 = 3000, has
    // to appear before any post.
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, columnOf("TOTAL"))).toString(), fmt({3000}, 1, true));
    // The fields and the lookup table are locals of this test, while the table belongs to the
    // fixture, so it is closed while they still exist.
    table->Close();
}

} // namespace
