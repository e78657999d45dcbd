// The data-aware variants over a real table (a SQLITE alias on a temporary file): TDBDateDialog,
// TDBEditDateDlg and TDBEditBtn. The record is never posted by them; what they leave in the record
// buffer and the dataset's state is what the user would see.
#include "editdate/DBDateDialog.h"
#include "editdate/DBEditBtn.h"
#include "editdate/DBEditDateDlg.h"
#include "editdate/PickDateU.h"

#include "EditDateSupport.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"

#include <QCalendarWidget>
#include <QTableView>
#include "platform/ui/DBGrid.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace vandra::test;

namespace {

// Runs each date control against an Events table built afresh for every test: record 1 is dated 9
// March 1997 and record 2 has empty date fields. A calendar handler is queued before the call,
// click or key that opens the modal form, and it closes that form. Afterwards three places are
// compared: the control's text, the record buffer with the dataset's state, and, where posting
// matters, the stored row read through a second cursor. The last two tests leave the calendar
// aside and check that fields and grid cells read and write dates as the conversion functions do.
const QDateTime kNow(QDate(1996, 2, 10), QTime(14, 30));

TBrDateForm *asCalendar(QWidget *dialog)
{
    auto *form = qobject_cast<TBrDateForm *>(dialog);
    if (!form)
        ModalDriver::fail(QStringLiteral("the modal window is not the calendar form"));
    return form;
}

// Shadowed by a local variable of the same name in the grid test, so it cannot be called there
// once that variable exists.
QWidget *grid(QWidget *calendarDialog) { return asCalendar(calendarDialog)->Calendar1->findChild<QTableView *>(); }

class DBDateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable must be set before the reload, which then takes the engine settings from
        // the temporary directory, and both must come before the alias is added.
        qputenv("VANDRA_ENGINE_CONFIG", m_dir.file(QStringLiteral("engine.ini")).toUtf8());
        vandra::data::reloadEngineConfig();
        static int serial = 0;
        // The counter outlives the fixture, so each test in the process gets its own alias,
        // EDITDATE1, EDITDATE2 and so on, and cannot meet one left in the shared Session.
        m_alias = QStringLiteral("EDITDATE%1").arg(++serial);
        Session->AddAlias(m_alias, QStringLiteral("SQLITE"),
                          QStringList{QStringLiteral("DATABASE NAME=") + m_dir.file(QStringLiteral("dates.sqlite"))});
        {
            // The table that creates the data is closed and destroyed at the end of this block,
            // before the fixture's own cursor opens the same file.
            TTable t;
            t.SetDatabaseName(m_alias);
            t.SetTableName(QStringLiteral("Events"));
            t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
            t.FieldDefs()->Add(QStringLiteral("TITLE"), ftString, 20, false);
            t.FieldDefs()->Add(QStringLiteral("HELD"), ftDate, 0, false);
            t.FieldDefs()->Add(QStringLiteral("STAMP"), ftDateTime, 0, false);
            t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
            t.CreateTable();
            t.Open();
            t.Append();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(1);
            t.FieldByName(QStringLiteral("TITLE"))->SetAsString(QStringLiteral("Opening"));
            t.FieldByName(QStringLiteral("HELD"))->SetAsDateTime(QDateTime(QDate(1997, 3, 9), QTime(0, 0)));
            // The time 08:15 is there so that a write of the date alone, which would leave
            // midnight, can be told from no write at all.
            t.FieldByName(QStringLiteral("STAMP"))->SetAsDateTime(QDateTime(QDate(1997, 3, 9), QTime(8, 15)));
            t.Post();
            // HELD and STAMP are left unassigned in this record, which gives the tests their empty
            // date fields.
            t.Append();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(2);
            t.FieldByName(QStringLiteral("TITLE"))->SetAsString(QStringLiteral("Undated"));
            t.Post();
            t.Close();
        }
        table.SetDatabaseName(m_alias);
        table.SetTableName(QStringLiteral("Events"));
        table.Open();
        source.SetDataSet(&table);
    }
    // Undoes SetUp from the top down: the source lets go of the table, the table closes, and the
    // connections drop before the temporary directory goes with the fixture. The settings are
    // reloaded last, once the variable is gone, so that the next test does not start from this
    // path.
    void TearDown() override
    {
        source.SetDataSet(nullptr);
        table.Close();
        Session->DropConnections();
        qunsetenv("VANDRA_ENGINE_CONFIG");
        vandra::data::reloadEngineConfig();
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so the test carries on
    // with the cursor wherever it was.
    void gotoId(int id) { ASSERT_TRUE(table.Locate(QStringLiteral("ID"), id, {})); }
    // The stored value, read back through a second cursor.
    QDateTime stored(int id, const QString &field)
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(QStringLiteral("Events"));
        t.Open();
        // This is EXPECT because the function returns a value. After a failed search the field is
        // still read, from whatever record is current.
        EXPECT_TRUE(t.Locate(QStringLiteral("ID"), id, {}));
        return t.FieldByName(field)->AsDateTime();
    }

    LocaleScope m_locale{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    ClockScope m_clock{kNow};
    // Members are destroyed in reverse order, so declaring the directory before the table and the
    // source keeps it in place until both are gone.
    TempDir m_dir;
    QString m_alias;
    TTable table;
    TDataSource source;
};

} // namespace

TEST_F(DBDateTest, DialogOpensOnTheFieldAndOkWritesTheChosenDateWithoutPosting)
{
    gotoId(1);
    TDBDateDialog dialog;
    dialog.setProperty("DataSource", QVariant::fromValue(&source));
    dialog.setProperty("DataField", QStringLiteral("HELD"));
    ModalDriver::expect([](QWidget *cal) {
        EXPECT_EQ(asCalendar(cal)->GetDate().date(), QDate(1997, 3, 9));
        // One month on from 9 March is 9 April, which this day-first locale writes as 09/04/1997.
        pressKey(grid(cal), Qt::Key_Down, Qt::ControlModifier);
        ModalDriver::click(cal, QStringLiteral("OkBtn"));
    });
    EXPECT_EQ(dialog.Execute(), QStringLiteral("09/04/1997"));
    EXPECT_EQ(table.State(), dsEdit);
    EXPECT_EQ(table.FieldByName(QStringLiteral("HELD"))->AsDateTime().date(), QDate(1997, 4, 9));
    EXPECT_EQ(stored(1, QStringLiteral("HELD")).date(), QDate(1997, 3, 9)) << "the dialog never posts";
    // Until this call the buffer holds 9 April while the second cursor still reads 9 March;
    // posting is left to the caller.
    table.Post();
    EXPECT_EQ(stored(1, QStringLiteral("HELD")).date(), QDate(1997, 4, 9));
}

TEST_F(DBDateTest, DialogCancelLeavesTheValueButTheDatasetInEditMode)
{
    gotoId(1);
    TDBDateDialog dialog;
    dialog.SetDataSource(&source);
    // STAMP is used because it has a time of day. The calendar yields dates at midnight, so
    // writing its date back on Cancel would lose the 08:15.
    dialog.SetDataField(QStringLiteral("STAMP"));
    ModalDriver::expect([](QWidget *cal) {
        EXPECT_EQ(asCalendar(cal)->GetDate().date(), QDate(1997, 3, 9));
        ModalDriver::click(cal, QStringLiteral("CancelBtn"));
    });
    dialog.Execute();
    EXPECT_EQ(table.State(), dsEdit);
    EXPECT_EQ(table.FieldByName(QStringLiteral("STAMP"))->AsDateTime(), QDateTime(QDate(1997, 3, 9), QTime(8, 15)))
        << "Cancel keeps the time of day too";
}

TEST_F(DBDateTest, DialogOnAnEmptyFieldWritesNowEvenWhenCancelled)
{
    struct Case { const char *field; QDateTime expected; };
    // The same moment is stored according to the field's type: the date-time field keeps 14:30,
    // the date field only the day, which reads back as midnight.
    const Case cases[] = {{"STAMP", kNow}, {"HELD", QDateTime(kNow.date(), QTime(0, 0))}};
    for (const Case &c : cases) {
        gotoId(2);
        TDBDateDialog dialog;
        dialog.SetDataSource(&source);
        dialog.SetDataField(QLatin1String(c.field));
        ModalDriver::expect([](QWidget *cal) {
            EXPECT_EQ(asCalendar(cal)->GetDate().date(), kNow.date());
            ModalDriver::click(cal, QStringLiteral("CancelBtn"));
        });
        dialog.Execute();
        EXPECT_EQ(table.State(), dsEdit) << c.field;
        EXPECT_EQ(table.FieldByName(QLatin1String(c.field))->AsDateTime(), c.expected) << c.field;
        // Dropping the edit makes the field empty again, so the next pass finds record 2 as SetUp
        // left it.
        table.Cancel();
    }
}

TEST_F(DBDateTest, DialogKeepsAnInsertedRecordInInsertMode)
{
    // Record 3 is new and not posted, so the dialog must write into the insert buffer without
    // turning it into an edit. OK is clicked without moving, and as HELD is empty the date written
    // is today's.
    table.Append();
    table.FieldByName(QStringLiteral("ID"))->SetAsInteger(3);
    TDBDateDialog dialog;
    dialog.SetDataSource(&source);
    dialog.SetDataField(QStringLiteral("HELD"));
    ModalDriver::expect([](QWidget *cal) { ModalDriver::click(cal, QStringLiteral("OkBtn")); });
    dialog.Execute();
    EXPECT_EQ(table.State(), dsInsert);
    EXPECT_EQ(table.FieldByName(QStringLiteral("HELD"))->AsDateTime().date(), kNow.date());
}

TEST_F(DBDateTest, DialogReportsAMissingBindingBeforeAnythingChanges)
{
    // Declared outside the loop so that it outlives the dialogs that point to it.
    TDataSource empty;
    struct Case { const char *name; TDataSource *source; const char *field; const char *message; };
    const Case cases[] = {
        {"no data source", nullptr, "HELD", "DataSource not set"},
        {"no dataset", &empty, "HELD", "DataSet in DataSource not Set"},
        {"unknown field", &source, "NOPE", "Field 'NOPE' not found"},
    };
    for (const Case &c : cases) {
        TDBDateDialog dialog;
        dialog.SetDataSource(c.source);
        dialog.SetDataField(QLatin1String(c.field));
        try {
            dialog.Execute();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.message)) << c.name;
        }
        // This matters most for the unknown field, where a real table is attached: the field must
        // be found before the table is put into edit mode.
        EXPECT_EQ(table.State(), dsBrowse) << c.name;
        EXPECT_EQ(BrDateForm, nullptr);
    }
}

TEST_F(DBDateTest, DialogForgetsADestroyedDataSource)
{
    TDBDateDialog dialog;
    {
        TDataSource gone;
        // The source is destroyed at the closing brace while the dialog lives on, so the dialog
        // has to clear its pointer by then or GetDataSource would return a dangling one.
        dialog.SetDataSource(&gone);
    }
    EXPECT_EQ(dialog.GetDataSource(), nullptr);
}

TEST_F(DBDateTest, DateEditButtonWritesTheFieldAndShowsItsText)
{
    gotoId(1);
    auto window = shownWindow(300, 60);
    // The window is the edit's Qt parent and deletes it, so the test does not.
    auto *edit = new TDBEditDateDlg(window.get());
    edit->SetName(QStringLiteral("DBEditDateDlg1"));
    edit->setGeometry(10, 10, 200, 21);
    edit->setProperty("DataSource", QVariant::fromValue(&source));
    edit->setProperty("DataField", QStringLiteral("HELD"));
    edit->Loaded();
    edit->show();
    // The edit hands its own binding to the dialog inside it, and these two checks show that both
    // name the same source and field.
    EXPECT_EQ(edit->DateDialog()->GetDataSource(), &source);
    EXPECT_EQ(edit->DateDialog()->GetDataField(), QStringLiteral("HELD"));
    EXPECT_EQ(edit->text(), QStringLiteral("09/03/1997"));
    ModalDriver::expect([](QWidget *cal) {
        EXPECT_EQ(asCalendar(cal)->GetDate().date(), QDate(1997, 3, 9));
        pressKey(grid(cal), Qt::Key_Up, Qt::AltModifier);
        ModalDriver::click(cal, QStringLiteral("OkBtn"));
    });
    // The click does not return until the calendar is closed, so the text, state and field below
    // are those left after OK. A year back from 9 March 1997 gives 09/03/1996.
    clickButton(edit->SpeedButton);
    EXPECT_EQ(edit->text(), QStringLiteral("09/03/1996"));
    EXPECT_EQ(table.State(), dsEdit);
    EXPECT_EQ(table.FieldByName(QStringLiteral("HELD"))->AsDateTime().date(), QDate(1996, 3, 9));
    renderToPng(window.get(), QStringLiteral("editdate-dbeditdatedlg"));
}

TEST_F(DBDateTest, DateEditButtonOnAnEmptyFieldShowsNowAfterCancel)
{
    gotoId(2);
    auto window = shownWindow(300, 60);
    auto *edit = new TDBEditDateDlg(window.get());
    edit->setGeometry(10, 10, 200, 21);
    edit->SetDataSource(&source);
    edit->SetDataField(QStringLiteral("STAMP"));
    edit->show();
    EXPECT_EQ(edit->text(), QString());
    ModalDriver::expect([](QWidget *cal) { ModalDriver::click(cal, QStringLiteral("CancelBtn")); });
    pressKey(edit, Qt::Key_Return, Qt::ControlModifier);   // Ctrl+Enter opens the calendar too
    // The expected text comes from the same conversion function, so the test does not depend on
    // how the locale writes a time.
    EXPECT_EQ(edit->text(), DateTimeToStr(kNow));
    EXPECT_EQ(table.FieldByName(QStringLiteral("STAMP"))->AsDateTime(), kNow);
}

TEST_F(DBDateTest, DateEditButtonWithoutBindingShowsTheDialogsMessage)
{
    auto window = shownWindow(300, 60);
    auto *edit = new TDBEditDateDlg(window.get());
    edit->show();
    // Has to exist before the click, so that the errors raised inside the event handlers end up in
    // its list. The button and the key each add one message, and neither opens a calendar.
    ErrorCapture errors;
    clickButton(edit->SpeedButton);
    pressKey(edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(errors.messages(), (QStringList{QStringLiteral("DataSource not set"), QStringLiteral("DataSource not set")}));
}

TEST_F(DBDateTest, EditButtonHandlerTextGoesIntoTheEditOnlyNotTheDataset)
{
    gotoId(1);
    auto window = shownWindow(300, 60);
    auto *edit = new TDBEditBtn(window.get());
    edit->setGeometry(10, 10, 200, 21);
    edit->SetDataSource(&source);
    edit->SetDataField(QStringLiteral("TITLE"));
    edit->show();
    ASSERT_EQ(edit->text(), QStringLiteral("Opening"));
    QString seen;
    // The handler gets the edit's text by reference: it reads the present value from it and leaves
    // the new one in it.
    edit->OnBtnClick = [&](QObject *sender, QString &text) {
        EXPECT_EQ(sender, edit);
        seen = text;
        text = QStringLiteral("Picked");
    };
    clickButton(edit->SpeedButton);
    EXPECT_EQ(seen, QStringLiteral("Opening"));
    EXPECT_EQ(edit->text(), QStringLiteral("Picked"));
    EXPECT_EQ(table.State(), dsBrowse) << "the edit does not put the dataset into edit mode itself";
    EXPECT_EQ(table.FieldByName(QStringLiteral("TITLE"))->AsString(), QStringLiteral("Opening"));
}

// A value set by the button's handler was never written: the link was marked modified only by
// keystrokes. While the dataset is being edited, it is written as a typed one is.
TEST_F(DBDateTest, EditButtonHandlerValueIsWrittenWhenTheDatasetIsBeingEdited)
{
    // The order of the rows matters, as both use record 1. The read-only row leaves Opening
    // stored, so the second starts from the same value; run the other way round, the first would
    // find Picked.
    const struct {
        const char *name;
        bool readOnly;
        QString stored;   // what the record holds after Post
    } rows[] = {{"ReadOnlyEdit", true, QStringLiteral("Opening")}, {"Editable", false, QStringLiteral("Picked")}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        gotoId(1);
        auto window = shownWindow(300, 60);
        auto *edit = new TDBEditBtn(window.get());
        edit->setGeometry(10, 10, 200, 21);
        edit->SetDataSource(&source);
        edit->SetDataField(QStringLiteral("TITLE"));
        edit->SetReadOnly(r.readOnly);
        edit->show();
        edit->OnBtnClick = [](QObject *, QString &text) { text = QStringLiteral("Picked"); };
        // Edit mode must be entered before the click. In browse mode the handler's text stays in
        // the edit alone, as the previous test shows.
        table.Edit();
        clickButton(edit->SpeedButton);
        table.Post();   // asks its controls for their values, as leaving the edit would
        // A separate cursor is opened because stored() returns a date and TITLE is text.
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(QStringLiteral("Events"));
        t.Open();
        ASSERT_TRUE(t.Locate(QStringLiteral("ID"), 1, {}));
        EXPECT_EQ(t.FieldByName(QStringLiteral("TITLE"))->AsString(), r.stored);
    }
}

// A read-only date edit still opened the calendar and wrote the picked date into its field.
TEST_F(DBDateTest, AReadOnlyDateEditNeverWritesItsField)
{
    gotoId(1);
    auto window = shownWindow(300, 60);
    auto *edit = new TDBEditDateDlg(window.get());
    edit->setGeometry(10, 10, 200, 21);
    edit->SetDataSource(&source);
    edit->SetDataField(QStringLiteral("HELD"));
    edit->SetReadOnly(true);
    edit->show();
    ErrorCapture errors;
    clickButton(edit->SpeedButton);                         // no calendar is expected: none may open
    pressKey(edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(ModalDriver::pending(), 0);
    EXPECT_EQ(table.State(), dsBrowse);
    EXPECT_EQ(table.FieldByName(QStringLiteral("HELD"))->AsDateTime().date(), QDate(1997, 3, 9));
    EXPECT_EQ(edit->text(), QStringLiteral("09/03/1997"));
    // Being read-only is not an error: the click and the key are ignored without a message.
    EXPECT_TRUE(errors.messages().isEmpty());
}

TEST_F(DBDateTest, EditButtonSharesTheButtonMechanics)
{
    struct Case { const char *name; Qt::KeyboardModifiers mods; bool runs; };
    // The modifiers must match exactly. Ctrl+Enter runs the handler, but adding Shift to it does
    // not.
    const Case cases[] = {{"Ctrl+Enter", Qt::ControlModifier, true}, {"Enter", Qt::NoModifier, false},
                          {"Shift+Enter", Qt::ShiftModifier, false},
                          {"Ctrl+Shift+Enter", Qt::ControlModifier | Qt::ShiftModifier, false}};
    auto window = shownWindow(300, 60);
    auto *edit = new TDBEditBtn(window.get());
    edit->setGeometry(10, 10, 121, 21);
    edit->SetDataSource(&source);
    edit->SetDataField(QStringLiteral("TITLE"));
    edit->show();
    EXPECT_EQ(edit->SpeedButton->size(), QSize(16, 16));
    EXPECT_EQ(edit->textMargins().right(), 0);
    // The right text margin is set in Loaded, not in the constructor: it goes from 0 to 16, the
    // width of the button, so that text does not run under it.
    edit->Loaded();
    EXPECT_EQ(edit->textMargins().right(), 16);
    int runs = 0;
    edit->OnBtnClick = [&](QObject *, QString &) { ++runs; };
    for (const Case &c : cases) {
        runs = 0;
        pressKey(edit, Qt::Key_Return, c.mods);
        EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
    }
}

// The data-aware edits and the grid refused "7/4/2021" where the date prompt took it, and the other
// way round: one reader and one writer serve them all, in every locale.
TEST_F(DBDateTest, FieldsTakeTheTextTheDatePromptTakesInEveryLocale)
{
    gotoId(1);
    table.Edit();
    TField *held = table.FieldByName(QStringLiteral("HELD"));
    TField *stamp = table.FieldByName(QStringLiteral("STAMP"));
    // With every filter open this asks Qt for all the locales it knows; C is added by hand so that
    // it is covered whatever that list holds.
    for (const QLocale &l : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)
                                + QList<QLocale>{QLocale::c()}) {
        LocaleScope scope(l);
        // Day and month are both below 13, so a reader that swaps them yields a valid but wrong
        // date, 7 April instead of 4 July, and the comparison catches it.
        const QDate d(2021, 7, 4);
        held->SetAsString(DateToStr(d));
        ASSERT_EQ(held->AsDateTime().date(), d) << l.name().toStdString();
        // The other direction: the text the field writes must be readable by the function behind
        // the date prompt.
        ASSERT_EQ(StrToDate(held->AsString()), d) << l.name().toStdString();
        // The ISO form must be accepted whatever order or separators the locale uses.
        held->SetAsString(QStringLiteral("2024-01-01"));
        ASSERT_EQ(held->AsDateTime().date(), QDate(2024, 1, 1)) << l.name().toStdString();
        // An afternoon hour and odd seconds show what the text loses: without its AM/PM mark 15:30
        // would read back as 03:30, and without seconds the 5 would be gone.
        const QDateTime dt(QDate(2021, 7, 4), QTime(15, 30, 5));
        stamp->SetAsString(DateTimeToStr(dt));
        ASSERT_EQ(stamp->AsDateTime(), dt) << l.name().toStdString() << " " << stamp->AsString().toStdString();
    }
    // All values went into the buffer of one open edit, so nothing reaches the file.
    table.Cancel();
}

// The grid's cell editor takes the text the date prompt and the date edit take: C, a fresh machine's
// locale, included.
TEST_F(DBDateTest, AGridCellTakesTheDatePromptsText)
{
    for (const QLocale &l : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        SCOPED_TRACE(l.name().toStdString());
        LocaleScope scope(l);
        gotoId(1);
        auto window = shownWindow(400, 200);
        auto *grid = new TDBGrid(window.get());
        grid->setGeometry(0, 0, 400, 200);
        grid->SetDataSource(&source);
        grid->show();
        // Lets the grid handle its pending show and layout events before its model is searched.
        QApplication::processEvents();
        int column = -1;
        // The column is found by its heading, so the test does not rely on the field order. If
        // none matches, column stays -1 and the ASSERT below stops the test.
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("HELD"))
                column = c;
        ASSERT_GE(column, 0);
        // Row 0 is expected to be record 1. Record 2 has no date, so the check for 9 March 1997 in
        // the editor would fail on it.
        const QModelIndex cell = grid->model()->index(0, column);
        grid->setFocus();
        grid->setCurrentIndex(cell);
        pressKey(grid, Qt::Key_F2);
        // The cell editor is reached as the widget with the focus once F2 has opened it, which is
        // why the grid was focused and the cell made current first.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(StrToDate(editor->text()), QDate(1997, 3, 9)) << editor->text().toStdString();
        editor->setText(DateToStr(QDate(2021, 7, 4)));
        pressKey(editor, Qt::Key_Return);
        // Gives a commit that the Return key may only have queued the chance to run before the
        // field is read.
        QApplication::processEvents();
        EXPECT_EQ(table.FieldByName(QStringLiteral("HELD"))->AsDateTime().date(), QDate(2021, 7, 4));
        // Puts 9 March 1997 back, so each locale starts from the same value.
        table.Cancel();
    }
}
