#include "support/QtPrinters.h"
#include "platform/core/Dialogs.h"
#include "support/ModalDriver.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using vandra::test::ModalDriver;

TEST(Dialogs, ConfirmationAnswersOkOrCancel)
{
    const struct {
        const char *button;
        TModalResult result;
    } cases[] = {{"OK", mrOk}, {"Cancel", mrCancel}};
    for (const auto &c : cases) {
        QString title, text;
        ModalDriver::expect([&](QWidget *dlg) {
            title = dlg->windowTitle();
            text = ModalDriver::find<QLabel>(dlg, QStringLiteral("Message"))->text();
            EXPECT_TRUE(ModalDriver::find<QPushButton>(dlg, QStringLiteral("OK"))->isDefault());
            if (QLatin1String(c.button) == QLatin1String("OK"))
                vandra::test::renderToPng(dlg, QStringLiteral("core-messagedlg-confirm"));
            ModalDriver::click(dlg, QString::fromLatin1(c.button));
        });
        EXPECT_EQ(MessageDlg(QStringLiteral("File Exists, override ?"), mtConfirmation, {mbOK, mbCancel}), c.result)
            << c.button;
        EXPECT_EQ(title, QLatin1String("Confirm"));
        EXPECT_EQ(text, QLatin1String("File Exists, override ?"));
    }
}

TEST(Dialogs, EscapeGivesTheCancelLikeResult)
{
    const struct {
        const char *name;
        TMsgDlgButtons buttons;
        TModalResult escape;
    } cases[] = {
        {"OK Cancel", {mbOK, mbCancel}, mrCancel},
        {"Yes No", {mbYes, mbNo}, mrNo},
        {"OK alone", {mbOK}, mrOk},
    };
    for (const auto &c : cases) {
        ModalDriver::expect([](QWidget *dlg) { ModalDriver::reject(dlg); });
        EXPECT_EQ(MessageDlg(QStringLiteral("?"), mtWarning, c.buttons), c.escape) << c.name;
    }
}

TEST(Dialogs, ShowMessageIsCaptionedWithTheApplicationName)
{
    QString title;
    ModalDriver::expect([&](QWidget *dlg) {
        title = dlg->windowTitle();
        vandra::test::renderToPng(dlg, QStringLiteral("core-showmessage"));
        ModalDriver::click(dlg, QStringLiteral("OK"));
    });
    ShowMessage(QStringLiteral("Query Opened."));
    EXPECT_EQ(title, QCoreApplication::applicationName());
}

TEST(Dialogs, InputQueryReturnsTheTypedTextOrKnowsCancel)
{
    QString value = QStringLiteral("old");
    QString prompt, caption, startText;
    ModalDriver::expect([&](QWidget *dlg) {
        caption = dlg->windowTitle();
        prompt = ModalDriver::find<QLabel>(dlg, QStringLiteral("Prompt"))->text();
        startText = ModalDriver::find<QLineEdit>(dlg, QStringLiteral("Edit"))->text();
        ModalDriver::type(dlg, QStringLiteral("Edit"), QStringLiteral("Tool"));
        vandra::test::renderToPng(dlg, QStringLiteral("core-inputquery"));
        ModalDriver::click(dlg, QStringLiteral("OK"));
    });
    EXPECT_TRUE(InputQuery(QStringLiteral("Variable Value"), QStringLiteral("Kind of part"), value));
    EXPECT_EQ(value, QLatin1String("Tool"));
    EXPECT_EQ(caption, QLatin1String("Variable Value"));
    EXPECT_EQ(prompt, QLatin1String("Kind of part"));
    EXPECT_EQ(startText, QLatin1String("old"));

    ModalDriver::expect([](QWidget *dlg) {
        ModalDriver::type(dlg, QStringLiteral("Edit"), QStringLiteral("typed then cancelled"));
        ModalDriver::click(dlg, QStringLiteral("Cancel"));
    });
    EXPECT_FALSE(InputQuery(QStringLiteral("c"), QStringLiteral("p"), value));
    EXPECT_EQ(value, QLatin1String("Tool")) << "Cancel leaves the value";

    ModalDriver::expect([](QWidget *dlg) { ModalDriver::reject(dlg); });
    EXPECT_EQ(InputBox(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("dflt")), QLatin1String("dflt"));
    ModalDriver::expect([](QWidget *dlg) {
        ModalDriver::type(dlg, QStringLiteral("Edit"), QString());
        ModalDriver::click(dlg, QStringLiteral("OK"));
    });
    EXPECT_EQ(InputBox(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("dflt")), QString())
        << "an emptied edit confirmed with OK is the empty text";
}

TEST(Dialogs, HostFiltersBecomeQtNameFilters)
{
    EXPECT_EQ(TOpenDialog::nameFilters(QStringLiteral("Paradox Tables (*.DB)|*.DB|xBase Tables (*.DBF)|*.DBF|All (*.*)|*.*")),
              (QStringList{"Paradox Tables (*.DB)", "xBase Tables (*.DBF)", "All (*.*)"}));
    EXPECT_EQ(TOpenDialog::nameFilters(QStringLiteral("Tables|*.db;*.dbf")), QStringList{"Tables (*.db *.dbf)"});
    EXPECT_EQ(TOpenDialog::nameFilters(QString()), QStringList{});
}

TEST(Dialogs, OpenAndSaveDialogsStartWhereToldAndReturnTheChosenFile)
{
    vandra::test::TempDir dir;
    for (const char *name : {"Parts.DB", "Orders.DBF"}) {
        QFile f(dir.file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TOpenDialog open;
    open.SetTitle(QStringLiteral("Please Select a Table for structure import"));
    open.SetFilter(QStringLiteral("Paradox Tables (*.DB)|*.DB|xBase Tables (*.DBF)|*.DBF|All (*.*)|*.*"));
    open.SetFilterIndex(2);
    open.SetInitialDir(dir.path());
    open.SetOptions(ofFileMustExist);
    QString title, filter, folder;
    ModalDriver::expect([&](QWidget *dlg) {
        title = dlg->windowTitle();
        auto *fd = qobject_cast<QFileDialog *>(dlg);
        ASSERT_TRUE(fd) << "a Qt file dialog";
        EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
        filter = fd->selectedNameFilter();
        folder = fd->directory().absolutePath();
        ModalDriver::type(dlg, QStringLiteral("fileNameEdit"), QStringLiteral("Orders.DBF"));
        vandra::test::renderToPng(dlg, QStringLiteral("core-opendialog"));
        ModalDriver::accept(dlg);
    });
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(title, QLatin1String("Please Select a Table for structure import"));
    EXPECT_EQ(filter, QLatin1String("xBase Tables (*.DBF)"));
    EXPECT_EQ(folder, QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(open.GetFileName()).absoluteFilePath(), QFileInfo(dir.file("Orders.DBF")).absoluteFilePath());

    ModalDriver::expect([](QWidget *dlg) { ModalDriver::reject(dlg); });
    EXPECT_FALSE(open.Execute());
    EXPECT_TRUE(open.GetFileName().endsWith(QLatin1String("Orders.DBF"))) << "Cancel keeps the file name";

    TSaveDialog save;
    save.SetDefaultExt(QStringLiteral("*.DB"));
    save.SetInitialDir(dir.path());
    ModalDriver::expect([](QWidget *dlg) {
        ModalDriver::type(dlg, QStringLiteral("fileNameEdit"), QStringLiteral("NewTable"));
        ModalDriver::accept(dlg);
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(QFileInfo(save.GetFileName()).fileName(), QLatin1String("NewTable.DB")) << "the default extension is added";
}

TEST(Dialogs, ShowModalMapsDialogResults)
{
    const struct {
        const char *name;
        std::function<void(QDialog *)> close;
        TModalResult result;
    } cases[] = {
        {"accept", [](QDialog *d) { d->accept(); }, mrOk},
        {"reject", [](QDialog *d) { d->reject(); }, mrCancel},
        {"done(mrYes)", [](QDialog *d) { d->done(mrYes); }, mrYes},
    };
    for (const auto &c : cases) {
        QDialog dlg;
        ModalDriver::expect([&](QWidget *w) { c.close(qobject_cast<QDialog *>(w)); });
        EXPECT_EQ(vandra::ShowModal(dlg), c.result) << c.name;
    }
}
