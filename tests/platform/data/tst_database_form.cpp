// TDatabase in form files: a registered class that streams its published properties, never a
// password, and connects after loading when it was stored connected.
#include "platform/core/Component.h"
#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"
#include "platform/data/Database.h"

#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The stored properties of the first component of a form, by name.
QJsonObject propertiesOfFirst(const QByteArray &form)
{
    const QJsonArray components = QJsonDocument::fromJson(form).object().value(QStringLiteral("components")).toArray();
    QJsonObject out;
    if (components.isEmpty())
        return out;
    for (const QJsonValue &p : components[0].toObject().value(QStringLiteral("properties")).toArray())
        out.insert(p.toArray()[0].toString(), p.toArray()[1]);
    return out;
}

} // namespace

TEST(DatabaseForm, StreamsWithoutItsPasswordAndConnectsAfterLoading)
{
    vandra::test::TempDir folder;
    TComponent owner;
    auto *db = new TDatabase(&owner);
    db->SetName(QStringLiteral("Db1"));
    db->SetDatabaseName(QStringLiteral("Stock"));
    db->SetDriverName(QStringLiteral("STANDARD"));
    db->Params() << QStringLiteral("PATH=") + folder.path() << QStringLiteral("PASSWORD=s3cret-value")
                 << QStringLiteral("password = other-s3cret");
    db->SetLoginPrompt(false);
    db->SetKeepConnection(false);
    db->Open();
    ASSERT_TRUE(db->Connected());

    const QByteArray form = vandra::writeForm(&owner);
    EXPECT_FALSE(form.contains("s3cret")) << form.toStdString();
    const QJsonObject props = propertiesOfFirst(form);
    EXPECT_EQ(QJsonDocument::fromJson(form).object().value(QStringLiteral("components")).toArray()[0].toObject()
                  .value(QStringLiteral("class")).toString(),
              QStringLiteral("TDatabase"));
    EXPECT_EQ(props.value(QStringLiteral("Params")).toArray(), QJsonArray{QStringLiteral("PATH=") + folder.path()});
    EXPECT_EQ(props.value(QStringLiteral("DatabaseName")).toString(), QStringLiteral("Stock"));
    EXPECT_EQ(props.value(QStringLiteral("Connected")).toBool(), true);
    // The run-time list still has what the program put there.
    EXPECT_EQ(db->Params().size(), 3);

    // Read back: created from the registry, every property set before it connects (SessionName,
    // stored after Connected, would be refused on an open database).
    TComponent other;
    vandra::readForm(form, &other, QStringLiteral("stock.vfm"));
    auto *back = other.findChild<TDatabase *>(QStringLiteral("Db1"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Connected());
    EXPECT_EQ(back->GetDatabaseName(), QStringLiteral("Stock"));
    EXPECT_EQ(back->GetDriverName(), QStringLiteral("STANDARD"));
    EXPECT_EQ(back->GetParams(), QStringList{QStringLiteral("PATH=") + folder.path()});
    EXPECT_FALSE(back->GetLoginPrompt());
    EXPECT_FALSE(back->GetKeepConnection());
    back->Close();
    db->Close();
}

TEST(DatabaseForm, AStoredConnectionThatFailsFailsTheLoadAndLeavesNothing)
{
    TComponent owner;
    auto *db = new TDatabase(&owner);
    db->SetName(QStringLiteral("Db1"));
    db->SetDriverName(QStringLiteral("STANDARD"));
    db->SetParams({QStringLiteral("PATH=/nonexistent/folder/of/tables")});
    // The same form as stored while connected.
    QJsonObject top = QJsonDocument::fromJson(vandra::writeForm(&owner)).object();
    QJsonArray components = top.value(QStringLiteral("components")).toArray();
    QJsonObject entry = components[0].toObject();
    QJsonArray props = entry.value(QStringLiteral("properties")).toArray();
    bool found = false;
    for (qsizetype i = 0; i < props.size(); ++i)
        if (props[i].toArray()[0].toString() == QLatin1String("Connected")) {
            props[i] = QJsonArray{QStringLiteral("Connected"), true};
            found = true;
        }
    ASSERT_TRUE(found);
    entry.insert(QStringLiteral("properties"), props);
    components[0] = entry;
    top.insert(QStringLiteral("components"), components);
    const QByteArray form = QJsonDocument(top).toJson();
    TComponent other;
    EXPECT_THROW(vandra::readForm(form, &other, QStringLiteral("bad.vfm")), Exception);
    EXPECT_EQ(other.findChild<TDatabase *>(), nullptr);
}
