// TTable over real SQLite files: creation from definitions, index definitions, orders, seeks,
// locate, bookmarks, filters and editing failures.
#include "DataFixture.h"

#include "platform/core/Exception.h"

using vandra::test::DataTest;

class TableTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        createParts();
        t = std::make_unique<TTable>();
        t->SetDatabaseName(m_alias);
        t->SetTableName(QStringLiteral("Parts"));
    }
    void TearDown() override
    {
        t.reset();
        DataTest::TearDown();
    }
    std::unique_ptr<TTable> t;
};

TEST_F(TableTest, CreatedTableReportsItsFieldsAndRecords)
{
    t->Open();
    QStringList names;
    t->GetFieldNames(names);
    EXPECT_EQ(names, QStringList({"ID", "NAME", "CITY", "PRICE"}));
    EXPECT_EQ(t->RecordCount(), 5);
    EXPECT_TRUE(qobject_cast<TIntegerField *>(t->FieldByName("ID")));
    EXPECT_TRUE(qobject_cast<TStringField *>(t->FieldByName("NAME")));
    EXPECT_TRUE(qobject_cast<TFloatField *>(t->FieldByName("PRICE")));
    EXPECT_EQ(t->FieldByName("NAME")->Size(), 20);
    EXPECT_TRUE(t->FieldByName("ID")->Required());
    try {
        t->FieldByName("NOPE");
        FAIL() << "no error for an unknown field";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Field 'NOPE' not found");
    }
    EXPECT_EQ(t->FindField("nope"), nullptr);
}

TEST_F(TableTest, ExistsAndDeleteTable)
{
    EXPECT_TRUE(t->Exists());
    TTable other;
    other.SetDatabaseName(m_alias);
    other.SetTableName("Missing");
    EXPECT_FALSE(other.Exists());
    t->DeleteTable();
    EXPECT_FALSE(t->Exists());
}

TEST_F(TableTest, GetIndexForFields)
{
    t->IndexDefs()->Update();
    struct Case { const char *fields; bool ci; const char *expected; } cases[] = {
        {"NAME", false, "ByName"},
        {"name", false, "ByName"},
        {"NAME", true, "ByNameCI"},
        {"CITY", false, "ByCityName"},        // leading field of a compound index
        {"CITY;NAME", false, "ByCityName"},
        {"PRICE", false, nullptr},
        {"NAME;CITY", false, nullptr},
        {"CITY", true, nullptr},
        {"", false, nullptr},
    };
    for (const Case &c : cases) {
        const TIndexDef *d = t->IndexDefs()->GetIndexForFields(QString::fromLatin1(c.fields), c.ci);
        if (!c.expected)
            EXPECT_EQ(d, nullptr) << c.fields << " ci=" << c.ci;
        else if (!d)
            ADD_FAILURE() << "no index for " << c.fields << " ci=" << c.ci;
        else
            EXPECT_EQ(d->Name(), QString::fromLatin1(c.expected)) << c.fields << " ci=" << c.ci;
    }
}

TEST_F(TableTest, IndexFieldNamesSwitchesTheOrder)
{
    t->Open();
    EXPECT_EQ(column(*t, "ID"), "1,2,3,4,5");
    t->SetIndexFieldNames("CITY");
    EXPECT_EQ(column(*t, "NAME"), "Anvil,anchor,Bolt,Chain,bracket");
    t->SetIndexName("ByNameCI");
    EXPECT_EQ(t->IndexFieldNames(), "");
    EXPECT_EQ(column(*t, "NAME"), "anchor,Anvil,Bolt,bracket,Chain");
    t->SetIndexFieldNames("");
    EXPECT_EQ(column(*t, "ID"), "1,2,3,4,5");
}

TEST_F(TableTest, IndexFieldNamesWithoutIndexIsRefusedAndKeepsTheOrder)
{
    t->Open();
    t->SetIndexFieldNames("NAME");
    try {
        t->SetIndexFieldNames("PRICE");
        FAIL() << "no error for a field list without an index";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("PRICE")) << e.what();
    }
    EXPECT_EQ(t->IndexFieldNames(), "NAME");
    EXPECT_EQ(column(*t, "NAME"), "Anvil,Bolt,Chain,anchor,bracket");
}

TEST_F(TableTest, FindNearest)
{
    t->Open();
    t->SetIndexName("ByNameCI");
    t->Last();
    t->FindNearest({});
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "anchor") << "an empty key gives the first record";
    t->FindNearest({"B"});
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Bolt");
    t->FindNearest({"br"});
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "bracket");
    EXPECT_TRUE(t->FindKey({"chain"}));
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
    EXPECT_FALSE(t->FindKey({"Cha"}));
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3) << "a failed FindKey stays put";
    t->SetKey();
    t->FieldByName("NAME")->SetAsString("Anv");
    t->GotoNearest();
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Anvil");
}

TEST_F(TableTest, LocateOptionCombinations)
{
    t->Open();
    struct Case {
        const char *name;
        TLocateOptions options;
        const char *value;
        int expectedId;   // 0 = not found
    } cases[] = {
        {"exact hit", {}, "Chain", 3},
        {"exact wrong case", {}, "chain", 0},
        {"exact prefix", {}, "Ch", 0},
        {"case-insensitive", loCaseInsensitive, "chain", 3},
        {"case-insensitive prefix", loCaseInsensitive, "cha", 0},
        {"partial", loPartialKey, "Ch", 3},
        {"partial wrong case", loPartialKey, "ch", 0},
        {"partial and case-insensitive", loCaseInsensitive | loPartialKey, "AN", 2},
        {"both, no match", loCaseInsensitive | loPartialKey, "x", 0},
    };
    for (const Case &c : cases) {
        t->First();
        t->Next();   // stand on ID 2, to see that a miss stays there
        const bool found = t->Locate("NAME", QString::fromLatin1(c.value), c.options);
        EXPECT_EQ(found, c.expectedId != 0) << c.name;
        EXPECT_EQ(t->FieldByName("ID")->AsInteger(), c.expectedId ? c.expectedId : 2) << c.name;
    }
    EXPECT_TRUE(t->Locate("CITY;NAME", QVariantList{"Bergen", "Anvil"}, {}));
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 4);
    EXPECT_TRUE(t->Locate("ID", 5, {}));
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "bracket");
    EXPECT_THROW(t->Locate("NOPE", 1, {}), EDatabaseError);
}

TEST_F(TableTest, BookmarksSurviveAnIndexChange)
{
    t->Open();
    ASSERT_TRUE(t->Locate("ID", 3, {}));
    TBookmark b = t->GetBookmark();
    t->SetIndexName("ByNameCI");
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3) << "the order change keeps the current record";
    t->First();
    t->GotoBookmark(b);
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
    t->Next();
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Chain") << "next in the new order, not the old one";
    EXPECT_TRUE(t->BookmarkValid(b));
    t->GotoBookmark(b);
    t->Delete();
    EXPECT_FALSE(t->BookmarkValid(b));
    EXPECT_THROW(t->GotoBookmark(b), EDatabaseError);
    t->FreeBookmark(b);
    EXPECT_TRUE(b.isEmpty());
}

TEST_F(TableTest, FilterThatRejectsEverythingKeepsTheFieldList)
{
    t->OnFilterRecord = [](TDataSet *, bool &accept) { accept = false; };
    t->SetFiltered(true);
    t->Open();
    EXPECT_TRUE(t->IsEmpty());
    EXPECT_TRUE(t->Eof());
    EXPECT_TRUE(t->Bof());
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_EQ(t->FieldCount(), 4);
    QStringList names;
    t->GetFieldNames(names);
    EXPECT_EQ(names, QStringList({"ID", "NAME", "CITY", "PRICE"}));
    EXPECT_TRUE(t->FieldByName("NAME")->IsNull());
    EXPECT_FALSE(t->Locate("ID", 1, {}));
}

TEST_F(TableTest, FilterSkipsRejectedRecordsInBothDirections)
{
    t->OnFilterRecord = [](TDataSet *ds, bool &accept) { accept = ds->FieldByName("CITY")->AsString() == "Oslo"; };
    t->SetFiltered(true);
    t->Open();
    EXPECT_EQ(column(*t, "ID"), "1,3");
    EXPECT_EQ(t->RecordCount(), 2);
    t->Last();
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
    t->Prior();
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);
    t->Prior();
    EXPECT_TRUE(t->Bof());
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);
    EXPECT_FALSE(t->Locate("ID", 2, {})) << "a rejected record is not found";
    t->SetFiltered(false);
    EXPECT_EQ(t->RecordCount(), 5);
}

TEST_F(TableTest, NavigationFlags)
{
    t->Open();
    EXPECT_TRUE(t->Bof());
    EXPECT_FALSE(t->Eof());
    EXPECT_EQ(t->MoveBy(10), 4);
    EXPECT_TRUE(t->Eof());
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 5) << "past the end stays on the last record";
    EXPECT_EQ(t->RecNo(), 5);
    EXPECT_EQ(t->MoveBy(-2), -2);
    EXPECT_EQ(t->RecNo(), 3);
    t->SetRecNo(2);
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);
}

TEST_F(TableTest, FailedPostStaysInEditModeWithTheUsersValues)
{
    t->Open();
    t->Edit();
    t->FieldByName("ID")->SetAsInteger(2);   // the primary key of another record
    t->FieldByName("NAME")->SetAsString("Typed");
    EXPECT_THROW(t->Post(), EDatabaseError);
    EXPECT_EQ(t->State(), dsEdit);
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Typed");
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);
    t->Cancel();
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Bolt");

    t->Append();
    t->FieldByName("NAME")->SetAsString("NoId");
    try {
        t->Post();
        FAIL() << "a required field without value was posted";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Field 'ID' must have a value");
    }
    EXPECT_EQ(t->State(), dsInsert);
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "NoId");
    t->FieldByName("ID")->SetAsInteger(9);
    t->Post();
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(t->RecordCount(), 6);
}

TEST_F(TableTest, EditingOutsideEditModeAndReadOnlyTables)
{
    t->SetReadOnly(true);
    t->Open();
    EXPECT_THROW(t->FieldByName("NAME")->SetAsString("x"), EDatabaseError);
    EXPECT_THROW(t->Edit(), EDatabaseError);
    EXPECT_EQ(t->State(), dsBrowse);
}

TEST_F(TableTest, EmptyTableAndDelete)
{
    t->Open();
    t->Delete();
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(t->RecordCount(), 4);
    t->EmptyTable();
    EXPECT_TRUE(t->IsEmpty());
    t->Close();
    t->Open();
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_THROW(t->Delete(), EDatabaseError);
}

// Regression: replacing a table with a definition the engine refuses deleted the old table first and
// left no table at all.
TEST_F(TableTest, CreateTableThatIsRefusedKeepsTheTableItWouldReplace)
{
    TTable t;
    t.SetDatabaseName(m_alias);
    t.SetTableName(QStringLiteral("Keep"));
    t.FieldDefs()->Add(QStringLiteral("Name"), ftString, 10, false);
    t.CreateTable();
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("old row"));
    t.Post();
    t.Close();

    t.FieldDefs()->Clear();
    t.FieldDefs()->Add(QStringLiteral("Bad"), ftCursor, 0, false);
    EXPECT_THROW(t.CreateTable(), EDatabaseError);

    t.FieldDefs()->Clear();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("old row"));
}
