// TFieldStruc and TIndexStruc: the definition lists of TTblStruc. Texts as a form file holds them,
// positions, the errors with their exact messages, and storing through form files.
#include "tablestruct/TblStruc.h"

#include "platform/core/FormFile.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Turns the outcome of a call into text, so one EXPECT_EQ checks both that an Exception came and
// its exact message. A call that returns normally yields "<no error>", which equals none of the
// messages expected here. Only Exception and types derived from it are caught; anything else
// leaves the helper and fails the test.
template <class F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// A field list holding Name/ftString/10/1, City/ftInteger/0/0, Zip/ftDate/8/1.
void fillThree(TFieldStruc &s)
{
    const struct { const char *name; TFieldType type; quint16 size; bool req; } rows[] = {
        {"Name", ftString, 10, true}, {"City", ftInteger, 0, false}, {"Zip", ftDate, 8, true}};
    for (const auto &r : rows) {
        // AddField moves the position to the entry it appends, so the four setters below write the
        // new row without a SetItemIndex call. After the loop the position is 2, the Zip row.
        s.AddField();
        s.SetFieldName(QString::fromLatin1(r.name));
        s.SetFieldType(r.type);
        s.SetFieldSize(r.size);
        s.SetFieldRequired(r.req);
    }
}

} // namespace

// The upper limit of a position is Count itself, not Count - 1, so on an empty list 0 is accepted
// as well as -1. Being accepted as a position does not make it readable: GetFieldName at 0 still
// fails, because there is no entry 0.
TEST(FieldStruc, NewListIsEmptyAtMinusOneAndAcceptsZeroOrMinusOne)
{
    TFieldStruc s;
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.ItemIndex(), -1);
    s.SetItemIndex(-1);
    EXPECT_EQ(s.ItemIndex(), -1);
    s.SetItemIndex(0);   // 0 == Count
    EXPECT_EQ(s.ItemIndex(), 0);
    EXPECT_EQ(errorOf([&] { s.GetFieldName(); }), QStringLiteral("List index out of bounds (0)"));
    // Below -1 the refusal comes even on an empty list, with the same text that a filled list
    // gives for -1.
    EXPECT_EQ(errorOf([&] { s.SetItemIndex(-2); }), QStringLiteral("Value should not be <= -1 except when COUNT is 0"));
}

// A new entry is one empty string in each of the four parallel lists. The typed getters parse that
// text on reading, so a type, a size or a required flag must be set before it can be read back.
TEST(FieldStruc, AddFieldAppendsEmptyEntriesThatTypedReadsRefuse)
{
    TFieldStruc s;
    s.AddField();
    EXPECT_EQ(s.ItemIndex(), 0);
    EXPECT_EQ(s.Count(), 1);
    // QStringList{QString()} is a list with one empty string, not an empty list, so this checks
    // that all four lists grew together.
    for (const TStringList *l : {s.FieldNameList(), s.FieldTypeList(), s.FieldSizeList(), s.FieldRequiredList()})
        EXPECT_EQ(l->toQStringList(), QStringList{QString()});
    EXPECT_EQ(errorOf([&] { s.GetFieldType(); }), QStringLiteral("No Structure found !"));
    EXPECT_EQ(errorOf([&] { s.GetFieldRequired(); }), QStringLiteral("Unknow value !"));
    // Size has no message of its own here: the empty text fails as a number conversion, hence the
    // check on the exception class instead of the message.
    EXPECT_THROW(s.GetFieldSize(), EConvertError);
}

TEST(FieldStruc, EveryTypeWrittenReadsBackByItsExactName)
{
    TFieldStruc s;
    s.AddField();
    // The enumeration is walked as a run of consecutive integers, each value overwriting entry 0.
    // The stored text is compared before the value is read back, so a pair of errors that cancel
    // out in writing and reading would still show. After the last pass the entry holds ftCursor.
    for (int t = ftUnknown; t <= ftCursor; ++t) {
        s.SetFieldType(TFieldType(t));
        EXPECT_EQ(s.FieldTypeList()->Strings(0), fieldTypeName(TFieldType(t)));
        EXPECT_EQ(s.GetFieldType(), TFieldType(t));
    }
    EXPECT_EQ(s.FieldTypeList()->Strings(0), QStringLiteral("ftCursor"));
    EXPECT_EQ(FieldTypeCount, 23) << "the table of type names must cover the whole enumeration";
}

// Reading a type compares the whole text, case included, without trimming: a shortened name, a
// surrounding space, the bare word String and a number all fail.
TEST(FieldStruc, TypeTextThatIsNotExactlyANameIsRefused)
{
    TFieldStruc s;
    s.AddField();
    for (const char *bad : {"ftstring", "ftStrin", "FTSTRING", " ftString", "ftString ", "String", "6"}) {
        // The bad texts go straight into the list, because SetFieldType takes an enumeration value
        // and could not produce them.
        s.FieldTypeList()->SetStrings(0, QString::fromLatin1(bad));
        EXPECT_EQ(errorOf([&] { s.GetFieldType(); }), QStringLiteral("No Structure found !")) << bad;
    }
}

TEST(FieldStruc, SizeAndRequiredTexts)
{
    TFieldStruc s;
    s.AddField();
    // 65535 is the largest value a quint16 holds, so the size must survive the trip through
    // decimal text at both ends of its range, here and with 0 below.
    s.SetFieldSize(65535);
    EXPECT_EQ(s.FieldSizeList()->Strings(0), QStringLiteral("65535"));
    EXPECT_EQ(s.GetFieldSize(), 65535);
    s.SetFieldSize(0);
    EXPECT_EQ(s.FieldSizeList()->Strings(0), QStringLiteral("0"));
    s.SetFieldRequired(true);
    EXPECT_EQ(s.FieldRequiredList()->Strings(0), QStringLiteral("1"));
    EXPECT_TRUE(s.GetFieldRequired());
    s.SetFieldRequired(false);
    EXPECT_EQ(s.FieldRequiredList()->Strings(0), QStringLiteral("0"));
    EXPECT_FALSE(s.GetFieldRequired());
    // Required is stored as "1" or "0", and those are the two texts shown to be readable. "2" is
    // not taken as true, and " 1" shows that the text is not trimmed first.
    for (const char *bad : {"2", "true", "", " 1"}) {
        s.FieldRequiredList()->SetStrings(0, QString::fromLatin1(bad));
        EXPECT_EQ(errorOf([&] { s.GetFieldRequired(); }), QStringLiteral("Unknow value !")) << bad;
    }
    // A number followed by a letter is refused as a whole; it is not cut down to 12.
    s.FieldSizeList()->SetStrings(0, QStringLiteral("12a"));
    EXPECT_THROW(s.GetFieldSize(), EConvertError);
}

// After a deletion the position keeps its number when an entry has moved up into it: deleting 0
// leaves 0, which is now City. Deleting the last entry has nothing to move up, so the position
// steps back, from 2 to 1.
TEST(FieldStruc, DeletePositions)
{
    struct Case { const char *name; int deleteAt; int position; QStringList names; };
    const Case cases[] = {
        {"last of three", 2, 1, {"Name", "City"}},
        {"first of three", 0, 0, {"City", "Zip"}},
        {"middle of three", 1, 1, {"Name", "Zip"}},
    };
    for (const Case &c : cases) {
        TFieldStruc s;
        fillThree(s);
        s.SetItemIndex(c.deleteAt);
        s.DelField();
        EXPECT_EQ(s.Count(), 2) << c.name;
        EXPECT_EQ(s.ItemIndex(), c.position) << c.name;
        EXPECT_EQ(s.FieldNameList()->toQStringList(), c.names) << c.name;
        // The lists describe one field by a shared index, so a deletion has to shorten all four or
        // later rows would mix the values of different fields.
        EXPECT_EQ(s.FieldTypeList()->Count(), 2) << c.name;
        EXPECT_EQ(s.FieldSizeList()->Count(), 2) << c.name;
        EXPECT_EQ(s.FieldRequiredList()->Count(), 2) << c.name;
    }
    // Deleting the only entry steps from 0 to -1, the same state as a new list. One more deletion
    // is refused, and Count stays at 0.
    TFieldStruc one;
    one.AddField();
    one.DelField();
    EXPECT_EQ(one.ItemIndex(), -1);
    EXPECT_EQ(one.Count(), 0);
    EXPECT_EQ(errorOf([&] { one.DelField(); }), QStringLiteral("No more data for deletion !"));
    EXPECT_EQ(one.Count(), 0);
}

// With three fields, position 3 is legal but lies one past the last entry. The deletion must fail
// before it touches a list; if one were shortened first, the four would no longer match.
TEST(FieldStruc, DeleteAtPositionCountChangesNothing)
{
    TFieldStruc s;
    fillThree(s);
    s.SetItemIndex(3);
    EXPECT_EQ(errorOf([&] { s.DelField(); }), QStringLiteral("List index out of bounds (3)"));
    EXPECT_EQ(s.Count(), 3);
    for (const TStringList *l : {s.FieldNameList(), s.FieldTypeList(), s.FieldSizeList(), s.FieldRequiredList()})
        EXPECT_EQ(l->Count(), 3);
}

// On a filled list the positions run from 0 to Count, here 0 to 3, and -1 is refused. A refused
// value leaves the earlier position in place, which is why 1 is checked after each error.
TEST(FieldStruc, ItemIndexBounds)
{
    TFieldStruc s;
    fillThree(s);
    s.SetItemIndex(1);
    EXPECT_EQ(errorOf([&] { s.SetItemIndex(4); }), QStringLiteral("Value beyond Count upper limit, Count = 3"));
    EXPECT_EQ(s.ItemIndex(), 1);
    EXPECT_EQ(errorOf([&] { s.SetItemIndex(-1); }), QStringLiteral("Value should not be <= -1 except when COUNT is 0"));
    EXPECT_EQ(s.ItemIndex(), 1);
    s.SetItemIndex(3);
    EXPECT_EQ(s.ItemIndex(), 3);
    // Writing at position Count fails just as reading does: a setter changes an existing entry and
    // does not append one.
    EXPECT_EQ(errorOf([&] { s.SetFieldName(QStringLiteral("x")); }), QStringLiteral("List index out of bounds (3)"));
    s.SetItemIndex(2);
    EXPECT_EQ(s.GetFieldName(), QStringLiteral("Zip"));
    EXPECT_EQ(s.GetFieldType(), ftDate);
    EXPECT_EQ(s.GetFieldSize(), 8);
    EXPECT_TRUE(s.GetFieldRequired());
}

// Clearing empties the lists but leaves the position at 2, which is beyond the new Count of 0.
// AddField then takes the index of the appended entry, 0, rather than counting on from the old
// position.
TEST(FieldStruc, ClearKeepsThePosition)
{
    TFieldStruc s;
    fillThree(s);
    s.SetItemIndex(2);
    s.ClearFields();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.ItemIndex(), 2);
    EXPECT_TRUE(s.FieldNameList()->IsEmpty());
    s.AddField();
    EXPECT_EQ(s.ItemIndex(), 0);
}

// Names are written in a fixed order: primary, unique, descending, expression, case-insensitive.
// Every name but ixPrimary brings its own leading tab, so a set without ixPrimary starts with a
// tab, as in "\tixUnique". The tab is part of the stored text, and form files hold it too.
TEST(IndexStruc, OptionTexts)
{
    const TIndexOptions all = ixPrimary | ixUnique | ixDescending | ixCaseInsensitive | ixExpression;
    struct Case { const char *name; TIndexOptions options; QString text; };
    const Case cases[] = {
        {"all five", all, QStringLiteral("ixPrimary\tixUnique\tixDescending\tixExpression\tixCaseInsensitive")},
        {"empty", {}, QString()},
        {"case-insensitive", ixCaseInsensitive, QStringLiteral("\tixCaseInsensitive")},
        {"unique", ixUnique, QStringLiteral("\tixUnique")},
        {"primary and unique", ixPrimary | ixUnique, QStringLiteral("ixPrimary\tixUnique")},
        {"unique and descending", ixUnique | ixDescending, QStringLiteral("\tixUnique\tixDescending")},
    };
    TIndexStruc s;
    s.AddIndex();
    // All cases write to the same entry, so each SetIndexOptions must replace the text of the case
    // before it; the empty set has to leave an empty text.
    for (const Case &c : cases) {
        s.SetIndexOptions(c.options);
        EXPECT_EQ(s.IndexOptionsList()->Strings(0), c.text) << c.name;
        EXPECT_EQ(s.GetIndexOptions(), c.options) << c.name;
    }
}

// Reading looks for each option name anywhere in the text, so order and separators do not matter:
// "ixUniqueixDescending" gives both options. The search is case-sensitive, and text without a
// known name gives an empty set instead of an error.
TEST(IndexStruc, OptionsAreReadBySubstring)
{
    TIndexStruc s;
    s.AddIndex();
    struct Case { QString text; TIndexOptions options; };
    const Case cases[] = {
        {QStringLiteral("ixUniqueixDescending"), ixUnique | ixDescending},
        {QStringLiteral("ixCaseInsensitive"), ixCaseInsensitive},
        {QStringLiteral("ixExpression ixPrimary"), ixExpression | ixPrimary},
        {QStringLiteral("nothing here"), {}},
        {QStringLiteral("ixunique"), {}},
    };
    for (const Case &c : cases) {
        s.IndexOptionsList()->SetStrings(0, c.text);
        EXPECT_EQ(s.GetIndexOptions(), c.options) << c.text.toStdString();
    }
    // Setting options replaces the old text: ixPrimary must be gone afterwards, since the reader
    // would find it anywhere in what remained.
    s.IndexOptionsList()->SetStrings(0, QStringLiteral("ixPrimary"));
    s.SetIndexOptions(ixUnique);
    EXPECT_EQ(s.GetIndexOptions(), TIndexOptions(ixUnique));
    EXPECT_EQ(s.IndexOptionsList()->Strings(0), QStringLiteral("\tixUnique"));
}

TEST(IndexStruc, AddDeleteAndPositions)
{
    TIndexStruc s;
    s.AddIndex();
    EXPECT_EQ(s.GetIndexName(), QString());
    EXPECT_EQ(s.GetIndexFields(), QString());
    // An empty options text is a valid empty set, unlike the empty type and required texts of a
    // new field, which are refused.
    EXPECT_EQ(s.GetIndexOptions(), TIndexOptions());
    s.SetIndexName(QStringLiteral("ByName"));
    s.SetIndexFields(QStringLiteral("Name;City"));
    s.AddIndex();
    s.SetIndexName(QStringLiteral("ByZip"));
    EXPECT_EQ(s.Count(), 2);
    EXPECT_EQ(s.ItemIndex(), 1);
    // Deleting the second of two indexes steps the position back to 0, so the next read returns
    // the fields of ByName.
    s.DelIndex();
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(s.ItemIndex(), 0);
    EXPECT_EQ(s.GetIndexFields(), QStringLiteral("Name;City"));
    s.DelIndex();
    EXPECT_EQ(s.ItemIndex(), -1);
    EXPECT_EQ(errorOf([&] { s.DelIndex(); }), QStringLiteral("No more data for deletion !"));
    // With Count 0 the highest accepted position is 0, so 1 is already beyond the limit.
    EXPECT_EQ(errorOf([&] { s.SetItemIndex(1); }), QStringLiteral("Value beyond Count upper limit, Count = 0"));
    s.AddIndex();
    s.AddIndex();
    s.SetItemIndex(0);
    // ClearIndexes keeps the position as ClearFields does; here it was 0 before and stays 0.
    s.ClearIndexes();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.ItemIndex(), 0);
}

namespace {

// A bare component that acts as the form: it is the root that is written and the root that is read
// into.
class Holder : public TComponent
{
public:
    explicit Holder(QObject *owner = nullptr) : TComponent(owner) {}
};

} // namespace

TEST(TblStrucForm, DefinitionsStoreUnderTheirPropertyNamesAndReloadAtMinusOne)
{
    // The file names the component by its class text, so the class is registered under that name
    // before the form is written and read back.
    vandra::registerComponentClass<TTblStruc>(QStringLiteral("TTblStruc"));
    // Declared outside the block so that it outlives the first form. That form is destroyed at the
    // closing brace, and the reload has only these bytes to work from.
    QByteArray json;
    {
        Holder form;
        form.SetName(QStringLiteral("Form1"));
        auto *ts = new TTblStruc(&form);
        ts->SetName(QStringLiteral("TblStruc1"));
        fillThree(*ts->Fields());
        ts->Fields()->SetItemIndex(2);
        ts->Fields()->DelField();   // two fields left: Name, City
        ts->Indexes()->AddIndex();
        ts->Indexes()->SetIndexName(QStringLiteral("ByCity"));
        ts->Indexes()->SetIndexFields(QStringLiteral("City;Name"));
        ts->Indexes()->SetIndexOptions(ixUnique | ixCaseInsensitive);
        ts->SetConfirmOverride(true);
        json = vandra::writeForm(&form);
    }
    // What the file holds, property by property.
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject comp = root.value(QStringLiteral("components")).toArray().at(0).toObject();
    EXPECT_EQ(comp.value(QStringLiteral("class")).toString(), QStringLiteral("TTblStruc"));
    QMap<QString, QJsonValue> props;
    // Properties are stored as an array of [name, value] pairs, not as a JSON object. The map
    // makes them easy to look up, but it sorts by name and so loses the order of the file.
    for (const QJsonValue &p : comp.value(QStringLiteral("properties")).toArray())
        props.insert(p.toArray().at(0).toString(), p.toArray().at(1));
    ASSERT_TRUE(props.contains(QStringLiteral("Fields")));
    ASSERT_TRUE(props.contains(QStringLiteral("ConfirmOverride")));
    EXPECT_EQ(props.value(QStringLiteral("ConfirmOverride")).toBool(), true);
    // Kept beside the map because the order of the stored properties is checked as well.
    QStringList fieldProps;
    QMap<QString, QJsonValue> fields;
    for (const QJsonValue &p : props.value(QStringLiteral("Fields")).toObject().value(QStringLiteral("properties")).toArray()) {
        fieldProps << p.toArray().at(0).toString();
        fields.insert(p.toArray().at(0).toString(), p.toArray().at(1));
    }
    EXPECT_EQ(fieldProps, (QStringList{"FieldNameList", "FieldTypeList", "FieldRequiredList", "FieldSizeList", "Count"}));
    EXPECT_EQ(fields.value(QStringLiteral("FieldNameList")).toArray(), (QJsonArray{"Name", "City"}));
    EXPECT_EQ(fields.value(QStringLiteral("FieldTypeList")).toArray(), (QJsonArray{"ftString", "ftInteger"}));
    EXPECT_EQ(fields.value(QStringLiteral("FieldRequiredList")).toArray(), (QJsonArray{"1", "0"}));
    EXPECT_EQ(fields.value(QStringLiteral("FieldSizeList")).toArray(), (QJsonArray{"10", "0"}));
    EXPECT_EQ(fields.value(QStringLiteral("Count")).toInt(), 2);
    QMap<QString, QJsonValue> indexes;
    for (const QJsonValue &p : props.value(QStringLiteral("Indexes")).toObject().value(QStringLiteral("properties")).toArray())
        indexes.insert(p.toArray().at(0).toString(), p.toArray().at(1));
    EXPECT_EQ(indexes.value(QStringLiteral("IndexNameList")).toArray(), (QJsonArray{"ByCity"}));
    EXPECT_EQ(indexes.value(QStringLiteral("IndexFieldsList")).toArray(), (QJsonArray{"City;Name"}));
    EXPECT_EQ(indexes.value(QStringLiteral("IndexOptionsList")).toArray(), (QJsonArray{"\tixUnique\tixCaseInsensitive"}));
    EXPECT_EQ(indexes.value(QStringLiteral("Count")).toInt(), 1);

    Holder again;
    again.SetName(QStringLiteral("Form1"));
    vandra::readForm(json, &again);
    auto *ts = qobject_cast<TTblStruc *>(again.FindComponent(QStringLiteral("TblStruc1"))->asObject());
    ASSERT_NE(ts, nullptr);
    EXPECT_TRUE(ts->GetConfirmOverride());
    EXPECT_EQ(ts->Fields()->Count(), 2);
    // The position is not among the stored properties, so a reloaded list stands at -1 although
    // Count is 2. SetItemIndex would refuse -1 on such a list. Code that reads a loaded definition
    // must first choose a position.
    EXPECT_EQ(ts->Fields()->ItemIndex(), -1);
    EXPECT_EQ(errorOf([&] { ts->Fields()->GetFieldName(); }), QStringLiteral("List index out of bounds (-1)"));
    ts->Fields()->SetItemIndex(1);
    EXPECT_EQ(ts->Fields()->GetFieldName(), QStringLiteral("City"));
    EXPECT_EQ(ts->Fields()->GetFieldType(), ftInteger);
    EXPECT_EQ(ts->Fields()->GetFieldSize(), 0);
    EXPECT_FALSE(ts->Fields()->GetFieldRequired());
    EXPECT_EQ(ts->Indexes()->Count(), 1);
    EXPECT_EQ(ts->Indexes()->ItemIndex(), -1);
    EXPECT_EQ(errorOf([&] { ts->Indexes()->GetIndexName(); }), QStringLiteral("List index out of bounds (-1)"));
    ts->Indexes()->SetItemIndex(0);
    EXPECT_EQ(ts->Indexes()->GetIndexOptions(), ixUnique | ixCaseInsensitive);
}
