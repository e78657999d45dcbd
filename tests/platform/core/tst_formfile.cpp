#include "SampleComponents.h"

#include "support/QtPrinters.h"
#include "platform/core/Dialogs.h"
#include "platform/core/FileLayer.h"
#include "platform/core/FormFile.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <memory>

using sample::TSample;
using sample::TSampleEdit;
using sample::TSampleForm;
using sample::TSampleModule;
using sample::TSamplePanel;

void sample::registerClasses()
{
    vandra::registerComponentClass<TSample>(QStringLiteral("TSample"));
    vandra::registerComponentClass<TSamplePanel>(QStringLiteral("TSamplePanel"));
    vandra::registerComponentClass<TSampleEdit>(QStringLiteral("TSampleEdit"));
    vandra::registerComponentClass<TSampleModule>(QStringLiteral("TSampleModule"));
}

namespace {

TSample *sampleIn(QObject *owner, const QString &name)
{
    TComponentProtocol *c = vandra::findComponent(owner, name);
    return c ? qobject_cast<TSample *>(c->asObject()) : nullptr;
}

// A form with one of everything.
void buildForm(TSampleForm &form)
{
    form.setObjectName(QStringLiteral("MainForm"));
    form.setWindowTitle(QStringLiteral("Parts & Orders"));
    auto *a = new TSample(&form);
    a->SetName(QStringLiteral("Alpha"));
    auto *b = new TSample(&form);
    b->SetName(QStringLiteral("Beta"));
    a->SetCaption(QStringLiteral("Größe \"quoted\""));
    a->SetActive(true);
    a->SetCount(42);
    a->SetRatio(0.1);
    a->SetShowWin(TSample::swHide);
    a->SetLines(TStringList{QStringLiteral("SELECT *"), QStringLiteral("FROM \"Parts.db\""), QString()});
    a->SetTables({QStringLiteral("Parts.db"), QStringLiteral("Orders.db")});
    a->SetSince(QDate(1999, 12, 31));
    a->GetFont()->SetName(QStringLiteral("DejaVu Serif"));
    a->GetFont()->SetSize(12);
    a->GetFont()->SetBold(true);
    for (int i = 0; i < 3; ++i) {
        auto *col = a->GetColumns()->Add();
        col->SetFieldName(QStringLiteral("F%1").arg(i));
        col->SetWidth(10 * (i + 1));
    }
    a->SetPeer(b);
    b->SetPeer(a);
    a->SetTag(7);
    a->SetTransient(99);
    auto *panel = new TSamplePanel(&form);
    panel->SetName(QStringLiteral("Panel1"));
    panel->SetCaption(QStringLiteral("Criteria"));
    auto *edit = new TSampleEdit(&form);
    edit->SetName(QStringLiteral("Edit1"));
    edit->setParent(panel);
    edit->setText(QStringLiteral("typed"));
    edit->SetLeft(17);
    auto *dlg = new TOpenDialog(&form);
    dlg->SetName(QStringLiteral("OpenFileDlg"));
    dlg->SetFilter(QStringLiteral("Paradox Tables (*.DB)|*.DB"));
    dlg->SetOptions(ofFileMustExist);
}

QJsonArray propertiesOf(const QJsonObject &component) { return component.value("properties").toArray(); }

QJsonValue propertyIn(const QJsonArray &props, const QString &name)
{
    for (const QJsonValue &p : props)
        if (p.toArray().at(0).toString() == name)
            return p.toArray().at(1);
    return QJsonValue(QJsonValue::Undefined);
}

class FormFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sample::registerClasses();
        sample::trace().clear();
    }
    vandra::test::TempDir dir;
};

} // namespace

TEST_F(FormFile, RoundTripOfEveryKindOfProperty)
{
    TSampleForm form;
    buildForm(form);
    const QString path = dir.file(QStringLiteral("Main.vfm"));
    vandra::writeFormFile(path, &form);

    // The file says what a reader of the format expects.
    const QJsonObject doc = QJsonDocument::fromJson(vandra::fs::readFile(path)).object();
    EXPECT_EQ(doc.value("format").toString(), QLatin1String("vandra-form"));
    EXPECT_EQ(doc.value("class").toString(), QLatin1String("sample::TSampleForm")) << "an unregistered owner is named by its C++ class";
    const QJsonArray comps = doc.value("components").toArray();
    ASSERT_EQ(comps.size(), 5);
    const QJsonArray alpha = propertiesOf(comps.at(0).toObject());
    EXPECT_EQ(propertyIn(alpha, "ShowWin"), QJsonValue("swHide"));
    EXPECT_EQ(propertyIn(alpha, "Lines"), QJsonValue(QJsonArray{"SELECT *", "FROM \"Parts.db\"", ""}));
    EXPECT_EQ(propertyIn(alpha, "Peer"), QJsonValue(QJsonObject{{"ref", "Beta"}}));
    EXPECT_EQ(propertyIn(alpha, "Since"), QJsonValue("1999-12-31"));
    EXPECT_TRUE(propertyIn(alpha, "Name").isUndefined()) << "a component's name is its entry's name";
    EXPECT_TRUE(propertyIn(alpha, "Transient").isUndefined()) << "STORED false is not written";
    EXPECT_EQ(comps.at(3).toObject().value("parent").toString(), QLatin1String("Panel1"));
    EXPECT_EQ(comps.at(4).toObject().value("class").toString(), QLatin1String("TOpenDialog"));

    TSampleForm back;
    vandra::readFormFile(path, &back);
    EXPECT_EQ(back.objectName(), QLatin1String("MainForm"));
    EXPECT_EQ(back.windowTitle(), QLatin1String("Parts & Orders"));
    ASSERT_EQ(vandra::componentCount(&back), 5);
    TSample *a = sampleIn(&back, "Alpha");
    TSample *b = sampleIn(&back, "Beta");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetCaption(), QString::fromUtf8("Größe \"quoted\""));
    EXPECT_TRUE(a->GetActive());
    EXPECT_EQ(a->GetCount(), 42);
    EXPECT_DOUBLE_EQ(a->GetRatio(), 0.1);
    EXPECT_EQ(a->GetShowWin(), TSample::swHide);
    EXPECT_EQ(a->GetLines(), (QStringList{"SELECT *", "FROM \"Parts.db\"", ""}));
    EXPECT_EQ(a->GetTables(), (QStringList{"Parts.db", "Orders.db"}));
    EXPECT_EQ(a->GetSince(), QDate(1999, 12, 31));
    EXPECT_EQ(a->GetTag(), 7);
    EXPECT_EQ(a->GetTransient(), 0);
    EXPECT_EQ(a->GetFont()->GetName(), QLatin1String("DejaVu Serif"));
    EXPECT_EQ(a->GetFont()->GetSize(), 12);
    EXPECT_TRUE(a->GetFont()->GetBold());
    ASSERT_EQ(a->GetColumns()->Count(), 3);
    EXPECT_EQ(a->GetColumns()->Items(2)->GetFieldName(), QLatin1String("F2"));
    EXPECT_EQ(a->GetColumns()->Items(2)->GetWidth(), 30);
    EXPECT_EQ(a->GetPeer(), b) << "references point into the loaded form";
    EXPECT_EQ(b->GetPeer(), a);
    auto *edit = qobject_cast<TSampleEdit *>(vandra::findComponent(&back, "Edit1")->asObject());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->parentWidget(), vandra::findComponent(&back, "Panel1")->asObject());
    EXPECT_EQ(edit->text(), QLatin1String("typed"));
    EXPECT_EQ(edit->GetLeft(), 17);
    auto *dlg = qobject_cast<TOpenDialog *>(vandra::findComponent(&back, "OpenFileDlg")->asObject());
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->GetOptions(), TOpenOptions(ofFileMustExist));
    for (int i = 0; i < vandra::componentCount(&back); ++i)
        EXPECT_FALSE(vandra::component(&back, i)->ComponentState() & csLoading);

    // Writing the loaded form again gives the same file.
    EXPECT_EQ(vandra::writeForm(&back), vandra::fs::readFile(path));
}

TEST_F(FormFile, SettersRunBeforeReferencesAndLoadedComesLast)
{
    const QByteArray json = R"({
      "format": "vandra-form", "version": 1, "class": "TSampleModule", "name": "DM",
      "properties": [["Description", "orders"]],
      "components": [
        {"class": "TSample", "name": "First", "properties": [
            ["Peer", {"ref": "Second"}], ["Caption", "one"], ["Count", 1]]},
        {"class": "TSample", "name": "Second", "properties": [
            ["ShowWin", "swShow"], ["Peer", {"ref": "First"}], ["Lines", ["a", "b c"]], ["Active", true]]}
      ]})";
    TSampleModule dm;
    vandra::readForm(json, &dm, QStringLiteral("DM.vfm"));
    // '*' marks a call made while the component was loading.
    EXPECT_EQ(sample::trace(), (QStringList{
                                   "Module.SetDescription*",
                                   "First.SetCaption(one)*",
                                   "First.SetCount(1)*",
                                   "Second.SetShowWin(1)*",
                                   "Second.SetLines(a,\"b c\")*",
                                   "Second.SetActive(true)*",
                                   "First.SetPeer(Second)*",
                                   "Second.SetPeer(First)*",
                                   "Module.Loaded",
                                   "First.Loaded",
                                   "Second.Loaded",
                               }));
    EXPECT_FALSE(dm.ComponentState() & csLoading);
    EXPECT_EQ(sampleIn(&dm, "First")->GetPeer(), sampleIn(&dm, "Second"));
}

TEST_F(FormFile, ComponentsMadeByTheConstructorAreLoadedInPlace)
{
    TSampleModule dm;
    auto *own = new TSample(&dm);
    own->SetName(QStringLiteral("Own"));
    const QByteArray json = R"({"format": "vandra-form", "version": 1, "class": "TSampleModule",
      "components": [{"class": "TSample", "name": "Own", "properties": [["Caption", "from file"],
                     ["Columns", {"items": [{"properties": [["FieldName", "Id"]]}]}]]}]})";
    own->GetColumns()->Add()->SetFieldName(QStringLiteral("old"));
    vandra::readForm(json, &dm);
    EXPECT_EQ(vandra::componentCount(&dm), 1);
    EXPECT_EQ(sampleIn(&dm, "Own"), own);
    EXPECT_EQ(own->GetCaption(), QLatin1String("from file"));
    ASSERT_EQ(own->GetColumns()->Count(), 1) << "a stored collection replaces the items";
    EXPECT_EQ(own->GetColumns()->Items(0)->GetFieldName(), QLatin1String("Id"));
}

// Each bad file is read into a module that already holds a component and has a description; the
// error names the place, and the module is left exactly as it was.
TEST_F(FormFile, BadFilesNameThePlaceAndLoadNothing)
{
    const QString good = R"({"class": "TSample", "name": "New1", "properties": [["Caption", "c"], ["Count", 3]]})";
    const struct {
        const char *name;
        QString components;
        const char *component;
        const char *property;
        const char *reason;
    } cases[] = {
        {"unknown class", good + R"(, {"class": "TNoSuch", "name": "X"})", "X", "", "Class TNoSuch not found"},
        {"unknown property", R"({"class": "TSample", "name": "N", "properties": [["Colour", 1]]})", "N", "Colour",
         "Property Colour does not exist"},
        {"text for an integer", good + R"(, {"class": "TSample", "name": "N", "properties": [["Count", "abc"]]})", "N",
         "Count", "Invalid property value: 'abc' is not an integer in range"},
        {"fraction for an integer", R"({"class": "TSample", "name": "N", "properties": [["Count", 1.5]]})", "N",
         "Count", "Invalid property value"},
        {"unknown enumeration value", R"({"class": "TSample", "name": "N", "properties": [["ShowWin", "swFly"]]})",
         "N", "ShowWin", "Invalid property value: 'swFly' is not a TShowWin"},
        {"number for a Boolean", R"({"class": "TSample", "name": "N", "properties": [["Active", 1]]})", "N", "Active",
         "Invalid property value: 1 is not true or false"},
        {"dangling reference", good + R"(, {"class": "TSample", "name": "N", "properties": [["Peer", {"ref": "Gone"}]]})",
         "N", "Peer", "Component Gone not found"},
        {"reference of the wrong class", R"({"class": "TSample", "name": "N", "properties": [["Peer", {"ref": "Dlg"}]]},
                                            {"class": "TOpenDialog", "name": "Dlg"})",
         "N", "Peer", "Invalid property value: Dlg is a TOpenDialog, not a sample::TSample"},
        {"nested unknown property", R"({"class": "TSample", "name": "N", "properties": [["Font", {"properties": [["Colour", 3]]}]]})",
         "N", "Font.Colour", "Property Colour does not exist"},
        {"bad collection item", R"({"class": "TSample", "name": "N", "properties": [["Columns", {"items": [
             {"properties": [["Width", 5]]}, {"properties": [["Width", "wide"]]}]}]]})",
         "N", "Columns[1].Width", "Invalid property value"},
        {"setter refuses the value", good + R"(, {"class": "TSample", "name": "N", "properties": [["Count", -1]]})", "N",
         "Count", "Count must not be negative"},
        {"duplicate name", good + ", " + good, "New1", "", "A component named New1 already exists"},
        {"invalid name", R"({"class": "TSample", "name": "no spaces"})", "no spaces", "Name",
         "'no spaces' is not a valid component name"},
        {"error in Loaded", good + R"(, {"class": "TSample", "name": "N", "properties": [["FailOnLoaded", true]]})", "N",
         "", "Table does not exist"},
        {"existing component of another class", R"({"class": "TOpenDialog", "name": "Keep"})", "Keep", "",
         "A component named Keep already exists"},
    };
    for (const auto &c : cases) {
        TSampleModule dm;
        dm.setObjectName(QStringLiteral("DM"));
        dm.SetDescription(QStringLiteral("before"));
        auto *keep = new TSample(&dm);
        keep->SetName(QStringLiteral("Keep"));
        keep->SetCaption(QStringLiteral("kept"));
        keep->GetColumns()->Add()->SetFieldName(QStringLiteral("K"));
        // The file also changes the existing component and the module, before the faulty part.
        const QString json = QStringLiteral(R"({"format": "vandra-form", "version": 1, "class": "TSampleModule",
          "name": "DM", "properties": [["Description", "after"]], "components": [
            {"class": "TSample", "name": "Keep", "properties": [["Caption", "changed"], ["Columns", {"items": []}]]}, %1]})")
                                 .arg(c.components);
        const QString path = dir.file(QStringLiteral("bad.vfm"));
        vandra::fs::atomicWrite(path, json.toUtf8());
        try {
            vandra::readFormFile(path, &dm);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EFilerError &e) {
            EXPECT_EQ(e.FileName(), path) << c.name;
            EXPECT_EQ(e.ComponentName(), QLatin1String(c.component)) << c.name;
            EXPECT_EQ(e.PropertyName(), QLatin1String(c.property)) << c.name;
            EXPECT_TRUE(e.Reason().startsWith(QLatin1String(c.reason))) << c.name << ": " << e.what();
            EXPECT_TRUE(e.Message().contains(path)) << c.name << ": " << e.what();
        }
        EXPECT_EQ(vandra::componentCount(&dm), 1) << c.name << ": components were left behind";
        EXPECT_EQ(sampleIn(&dm, "Keep"), keep) << c.name;
        EXPECT_EQ(keep->GetCaption(), QLatin1String("kept")) << c.name;
        ASSERT_EQ(keep->GetColumns()->Count(), 1) << c.name;
        EXPECT_EQ(keep->GetColumns()->Items(0)->GetFieldName(), QLatin1String("K")) << c.name;
        EXPECT_EQ(dm.GetDescription(), QLatin1String("before")) << c.name;
        EXPECT_FALSE(dm.ComponentState() & csLoading) << c.name;
        EXPECT_FALSE(keep->ComponentState() & csLoading) << c.name;
    }
}

TEST_F(FormFile, NotAFormFile)
{
    const struct {
        const char *name;
        QByteArray text;
        const char *reason;
    } cases[] = {
        {"not JSON", "object Form1: TForm1", "not a form file ("},
        {"another JSON document", R"({"hello": 1})", "not a form file"},
        {"a newer version", R"({"format": "vandra-form", "version": 9})", "form file version 9 is not supported"},
        {"a form of another class", R"({"format": "vandra-form", "version": 1, "class": "TOtherForm"})",
         "the form file holds a TOtherForm, not a TSampleModule"},
    };
    for (const auto &c : cases) {
        TSampleModule dm;
        try {
            vandra::readForm(c.text, &dm, QStringLiteral("x.vfm"));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EFilerError &e) {
            EXPECT_TRUE(e.Reason().startsWith(QLatin1String(c.reason))) << c.name << ": " << e.what();
        }
    }
}

TEST_F(FormFile, AReferenceToAComponentOfNoOwnerIsNotWritten)
{
    // A component the program made without an owner and wired in code has no name in any form.
    TSampleModule dm;
    auto *s = new TSample(&dm);
    s->SetName(QStringLiteral("S"));
    TSample loose(nullptr);
    loose.SetName(QStringLiteral("Loose"));
    s->SetPeer(&loose);
    const QByteArray json = vandra::writeForm(&dm);
    EXPECT_FALSE(json.contains("\"Peer\"")) << json.constData();
    EXPECT_FALSE(json.contains("Loose")) << json.constData();
    TSampleModule back;
    vandra::readForm(json, &back);
    auto *b = qobject_cast<TSample *>(vandra::findComponent(&back, QStringLiteral("S"))->asObject());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetPeer(), nullptr);
}

TEST_F(FormFile, ComponentsReadIntoADesignedFormAreDesignedFromTheStart)
{
    QWidget written;
    (new TSample(&written))->SetName(QStringLiteral("S"));
    const QByteArray json = vandra::writeForm(&written);

    QWidget designed;
    vandra::setDesigning(&designed, true);
    vandra::readForm(json, &designed);
    ASSERT_EQ(vandra::componentCount(&designed), 1);
    EXPECT_TRUE(vandra::component(&designed, 0)->ComponentState() & csDesigning);
    auto *added = new TSample(&designed);
    EXPECT_TRUE(added->ComponentState() & csDesigning);

    QWidget running;
    vandra::readForm(json, &running);
    EXPECT_FALSE(vandra::component(&running, 0)->ComponentState() & csDesigning);
    vandra::setDesigning(&designed, false);
    EXPECT_FALSE((new TSample(&designed))->ComponentState() & csDesigning);
}

TEST_F(FormFile, WhatCannotBeStoredIsRefusedOnWritingAndTheOldFileStays)
{
    const QString path = dir.file(QStringLiteral("Main.vfm"));
    vandra::fs::atomicWrite(path, "old");
    TSampleModule dm;
    TSampleModule other;
    auto *s = new TSample(&dm);
    s->SetName(QStringLiteral("S"));
    auto *foreign = new TSample(&other);
    foreign->SetName(QStringLiteral("Foreign"));
    s->SetPeer(foreign);
    try {
        vandra::writeFormFile(path, &dm);
        ADD_FAILURE() << "wrote a reference to another owner's component";
    } catch (const EFilerError &e) {
        EXPECT_EQ(e.ComponentName(), QLatin1String("S"));
        EXPECT_EQ(e.PropertyName(), QLatin1String("Peer"));
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
    }
    EXPECT_EQ(vandra::fs::readFile(path), QByteArray("old"));

    // A reference clears itself when the component goes away, and is then stored as none.
    delete foreign;
    EXPECT_EQ(s->GetPeer(), nullptr);
    vandra::writeFormFile(path, &dm);
    const QJsonObject doc = QJsonDocument::fromJson(vandra::fs::readFile(path)).object();
    EXPECT_TRUE(propertyIn(propertiesOf(doc.value("components").toArray().at(0).toObject()), "Peer").isNull());
}
