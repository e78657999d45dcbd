// The form inspector driven as a developer drives it: a form file opened, its components listed,
// properties shown and changed through the registered and default editors (typing, drop-downs,
// ellipsis dialogs), a component editor's verb run, components added, renamed and deleted, and the
// form file saved and read back.
#include "DesignSamples.h"

#include "platform/core/FileLayer.h"
#include "platform/core/FormFile.h"
#include "platform/design/DesignRegistry.h"
#include "platform/design/Designer.h"
#include "platform/design/FormInspector.h"

#include "support/ErrorCapture.h"
#include "support/QtPrinters.h"
#include "support/ModalDriver.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using vandra::test::ModalDriver;

namespace {

// Extends the string editor, so text that is not in the list can still be typed and stored. The
// two choices are given in reverse alphabetical order to show that the drop-down keeps the
// editor's order when sorting is not requested.
class CaptionChoices : public TStringProperty
{
    Q_OBJECT
public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override { return paValueList; }
    void GetValues(const TGetStrProc &proc) const override
    {
        proc(QStringLiteral("Zeta"));
        proc(QStringLiteral("Alpha"));
    }
};

class SampleVerbs : public TComponentEditor
{
    Q_OBJECT
public:
    using TComponentEditor::TComponentEditor;
    int GetVerbCount() const override { return 1; }
    QString GetVerb(int) const override { return QStringLiteral("Double the count"); }
    // Changes the component directly and not through a property editor, so it has to tell the
    // designer itself.
    void ExecuteVerb(int) override
    {
        auto *s = qobject_cast<DsSample *>(Component());
        s->SetCount(s->GetCount() * 2);
        Designer()->Modified();
    }
};

void pressEnter(QWidget *w)
{
    // The widget gets the focus first, as it would have when a developer presses the key.
    // sendEvent delivers before it returns, which is why the events can live on the stack.
    w->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Types into the value cell of `property` and presses Enter, as a developer does.
void typeValue(TFormInspector &in, const QString &property, const QString &text)
{
    // The inspector names each value cell "Value_" plus the property name, so Count is found as
    // "Value_Count".
    ModalDriver::type(&in, "Value_" + property, text);
    QWidget *w = in.findChild<QWidget *>("Value_" + property);
    // Cells with a drop-down are combo boxes, where the typing happens in the inner line edit, so
    // Enter is sent there.
    if (auto *cb = qobject_cast<QComboBox *>(w))
        w = cb->lineEdit();
    pressEnter(w);
}

// One string per component from the three columns, for example "Sample1 DsSample non-visual". The
// single top-level item is the form itself, and its children are the components.
QStringList listed(const TFormInspector &in)
{
    QStringList out;
    const QTreeWidgetItem *root = in.ComponentList->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        out << root->child(i)->text(0) + " " + root->child(i)->text(1) + " " + root->child(i)->text(2);
    return out;
}

class Inspector : public ::testing::Test
{
protected:
    // Registers the classes and editors first, then writes a form file for each test to open. The
    // scope member already exists when this runs, so the registrations fall inside it.
    void SetUp() override
    {
        using namespace vandra::design;
        RegisterComponents("Alpha", {TComponentClass::of<DsSample>(), TComponentClass::of<DsSource>(), TComponentClass::of<DsEdit>()});
        RegisterPropertyEditor<CaptionChoices>("QString", &DsSample::staticMetaObject, "Caption");
        RegisterComponentEditor<SampleVerbs>(&DsSample::staticMetaObject);

        // The form file a program of ours would have written, its form class named TMainForm.
        QWidget form;
        // The object name serves as the form's name and appears as the root of the component list.
        form.setObjectName("MainForm");
        auto *source = new DsSource(&form);
        source->SetName("Source1");
        auto *sample = new DsSample(&form);
        sample->SetName("Sample1");
        sample->SetCaption("first");
        sample->SetCount(3);
        sample->SetMode(DsSample::dmSecond);
        // The source is created and named before the sample refers to it; the inspector later
        // shows this reference as "Source1".
        sample->SetSource(source);
        auto *edit = new DsEdit(&form);
        edit->SetName("Edit1");
        edit->SetHint("hint");
        // The form written here is a plain QWidget, so the class entry is replaced afterwards. The
        // file then names a form class that is not registered, which the inspector has to accept
        // on opening and keep on saving.
        QJsonObject top = QJsonDocument::fromJson(vandra::writeForm(&form)).object();
        top.insert("class", "TMainForm");
        file = dir.file("Main.json");
        vandra::fs::atomicWrite(file, QJsonDocument(top).toJson());
    }

    // The saved file read back by the form-file reader, into a form of our own.
    std::unique_ptr<QWidget> readBack()
    {
        QJsonObject top = QJsonDocument::fromJson(vandra::fs::readFile(file)).object();
        // An expectation and not an assertion, because ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(top.value("class").toString(), "TMainForm") << "the form's class is kept";
        // The form to be filled is a plain QWidget, so the class name is swapped back before the
        // reader sees it. The file on disk is not changed.
        top.insert("class", "QWidget");
        auto form = std::make_unique<QWidget>();
        vandra::readForm(QJsonDocument(top).toJson(), form.get(), file);
        return form;
    }

    // Declared before the other members, so it is set up first and released last.
    TDesignRegistryScope scope;
    vandra::test::TempDir dir;
    QString file;
};

} // namespace

TEST_F(Inspector, ListsTheComponentsAndShowsThePropertiesThroughTheirEditors)
{
    TFormInspector in;
    in.resize(900, 600);
    in.OpenForm(file);
    EXPECT_EQ(in.ComponentList->topLevelItem(0)->text(0), "MainForm");
    EXPECT_EQ(listed(in), (QStringList{"Source1 DsSource non-visual", "Sample1 DsSample non-visual", "Edit1 DsEdit visual"}));
    in.SelectComponent("Sample1");
    // Name and Tag come ahead of the sample's own properties, which follow in the order of their
    // declaration in DsSample.
    EXPECT_EQ(in.PropertyNames(), (QStringList{"Name", "Tag", "Caption", "Count", "Small", "Ratio", "Enabled", "Mode", "Lines",
                                               "Items", "Source", "Nested"}));
    EXPECT_EQ(in.PropertyText("Name"), "Sample1");
    EXPECT_EQ(in.PropertyText("Count"), "3");
    EXPECT_EQ(in.PropertyText("Mode"), "dmSecond");
    EXPECT_EQ(in.PropertyText("Source"), "Source1");
    EXPECT_EQ(in.PropertyText("Lines"), "(TStrings)");
    EXPECT_EQ(in.PropertyText("Nested"), "(DsNested)");
    // The registered editor's drop-down, sorted only when the editor asks for it.
    auto *caption = in.findChild<QComboBox *>("Value_Caption");
    ASSERT_NE(caption, nullptr);
    QStringList items;
    for (int i = 0; i < caption->count(); ++i)
        items << caption->itemText(i);
    EXPECT_EQ(items, (QStringList{"Zeta", "Alpha"}));
    EXPECT_EQ(caption->currentText(), "first");
    auto *source = in.findChild<QComboBox *>("Value_Source");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->findText("Sample1"), -1) << "a component does not refer to itself";
    EXPECT_NE(in.findChild<QWidget *>("Edit_Lines"), nullptr) << "dialog editors have an ellipsis button";
    EXPECT_TRUE(in.findChild<QLineEdit *>("Value_Nested")->isReadOnly());
    // Selecting a component and filling its value cells must not count as an edit.
    EXPECT_FALSE(in.IsModified());
    vandra::test::renderToPng(&in, "design_inspector");

    in.SelectComponent("Edit1");
    // Checks only the first name and the presence of Hint, so the test does not depend on which
    // other properties the line edit contributes.
    EXPECT_EQ(in.PropertyNames().mid(0, 1), QStringList{"Name"});
    EXPECT_TRUE(in.PropertyNames().contains("Hint"));
    EXPECT_EQ(in.PropertyText("Hint"), "hint");
    // The verb editor was registered for DsSample, so a DsEdit gets the default component editor
    // and offers no verbs.
    EXPECT_TRUE(in.Verbs().isEmpty());
}

TEST_F(Inspector, EditsAreStoredThroughTheEditorsAndTheSavedFileReadsBack)
{
    TFormInspector in;
    in.OpenForm(file);
    in.SelectComponent("Sample1");
    // Points at the live component inside the inspector, so the checks below compare what is
    // stored with what the cells show.
    auto *sample = qobject_cast<DsSample *>(in.SelectedComponent());
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->ComponentState() & csDesigning);

    typeValue(in, "Count", "12");
    EXPECT_EQ(sample->GetCount(), 12);
    EXPECT_TRUE(in.IsModified());
    EXPECT_TRUE(in.FileLabel->text().endsWith("(modified)"));
    {
        // Errors are captured only inside this block, where the refused "twelve" is expected to
        // give exactly one message.
        vandra::test::ErrorCapture errors;
        typeValue(in, "Count", "twelve");
        EXPECT_EQ(errors.messages(), QStringList{"'twelve' is not a valid integer value"});
    }
    EXPECT_EQ(in.PropertyText("Count"), "12") << "a refused value shows the stored one again";
    ModalDriver::pick(&in, "Value_Mode", "dmThird");
    EXPECT_EQ(sample->GetMode(), DsSample::dmThird);
    ModalDriver::pick(&in, "Value_Caption", "Alpha");
    EXPECT_EQ(sample->GetCaption(), "Alpha");
    // The drop-down offers only Zeta and Alpha, but a string property must also accept other text.
    typeValue(in, "Caption", "typed freely");
    EXPECT_EQ(sample->GetCaption(), "typed freely");
    typeValue(in, "Source", "");
    EXPECT_EQ(sample->GetSource(), nullptr);
    // Set up before the click, because the ellipsis button opens a modal dialog and the click does
    // not return until it is closed.
    ModalDriver::expect([](QWidget *dlg) {
        ModalDriver::type(dlg, "Memo", "one\ntwo");
        ModalDriver::click(dlg, "OKBtn");
    });
    ModalDriver::click(&in, "Edit_Lines");
    EXPECT_EQ(sample->GetLines().toQStringList(), (QStringList{"one", "two"}));

    // The component editor's verb, from its button.
    EXPECT_EQ(in.Verbs(), QStringList{"Double the count"});
    auto *verb = in.findChild<QPushButton *>("Verb_0");
    ASSERT_NE(verb, nullptr);
    EXPECT_EQ(verb->text(), "Double the count");
    ModalDriver::click(&in, "Verb_0");
    // The count was set to 12 above, so one run gives 24. The value cell must follow, although the
    // verb changed the component without going through it.
    EXPECT_EQ(sample->GetCount(), 24);
    EXPECT_EQ(in.PropertyText("Count"), "24");
    // Enter on the component runs the default action, the first verb, as a double-click does.
    pressEnter(in.ComponentList);
    // A second run doubles 24 to 48, which proves that Enter ran the verb once and not twice.
    EXPECT_EQ(sample->GetCount(), 48);
    EXPECT_EQ(in.PropertyText("Count"), "48");

    // Renamed, one added, one deleted.
    typeValue(in, "Name", "Sample9");
    // Renaming keeps the component's place: it is still the second entry, between the source and
    // the edit.
    EXPECT_EQ(listed(in)[1], "Sample9 DsSample non-visual");
    in.ClassBox->setCurrentText("DsSource");
    ModalDriver::click(&in, "AddBtn");
    // A new component gets its class name plus a number and is selected at once, so Name already
    // shows the new one. The existing "Source1" has a different stem and does not affect the
    // number.
    EXPECT_EQ(in.PropertyText("Name"), "DsSource1");
    ModalDriver::pick(&in, "ComponentList", "Edit1");
    ModalDriver::click(&in, "DeleteBtn");
    EXPECT_EQ(listed(in), (QStringList{"Source1 DsSource non-visual", "Sample9 DsSample non-visual", "DsSource1 DsSource non-visual"}));

    ModalDriver::click(&in, "SaveBtn");
    EXPECT_FALSE(in.IsModified());
    EXPECT_FALSE(in.FileLabel->text().endsWith("(modified)"));

    auto form = readBack();
    // Three components at the start, one added and one deleted, leave three again, so the checks
    // by name below are needed as well.
    ASSERT_EQ(vandra::componentCount(form.get()), 3);
    auto *back = qobject_cast<DsSample *>(vandra::findComponent(form.get(), "Sample9")->asObject());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCount(), 48);
    EXPECT_EQ(back->GetMode(), DsSample::dmThird);
    EXPECT_EQ(back->GetCaption(), "typed freely");
    EXPECT_EQ(back->GetSource(), nullptr);
    EXPECT_EQ(back->GetLines().toQStringList(), (QStringList{"one", "two"}));
    EXPECT_EQ(vandra::findComponent(form.get(), "Edit1"), nullptr);
    EXPECT_NE(vandra::findComponent(form.get(), "DsSource1"), nullptr);

    // And the inspector opens what it saved.
    TFormInspector again;
    again.OpenForm(file);
    again.SelectComponent("Sample9");
    EXPECT_EQ(again.PropertyText("Count"), "48");
    EXPECT_EQ(again.PropertyText("Lines"), "(TStrings)");
}

TEST_F(Inspector, AFileThatCannotBeReadLeavesTheShownForm)
{
    TFormInspector in;
    in.OpenForm(file);
    const QString broken = dir.file("Broken.json");
    // The file is well-formed JSON with a component of an unregistered class, so the failure comes
    // from creating the component and not from parsing.
    vandra::fs::atomicWrite(broken, R"({"format": "vandra-form", "version": 1, "components": [{"class": "NoSuchClass", "name": "X1"}]})");
    EXPECT_THROW(in.OpenForm(broken), EFilerError);
    // The failed open must not have replaced anything: the file name and the three listed
    // components are still those of the first form.
    EXPECT_EQ(in.FileName(), file);
    EXPECT_EQ(listed(in).size(), 3);
    // Saving without changes writes the same components back.
    EXPECT_NO_THROW(in.SaveForm());
    EXPECT_EQ(vandra::componentCount(readBack().get()), 3);
}

TEST_F(Inspector, OpeningAnotherFormAsksAboutUnsavedChanges)
{
    const QString second = dir.file("Second.json");
    {
        // The writer lives only in this block, so the second form exists just as a file when the
        // main inspector starts.
        TFormInspector writer;
        writer.NewForm(second);
        writer.AddComponent("DsSource");
        writer.SaveForm();
    }
    TFormInspector in;
    in.OpenForm(file);
    in.SelectComponent("Sample1");
    typeValue(in, "Count", "7");
    // Without a pending change no question would be asked, and the dialog handlers below would
    // have nothing to answer.
    ASSERT_TRUE(in.IsModified());

    // Cancel: nothing is opened and the changes stay.
    ModalDriver::expect([](QWidget *box) {
        // The question shows the bare file name without its folder.
        EXPECT_EQ(ModalDriver::find<QLabel>(box, "Message")->text(), "Save changes to Main.json?");
        ModalDriver::click(box, "Cancel");
    });
    ModalDriver::click(&in, "OpenBtn");
    EXPECT_EQ(in.FileName(), file);
    EXPECT_TRUE(in.IsModified());

    // Yes: saved, then the file dialog picks the other form.
    ModalDriver::expect([](QWidget *box) { ModalDriver::click(box, "Yes"); });
    // Two dialogs follow from one click, so both handlers are set up beforehand and in the order
    // of appearance: first the question, then the file dialog.
    ModalDriver::expect([&](QWidget *dlg) {
        ModalDriver::type(dlg, "fileNameEdit", second);
        ModalDriver::accept(dlg);
    });
    ModalDriver::click(&in, "OpenBtn");
    EXPECT_EQ(in.FileName(), second);
    EXPECT_EQ(listed(in), QStringList{"DsSource1 DsSource non-visual"});
    // Reads the first form's file, not the second, to see whether the count of 7 reached the disk.
    auto form = readBack();
    auto *sample = qobject_cast<DsSample *>(vandra::findComponent(form.get(), "Sample1")->asObject());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetCount(), 7) << "the changes were saved before the other form opened";
}

#include "tst_inspector.moc"
