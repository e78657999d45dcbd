// The design interfaces: the palette and editor registry, the default property editors of every
// property kind, component editors and the designer's "form modified" notice.
#include "DesignSamples.h"

#include "platform/core/FormFile.h"
#include "platform/design/ComponentEditor.h"
#include "platform/design/DesignRegistry.h"
#include "platform/design/Designer.h"
#include "platform/design/PropertyEditor.h"

#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"

#include <QLocale>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using vandra::test::ModalDriver;

namespace {

// A form with a sample component and two data sources.
struct Form {
    // Member order matters. The owner is built first because the components and the designer take
    // its address, and the designer, declared last, is destroyed before it. Form deletes none of
    // the raw pointers and leaves the components to their owner.
    TComponent owner;
    DsSample *sample = new DsSample(&owner);
    DsSource *source1 = new DsSource(&owner);
    DsSpecialSource *source2 = new DsSpecialSource(&owner);
    DsSample *other = new DsSample(&owner);
    TFormDesigner designer{&owner};
    Form()
    {
        // Reference properties are typed and shown by component name, so these names are test
        // data: "Special1" resolves to source2, while "Sample2" names a component that exists but
        // has the wrong class for Source.
        owner.SetName(QStringLiteral("Form1"));
        sample->SetName(QStringLiteral("Sample1"));
        source1->SetName(QStringLiteral("Source1"));
        source2->SetName(QStringLiteral("Special1"));
        other->SetName(QStringLiteral("Sample2"));
    }
    // An empty selection means the sample alone; a test passes several components to get one
    // editor that writes to them all. The registry throws if the component has no such property.
    std::unique_ptr<TPropertyEditor> editor(const char *property, QList<QObject *> selection = {})
    {
        if (selection.isEmpty())
            selection = {sample};
        return vandra::design::designRegistry().CreatePropertyEditor(&designer, selection, property);
    }
};

class MarkedStrings : public TPropertyEditor
{
    Q_OBJECT
public:
    using TPropertyEditor::TPropertyEditor;
    QString GetValue() const override { return QStringLiteral("[marked]"); }
};

// The candidate that should lose for Items on a DsSample, and the one that should win for Caption
// on a DsSampleChild.
class OtherStrings : public TPropertyEditor
{
    Q_OBJECT
public:
    using TPropertyEditor::TPropertyEditor;
};

class SourceEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    using TPropertyEditor::TPropertyEditor;
};

// Records which verbs ran, so a test can see what Edit did without any visible effect on the
// component.
class TwoVerbs : public TComponentEditor
{
    Q_OBJECT
public:
    using TComponentEditor::TComponentEditor;
    int GetVerbCount() const override { return 2; }
    QString GetVerb(int i) const override { return i == 0 ? QStringLiteral("First verb") : QStringLiteral("Second verb"); }
    void ExecuteVerb(int i) override
    {
        // The index is recorded before the designer is told. The verb itself has to report the
        // change, which is why one run raises ModifiedCount by one.
        ran << i;
        Designer()->Modified();
    }
    // Static because the registry creates the editor and the test reads the result through the
    // class. It outlives each editor, so a test has to clear it before running a verb.
    static inline QList<int> ran;
};

} // namespace

// ---- registry ---------------------------------------------------------------------------------

TEST(Registry, KeepsEveryCallInOrderAndListsEachClassOncePerPage)
{
    // The registry is reached through a global function, so tests that register something hold a
    // scope for as long as they need it. The exact call and page counts below rely on no earlier
    // registrations being present.
    TDesignRegistryScope scope;
    using vandra::design::RegisterComponents;
    RegisterComponents("Alpha", {TComponentClass::of<DsSample>(), TComponentClass::of<DsSource>()});
    RegisterComponents("Beta", {TComponentClass::of<DsEdit>()});
    // Names DsSample on the same page a second time. The call list keeps the repeat as its third
    // entry, while the page's class list only gains DsSpecialSource.
    RegisterComponents("Alpha", {TComponentClass::of<DsSample>(), TComponentClass::of<DsSpecialSource>()});
    const TDesignRegistry &r = vandra::design::designRegistry();
    ASSERT_EQ(r.ComponentsCalls().size(), 3);
    EXPECT_EQ(r.ComponentsCalls()[2].Page, "Alpha");
    EXPECT_EQ(r.ComponentsCalls()[2].Classes[0].Name, "DsSample");   // the second registration is kept
    EXPECT_EQ(r.Pages(), (QStringList{"Alpha", "Beta"}));
    QStringList alpha;
    for (const TComponentClass &c : r.PageClasses("Alpha"))
        alpha << c.Name;
    // The two Alpha calls hold four class entries, DsSample, DsSource, DsSample and
    // DsSpecialSource. Dropping the repeat leaves three, in the order of their first appearance.
    EXPECT_EQ(alpha, (QStringList{"DsSample", "DsSource", "DsSpecialSource"}));
    EXPECT_EQ(r.PageOf("DsEdit"), "Beta");
    ASSERT_NE(r.FindClass("DsEdit"), nullptr);
    // DsEdit is a widget and DsSample is not, which is the difference IsVisual has to report.
    EXPECT_TRUE(r.FindClass("DsEdit")->IsVisual());
    EXPECT_FALSE(r.FindClass("DsSample")->IsVisual());
    EXPECT_EQ(r.FindClass("Nothing"), nullptr);
}

TEST(Registry, ARegisteredClassIsReadFromFormFiles)
{
    TDesignRegistryScope scope;
    // A form file stores class names, and reading it has to create objects from them, so the class
    // must be registered before readForm runs.
    vandra::design::RegisterComponents("Alpha", {TComponentClass::of<DsSample>()});
    TComponent written;
    auto *s = new DsSample(&written);
    s->SetName("Sample7");
    s->SetCaption("Stored");
    const QByteArray json = vandra::writeForm(&written);
    TComponent read;
    vandra::readForm(json, &read, "form.json");
    // An assertion rather than an expectation, because the next line takes component 0 and must
    // not run on an empty form.
    ASSERT_EQ(vandra::componentCount(&read), 1);
    auto *back = qobject_cast<DsSample *>(vandra::component(&read, 0)->asObject());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCaption(), "Stored");
}

TEST(Registry, FactoryOfAWidgetComponentRefusesAnOwnerThatIsNoForm)
{
    const TComponentClass c = TComponentClass::of<DsEdit>();
    TComponent notAForm;
    // FAIL returns from the test when the factory does not throw, so the message check runs only
    // in the handler.
    try {
        c.Factory(&notAForm);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "A DsEdit needs a form (a widget) as owner");
    }
    QWidget form;
    // The form becomes the widget's parent and therefore deletes it, so the test does not.
    QObject *edit = c.Factory(&form);
    EXPECT_EQ(edit->parent(), &form);
}

struct LookupCase {
    const char *name;
    // A plain function pointer, which the captureless lambdas below convert to. Each case gets a
    // fresh object that belongs to the test's own owner.
    QObject *(*make)(QObject *owner);
    const char *property;
    const char *expectedEditor;   // class name of the editor the registry makes
};

class Lookup : public ::testing::TestWithParam<LookupCase>
{};

TEST_P(Lookup, FindsTheLastMatchingRegistrationElseTheTypesDefault)
{
    TDesignRegistryScope scope;
    using vandra::design::RegisterPropertyEditor;
    // Registered for the type "TStrings", yet it has to serve Lines, which is a TStringList, and
    // do so for DsSampleChild as well as for DsSample.
    RegisterPropertyEditor<MarkedStrings>("TStrings", &DsSample::staticMetaObject, "Lines");
    RegisterPropertyEditor<OtherStrings>("TStrings", &DsSample::staticMetaObject, "Items");
    RegisterPropertyEditor<MarkedStrings>("TStrings", &DsSample::staticMetaObject, "Items");   // wins: later
    // The null class and the empty property name leave both open, so the type alone decides and
    // the Source property of a DsSample gets this editor.
    RegisterPropertyEditor<SourceEditor>("DsSource", nullptr, "");
    // Registered for the descendant only. Caption of a DsSampleChild gets OtherStrings, while
    // Caption of a plain DsSample still falls back to TStringProperty.
    RegisterPropertyEditor<OtherStrings>("QString", &DsSampleChild::staticMetaObject, "Caption");
    const LookupCase &c = GetParam();
    TComponent owner;
    QObject *o = c.make(&owner);
    TFormDesigner designer(&owner);
    auto e = vandra::design::designRegistry().CreatePropertyEditor(&designer, {o}, c.property);
    // Compares names from the meta-object, so an editor class without Q_OBJECT would report its
    // base class and fail here.
    EXPECT_STREQ(e->metaObject()->className(), c.expectedEditor);
}

// The first six cases go through the registrations above; the rest match none of them and get the
// default for their type, with bool sharing the enum editor and short the integer editor. The case
// name becomes part of the test name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Editors, Lookup,
    ::testing::Values(
        LookupCase{"TStringsEditorServesATStringList", [](QObject *o) -> QObject * { return new DsSample(o); }, "Lines", "MarkedStrings"},
        LookupCase{"LastRegistrationWins", [](QObject *o) -> QObject * { return new DsSample(o); }, "Items", "MarkedStrings"},
        LookupCase{"DescendantComponentTakesTheBasesEditor", [](QObject *o) -> QObject * { return new DsSampleChild(o); }, "Lines", "MarkedStrings"},
        LookupCase{"EditorOfADescendantOnlyIsNotTheBases", [](QObject *o) -> QObject * { return new DsSample(o); }, "Caption", "TStringProperty"},
        LookupCase{"EditorOfADescendantServesIt", [](QObject *o) -> QObject * { return new DsSampleChild(o); }, "Caption", "OtherStrings"},
        LookupCase{"ClassTypeForAnyComponent", [](QObject *o) -> QObject * { return new DsSample(o); }, "Source", "SourceEditor"},
        LookupCase{"IntDefault", [](QObject *o) -> QObject * { return new DsSample(o); }, "Count", "TIntegerProperty"},
        LookupCase{"ShortDefault", [](QObject *o) -> QObject * { return new DsSample(o); }, "Small", "TIntegerProperty"},
        LookupCase{"DoubleDefault", [](QObject *o) -> QObject * { return new DsSample(o); }, "Ratio", "TFloatProperty"},
        LookupCase{"BoolDefault", [](QObject *o) -> QObject * { return new DsSample(o); }, "Enabled", "TEnumProperty"},
        LookupCase{"EnumDefault", [](QObject *o) -> QObject * { return new DsSample(o); }, "Mode", "TEnumProperty"},
        LookupCase{"NestedDefault", [](QObject *o) -> QObject * { return new DsSample(o); }, "Nested", "TClassProperty"},
        LookupCase{"OtherComponentsPropertyOfTheSameName", [](QObject *o) -> QObject * { return new DsSource(o); }, "Tag", "TIntegerProperty"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Registry, PropertyTypeMatching)
{
    using vandra::design::propertyTypeMatches;
    // "TStrings" covers both list types, while "TStringList" accepts only its own. A plain QString
    // matches neither list name, but does match "string".
    EXPECT_TRUE(propertyTypeMatches(QMetaType::fromType<TStringList>(), "TStrings"));
    EXPECT_TRUE(propertyTypeMatches(QMetaType::fromType<QStringList>(), "TStrings"));
    EXPECT_TRUE(propertyTypeMatches(QMetaType::fromType<TStringList>(), "TStringList"));
    EXPECT_FALSE(propertyTypeMatches(QMetaType::fromType<QStringList>(), "TStringList"));
    EXPECT_FALSE(propertyTypeMatches(QMetaType::fromType<QString>(), "TStrings"));
    EXPECT_TRUE(propertyTypeMatches(QMetaType::fromType<QString>(), "string"));
    // For object pointers the match runs from descendant to base: a DsSpecialSource property can
    // use an editor made for DsSource, but a DsSource property cannot use one made for
    // DsSpecialSource.
    EXPECT_TRUE(propertyTypeMatches(QMetaType::fromType<DsSpecialSource *>(), "DsSource"));
    EXPECT_FALSE(propertyTypeMatches(QMetaType::fromType<DsSource *>(), "DsSpecialSource"));
}

TEST(Registry, ComponentEditorOfABaseServesDescendantsAndTheDefaultHasNoVerbs)
{
    TDesignRegistryScope scope;
    vandra::design::RegisterComponentEditor<TwoVerbs>(&DsSample::staticMetaObject);
    TComponent owner;
    TFormDesigner designer(&owner);
    // Declared after the owner, so it is destroyed first and has left its parent before the owner
    // cleans up. The component editor comes later still and therefore goes before the component it
    // edits.
    auto child = std::make_unique<DsSampleChild>(&owner);
    auto e = vandra::design::designRegistry().CreateComponentEditor(child.get(), &designer);
    EXPECT_STREQ(e->metaObject()->className(), "TwoVerbs");
    EXPECT_EQ(e->Verbs(), (QStringList{"First verb", "Second verb"}));
    TwoVerbs::ran.clear();
    e->Edit();   // a double-click runs the first verb
    EXPECT_EQ(TwoVerbs::ran, QList<int>{0});
    EXPECT_EQ(designer.ModifiedCount(), 1);
    auto source = std::make_unique<DsSource>(&owner);
    auto none = vandra::design::designRegistry().CreateComponentEditor(source.get(), &designer);
    // The editor was registered for DsSample, which is no base of DsSource, so the registry
    // returns its default. That one is a real object with zero verbs, so Edit can be called on it,
    // runs nothing and leaves the count at 1.
    EXPECT_EQ(none->GetVerbCount(), 0);
    none->Edit();
    EXPECT_EQ(designer.ModifiedCount(), 1);
}

// ---- default property editors ---------------------------------------------------------------

TEST(Editors, StringEditorWritesThroughTheSetterOfEverySelectedComponentAndTellsTheDesigner)
{
    Form f;
    int notices = 0;
    QObject::connect(&f.designer, &TFormDesigner::formModified, [&] { ++notices; });
    auto e = f.editor("Caption", {f.sample, f.other});
    // Compared as a whole rather than bit by bit, so an extra attribute fails as well as a missing
    // one.
    EXPECT_EQ(e->GetAttributes(), paMultiSelect | paRevertable);
    e->SetValue("Hello");
    EXPECT_EQ(f.sample->GetCaption(), "Hello");
    EXPECT_EQ(f.other->GetCaption(), "Hello");
    EXPECT_EQ(f.sample->setterCalls, 1);
    EXPECT_EQ(e->GetValue(), "Hello");
    // Two components were written, but the designer is told once: a notice belongs to the edit and
    // not to each component.
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(f.designer.IsModified());
    // Saving resets the modified state without touching the captions.
    f.designer.MarkSaved();
    EXPECT_FALSE(f.designer.IsModified());
}

struct ValueCase {
    const char *name;
    const char *property;
    QString typed;
    QString shown;      // GetValue afterwards; empty: an error is expected
    // Decides which path the test takes. ReferenceCleared leaves both this and the shown text
    // empty and still counts as a value that is stored.
    QString error;
};

class Values : public ::testing::TestWithParam<ValueCase>
{};

TEST_P(Values, TypedTextIsStoredAndShownOrRefused)
{
    const ValueCase &c = GetParam();
    // Typed values have to mean the same under each default locale. German writes 2,25 for the
    // decimal and 1.000 for a thousand, yet "2,25" and "1.000" are refused in all three and "2.25"
    // is accepted in all three.
    for (const char *locale : {"C", "de_DE", "en_US"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        // A new form for each locale, so ModifiedCount starts at 0 and a value stored in one round
        // cannot hide a failure in the next.
        Form f;
        auto e = f.editor(c.property);
        const QString before = e->GetValue();
        if (c.error.isEmpty()) {
            e->SetValue(c.typed);
            EXPECT_EQ(e->GetValue(), c.shown) << locale;
            EXPECT_EQ(f.designer.ModifiedCount(), 1) << locale;
        } else {
            try {
                e->SetValue(c.typed);
                ADD_FAILURE() << "no error in " << locale;
            } catch (const Exception &x) {
                EXPECT_EQ(x.Message(), c.error) << locale;
            }
            // A refused value must leave no trace: the old text is still shown and the designer
            // has not been told.
            EXPECT_EQ(e->GetValue(), before) << locale;
            EXPECT_EQ(f.designer.ModifiedCount(), 0) << locale;
        }
    }
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    QLocale::setDefault(QLocale::c());
}

// Some cases need a closer look. " 42 " is trimmed before conversion. 40000 fits an int but not a
// short, whose maximum is 32767, so the property's own type sets the range. "true" is accepted in
// any case but shown as "True". "Sample2" exists, yet is refused because it is no DsSource.
// ReferenceCleared starts from a null reference, so storing "" changes nothing visible but still
// counts as one modification.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Values,
    ::testing::Values(ValueCase{"Integer", "Count", " 42 ", "42", {}},
                      ValueCase{"NegativeInteger", "Count", "-7", "-7", {}},
                      ValueCase{"IntegerWithLetters", "Count", "4x", {}, "'4x' is not a valid integer value"},
                      ValueCase{"IntegerWithGroupSeparator", "Count", "1.000", {}, "'1.000' is not a valid integer value"},
                      ValueCase{"ShortOutOfRange", "Small", "40000", {}, "'40000' is not a valid integer value"},
                      ValueCase{"FloatWithPoint", "Ratio", "2.25", "2.25", {}},
                      ValueCase{"FloatWithComma", "Ratio", "2,25", {}, "'2,25' is not a valid floating point value"},
                      ValueCase{"FloatInfinity", "Ratio", "inf", {}, "'inf' is not a valid floating point value"},
                      ValueCase{"BooleanFalse", "Enabled", "False", "False", {}},
                      ValueCase{"BooleanAnyCase", "Enabled", "true", "True", {}},
                      ValueCase{"BooleanOther", "Enabled", "yes", {}, "Invalid property value"},
                      ValueCase{"EnumName", "Mode", "dmThird", "dmThird", {}},
                      ValueCase{"EnumUnknown", "Mode", "dmFourth", {}, "Invalid property value"},
                      ValueCase{"ReferenceByName", "Source", "Special1", "Special1", {}},
                      ValueCase{"ReferenceCleared", "Source", "", "", {}},
                      ValueCase{"ReferenceToWrongClass", "Source", "Sample2", {}, "Invalid property value"},
                      ValueCase{"ReferenceUnknown", "Source", "Nobody", {}, "Invalid property value"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Editors, ValueListsInDeclarationOrder)
{
    Form f;
    auto mode = f.editor("Mode");
    EXPECT_TRUE(mode->GetAttributes() & paValueList);
    EXPECT_EQ(mode->Values(), (QStringList{"dmFirst", "dmSecond", "dmThird"}));
    EXPECT_EQ(mode->GetValue(), "dmFirst");
    EXPECT_EQ(f.editor("Enabled")->Values(), (QStringList{"False", "True"}));
    // Only components of the property's class, never the edited component itself.
    auto source = f.editor("Source");
    // Of the four components in the form, both DsSample objects are left out, and Special1 is
    // included because its class descends from DsSource.
    EXPECT_EQ(source->Values(), (QStringList{"Source1", "Special1"}));
    EXPECT_EQ(source->GetValue(), "");
    source->SetValue("Source1");
    EXPECT_EQ(f.sample->GetSource(), f.source1);
    // From here on f.source1 dangles, so the test looks only at the editor, which reads the
    // reference again on each GetValue.
    delete f.source1;   // the reference clears itself, and so does the shown value
    EXPECT_EQ(source->GetValue(), "");
}

TEST(Editors, NestedObjectIsShownByItsClassAndReadOnly)
{
    Form f;
    auto e = f.editor("Nested");
    EXPECT_EQ(e->GetAttributes(), paReadOnly);
    EXPECT_EQ(e->GetValue(), "(DsNested)");
    // Setting a read-only property is ignored silently; no exception is expected here, unlike for
    // a refused value.
    e->SetValue("x");   // stores nothing
    EXPECT_EQ(f.designer.ModifiedCount(), 0);
}

TEST(Editors, EditorOfADestroyedComponentReportsItInsteadOfCrashing)
{
    Form f;
    // Edits the second sample, so that deleting it leaves the rest of the form intact while the
    // editor outlives its component.
    auto e = f.editor("Caption", {f.other});
    delete f.other;
    try {
        (void)e->GetValue();
        FAIL() << "no error";
    } catch (const Exception &x) {
        EXPECT_EQ(x.Message(), "The component being edited has been destroyed");
    }
}

TEST(Editors, NoEditorForAPropertyTheComponentLacks)
{
    Form f;
    try {
        // The exception comes from creating the editor, so no editor object is needed and the
        // result is dropped.
        f.editor("NoSuchProperty");
        FAIL() << "no error";
    } catch (const Exception &x) {
        EXPECT_EQ(x.Message(), "DsSample has no property NoSuchProperty");
    }
}

struct ListCase {
    const char *name;
    const char *property;
};

class StringLists : public ::testing::TestWithParam<ListCase>
{};

TEST_P(StringLists, DialogEditsTheLinesAndCancelKeepsThem)
{
    Form f;
    f.sample->SetLines(TStringList{"one", "two"});
    f.sample->SetItems({"one", "two"});
    auto e = f.editor(GetParam().property);
    // Reads the property by name through the meta-object, so one test body serves both cases.
    // Lines arrives as a TStringList and Items as a QStringList, and both are turned into a
    // QStringList for comparison. It reads afresh on every call.
    auto lines = [&] {
        const QVariant v = f.sample->property(GetParam().property);
        return v.metaType() == QMetaType::fromType<TStringList>() ? v.value<TStringList>().toQStringList() : v.toStringList();
    };
    EXPECT_EQ(e->GetAttributes(), paDialog | paRevertable);
    EXPECT_EQ(e->GetValue(), "(TStrings)");
    // The handler has to be set up before Edit is called, because the dialog is modal and Edit
    // returns only after it has closed.
    ModalDriver::expect([&](QWidget *dlg) {
        EXPECT_EQ(dlg->windowTitle(), "String List Editor");
        EXPECT_EQ(ModalDriver::find<QPlainTextEdit>(dlg, "Memo")->toPlainText(), "one\ntwo");
        ModalDriver::type(dlg, "Memo", "alpha\nbeta\ngamma");
        // The case name is part of the picture's name, so the two cases do not overwrite each
        // other.
        vandra::test::renderToPng(dlg, QStringLiteral("design_string_list_editor_%1").arg(GetParam().name));
        ModalDriver::click(dlg, "OKBtn");
    });
    e->Edit();
    EXPECT_EQ(lines(), (QStringList{"alpha", "beta", "gamma"}));
    // Three lines replaced two, but OK stores the list as a whole and counts as one modification.
    EXPECT_EQ(f.designer.ModifiedCount(), 1);
    ModalDriver::expect([&](QWidget *dlg) {
        ModalDriver::type(dlg, "Memo", "lost");
        ModalDriver::click(dlg, "CancelBtn");
    });
    e->Edit();
    EXPECT_EQ(lines(), (QStringList{"alpha", "beta", "gamma"}));
    // Cancel discards "lost" without calling the designer, so the count stays at the 1 left by the
    // first dialog.
    EXPECT_EQ(f.designer.ModifiedCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Types, StringLists, ::testing::Values(ListCase{"TStringList", "Lines"}, ListCase{"QStringList", "Items"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Editors, BaseEditorStoresNothingAndOffersNothing)
{
    Form f;
    // Built directly rather than through the registry, which would have chosen TStringProperty for
    // Caption.
    TPropertyEditor e(&f.designer, {f.sample}, "Caption");
    EXPECT_EQ(e.GetAttributes(), paRevertable);
    EXPECT_EQ(e.GetValue(), "(unknown)");
    e.SetValue("typed");
    e.Edit();
    EXPECT_TRUE(e.Values().isEmpty());
    EXPECT_EQ(f.sample->GetCaption(), "");
    EXPECT_EQ(f.designer.ModifiedCount(), 0);
    EXPECT_EQ(e.GetName(), "Caption");
    EXPECT_EQ(e.PropCount(), 1);
    // With one component selected the only valid index is 0, so 1 is the first index out of range
    // and must throw.
    EXPECT_THROW(e.GetComponent(1), EStringListError);
}

#include "tst_design.moc"
