// Helpers of the table structure tests: a shown, active editor form and user gestures on it, and the
// independent readers (python3-dbfread, the sqlite3 and psql clients) that check created tables.
#pragma once

#include "tablestruct/Form_TableDef.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace vandra::test::ts {

// Shows `w` and waits (events only) until it is the active window, so focus moves as for a user.
inline void showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    QElapsedTimer t;
    t.start();
    while (!w->isActiveWindow() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(w->isActiveWindow()) << "the form did not become active";
}

// A click on row `row` of the field list: the list gets the focus, then the row is selected.
inline void clickRow(TFormTableDef &f, int row)
{
    f.ListView1->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    QTreeWidgetItem *item = f.ListView1->topLevelItem(row);
    ASSERT_NE(item, nullptr) << "no row " << row;
    f.ListView1->setCurrentItem(item);
    f.ListView1->clearSelection();
    item->setSelected(true);
}

// A click on index `row` of the index name list.
inline void clickIndex(TFormTableDef &f, int row)
{
    f.ListBox3->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    QListWidgetItem *item = f.ListBox3->item(row);
    ASSERT_NE(item, nullptr) << "no index " << row;
    f.ListBox3->setCurrentItem(item);
    item->setSelected(true);
    Q_EMIT f.ListBox3->itemClicked(item);
}

// Selects exactly the items with these texts in a field list, as ctrl-clicks would.
inline void selectItems(QListWidget *list, const QStringList &texts)
{
    list->setFocus(Qt::MouseFocusReason);
    list->clearSelection();
    for (const QString &t : texts) {
        const auto found = list->findItems(t, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << "no item " << t.toStdString();
        found.first()->setSelected(true);
    }
}

inline QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

inline QStringList rowTexts(const TFormTableDef &f, int row)
{
    QTreeWidgetItem *r = f.ListView1->topLevelItem(row);
    if (!r)
        return {};
    return {r->text(0), r->text(1), r->text(2), r->text(3)};
}

inline QString selectedRowName(const TFormTableDef &f)
{
    const auto sel = f.ListView1->selectedItems();
    return sel.isEmpty() ? QString() : sel.first()->text(0);
}

inline QString pythonInterpreter()
{
    // The distribution's interpreter has python3-dbfread; a user's pyenv may not.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

inline bool havePythonModule(const char *module)
{
    QProcess p;
    p.start(pythonInterpreter(), {QStringLiteral("-c"), QStringLiteral("import %1").arg(QLatin1String(module))});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QByteArray runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// The fields of a dBASE file as python3-dbfread reads them: "NAME:TYPE:LENGTH:DECIMALS" each.
inline QStringList dbfreadFields(const QString &file)
{
    const QString script = QStringLiteral(
        "import dbfread, json, sys\n"
        "t = dbfread.DBF(sys.argv[1], load=False)\n"
        "print(json.dumps(['%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields]))\n");
    const QByteArray out = runProgram(pythonInterpreter(), {QStringLiteral("-c"), script, file});
    QStringList fields;
    for (const QJsonValue &v : QJsonDocument::fromJson(out).array())
        fields << v.toString();
    return fields;
}

} // namespace vandra::test::ts
