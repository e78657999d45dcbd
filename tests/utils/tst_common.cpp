// The common helpers: moving and selecting list-box items, the close check of a form with cached
// updates (real pending updates on a SQLite table, a real primary-key failure), the engine's user name.
#include "utils/Common.h"

#include "platform/core/Exception.h"
#include "platform/data/Database.h"
#include "platform/data/EngineApi.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Table.h"
#include "support/EngineConfigScope.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"

#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

using vandra::test::EngineConfigScope;
using vandra::test::ModalDriver;

namespace {

QStringList texts(const QListWidget &l)
{
    QStringList out;
    for (int i = 0; i < l.count(); ++i)
        out << l.item(i)->text();
    return out;
}

QStringList selected(const QListWidget &l)
{
    QStringList out;
    for (int i = 0; i < l.count(); ++i)
        if (l.item(i)->isSelected())
            out << l.item(i)->text();
    return out;
}

} // namespace

TEST(MoveDataList, MovesTheSelectedItemsInOrderToTheEnd)
{
    QListWidget source, dest;
    source.setSelectionMode(QAbstractItemView::ExtendedSelection);
    dest.setSelectionMode(QAbstractItemView::ExtendedSelection);
    source.addItems({"one", "two", "three", "four"});
    dest.addItems({"zero"});
    dest.item(0)->setSelected(true);
    source.item(2)->setSelected(true);   // selected out of order: the source order counts
    source.item(0)->setSelected(true);
    source.item(0)->setData(Qt::UserRole, 42);
    MoveDataList(&source, &dest);
    EXPECT_EQ(texts(source), (QStringList{"two", "four"}));
    EXPECT_EQ(texts(dest), (QStringList{"zero", "one", "three"}));
    EXPECT_EQ(selected(dest), QStringList{"zero"}) << "the destination's selection is unchanged";
    EXPECT_FALSE(dest.item(1)->data(Qt::UserRole).isValid()) << "item data stays behind";
    EXPECT_TRUE(selected(source).isEmpty());

    // Onto itself: the selected items go to the end.
    source.item(0)->setSelected(true);
    MoveDataList(&source, &source);
    EXPECT_EQ(texts(source), (QStringList{"four", "two"}));

    QListWidget empty;
    MoveDataList(&empty, &dest);
    SelectAll(&empty);
    EXPECT_EQ(texts(dest), (QStringList{"zero", "one", "three"}));
}

TEST(SelectAll, SelectsEveryItemOrTheLastOfASingleSelectionList)
{
    QListWidget multi;
    multi.setSelectionMode(QAbstractItemView::MultiSelection);
    multi.addItems({"a", "b", "c"});
    SelectAll(&multi);
    EXPECT_EQ(selected(multi), (QStringList{"a", "b", "c"}));
    QListWidget single;
    single.addItems({"a", "b", "c"});
    SelectAll(&single);
    EXPECT_EQ(selected(single), QStringList{"c"});
}

namespace {

class CloseCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTable t;
        t.SetDatabaseName(config.alias);
        t.SetTableName(QStringLiteral("PARTS"));
        t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
        t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 20);
        t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        t.CreateTable();
        t.Open();
        for (int id : {1, 2}) {
            t.Append();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
            t.Post();
        }
        t.Close();
        db.SetDatabaseName(QStringLiteral("CloseDB"));
        db.SetAliasName(config.alias);
        parts.SetDatabaseName(QStringLiteral("CloseDB"));
        parts.SetTableName(QStringLiteral("PARTS"));
        parts.SetCachedUpdates(true);
        parts.Open();
    }
    void TearDown() override
    {
        parts.Close();
        db.Close();
    }

    EngineConfigScope config{QStringLiteral("CLOSECHK"), QStringLiteral("close.sqlite")};
    TDatabase db;
    TTable parts;
};

} // namespace

TEST_F(CloseCheckTest, WrittenUpdatesCloseWithoutAsking)
{
    EXPECT_EQ(CloseDetailCheck(&db, {&parts}), caFree) << "nothing pending";
    parts.Append();
    parts.FieldByName(QStringLiteral("ID"))->SetAsInteger(3);
    parts.Post();
    EXPECT_EQ(CloseDetailCheck(&db, {&parts}), caFree);
    EXPECT_FALSE(parts.UpdatesPending());
}

TEST_F(CloseCheckTest, AFailedWriteAsksAndCancelKeepsTheForm)
{
    parts.First();
    parts.Edit();
    parts.FieldByName(QStringLiteral("ID"))->SetAsInteger(2);   // the key of the second part
    parts.Post();
    QString asked;
    ModalDriver::expect([&](QWidget *box) {
        asked = ModalDriver::find<QLabel>(box, QStringLiteral("Message"))->text();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm"));
        ModalDriver::click(box, QStringLiteral("Cancel"));
    });
    EXPECT_EQ(CloseDetailCheck(&db, {&parts}), caNone);
    EXPECT_EQ(asked, QStringLiteral("Data write to table fail, close anyway ?"));
    EXPECT_TRUE(parts.UpdatesPending()) << "the unwritten change is still there";
    ModalDriver::expect([](QWidget *box) { ModalDriver::reject(box); });   // Escape
    EXPECT_EQ(CloseDetailCheck(&db, {&parts}), caNone);
    ModalDriver::expect([](QWidget *box) { ModalDriver::click(box, QStringLiteral("OK")); });
    EXPECT_EQ(CloseDetailCheck(&db, {&parts}), caFree);
}

TEST(GetDBNetUserName, IsTheEnginesUserName)
{
    char buffer[15] = {};
    ASSERT_EQ(DbiGetNetUserName(buffer), DBIERR_NONE);
    const QString name = GetDBNetUserName();
    EXPECT_EQ(name, QString::fromLatin1(buffer));
    EXPECT_LE(name.size(), 14);
    EXPECT_FALSE(name.isEmpty());
}
