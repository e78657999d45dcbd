// The structure editor TFormTableDef driven as a user drives it: fields page (add, rename, retype,
// delete), indexes page (add, move fields, options, delete), import from table files and export as new
// table files, checked in the rows, the index store's texts and the files another reader sees.
#include "TableStructSupport.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "support/SampleData.h"
#include "support/EngineConfigScope.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"
#include "support/TempDir.h"
#include "tablestruct/TblStruc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using vandra::test::ErrorCapture;
using vandra::test::ModalDriver;
using vandra::test::TempDir;
using namespace vandra::test::ts;

namespace {

class FormTableDefTest : public ::testing::Test
{
protected:
    void SetUp() override { showActive(&form); }
    void TearDown() override { form.hide(); }

    void addFields(const QStringList &names)
    {
        for (const QString &n : names) {
            form.AddBtn->click();
            ModalDriver::type(&form, QStringLiteral("Edit1"), n);
        }
    }

    TFormTableDef form;
};

// Answers the message box that reports the end of an import or export.
void expectMessage(const QString &text, QString *seen = nullptr)
{
    ModalDriver::expect([text, seen](QWidget *box) {
        const QString shown = ModalDriver::find<QLabel>(box, QStringLiteral("Message"))->text();
        if (seen)
            *seen = shown;
        EXPECT_EQ(shown, text);
        ModalDriver::click(box, QStringLiteral("OK"));
    }, text);
}

void expectFileDialog(const QString &fileName)
{
    ModalDriver::expect([fileName](QWidget *dlg) {
        ModalDriver::type(dlg, QStringLiteral("fileNameEdit"), fileName);
        ModalDriver::accept(dlg);
    }, QStringLiteral("file dialog"));
}

} // namespace

TEST_F(FormTableDefTest, FormAndControlsAsDefined)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Tables' structure definition"));
    EXPECT_EQ(form.PageControl->tabText(0), QStringLiteral("Fields' Definition"));
    EXPECT_EQ(form.PageControl->tabText(1), QStringLiteral("Indexes' Definition"));
    EXPECT_EQ(form.PageControl->currentWidget(), form.TabFields);
    QStringList types;
    for (int i = 0; i < form.ComboBox1->count(); ++i)
        types << form.ComboBox1->itemText(i);
    ASSERT_EQ(types.size(), 22);
    EXPECT_EQ(types.first(), QStringLiteral("ftUnknown"));
    EXPECT_EQ(types.last(), QStringLiteral("ftTypedBinary"));
    EXPECT_FALSE(types.contains(QStringLiteral("ftCursor")));
    EXPECT_EQ(form.OpenFileDlg->GetFilter(), QStringLiteral("Paradox Tables (*.DB)|*.DB|xBase Tables (*.DBF)|*.DBF|All (*.*)|*.*"));
    EXPECT_EQ(form.OpenFileDlg->GetTitle(), QStringLiteral("Please Select a Table for structure import"));
    EXPECT_EQ(form.ExportFileDlg->GetTitle(), QStringLiteral("Please key in the table filename for export"));
    EXPECT_TRUE(form.OverrideConfirm);
    EXPECT_TRUE(form.CaseInCheck->isChecked());
    EXPECT_EQ(form.Label4->text(), QStringLiteral("[&4] Requred"));
    EXPECT_EQ(form.Label1->buddy(), form.Edit1);
    EXPECT_EQ(form.Label2->buddy(), form.ComboBox1);
    EXPECT_EQ(form.Label3->buddy(), form.SpinEdit1);
    EXPECT_EQ(form.Label5->buddy(), form.Edit2);
    // Tab order inside the button panel, as Tab moves the focus.
    form.Edit1->setFocus(Qt::TabFocusReason);
    QStringList order;
    for (int i = 0; i < 8; ++i) {
        QWidget *w = QApplication::focusWidget();
        while (w && w->parentWidget() != form.ButtonPanel)
            w = w->parentWidget();
        order << (w ? w->objectName() : QStringLiteral("<outside>"));
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
    }
    EXPECT_EQ(order, (QStringList{"Edit1", "ComboBox1", "SpinEdit1", "CheckBox1", "AddBtn", "DeleteBtn", "ImportBtn", "ExportBtn"}));
    EXPECT_THROW(form.GetIndexPart(1), Exception);
    try {
        form.SetIndexPart(5, TStringList{});
        ADD_FAILURE() << "part 5 accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Index Value must between 2..4"));
    }
    EXPECT_EQ(form.GetIndexPart(2), &form.FieldsPart);
    EXPECT_EQ(form.GetIndexPart(3), &form.ExpressionPart);
    EXPECT_EQ(form.GetIndexPart(4), &form.OptionsPart);
}

TEST_F(FormTableDefTest, AddFieldGivesNumberedStringRowsAndListsThem)
{
    for (int i = 0; i < 3; ++i)
        form.AddBtn->click();
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rowTexts(form, i), (QStringList{QStringLiteral("Name%1").arg(i + 1), "ftString", "0", "0"}));
    EXPECT_EQ(items(form.ListBox1), (QStringList{"Name1", "Name2", "Name3"}));
    EXPECT_EQ(selectedRowName(form), QStringLiteral("Name3"));
    EXPECT_EQ(form.CurrentItem, form.ListView1->topLevelItem(2));
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1) << "the name edit takes the focus";
    EXPECT_EQ(form.FieldSerial, 3);
}

TEST_F(FormTableDefTest, ClickingARowLoadsTheEditorsAndEditingWritesItBack)
{
    form.AddBtn->click();
    form.AddBtn->click();
    clickRow(form, 0);
    EXPECT_TRUE(form.ListViewActive);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("Name1"));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("ftString"));
    EXPECT_EQ(form.SpinEdit1->value(), 0);
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_EQ(rowTexts(form, 0), (QStringList{"Name1", "ftString", "0", "0"})) << "loading changes nothing";

    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("Company"));
    EXPECT_FALSE(form.ListViewActive);
    ModalDriver::pick(&form, QStringLiteral("ComboBox1"), QStringLiteral("ftInteger"));
    ModalDriver::type(&form, QStringLiteral("SpinEdit1"), QStringLiteral("12"));
    ModalDriver::check(&form, QStringLiteral("CheckBox1"), true);
    EXPECT_EQ(rowTexts(form, 0), (QStringList{"Company", "ftInteger", "12", "1"}));
    EXPECT_EQ(rowTexts(form, 1), (QStringList{"Name2", "ftString", "0", "0"}));
    EXPECT_EQ(items(form.ListBox1), (QStringList{"Company", "Name2"}));

    clickRow(form, 1);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("Name2"));
    EXPECT_FALSE(form.CheckBox1->isChecked());
    clickRow(form, 0);
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("ftInteger"));
    EXPECT_EQ(form.SpinEdit1->value(), 12);
    EXPECT_TRUE(form.CheckBox1->isChecked());
    vandra::test::renderToPng(&form, QStringLiteral("tablestruct-fields-page"));
}

TEST_F(FormTableDefTest, ATypedTypeIsStoredAsTyped)
{
    form.AddBtn->click();
    ModalDriver::type(&form, QStringLiteral("ComboBox1"), QStringLiteral("ftCursor"));
    EXPECT_EQ(rowTexts(form, 0).value(1), QStringLiteral("ftCursor"));
    ModalDriver::type(&form, QStringLiteral("ComboBox1"), QStringLiteral("Money"));
    EXPECT_EQ(rowTexts(form, 0).value(1), QStringLiteral("Money"));
}

TEST_F(FormTableDefTest, DeletingSelectsTheNextRowAndUnlistsTheField)
{
    addFields({"Name", "City", "Zip"});
    clickRow(form, 1);
    form.DeleteBtn->click();
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(selectedRowName(form), QStringLiteral("Zip"));
    EXPECT_EQ(items(form.ListBox1), (QStringList{"Name", "Zip"}));
    clickRow(form, 1);
    form.DeleteBtn->click();
    EXPECT_EQ(selectedRowName(form), QString()) << "after the last row nothing is selected";
    EXPECT_EQ(items(form.ListBox1), QStringList{"Name"});
    form.DeleteBtn->click();   // nothing selected: nothing happens
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 1);
    clickRow(form, 0);
    form.DeleteBtn->click();
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 0);
    EXPECT_TRUE(items(form.ListBox1).isEmpty());
}

TEST_F(FormTableDefTest, IndexAddGivesNumberedIndexesWithCaseInsensitiveOption)
{
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    form.iAddBtn->click();
    EXPECT_EQ(items(form.ListBox3), (QStringList{"Index0", "Index1"}));
    EXPECT_EQ(form.FieldsPart.toQStringList(), (QStringList{"", ""}));
    EXPECT_EQ(form.ExpressionPart.toQStringList(), (QStringList{"", ""}));
    EXPECT_EQ(form.OptionsPart.toQStringList(), (QStringList{"ixCaseInsensitive", "ixCaseInsensitive"}));
    EXPECT_EQ(form.ListBox3->selectedItems().value(0)->text(), QStringLiteral("Index1"));
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("Index1"));
    EXPECT_EQ(QApplication::focusWidget(), form.Edit2);
}

TEST_F(FormTableDefTest, TypingAnIndexNameWithNoIndexCreatesOne)
{
    form.PageControl->setCurrentWidget(form.TabIndexes);
    ModalDriver::type(&form, QStringLiteral("Edit2"), QStringLiteral("ByCity"));
    EXPECT_EQ(items(form.ListBox3), QStringList{"ByCity"});
    EXPECT_EQ(form.OptionsPart.toQStringList(), QStringList{"ixCaseInsensitive"});
    EXPECT_EQ(form.IndexSerial, 1);
}

TEST_F(FormTableDefTest, MovingFieldsBuildsTheIndexFieldsInMoveOrder)
{
    addFields({"Name", "City", "Zip"});
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    selectItems(form.ListBox1, {"City"});
    form.SpeedButton2->click();
    selectItems(form.ListBox1, {"Name"});
    form.SpeedButton2->click();
    EXPECT_EQ(form.FieldsPart.Strings(0), QStringLiteral("City;Name"));
    EXPECT_EQ(items(form.ListBox2), (QStringList{"City", "Name"}));
    EXPECT_EQ(items(form.ListBox1), QStringList{"Zip"});

    selectItems(form.ListBox2, {"City"});
    form.SpeedButton3->click();
    EXPECT_EQ(form.FieldsPart.Strings(0), QStringLiteral("Name"));
    form.SpeedButton1->click();   // all available fields in
    EXPECT_EQ(form.FieldsPart.Strings(0), QStringLiteral("Name;Zip;City"));
    form.SpeedButton4->click();   // all out
    EXPECT_EQ(form.FieldsPart.Strings(0), QString());
    EXPECT_TRUE(items(form.ListBox2).isEmpty());

    // A drop from one list on the other moves the selected fields the same way.
    selectItems(form.ListBox1, {"Zip", "Name"});
    EXPECT_TRUE(form.ListBoxDragOver(form.ListBox1));
    EXPECT_FALSE(form.ListBoxDragOver(form.Edit2));
    form.ListBoxDragDrop(form.ListBox1, form.ListBox2);
    EXPECT_EQ(items(form.ListBox2), (QStringList{"Name", "Zip"})) << "in their order in the source list";
    EXPECT_EQ(form.FieldsPart.Strings(0), QStringLiteral("Name;Zip"));
}

TEST_F(FormTableDefTest, SelectingAnIndexShowsItsFieldsAndChangesNoText)
{
    addFields({"Name", "City", "Zip"});
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    selectItems(form.ListBox1, {"City"});
    form.SpeedButton2->click();
    selectItems(form.ListBox1, {"Name"});
    form.SpeedButton2->click();
    ModalDriver::check(&form, QStringLiteral("UniqueCheck"), true);
    form.iAddBtn->click();
    ModalDriver::check(&form, QStringLiteral("CaseInCheck"), false);
    form.iAddBtn->click();
    form.FieldsPart.SetStrings(1, QStringLiteral("Ghost;Name"));
    form.FieldsPart.SetStrings(2, QStringLiteral("Name;Ghost"));
    form.ExpressionPart.SetStrings(2, QStringLiteral("UPPER(NAME)"));
    const QStringList fieldsBefore = form.FieldsPart.toQStringList();
    const QStringList optionsBefore = form.OptionsPart.toQStringList();
    EXPECT_EQ(optionsBefore.value(0), QStringLiteral("\tixUnique\tixCaseInsensitive"));
    EXPECT_EQ(optionsBefore.value(1), QString());

    clickIndex(form, 0);
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("Index0"));
    EXPECT_EQ(items(form.ListBox2), (QStringList{"City", "Name"}));
    EXPECT_EQ(items(form.ListBox1), QStringList{"Zip"});
    EXPECT_TRUE(form.UniqueCheck->isChecked());
    EXPECT_TRUE(form.CaseInCheck->isChecked());
    EXPECT_FALSE(form.PrimaryCheck->isChecked());
    clickIndex(form, 1);
    EXPECT_EQ(items(form.ListBox2), (QStringList{"Ghost", "Name"})) << "a part before the last is moved even without a field";
    EXPECT_FALSE(form.CaseInCheck->isChecked());
    clickIndex(form, 2);
    EXPECT_EQ(items(form.ListBox2), QStringList{"Name"}) << "the last part only when a field has that name";
    EXPECT_EQ(form.Edit3->text(), QStringLiteral("UPPER(NAME)"));
    EXPECT_EQ(form.FieldsPart.toQStringList(), fieldsBefore);
    EXPECT_EQ(form.OptionsPart.toQStringList(), optionsBefore);
    vandra::test::renderToPng(&form, QStringLiteral("tablestruct-indexes-page"));
}

TEST_F(FormTableDefTest, OptionBoxesWriteTheOptionText)
{
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    ModalDriver::check(&form, QStringLiteral("CaseInCheck"), false);
    EXPECT_EQ(form.OptionsPart.Strings(0), QString());
    ModalDriver::check(&form, QStringLiteral("UniqueCheck"), true);
    ModalDriver::check(&form, QStringLiteral("DescCheck"), true);
    EXPECT_EQ(form.OptionsPart.Strings(0), QStringLiteral("\tixUnique\tixDescending"));
    ModalDriver::check(&form, QStringLiteral("PrimaryCheck"), true);
    ModalDriver::check(&form, QStringLiteral("ExpressionCheck"), true);
    ModalDriver::check(&form, QStringLiteral("CaseInCheck"), true);
    EXPECT_EQ(form.OptionsPart.Strings(0), QStringLiteral("ixPrimary\tixUnique\tixDescending\tixExpression\tixCaseInsensitive"));
}

TEST_F(FormTableDefTest, AnOptionChangedWithNoIndexSelectedIsAPositionError)
{
    form.PageControl->setCurrentWidget(form.TabIndexes);
    ErrorCapture errors;
    form.UniqueCheck->click();
    EXPECT_EQ(errors.messages(), QStringList{"List index out of bounds (-1)"});
    EXPECT_TRUE(form.OptionsPart.IsEmpty());
}

TEST_F(FormTableDefTest, DeletingAnIndexSelectsTheFirstAndLoadsIt)
{
    addFields({"Name", "City"});
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    selectItems(form.ListBox1, {"City"});
    form.SpeedButton2->click();
    form.iAddBtn->click();
    form.iAddBtn->click();
    EXPECT_EQ(form.ListBox3->selectedItems().value(0)->text(), QStringLiteral("Index2"));
    form.iDelBtn->click();
    EXPECT_EQ(items(form.ListBox3), (QStringList{"Index0", "Index1"}));
    EXPECT_EQ(form.FieldsPart.toQStringList(), (QStringList{"City", ""}));
    EXPECT_EQ(form.ListBox3->selectedItems().value(0)->text(), QStringLiteral("Index0"));
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("Index0"));
    EXPECT_EQ(items(form.ListBox2), QStringList{"City"});
    form.iDelBtn->click();
    form.iDelBtn->click();
    EXPECT_EQ(form.ListBox3->count(), 0);
    EXPECT_TRUE(form.FieldsPart.IsEmpty());
    EXPECT_TRUE(form.OptionsPart.IsEmpty());
    form.iDelBtn->click();   // empty list: nothing happens
}

TEST_F(FormTableDefTest, RenamingAFieldFollowsItIntoIndexesByName)
{
    addFields({"Name", "City", "Zip"});
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    selectItems(form.ListBox1, {"Name"});
    form.SpeedButton2->click();   // ListBox1 now City, Zip: no longer in row order
    form.PageControl->setCurrentWidget(form.TabFields);
    clickRow(form, 1);
    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("Town"));
    clickRow(form, 0);
    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("Title"));
    EXPECT_EQ(items(form.ListBox1), (QStringList{"Town", "Zip"}));
    EXPECT_EQ(items(form.ListBox2), QStringList{"Title"});
    EXPECT_EQ(form.FieldsPart.Strings(0), QStringLiteral("Title"));
}

// --- import -----------------------------------------------------------------------------------------

TEST_F(FormTableDefTest, ImportAppendsFieldsAndReplacesIndexes)
{
    TempDir dir;
    vandra::test::writeSampleFolder(dir.path());
    form.AddBtn->click();   // a row of the user's own stays first
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    form.PageControl->setCurrentWidget(form.TabFields);

    form.OpenFileDlg->SetInitialDir(dir.path());
    expectFileDialog(QStringLiteral("Parts.db"));
    QString status;
    ModalDriver::expect([&](QWidget *box) {
        status = form.StatusLabel->text();
        EXPECT_EQ(form.ProgressBar1->value(), form.ProgressBar1->maximum()) << "every index counted";
        vandra::test::renderToPng(&form, QStringLiteral("tablestruct-import-done"));
        EXPECT_EQ(ModalDriver::find<QLabel>(box, QStringLiteral("Message"))->text(), QStringLiteral("Import Operation Complete"));
        ModalDriver::click(box, QStringLiteral("OK"));
    });
    form.ImportBtn->click();
    EXPECT_EQ(status, QStringLiteral("Importing Indexes' Structure ..."));
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("..."));

    // What the engine reports for the file is what the rows say.
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("Parts.db"));
    t.FieldDefs()->Update();
    ASSERT_GT(t.FieldDefs()->Count(), 3);
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 1 + t.FieldDefs()->Count());
    EXPECT_EQ(rowTexts(form, 0), (QStringList{"Name1", "ftString", "0", "0"}));
    for (int i = 0; i < t.FieldDefs()->Count(); ++i) {
        const TFieldDef *f = t.FieldDefs()->Items(i);
        EXPECT_EQ(rowTexts(form, i + 1), (QStringList{f->Name(), fieldTypeName(f->DataType()), QString::number(f->Size()),
                                                      f->Required() ? "1" : "0"}));
    }
    EXPECT_EQ(rowTexts(form, 1).value(0), QStringLiteral("Code"));
    EXPECT_EQ(rowTexts(form, 4).mid(0, 2), (QStringList{"Price", "ftCurrency"}));
    QStringList expectedList{"Name1"};
    for (int i = 0; i < t.FieldDefs()->Count(); ++i)
        expectedList << t.FieldDefs()->Items(i)->Name();
    EXPECT_EQ(items(form.ListBox1), expectedList);

    // Paradox's primary index has no name: it is listed by the caption of a primary index.
    EXPECT_EQ(items(form.ListBox3), (QStringList{"<Primary Index>", "ByName"}));
    EXPECT_EQ(form.FieldsPart.toQStringList(), (QStringList{"Code", "Name"}));
    EXPECT_EQ(form.ExpressionPart.toQStringList(), (QStringList{"", ""}));
    EXPECT_TRUE(form.OptionsPart.Strings(0).startsWith(QStringLiteral("ixPrimary")));
    EXPECT_TRUE(form.OptionsPart.Strings(1).contains(QStringLiteral("\tixCaseInsensitive")));
}

TEST_F(FormTableDefTest, ImportOfAFileThatIsNoTableChangesNothing)
{
    TempDir dir;
    QFile junk(dir.file(QStringLiteral("Junk.db")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a table at all");
    junk.close();
    form.AddBtn->click();
    ErrorCapture errors;
    ModalDriver::expect([](QWidget *dlg) {
        ModalDriver::type(dlg, QStringLiteral("fileNameEdit"), QStringLiteral("Junk.db"));
        ModalDriver::accept(dlg);
    });
    form.OpenFileDlg->SetInitialDir(dir.path());
    form.ImportBtn->click();
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages().value(0).contains(QStringLiteral("Junk.db"))) << errors.messages().value(0).toStdString();
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("Reading Table Structures ..."));
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 1);
    EXPECT_TRUE(form.PageControl->isEnabled()) << "the form is usable again";
}

// --- export -----------------------------------------------------------------------------------------

namespace {

void defineCustomer(FormTableDefTest &t, TFormTableDef &form)
{
    (void)t;
    form.AddBtn->click();
    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("CUSTNO"));
    ModalDriver::pick(&form, QStringLiteral("ComboBox1"), QStringLiteral("ftInteger"));
    ModalDriver::check(&form, QStringLiteral("CheckBox1"), true);
    form.AddBtn->click();
    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("COMPANY"));
    ModalDriver::type(&form, QStringLiteral("SpinEdit1"), QStringLiteral("30"));
    form.AddBtn->click();
    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("SINCE"));
    ModalDriver::pick(&form, QStringLiteral("ComboBox1"), QStringLiteral("ftDate"));
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    ModalDriver::type(&form, QStringLiteral("Edit2"), QStringLiteral("BYCOMPANY"));
    selectItems(form.ListBox1, {"COMPANY"});
    form.SpeedButton2->click();
    form.PageControl->setCurrentWidget(form.TabFields);
}

} // namespace

TEST_F(FormTableDefTest, ExportCreatesADbaseTableThatDbfreadReads)
{
    if (!havePythonModule("dbfread"))
        GTEST_SKIP() << "python3-dbfread is not installed";
    TempDir dir;
    defineCustomer(*this, form);
    form.ExportFileDlg->SetInitialDir(dir.path());
    expectFileDialog(QStringLiteral("CUSTOMER.DBF"));
    expectMessage(QStringLiteral("Table Export Successfull !"));
    form.ExportBtn->click();
    const QString file = dir.file(QStringLiteral("CUSTOMER.DBF"));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(dbfreadFields(file), (QStringList{"CUSTNO:N:11:0", "COMPANY:C:30:0", "SINCE:D:8:0"}));
    // Our reader sees the index too.
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("CUSTOMER.DBF"));
    t.IndexDefs()->Update();
    ASSERT_EQ(t.IndexDefs()->Count(), 1);
    EXPECT_EQ(t.IndexDefs()->Items(0)->Fields(), QStringLiteral("COMPANY"));
    EXPECT_TRUE(t.IndexDefs()->Items(0)->Options().testFlag(ixCaseInsensitive));
}

TEST_F(FormTableDefTest, ExportOverAnExistingFileAsksFirst)
{
    TempDir dir;
    defineCustomer(*this, form);
    const QString file = dir.file(QStringLiteral("CUSTOMER.DB"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    form.ExportFileDlg->SetInitialDir(dir.path());
    // The save dialog itself does not ask; the editor does.
    expectFileDialog(QStringLiteral("CUSTOMER.DB"));
    ModalDriver::expect([](QWidget *box) {
        EXPECT_EQ(ModalDriver::find<QLabel>(box, QStringLiteral("Message"))->text(), QStringLiteral("File Exists, override ?"));
        ModalDriver::click(box, QStringLiteral("Cancel"));
    });
    form.ExportBtn->click();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old contents")) << "Cancel leaves the file alone";
    }
    ASSERT_TRUE(QFile::remove(file));
    expectFileDialog(QStringLiteral("CUSTOMER.DB"));
    expectMessage(QStringLiteral("Table Export Successfull !"));
    form.ExportBtn->click();   // no file: no question
    // Now a real table is there; OK replaces it.
    expectFileDialog(QStringLiteral("CUSTOMER.DB"));
    ModalDriver::expect([](QWidget *box) { ModalDriver::click(box, QStringLiteral("OK")); });
    expectMessage(QStringLiteral("Table Export Successfull !"));
    form.ExportBtn->click();
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("CUSTOMER.DB"));
    t.FieldDefs()->Update();
    ASSERT_EQ(t.FieldDefs()->Count(), 3);
    EXPECT_EQ(t.FieldDefs()->Items(0)->Name(), QStringLiteral("CUSTNO"));
    EXPECT_EQ(t.FieldDefs()->Items(0)->DataType(), ftInteger);
    EXPECT_TRUE(t.FieldDefs()->Items(0)->Required());
    EXPECT_EQ(t.FieldDefs()->Items(1)->Size(), 30);
    EXPECT_EQ(t.FieldDefs()->Items(2)->DataType(), ftDate);

    // Without confirmation the file is replaced without a question.
    form.OverrideConfirm = false;
    expectFileDialog(QStringLiteral("CUSTOMER.DB"));
    expectMessage(QStringLiteral("Table Export Successfull !"));
    form.ExportBtn->click();
}

TEST_F(FormTableDefTest, ExportAsksTheHandlerEvenWithoutAFile)
{
    TempDir dir;
    defineCustomer(*this, form);
    QObject *sender = nullptr;
    int asked = 0;
    form.OverrideEvent = [&](QObject *s, bool &Continue) {
        sender = s;
        ++asked;
        EXPECT_TRUE(Continue) << "Continue enters true";
        Continue = false;
    };
    form.ExportFileDlg->SetInitialDir(dir.path());
    expectFileDialog(QStringLiteral("NEWONE.DB"));
    form.ExportBtn->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sender, &form);
    EXPECT_TRUE(dir.entries().isEmpty()) << "the handler said no: nothing created";
}

TEST_F(FormTableDefTest, ExportRefusesTypesOutsideTheListAndTypesTheFormatCannotHold)
{
    TempDir dir;
    struct Case { const char *typeText; const char *file; QString message; };
    const Case cases[] = {
        {"ftCursor", "T1.DB", QStringLiteral("No Structure found ! Field \"WHEN\" has the type \"ftCursor\", which is not one of the field types \"ftUnknown\" to \"ftTypedBinary\"")},
        {"Money", "T2.DB", QStringLiteral("No Structure found ! Field \"WHEN\" has the type \"Money\", which is not one of the field types \"ftUnknown\" to \"ftTypedBinary\"")},
        {"ftTime", "T3.DBF", QStringLiteral("Field \"WHEN\" has type ftTime, which a dBASE table cannot hold")},
        {"ftWord", "T4.DB", QStringLiteral("Field \"WHEN\" has type ftWord, which a Paradox table cannot hold")},
        {"ftMemo", "T5.TXT", QStringLiteral("Field \"WHEN\" has type ftMemo, which an ASCII table cannot hold")},
    };
    form.AddBtn->click();
    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("ID"));
    ModalDriver::pick(&form, QStringLiteral("ComboBox1"), QStringLiteral("ftInteger"));
    form.AddBtn->click();
    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("WHEN"));
    for (const Case &c : cases) {
        ModalDriver::type(&form, QStringLiteral("ComboBox1"), QString::fromLatin1(c.typeText));
        QString message = QStringLiteral("<created>");
        try {
            form.ExportTable(dir.path(), dir.file(QString::fromLatin1(c.file)), true);
        } catch (const Exception &e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message) << c.typeText;
        EXPECT_TRUE(dir.entries().isEmpty()) << c.typeText << ": " << dir.entries().join(' ').toStdString();
    }
}

TEST_F(FormTableDefTest, CancelWhileCreatingStopsAndLeavesNoFiles)
{
    TempDir dir;
    defineCustomer(*this, form);
    // The user presses Cancel while the table is being created: the first progress report lets the
    // click in and the engine stops.
    bool wasBusy = false;
    QTimer::singleShot(0, &form, [&] {
        wasBusy = form.Busy();
        EXPECT_FALSE(form.PageControl->isEnabled()) << "the pages are locked while the work runs";
        form.BitBtn2->click();
    });
    QString message;
    try {
        form.ExportTable(dir.path(), dir.file(QStringLiteral("CUSTOMER.DBF")), true);
    } catch (const Exception &e) {
        message = e.Message();
    }
    EXPECT_TRUE(wasBusy);
    EXPECT_EQ(message, QStringLiteral("Operation aborted"));
    EXPECT_TRUE(dir.entries().isEmpty()) << dir.entries().join(' ').toStdString();
    EXPECT_TRUE(form.isVisible()) << "Cancel stopped the work, not the editor";
    EXPECT_TRUE(form.PageControl->isEnabled());
    EXPECT_FALSE(form.Busy());
    // And the next export runs to its end, with the bar full.
    expectMessage(QStringLiteral("Table Export Successfull !"));
    EXPECT_TRUE(form.ExportTable(dir.path(), dir.file(QStringLiteral("CUSTOMER.DBF")), true));
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("CUSTOMER.DBF"))));
}

TEST_F(FormTableDefTest, ImportFromATableOfAnSqlAlias)
{
    vandra::test::EngineConfigScope config(QStringLiteral("TSIMP"), QStringLiteral("import.sqlite"));
    {
        TTable t;
        t.SetDatabaseName(config.alias);
        t.SetTableName(QStringLiteral("ORDERS"));
        t.FieldDefs()->Add(QStringLiteral("ORDERNO"), ftAutoInc);
        t.FieldDefs()->Add(QStringLiteral("CUSTOMER"), ftString, 40, true);
        t.FieldDefs()->Add(QStringLiteral("TOTAL"), ftCurrency);
        t.FieldDefs()->Add(QStringLiteral("SHIPPED"), ftDateTime);
        t.FieldDefs()->Add(QStringLiteral("NOTES"), ftMemo);
        t.IndexDefs()->Add(QStringLiteral("BYCUST"), QStringLiteral("CUSTOMER;SHIPPED"), ixUnique);
        t.CreateTable();
    }
    expectMessage(QStringLiteral("Import Operation Complete"));
    form.ImportTable(config.alias, QStringLiteral("ORDERS"));
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 5);
    EXPECT_EQ(rowTexts(form, 0).mid(0, 2), (QStringList{"ORDERNO", "ftAutoInc"}));
    EXPECT_EQ(rowTexts(form, 1), (QStringList{"CUSTOMER", "ftString", "40", "1"}));
    EXPECT_EQ(rowTexts(form, 2).mid(0, 2), (QStringList{"TOTAL", "ftCurrency"}));
    EXPECT_EQ(rowTexts(form, 3).mid(0, 2), (QStringList{"SHIPPED", "ftDateTime"}));
    EXPECT_EQ(rowTexts(form, 4).mid(0, 2), (QStringList{"NOTES", "ftMemo"}));
    const int at = items(form.ListBox3).indexOf(QStringLiteral("BYCUST"));
    ASSERT_GE(at, 0) << items(form.ListBox3).join(' ').toStdString();
    EXPECT_EQ(form.FieldsPart.Strings(at), QStringLiteral("CUSTOMER;SHIPPED"));
    EXPECT_TRUE(form.OptionsPart.Strings(at).contains(QStringLiteral("\tixUnique")));

    // The imported structure exports as a Paradox table of the same fields.
    TempDir dir;
    form.OverrideConfirm = false;
    // Only the named index goes along: the SQL table's own key has no place in a Paradox file.
    for (int i = form.ListBox3->count() - 1; i >= 0; --i) {
        if (form.ListBox3->item(i)->text() == QLatin1String("BYCUST"))
            continue;
        clickIndex(form, i);
        form.iDelBtn->setFocus();
        form.iDelBtn->click();
    }
    ASSERT_EQ(items(form.ListBox3), QStringList{"BYCUST"});
    expectMessage(QStringLiteral("Table Export Successfull !"));
    ASSERT_TRUE(form.ExportTable(dir.path(), dir.file(QStringLiteral("ORDERS.DB")), true));
    TTable back;
    back.SetDatabaseName(dir.path());
    back.SetTableName(QStringLiteral("ORDERS.DB"));
    back.FieldDefs()->Update();
    ASSERT_EQ(back.FieldDefs()->Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fieldTypeName(back.FieldDefs()->Items(i)->DataType()), rowTexts(form, i).value(1)) << i;
}

TEST(FormTableDefRoundTrip, ImportedSampleTablesExportToTheSameStructure)
{
    TempDir samples, out;
    vandra::test::writeSampleFolder(samples.path());
    for (const char *name : {"Parts.db", "Items.db", "Customer.dbf", "Cities.txt"}) {
        TFormTableDef form;
        form.OverrideConfirm = false;
        expectMessage(QStringLiteral("Import Operation Complete"));
        form.ImportTable(samples.path(), samples.file(QString::fromLatin1(name)));
        expectMessage(QStringLiteral("Table Export Successfull !"));
        QString error;
        try {
            form.ExportTable(out.path(), out.file(QString::fromLatin1(name)), true);
        } catch (const Exception &e) {
            error = e.Message();
        }
        EXPECT_EQ(error, QString()) << name;
        ModalDriver::verifyAndReset();
        TTable a, b;
        a.SetDatabaseName(samples.path());
        a.SetTableName(QString::fromLatin1(name));
        b.SetDatabaseName(out.path());
        b.SetTableName(QString::fromLatin1(name));
        a.FieldDefs()->Update();
        b.FieldDefs()->Update();
        ASSERT_EQ(b.FieldDefs()->Count(), a.FieldDefs()->Count()) << name;
        for (int i = 0; i < a.FieldDefs()->Count(); ++i) {
            const TFieldDef *x = a.FieldDefs()->Items(i), *y = b.FieldDefs()->Items(i);
            EXPECT_EQ(y->Name(), x->Name()) << name;
            EXPECT_EQ(y->DataType(), x->DataType()) << name << " " << x->Name().toStdString();
            EXPECT_EQ(y->Size(), x->Size()) << name << " " << x->Name().toStdString();
            EXPECT_EQ(y->Required(), x->Required()) << name << " " << x->Name().toStdString();
        }
        a.IndexDefs()->Update();
        b.IndexDefs()->Update();
        ASSERT_EQ(b.IndexDefs()->Count(), a.IndexDefs()->Count()) << name;
        for (int i = 0; i < a.IndexDefs()->Count(); ++i) {
            const TIndexDef *x = a.IndexDefs()->Items(i), *y = b.IndexDefs()->Items(i);
            EXPECT_EQ(y->Name(), x->Name()) << name;
            EXPECT_EQ(y->Fields(), x->Fields()) << name;
            EXPECT_EQ(y->Options(), x->Options()) << name << " " << x->Name().toStdString();
        }
    }
}

TEST_F(FormTableDefTest, ArrowKeysInTheFieldListLoadTheEditors)
{
    addFields({"Name", "City", "Zip"});
    clickRow(form, 0);
    ASSERT_EQ(form.Edit1->text(), QStringLiteral("Name"));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(form.ListView1, &down);
    EXPECT_EQ(selectedRowName(form), QStringLiteral("City"));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("City"));
    QApplication::sendEvent(form.ListView1, &down);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("Zip"));
    // Tab leaves the list for the name edit; typing there renames the row the keys chose.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(form.ListView1, &tab);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
    EXPECT_FALSE(form.ListViewActive);
    ModalDriver::type(&form, QStringLiteral("Edit1"), QStringLiteral("Postcode"));
    EXPECT_EQ(rowTexts(form, 2).value(0), QStringLiteral("Postcode"));
    EXPECT_EQ(items(form.ListBox1), (QStringList{"Name", "City", "Postcode"}));
}

TEST(FormTableDefLocales, LengthsAreWrittenAndReadInPlainDigitsInEveryLocale)
{
    const QLocale saved;
    for (const QLocale &loc : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Hindi, QLocale::India)}) {
        QLocale::setDefault(loc);
        TFormTableDef form;
        showActive(&form);
        form.AddBtn->click();
        form.SpinEdit1->setFocus();
        form.SpinEdit1->setValue(12345);   // as the arrow keys would
        EXPECT_EQ(rowTexts(form, 0).value(2), QStringLiteral("12345")) << loc.name().toStdString();
        clickRow(form, 0);
        EXPECT_EQ(form.SpinEdit1->value(), 12345) << loc.name().toStdString();
        TFieldStruc s;
        s.AddField();
        s.SetFieldSize(65535);
        EXPECT_EQ(s.FieldSizeList()->Strings(0), QStringLiteral("65535")) << loc.name().toStdString();
        EXPECT_EQ(s.GetFieldSize(), 65535) << loc.name().toStdString();
        form.hide();
    }
    QLocale::setDefault(saved);
}

TEST_F(FormTableDefTest, ArrowKeysInTheIndexListLoadTheIndex)
{
    addFields({"Name", "City"});
    form.PageControl->setCurrentWidget(form.TabIndexes);
    form.iAddBtn->click();
    selectItems(form.ListBox1, {"City"});
    form.SpeedButton2->click();
    form.iAddBtn->click();
    ModalDriver::type(&form, QStringLiteral("Edit2"), QStringLiteral("Second"));
    clickIndex(form, 0);
    ASSERT_EQ(form.Edit2->text(), QStringLiteral("Index0"));
    ASSERT_EQ(items(form.ListBox2), QStringList{"City"});
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(form.ListBox3, &down);
    EXPECT_EQ(form.ListBox3->selectedItems().value(0)->text(), QStringLiteral("Second"));
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("Second"));
    EXPECT_TRUE(items(form.ListBox2).isEmpty());
    EXPECT_EQ(items(form.ListBox1), (QStringList{"Name", "City"}));
    EXPECT_EQ(form.FieldsPart.toQStringList(), (QStringList{"City", ""})) << "looking changes nothing";
}

// Tables written by other programs: the import shows what the engine reads in them, and an export of
// that structure to the same format gives the same fields back.
TEST(FormTableDefRealWorld, ImportedStructuresExportToTheSameFields)
{
    const QString root = QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld");
    const struct { const char *folder; const char *table; } cases[] = {
        {"paradox/pxlib", "TypSammlung.DB"},
        {"paradox/paradoxreader-teverett", "HERCULES.DB"},
        {"dbase/dbd-xbase", "types.dbf"},
        {"dbase/dbfread", "people.dbf"},
        {"dbase/javadbf", "inventory.dbf"},
    };
    int exported = 0;
    for (const auto &c : cases) {
        const QDir source(root + QLatin1Char('/') + QLatin1String(c.folder));
        if (!source.exists(QLatin1String(c.table))) {
            ADD_FAILURE() << "missing fixture " << c.folder << "/" << c.table;
            continue;
        }
        // Copies, so nothing of ours ever touches the shared files.
        TempDir in, out;
        for (const QString &f : source.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(source.filePath(f), in.file(f))) << f.toStdString();
        TFormTableDef form;
        form.OverrideConfirm = false;
        expectMessage(QStringLiteral("Import Operation Complete"));
        form.ImportTable(in.path(), in.file(QString::fromLatin1(c.table)));
        ModalDriver::verifyAndReset();
        TTable a;
        a.SetDatabaseName(in.path());
        a.SetTableName(QString::fromLatin1(c.table));
        a.FieldDefs()->Update();
        ASSERT_EQ(form.ListView1->topLevelItemCount(), a.FieldDefs()->Count()) << c.table;
        for (int i = 0; i < a.FieldDefs()->Count(); ++i) {
            const TFieldDef *f = a.FieldDefs()->Items(i);
            EXPECT_EQ(rowTexts(form, i), (QStringList{f->Name(), fieldTypeName(f->DataType()), QString::number(f->Size()),
                                                      f->Required() ? "1" : "0"}))
                << c.table;
        }
        QString error;
        bool done = false;
        ModalDriver::expect([](QWidget *box) { ModalDriver::click(box, QStringLiteral("OK")); });
        try {
            done = form.ExportTable(out.path(), out.file(QString::fromLatin1(c.table)), true);
        } catch (const Exception &e) {
            error = e.Message();
        }
        ASSERT_TRUE(done) << c.table << ": " << error.toStdString();
        ++exported;
        TTable b;
        b.SetDatabaseName(out.path());
        b.SetTableName(QString::fromLatin1(c.table));
        b.FieldDefs()->Update();
        ASSERT_EQ(b.FieldDefs()->Count(), a.FieldDefs()->Count()) << c.table;
        for (int i = 0; i < a.FieldDefs()->Count(); ++i) {
            EXPECT_EQ(b.FieldDefs()->Items(i)->Name(), a.FieldDefs()->Items(i)->Name()) << c.table;
            EXPECT_EQ(b.FieldDefs()->Items(i)->DataType(), a.FieldDefs()->Items(i)->DataType()) << c.table;
            EXPECT_EQ(b.FieldDefs()->Items(i)->Size(), a.FieldDefs()->Items(i)->Size()) << c.table;
        }
    }
    EXPECT_EQ(exported, int(std::size(cases)));
}

TEST_F(FormTableDefTest, ImportFromAPostgresTableMadeByPsql)
{
    if (!qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE")) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "No PostgreSQL test server";
        GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
    }
    vandra::test::EngineConfigScope config(QStringLiteral("TSPGIMP"), QStringLiteral("unused.sqlite"));
    const QString pg = config.alias + QStringLiteral("_PG");
    Session->AddAlias(pg, QStringLiteral("POSTGRES"),
                      QStringList{QStringLiteral("SERVER NAME=") + qEnvironmentVariable("PGHOST"),
                                  QStringLiteral("PORT=") + qEnvironmentVariable("PGPORT"),
                                  QStringLiteral("DATABASE NAME=") + qEnvironmentVariable("PGDATABASE"),
                                  QStringLiteral("USER NAME=") + qEnvironmentVariable("PGUSER")});
    const QString name = QStringLiteral("ts_import_%1").arg(QCoreApplication::applicationPid());
    runProgram(QStringLiteral("psql"), {QStringLiteral("-XAtc"),
        QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (id integer NOT NULL, name varchar(20), amount numeric(10,2), "
                       "stamp timestamp, ok boolean, notes text, data bytea); CREATE UNIQUE INDEX %1_name ON %1 (name)").arg(name)});
    expectMessage(QStringLiteral("Import Operation Complete"));
    form.ImportTable(pg, name);
    Session->DropConnections();
    runProgram(QStringLiteral("psql"), {QStringLiteral("-XAtc"), QStringLiteral("DROP TABLE %1").arg(name)});
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 7);
    // As docs/field-types.md maps the server's types.
    const QStringList expected[] = {{"id", "ftInteger", "1"}, {"name", "ftString", "0"}, {"amount", "ftBCD", "0"},
                                    {"stamp", "ftDateTime", "0"}, {"ok", "ftBoolean", "0"}, {"notes", "ftMemo", "0"},
                                    {"data", "ftBlob", "0"}};
    for (int i = 0; i < 7; ++i) {
        const QStringList row = rowTexts(form, i);
        EXPECT_EQ((QStringList{row.value(0), row.value(1), row.value(3)}), expected[i]) << i;
    }
    EXPECT_EQ(rowTexts(form, 1).value(2), QStringLiteral("20"));
    const int at = items(form.ListBox3).indexOf(name + QStringLiteral("_name"));
    ASSERT_GE(at, 0) << items(form.ListBox3).join(' ').toStdString();
    EXPECT_EQ(form.FieldsPart.Strings(at), QStringLiteral("name"));
    EXPECT_TRUE(form.OptionsPart.Strings(at).contains(QStringLiteral("ixUnique")));
}
