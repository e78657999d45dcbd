// TDBKeyCombo over real tables of every driver: what it lists in each mode, what picking an item
// (with the keyboard) does to the table's order, IniField selection, the refusal of a dataset that is
// not a table, Sorted, and a data source that goes away.
#include "search/DBKeyCombo.h"

#include "SearchFixture.h"
#include "support/ErrorCapture.h"

#include "support/SampleData.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>

using namespace vandra::test;

namespace {

QStringList items(const QComboBox &c)
{
    QStringList out;
    for (int i = 0; i < c.count(); ++i)
        out << c.itemText(i);
    return out;
}

class KeyComboTest : public SearchTest
{
};

} // namespace

TEST_P(KeyComboTest, ListsIndexedVisibleFieldsBySortKeyAndEveryVisibleFieldByFieldKey)
{
    table().FieldByName(QStringLiteral("NAME"))->SetDisplayLabel(QStringLiteral("Part name"));
    struct Case {
        const char *what;
        TKeyType type;
        bool hideId;
        QStringList labels;
        QStringList names;
    };
    const Case cases[] = {
        {"sort key: the indexed fields only", ktSortKey, false, {"ID", "Part name"}, {"ID", "NAME"}},
        {"sort key: an indexed field that is hidden is left out", ktSortKey, true, {"Part name"}, {"NAME"}},
        {"field key: every visible field", ktFieldKey, false, {"ID", "Part name", "CITY", "PRICE"}, {"ID", "NAME", "CITY", "PRICE"}},
        {"field key: hidden fields are left out", ktFieldKey, true, {"Part name", "CITY", "PRICE"}, {"NAME", "CITY", "PRICE"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table().FieldByName(QStringLiteral("ID"))->SetVisible(!c.hideId);
        TDBKeyCombo combo;
        combo.SetKeyType(c.type);
        combo.SetDataSource(source());
        EXPECT_EQ(items(combo), c.labels);
        EXPECT_EQ(combo.FieldNames().toQStringList(), c.names);
        EXPECT_EQ(combo.KeyType(), c.type);
    }
}

TEST_P(KeyComboTest, OpensAClosedTableToListAndClosesItAgain)
{
    table().Close();
    TDBKeyCombo combo;
    combo.SetKeyType(ktFieldKey);
    combo.SetDataSource(source());
    EXPECT_EQ(combo.count(), 4);
    EXPECT_FALSE(table().Active()) << "a table that was closed is closed again";

    table().Open();
    combo.Refresh();
    EXPECT_EQ(combo.count(), 4);
    EXPECT_TRUE(table().Active()) << "an open table stays open";
}

TEST_P(KeyComboTest, PickingAKeyWithTheKeyboardOrdersTheTable)
{
    QWidget *w = shownWindow();
    auto *combo = new TDBKeyCombo(w);
    combo->move(10, 10);
    combo->show();
    combo->SetDataSource(source());     // ID, NAME; nothing selected
    ASSERT_EQ(combo->currentIndex(), -1);
    QString orderSeenByOnChange = QStringLiteral("<not fired>");
    combo->OnChange = [&](QObject *sender) {
        EXPECT_EQ(sender, combo);
        orderSeenByOnChange = table().IndexFieldNames();
    };
    combo->setFocus();
    QApplication::processEvents();

    key(combo, Qt::Key_Down);           // ID
    EXPECT_EQ(combo->GetSelectedField(), QStringLiteral("ID"));
    key(combo, Qt::Key_Down);           // NAME
    EXPECT_EQ(combo->GetSelectedField(), QStringLiteral("NAME"));
    EXPECT_EQ(orderSeenByOnChange, QStringLiteral("ID")) << "OnChange runs before the order changes";
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
    table().First();
    EXPECT_EQ(current(), QStringLiteral("Anchor"));
    table().Last();
    EXPECT_EQ(current(), QStringLiteral("Washer"));
}

TEST_P(KeyComboTest, OnChangeReachesTheMemberAndEveryConnectedHandler)
{
    QWidget *w = shownWindow();
    auto *combo = new TDBKeyCombo(w);
    combo->move(10, 10);
    combo->show();
    combo->SetDataSource(source());
    QStringList trace;
    combo->OnChange = [&](QObject *) { trace << "member " + combo->GetSelectedField(); };
    QObject::connect(combo, &TDBCustomKeyComboSignals::OnChange, [&](QObject *s) { trace << QStringLiteral("a %1").arg(s == combo); });
    QObject::connect(combo, &TDBCustomKeyComboSignals::OnChange, [&](QObject *) { trace << "b " + table().IndexFieldNames(); });
    combo->setFocus();
    QApplication::processEvents();
    key(combo, Qt::Key_Down);
    key(combo, Qt::Key_Down);
    EXPECT_EQ(trace, QStringList({"member ID", "a 1", "b ", "member NAME", "a 1", "b ID"}))
        << "each handler runs before the order changes";
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
}

TEST_P(KeyComboTest, IniFieldSelectsByFieldNameIgnoringCase)
{
    table().FieldByName(QStringLiteral("NAME"))->SetDisplayLabel(QStringLiteral("Part name"));
    TDBKeyCombo combo;
    int changes = 0;
    combo.OnChange = [&](QObject *) { ++changes; };
    combo.SetDataSource(source());
    changes = 0;

    combo.SetIniField(QStringLiteral("name"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Part name"));
    EXPECT_EQ(combo.GetSelectedField(), QStringLiteral("NAME"));
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
    EXPECT_EQ(changes, 1);

    combo.SetIniField(QStringLiteral("Part name"));   // a display label is not a field name
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.GetSelectedField(), QString());
    EXPECT_EQ(table().IndexFieldNames(), QString()) << "nothing selected: back to the primary order";

    combo.SetIniField(QStringLiteral("CITY"));       // not indexed, so not listed
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.GetIniField(), QStringLiteral("CITY"));
}

TEST_P(KeyComboTest, FieldKeyModeLeavesTheTableAlone)
{
    table().SetIndexFieldNames(QStringLiteral("NAME"));
    TDBKeyCombo combo;
    combo.SetKeyType(ktFieldKey);
    combo.SetDataSource(source());
    combo.SetIniField(QStringLiteral("CITY"));
    EXPECT_EQ(combo.GetSelectedField(), QStringLiteral("CITY"));
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
}

TEST_P(KeyComboTest, LoadedListsSelectsAndChangesTwice)
{
    TDBKeyCombo combo;
    int changes = 0;
    combo.OnChange = [&](QObject *) { ++changes; };
    combo.SetComponentStateFlag(csLoading, true);
    combo.SetIniField(QStringLiteral("NAME"));
    combo.SetComponentStateFlag(csLoading, false);
    // The data source is assigned last, as a form resolves references after the plain properties.
    combo.SetDataSource(source());
    changes = 0;
    combo.Loaded();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(combo.GetSelectedField(), QStringLiteral("NAME"));
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
}

TEST_P(KeyComboTest, SortedKeepsEachItemWithItsField)
{
    table().FieldByName(QStringLiteral("ID"))->SetDisplayLabel(QStringLiteral("Zone number"));
    table().FieldByName(QStringLiteral("CITY"))->SetDisplayLabel(QStringLiteral("Assembly town"));
    TDBKeyCombo combo;
    combo.SetKeyType(ktFieldKey);
    combo.SetSorted(true);
    combo.SetDataSource(source());
    EXPECT_EQ(items(combo), (QStringList{"Assembly town", "NAME", "PRICE", "Zone number"}));
    EXPECT_EQ(combo.FieldNames().toQStringList(), (QStringList{"CITY", "NAME", "PRICE", "ID"}));
    combo.SetIniField(QStringLiteral("ID"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Zone number"));
}

TEST_P(KeyComboTest, AQueryInSortKeyModeListsEveryVisibleFieldAndIsRefusedOnChange)
{
    TQuery query;
    query.SetDatabaseName(data->alias);
    query.SetSQLText(data->selectSql(QStringLiteral("ID, NAME, CITY")));
    query.Open();
    TDataSource qs;
    qs.SetDataSet(&query);

    TDBKeyCombo combo;
    combo.SetComponentStateFlag(csLoading, true);   // so that SetDataSource's selection can be seen apart
    try {
        combo.SetDataSource(&qs);
        ADD_FAILURE() << "SetDataSource selected on a query without refusing";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DataSet in DataSource must be TTable type"));
    }
    EXPECT_EQ(items(combo), (QStringList{"ID", "NAME", "CITY"}));
    EXPECT_THROW(combo.SetIniField(QStringLiteral("NAME")), Exception);

    // Picked by the user, the refusal is shown in the error box.
    QWidget *w = shownWindow();
    combo.setParent(w);
    combo.show();
    combo.setFocus();
    QApplication::processEvents();
    ErrorCapture errors;
    key(&combo, Qt::Key_Down);
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("DataSet in DataSource must be TTable type")});
    combo.setParent(nullptr);
}

TEST_P(KeyComboTest, WithoutADataSetOnlyTheModeIsStored)
{
    TDBKeyCombo combo;
    combo.SetDataSource(source());
    ASSERT_EQ(combo.count(), 2);
    TDataSource empty;
    combo.SetDataSource(&empty);
    combo.SetKeyType(ktFieldKey);
    EXPECT_EQ(combo.KeyType(), ktFieldKey);
    EXPECT_EQ(combo.count(), 2) << "the items stay as they were";
    combo.SetDataSource(nullptr);
    combo.SetKeyType(ktSortKey);
    EXPECT_EQ(combo.KeyType(), ktSortKey);
    EXPECT_EQ(combo.count(), 2);
}

TEST_P(KeyComboTest, ADestroyedDataSourceIsForgotten)
{
    TDBKeyCombo combo;
    auto other = std::make_unique<TDataSource>();
    other->SetDataSet(&table());
    combo.SetDataSource(other.get());
    combo.SetIniField(QStringLiteral("NAME"));
    other.reset();
    EXPECT_EQ(combo.GetDataSource(), nullptr);
    combo.Refresh();       // lists nothing new, applies nothing
    EXPECT_EQ(combo.GetSelectedField(), QStringLiteral("NAME"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, KeyComboTest, VANDRA_ALL_SEARCH_DRIVERS);

// The sample Parts table of the demo (Paradox, keyed on Code, a case-insensitive index ByName): a
// field whose only index ignores case is a sort key too, and picking it orders the table by it.
TEST(KeyComboSample, ACaseInsensitiveIndexIsASortKey)
{
    TempDir dir;
    EngineConfigScope config(QStringLiteral("SEARCHSAMPLE"), QStringLiteral("unused.sqlite"));
    vandra::test::writeSampleFolder(dir.path());
    Session->AddAlias(QStringLiteral("SEARCHSAMPLEDIR"), QStringLiteral("STANDARD"), QStringList{QStringLiteral("PATH=") + dir.path()});
    TTable parts;
    parts.SetDatabaseName(QStringLiteral("SEARCHSAMPLEDIR"));
    parts.SetTableName(QStringLiteral("Parts.db"));
    parts.Open();
    TDataSource src;
    src.SetDataSet(&parts);
    TDBKeyCombo combo;
    combo.SetDataSource(&src);
    EXPECT_EQ(combo.FieldNames().toQStringList(), (QStringList{"Code", "Name"}));
    combo.SetIniField(QStringLiteral("Name"));
    EXPECT_EQ(parts.IndexFieldNames(), QStringLiteral("Name"));
    QStringList names;
    for (parts.First(); !parts.Eof(); parts.Next())
        names << parts.FieldByName(QStringLiteral("Name"))->AsString();
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
}
