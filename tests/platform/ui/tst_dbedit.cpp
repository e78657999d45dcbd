// TDBEdit over a real SQLite table: showing and following the field, typing with and without
// AutoEdit, writing back on leaving and on Enter, Esc, refused values, read-only modes, and the
// virtual binding setters that edits with a button build on.
#include "UiFixture.h"

#include "platform/ui/DBEdit.h"
#include "support/ErrorCapture.h"
#include "support/Render.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>

using namespace vandra::test;

namespace {

// Runs a TDBEdit against a live Parts table and checks three places where a value can be: the text
// in the edit, the field of the current record, and the row in the SQLite file. SetUp binds the
// edit to NAME through the shared data source and parks the focus on another widget. Tests then
// type, move the focus or press keys, and follow the value from the edit to the field (on leaving
// or Enter) and to the file (on Post, checked with readBack). The order matters, since a field
// still holds its old value while text is being typed.
class EditTest : public UiTest
{
public:
    void SetUp() override
    {
        UiTest::SetUp();
        edit = openPartsWindow<TDBEdit>(QStringLiteral("DBEdit1"));
        edit->SetDataSource(source.get());
        edit->SetDataField(QStringLiteral("NAME"));
        // The edit must start without the focus: typeInto then causes a real focus change, and the
        // first checks see the text of an unfocused edit.
        other->setFocus();
        QApplication::processEvents();
    }
    // Selecting everything first makes the typed text replace the shown value instead of adding to
    // it. The focus stays in the edit, so the caller decides what triggers the write to the field.
    void typeInto(const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        typeText(edit, text);
    }

    // Public because the case lambdas reach it through an EditTest reference, which C++ refuses
    // for a protected member inside the derived class TEST_F makes.
    TDBEdit *edit = nullptr;
};

TEST_F(EditTest, ShowsTheFieldAndFollowsTheRecord)
{
    EXPECT_EQ(edit->text(), "Bolt");
    EXPECT_EQ(edit->Field(), table->FieldByName("NAME"));
    EXPECT_EQ(edit->maxLength(), 20) << "a string field's size limits the text";
    table->Next();
    EXPECT_EQ(edit->text(), "Anchor");
    table->Edit();
    table->FieldByName("NAME")->SetAsString("Grapnel");
    EXPECT_EQ(edit->text(), "Grapnel") << "a value set in code shows at once";
    table->Cancel();
    EXPECT_EQ(edit->text(), "Anchor");
    // Rebinding keeps the record: Bergen is the city of Anchor, the second row.
    edit->SetDataField("CITY");
    EXPECT_EQ(edit->text(), "Bergen");
    table->Close();
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(edit->Field(), nullptr);
    // The edit finds its field again by itself after reopening. It is still bound to CITY, and the
    // cursor is back on the first row, hence Oslo.
    table->Open();
    EXPECT_EQ(edit->text(), "Oslo");
}

TEST_F(EditTest, NumbersShowTheirDisplayTextAndAreEditedAsText)
{
    edit->SetDataField("PRICE");
    table->SetRecNo(3);
    TNumericField *price = qobject_cast<TNumericField *>(table->FieldByName("PRICE"));
    ASSERT_NE(price, nullptr);
    // Three decimals make 7.25 show as 7.250, with the locale's decimal separator, which is why
    // the expected text comes from QLocale.
    price->SetDisplayFormat("0.000");
    table->Refresh();
    EXPECT_EQ(edit->text(), QLocale().toString(7.25, 'f', 3)) << "display text while not focused";
    EXPECT_TRUE(edit->alignment() & Qt::AlignRight);
    edit->setFocus();
    EXPECT_EQ(edit->text(), price->Text()) << "editing text while focused";
    other->setFocus();
    EXPECT_EQ(edit->text(), QLocale().toString(7.25, 'f', 3));
}

TEST_F(EditTest, TypingEditsTheDataSetAndLeavingWritesTheField)
{
    const struct {
        const char *name;
        // Gets the widget to move to. The Enter case ignores it and sends the key to the focused
        // widget, which is the edit after typeInto.
        std::function<void(QWidget *)> leave;
    } cases[] = {
        {"focus out", [](QWidget *other) { other->setFocus(); }},
        {"Enter", [](QWidget *) { QWidget *w = QApplication::focusWidget(); key(w, Qt::Key_Return); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        table->First();
        EXPECT_EQ(table->State(), dsBrowse);
        typeInto("Rivet");
        EXPECT_EQ(table->State(), dsEdit) << "typing put the dataset in edit mode (AutoEdit)";
        EXPECT_EQ(edit->text(), "Rivet");
        EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Bolt") << "not written while typing";
        c.leave(other);
        EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Rivet");
        table->Post();
        EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 1"), "Rivet");
        // Puts Bolt back in the file, because the next case expects to start from it.
        table->Edit();
        table->FieldByName("NAME")->SetAsString("Bolt");
        table->Post();
        other->setFocus();
    }
}

TEST_F(EditTest, TheFieldsEditMaskShapesWhatIsTyped)
{
    table->FieldByName("NAME")->SetEditMask(">AA-99;_");
    EXPECT_EQ(edit->text(), "Bolt") << "the shown value is not masked";
    edit->setFocus();
    edit->selectAll();
    typeText(edit, "xyz23");   // no place takes the "z"; ">" makes letters upper case
    EXPECT_EQ(edit->text(), "XY-23");
    key(edit, Qt::Key_Return);
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "XY-23");
    // Drops the masked value, so the second half starts from an unedited record.
    table->Cancel();
    other->setFocus();
    table->FieldByName("NAME")->SetEditMask(QString());
    edit->setFocus();
    edit->selectAll();
    typeText(edit, "x1");
    EXPECT_EQ(edit->text(), "x1");
    table->Cancel();
}

TEST_F(EditTest, PostTakesTheTypedTextWithoutLeaving)
{
    typeInto("Pin");
    // The focus is still in the edit, so nothing but Post itself can have fetched the pending
    // text.
    table->Post();
    EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 1"), "Pin");
    EXPECT_EQ(edit->text(), "Pin");
}

TEST_F(EditTest, EscShowsTheFieldsValueAgain)
{
    typeInto("Nail");
    key(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), "Bolt");
    other->setFocus();
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Bolt") << "the reset text is not written back";
    table->Post();
    EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 1"), "Bolt");
}

TEST_F(EditTest, TypingIsDroppedWhereTheDataSetMayNotBeEdited)
{
    const struct {
        const char *name;
        std::function<void(EditTest &)> setUp;
    } cases[] = {
        {"edit ReadOnly", [](EditTest &t) { t.edit->SetReadOnly(true); }},
        {"field ReadOnly", [](EditTest &t) { t.table->FieldByName("NAME")->SetReadOnly(true); }},
        {"data source without AutoEdit", [](EditTest &t) { t.source->SetAutoEdit(false); }},
        {"no data field", [](EditTest &t) { t.edit->SetDataField(QString()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh fixture, since settings such as a disabled AutoEdit would
        // otherwise carry over and hide what the next case tests.
        SetUp();
        c.setUp(*this);
        // Read after the case's own setup, which may change the shown text, as removing the data
        // field can.
        const QString before = edit->text();
        typeInto("Zed");
        // Deleting is a separate way to change the text, so it is tried besides typing characters.
        key(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), before);
        EXPECT_EQ(table->State(), dsBrowse);
        other->setFocus();
        EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 1"), "Bolt");
        TearDown();
    }
    // The loop ended with a TearDown, and gtest runs another after the body; this gives it a
    // fixture to take down.
    SetUp();
}

TEST_F(EditTest, WithoutAutoEditTypingWorksOnceTheDataSetIsEdited)
{
    source->SetAutoEdit(false);
    // Turning AutoEdit off only keeps the edit from starting an edit by itself; here code has
    // already started it.
    table->Edit();
    typeInto("Stud");
    EXPECT_EQ(edit->text(), "Stud");
    other->setFocus();
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Stud");
}

TEST_F(EditTest, ARefusedValueKeepsTheFocusAndShowsTheError)
{
    edit->SetDataField("PRICE");
    // Must exist before the focus moves, because leaving the edit is what tries to convert "abc"
    // and reports the error.
    ErrorCapture errors;
    typeInto("abc");
    other->setFocus();
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages().at(0).contains("abc")) << errors.messages().at(0).toStdString();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "abc");
    EXPECT_EQ(table->FieldByName("PRICE")->AsFloat(), 1.5);
}

// An edit with a button binds through the virtual setters, also when a form file sets the properties.
class RecordingEdit : public TDBEdit
{
public:
    using TDBEdit::TDBEdit;
    // Notes the call, then forwards it, so the binding really happens and the text can be checked
    // too.
    void SetDataSource(TDataSource *s) override { calls << "SetDataSource"; TDBEdit::SetDataSource(s); }
    void SetDataField(const QString &f) override { calls << "SetDataField(" + f + ")"; TDBEdit::SetDataField(f); }
    QStringList calls;
};

TEST_F(EditTest, PropertiesAreWrittenThroughTheVirtualSetters)
{
    // A local with a parent is fine here: it is destroyed before the window and removes itself
    // from the window's children.
    RecordingEdit e(window.get());
    e.setProperty("DataSource", QVariant::fromValue(source.get()));
    e.setProperty("DataField", QStringLiteral("CITY"));
    // Comparing the whole list checks the order and also that each setter ran just once.
    EXPECT_EQ(e.calls, QStringList({"SetDataSource", "SetDataField(CITY)"}));
    EXPECT_EQ(e.text(), "Oslo");
}

TEST_F(EditTest, Picture)
{
    QWidget form;
    auto *lay = new QVBoxLayout(&form);
    const char *fields[] = {"ID", "NAME", "CITY", "PRICE"};
    // All four edits share one data source, so the single SetRecNo below moves them together. The
    // form owns the labels and edits.
    for (const char *f : fields) {
        lay->addWidget(new QLabel(QString::fromLatin1(f), &form));
        auto *e = new TDBEdit(&form);
        e->SetDataSource(source.get());
        e->SetDataField(QString::fromLatin1(f));
        lay->addWidget(e);
    }
    table->SetRecNo(3);
    form.resize(260, 220);
    form.show();
    QApplication::processEvents();
    renderToPng(&form, "TDBEdit_Parts");
}

} // namespace
