// TDBLocate and TDBInc over real tables of every driver, driven with keys as a user types: locate on
// Enter with each option set, misses and errors as OnSearchNotFound, the order of OnKeyDown; the
// incremental edit's seek on every keystroke, its order change, and its refusal of a query. A large
// table shows that both search the whole table, not what was read of it.
#include "search/DBInc.h"
#include "search/DBLocate.h"

#include "SearchFixture.h"
#include "platform/engine/Driver.h"
#include "support/ErrorCapture.h"

#include <QApplication>

using namespace vandra::test;

namespace {

class SearchEditTest : public SearchTest
{
protected:
    template <typename Edit>
    Edit *shownEdit()
    {
        QWidget *w = shownWindow();
        auto *e = new Edit(w);
        e->SetName(QStringLiteral("Search1"));
        e->setGeometry(10, 10, 300, 24);
        e->show();
        e->setFocus();
        QApplication::processEvents();
        e->SetDataSource(source());
        return e;
    }
};

} // namespace

TEST_P(SearchEditTest, LocateOnEnterFollowsTheLocateOptions)
{
    auto *edit = shownEdit<TDBLocate>();
    int misses = 0;
    edit->OnSearchNotFound = [&](QObject *sender) {
        EXPECT_EQ(sender, edit);
        ++misses;
    };
    struct Case {
        const char *what;
        TLocateOptions options;
        const char *field;
        const char *typed;
        const char *found;   // NAME of the record found; nullptr = a miss
    };
    const Case cases[] = {
        {"exact match", {}, "NAME", "Chain", "Chain"},
        {"exact: a prefix is a miss", {}, "NAME", "Cha", nullptr},
        {"exact: case counts", {}, "NAME", "chain", nullptr},
        {"partial: the first record that starts with it", loPartialKey, "NAME", "Bra", "Bracket"},
        {"partial and case-insensitive", loPartialKey | loCaseInsensitive, "NAME", "wAS", "Washer"},
        {"case-insensitive, whole value", loCaseInsensitive, "NAME", "ANVIL", "Anvil"},
        {"an unindexed field", loPartialKey, "CITY", "Trond", "Bracket"},
        {"a number typed as text", {}, "ID", "8", "Nut"},
        {"an unknown field is a miss", {}, "NOSUCH", "x", nullptr},
        {"text that is no number is a miss", {}, "ID", "abc", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table().First();
        edit->SetLocateOptions(c.options);
        edit->SetSearchField(QString::fromLatin1(c.field));
        edit->clear();
        typeText(edit, QString::fromLatin1(c.typed));
        misses = 0;
        key(edit, Qt::Key_Return);
        EXPECT_EQ(current(), QString::fromLatin1(c.found ? c.found : "Bolt"));
        EXPECT_EQ(misses, c.found ? 0 : 1);
    }
}

TEST_P(SearchEditTest, EnterWithShiftOrCtrlStillLocatesAndKeypadEnterToo)
{
    auto *edit = shownEdit<TDBLocate>();
    edit->SetSearchField(QStringLiteral("NAME"));
    typeText(edit, QStringLiteral("Nut"));
    key(edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(current(), QStringLiteral("Nut"));
    table().First();
    key(edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(current(), QStringLiteral("Nut"));
    table().First();
    key(edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(current(), QStringLiteral("Nut"));
}

TEST_P(SearchEditTest, EnterDoesNothingWithoutTextOrDataSet)
{
    auto *edit = shownEdit<TDBLocate>();
    edit->SetSearchField(QStringLiteral("NAME"));
    int misses = 0, keys = 0;
    edit->OnSearchNotFound = [&](QObject *) { ++misses; };
    edit->OnKeyDown = [&](QObject *, int &k, Qt::KeyboardModifiers) { keys += k == Qt::Key_Return; };
    key(edit, Qt::Key_Return);
    EXPECT_EQ(misses, 0) << "an empty text is no search";
    typeText(edit, QStringLiteral("Zzz"));
    TDataSource empty;
    edit->SetDataSource(&empty);
    key(edit, Qt::Key_Return);
    edit->SetDataSource(nullptr);
    key(edit, Qt::Key_Return);
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(keys, 3) << "the key goes on to the edit's own handling every time";
}

TEST_P(SearchEditTest, LocateEditFiresOnChangeAndMovesNothingWhileTyping)
{
    auto *edit = shownEdit<TDBLocate>();
    edit->SetSearchField(QStringLiteral("NAME"));
    QStringList texts;
    edit->OnChange = [&](QObject *sender) { texts << static_cast<QLineEdit *>(sender)->text(); };
    typeText(edit, QStringLiteral("Nut"));
    EXPECT_EQ(texts, (QStringList{"N", "Nu", "Nut"}));
    EXPECT_EQ(current(), QStringLiteral("Bolt")) << "only Enter searches";
}

TEST_P(SearchEditTest, OnKeyDownSeesEnterAfterTheLocate)
{
    auto *edit = shownEdit<TDBLocate>();
    edit->SetSearchField(QStringLiteral("NAME"));
    QString seen;
    edit->OnKeyDown = [&](QObject *, int &k, Qt::KeyboardModifiers) {
        if (k == Qt::Key_Return)
            seen = current();
    };
    typeText(edit, QStringLiteral("Anvil"));
    key(edit, Qt::Key_Return);
    EXPECT_EQ(seen, QStringLiteral("Anvil"));
}

// Each event is also a Qt signal: the member first, then every connected handler.
TEST_P(SearchEditTest, EventsReachTheMemberAndEveryConnectedHandler)
{
    auto *edit = shownEdit<TDBLocate>();
    edit->SetSearchField(QStringLiteral("NAME"));
    QStringList trace;
    edit->OnChange = [&](QObject *) { trace << "member change " + edit->text(); };
    QObject::connect(edit, &TCustomDBSearchSignals::OnChange, [&](QObject *s) { trace << QStringLiteral("a change %1").arg(s == edit); });
    QObject::connect(edit, &TCustomDBSearchSignals::OnChange, [&](QObject *) { trace << "b change"; });
    typeText(edit, QStringLiteral("Zz"));
    EXPECT_EQ(trace, QStringList({"member change Z", "a change 1", "b change", "member change Zz", "a change 1", "b change"}));

    trace.clear();
    edit->OnSearchNotFound = [&](QObject *) { trace << "member miss"; };
    QObject::connect(edit, &TCustomDBSearchSignals::OnSearchNotFound, [&](QObject *) { trace << "a miss"; });
    QObject::connect(edit, &TCustomDBSearchSignals::OnSearchNotFound, [&](QObject *) { trace << "b miss " + current(); });
    QObject::connect(edit, &TCustomDBSearchSignals::OnKeyDown, [&](QObject *, int &k, Qt::KeyboardModifiers) {
        if (k == Qt::Key_Return)
            trace << "a key";
    });
    QObject::connect(edit, &TCustomDBSearchSignals::OnKeyDown, [&](QObject *, int &k, Qt::KeyboardModifiers) {
        if (k == Qt::Key_Escape) {
            trace << "b key swallows Esc";
            k = 0;
        }
    });
    key(edit, Qt::Key_Return);   // nothing is named "Zz"
    EXPECT_EQ(trace, QStringList({"member miss", "a miss", "b miss Bolt", "a key"}));
    trace.clear();
    key(edit, Qt::Key_Escape);
    EXPECT_EQ(trace, QStringList({"b key swallows Esc"}));
    EXPECT_EQ(edit->text(), "Zz");
}

TEST_P(SearchEditTest, LocateOnAClosedDataSetIsAMiss)
{
    auto *edit = shownEdit<TDBLocate>();
    edit->SetSearchField(QStringLiteral("NAME"));
    int misses = 0;
    edit->OnSearchNotFound = [&](QObject *) { ++misses; };
    table().Close();
    typeText(edit, QStringLiteral("Nut"));
    key(edit, Qt::Key_Return);
    EXPECT_EQ(misses, 1);
}

TEST_P(SearchEditTest, IncrementalEditSeeksOnEveryKeystroke)
{
    auto *edit = shownEdit<TDBInc>();
    edit->SetSearchField(QStringLiteral("NAME"));
    int changes = 0;
    edit->OnChange = [&](QObject *) { ++changes; };
    const struct {
        QChar key;
        const char *found;
    } steps[] = {{QLatin1Char('B'), "Bolt"}, {QLatin1Char('r'), "Brace"}, {QLatin1Char('a'), "Brace"},
                 {QLatin1Char('c'), "Brace"}, {QLatin1Char('k'), "Bracket"}, {QLatin1Char('z'), "Chain"}};
    for (const auto &s : steps) {
        typeText(edit, QString(s.key));
        EXPECT_EQ(current(), QString::fromLatin1(s.found)) << "after typing " << edit->text().toStdString();
    }
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));

    edit->selectAll();
    key(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(current(), QStringLiteral("Anchor")) << "an empty text goes to the first record in the order";

    typeText(edit, QStringLiteral("Zz"));
    EXPECT_EQ(current(), QStringLiteral("Washer")) << "past every key: the last record";
}

TEST_P(SearchEditTest, IncrementalEditAssignedFromCodePositionsAsTyping)
{
    auto *edit = shownEdit<TDBInc>();
    edit->SetSearchField(QStringLiteral("NAME"));
    edit->SetText(QStringLiteral("N"));
    EXPECT_EQ(current(), QStringLiteral("Nut"));
    edit->setText(QStringLiteral("Ch"));    // Qt's own setter runs the same change step
    EXPECT_EQ(current(), QStringLiteral("Chain"));
}

TEST_P(SearchEditTest, IncrementalEditWithEmptySearchFieldUsesThePrimaryOrder)
{
    table().SetIndexFieldNames(QStringLiteral("NAME"));
    auto *edit = shownEdit<TDBInc>();
    edit->SetSearchField(QStringLiteral("ID"));
    edit->SetText(QStringLiteral("5"));
    EXPECT_EQ(current(), QStringLiteral("Bracket"));
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("ID"));
    table().SetIndexName(data->nameIndex());   // IndexFieldNames "" now, an index by name
    EXPECT_EQ(table().IndexFieldNames(), QString());
    edit->SetSearchField(QString());
    edit->SetText(QString());
    EXPECT_EQ(table().IndexName(), data->nameIndex()) << "IndexFieldNames equals SearchField: the order is kept";
    EXPECT_EQ(current(), QStringLiteral("Anchor"));
}

TEST_P(SearchEditTest, IncrementalEditRefusesAQuery)
{
    TQuery query;
    query.SetDatabaseName(data->alias);
    query.SetSQLText(data->selectSql(QStringLiteral("ID, NAME")));
    query.Open();
    TDataSource qs;
    qs.SetDataSet(&query);
    auto *edit = shownEdit<TDBInc>();
    edit->SetDataSource(&qs);
    edit->SetSearchField(QStringLiteral("NAME"));
    {
        ErrorCapture errors;
        typeText(edit, QStringLiteral("B"));
        EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("Incremental Searching only support TTable type")});
    }
    try {
        edit->SetText(QStringLiteral("Bo"));
        ADD_FAILURE() << "SetText on a query did not refuse";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Incremental Searching only support TTable type"));
    }
}

TEST_P(SearchEditTest, IncrementalEditOnAFieldWithoutIndexReportsTheEnginesError)
{
    auto *edit = shownEdit<TDBInc>();
    edit->SetSearchField(QStringLiteral("CITY"));
    ErrorCapture errors;
    typeText(edit, QStringLiteral("O"));
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("No index for fields 'CITY'")});
}

INSTANTIATE_TEST_SUITE_P(Drivers, SearchEditTest, VANDRA_ALL_SEARCH_DRIVERS);

// The whole table, not the rows read so far: a large table (200 000 rows on the SQL engines, filled
// by one statement; 20 000 dBASE and 3 000 Paradox rows written in one transaction of the engine)
// searched near its end right after opening.
class SearchEditsAtSize : public ::testing::TestWithParam<SearchDriver>
{
};

TEST_P(SearchEditsAtSize, BothEditsReachTheEndOfALargeTableAtOnce)
{
    if (!SearchData::available(GetParam()))
        GTEST_SKIP() << "No PostgreSQL test server";
    const bool sql = GetParam() == SearchDriver::Sqlite || GetParam() == SearchDriver::Postgres;
    // Paradox inserts with two indexes cost milliseconds each in the codec today, so its table is
    // smaller; still many screens past what a grid reads.
    const int rows = sql ? 200000 : GetParam() == SearchDriver::DBase ? 20000 : 3000;
    auto label = [](int i) { return QStringLiteral("Row %1").arg(i, 6, 10, QLatin1Char('0')); };
    SearchData data(GetParam());
    {
        TTable t;
        t.SetDatabaseName(data.alias);
        t.SetTableName(QStringLiteral("Big"));
        t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
        t.FieldDefs()->Add(QStringLiteral("LABEL"), ftString, 30, false);
        t.FieldDefs()->Add(QStringLiteral("CODE"), ftString, 12, false);
        if (GetParam() == SearchDriver::DBase)
            t.IndexDefs()->Add(QStringLiteral("BigById"), QStringLiteral("ID"), ixUnique);
        else
            t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        t.IndexDefs()->Add(QStringLiteral("BigByLabel"), QStringLiteral("LABEL"), {});
        t.CreateTable();
    }
    if (!sql) {
        // One transaction of the engine for all rows: a post of its own per row would sync the
        // journal each time.
        auto conn = vandra::engine::connect(
            QStringLiteral("STANDARD"),
            {{QStringLiteral("PATH"), data.config->dir.path()},
             {QStringLiteral("DEFAULT DRIVER"), GetParam() == SearchDriver::Paradox ? QStringLiteral("PARADOX") : QStringLiteral("DBASE")}});
        const QString file = GetParam() == SearchDriver::Paradox ? QStringLiteral("Big.db") : QStringLiteral("Big.dbf");
        auto cursor = conn->openTable(file, {}, false);
        conn->startTransaction();
        for (int i = 1; i <= rows; ++i)
            cursor->insertRecord({i, label(i), QStringLiteral("c%1").arg(i)});
        conn->commit();
        cursor->flush();
    }
    if (GetParam() == SearchDriver::Sqlite)
        data.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO Big (ID, LABEL, CODE) SELECT i, printf('Row %06d', i), printf('c%d', i) FROM n")
                      .arg(rows));
    else if (GetParam() == SearchDriver::Postgres)
        data.exec(QStringLiteral("INSERT INTO \"Big\" (\"ID\", \"LABEL\", \"CODE\") SELECT i, 'Row ' || lpad(i::text, 6, '0'), "
                                 "'c' || i FROM generate_series(1, %1) i")
                      .arg(rows));
    TTable big;
    big.SetDatabaseName(data.alias);
    big.SetTableName(QStringLiteral("Big"));
    big.Open();
    TDataSource src;
    src.SetDataSet(&big);

    QWidget w;
    auto *inc = new TDBInc(&w);
    auto *loc = new TDBLocate(&w);
    w.show();
    inc->SetDataSource(&src);
    inc->SetSearchField(QStringLiteral("LABEL"));
    inc->setFocus();
    QApplication::processEvents();
    typeText(inc, label(rows - 10).left(9));   // "Row 19999": the first label with that prefix
    EXPECT_EQ(big.FieldByName(QStringLiteral("ID"))->AsInteger(), rows - 10);

    loc->SetDataSource(&src);
    loc->SetSearchField(QStringLiteral("CODE"));   // no index
    loc->SetLocateOptions(loCaseInsensitive);
    loc->setFocus();
    QApplication::processEvents();
    typeText(loc, QStringLiteral("C%1").arg(rows - 1));
    key(loc, Qt::Key_Return);
    EXPECT_EQ(big.FieldByName(QStringLiteral("ID"))->AsInteger(), rows - 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SearchEditsAtSize, VANDRA_ALL_SEARCH_DRIVERS);
