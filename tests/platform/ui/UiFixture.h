// Shared fixture of the data-aware control tests: a temporary folder with its own engine configuration
// and a SQLITE alias on a fresh database file, a Parts table filled through TTable, a large table
// filled by one SQL statement, an independent reader of the database file (the SQLite C library), and
// input helpers that drive widgets with real mouse and key events, as a user would.
#pragma once

#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "support/QtPrinters.h"
#include "support/EngineConfigScope.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

namespace vandra::test {

class UiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_config.reset();   // the old scope restores the configuration before the new one sets its own
        m_config = std::make_unique<EngineConfigScope>(QStringLiteral("UIDB"), QStringLiteral("ui.sqlite"));
        m_alias = m_config->alias;
        m_file = m_config->databaseFile;
    }
    void TearDown() override
    {
        window.reset();
        source.reset();
        table.reset();
        m_config.reset();
    }

    // The Parts table (createParts) with a data source over it, and a shown window holding a new `W`
    // named `name` above a plain line edit (`other`, somewhere for the focus to go). The table is
    // opened once the window shows; binding the control is the caller's.
    template <typename W>
    W *openPartsWindow(const QString &name, QSize size = {})
    {
        createParts();
        table = std::make_unique<TTable>();
        table->SetDatabaseName(m_alias);
        table->SetTableName(QStringLiteral("Parts"));
        source = std::make_unique<TDataSource>();
        source->SetDataSet(table.get());
        window = std::make_unique<QWidget>();
        auto *lay = new QVBoxLayout(window.get());
        auto *control = new W(window.get());
        control->SetName(name);
        other = new QLineEdit(window.get());
        lay->addWidget(control);
        lay->addWidget(other);
        if (size.isValid())
            window->resize(size);
        window->show();
        window->activateWindow();
        table->Open();
        return control;
    }

    // Parts(ID integer primary, NAME string(20), CITY string(20), PRICE float), five rows in ID order.
    void createParts()
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(QStringLiteral("Parts"));
        t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
        t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 20, false);
        t.FieldDefs()->Add(QStringLiteral("CITY"), ftString, 20, false);
        t.FieldDefs()->Add(QStringLiteral("PRICE"), ftFloat, 0, false);
        t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        t.IndexDefs()->Add(QStringLiteral("ByName"), QStringLiteral("NAME"), {});
        t.CreateTable();
        t.Open();
        const struct { int id; const char *name; const char *city; double price; } rows[] = {
            {1, "Bolt", "Oslo", 1.5}, {2, "Anchor", "Bergen", 10}, {3, "Chain", "Oslo", 7.25},
            {4, "Anvil", "Bergen", 30}, {5, "Bracket", "Trondheim", 2}};
        for (const auto &r : rows) {
            t.Append();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(r.id);
            t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(r.name));
            t.FieldByName(QStringLiteral("CITY"))->SetAsString(QString::fromLatin1(r.city));
            t.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(r.price);
            t.Post();
        }
        t.Close();
    }

    // Big(ID integer primary, LABEL string(30)) with `rows` rows: ID 1..rows, LABEL "Row <ID>".
    void createBig(int rows)
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(QStringLiteral("Big"));
        t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
        t.FieldDefs()->Add(QStringLiteral("LABEL"), ftString, 30, false);
        t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        t.CreateTable();
        TQuery q;
        q.SetDatabaseName(m_alias);
        q.SetSQLText(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "INSERT INTO Big (ID, LABEL) SELECT i, 'Row ' || i FROM n")
                         .arg(rows));
        q.ExecSQL();
    }

    // One value read from the database file by SQLite itself, not through our engine.
    QString readBack(const QString &sql) const
    {
        sqlite3 *db = nullptr;
        QString out = QStringLiteral("<no row>");
        if (sqlite3_open_v2(m_file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return QStringLiteral("<cannot open>");
        }
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    std::unique_ptr<EngineConfigScope> m_config;
    QString m_alias;
    QString m_file;

public:   // the cases of a test reach these through the fixture object
    std::unique_ptr<TTable> table;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<QWidget> window;
    QLineEdit *other = nullptr;
};

// Input as a user gives it. Keys go to the widget that has the focus (an open cell editor, say), else
// to `w`; the events posted in reply are processed before the call returns.
inline void key(QWidget *w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : w, &release);
    // Item views commit an editor's data through a queued call.
    QApplication::processEvents();
}

inline void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        const int k = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : 0;
        key(w, k ? k : Qt::Key_unknown, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

inline void clickCell(QAbstractItemView *view, const QModelIndex &index, bool twice = false)
{
    const QPoint p = view->visualRect(index).center();
    const QPoint g = view->viewport()->mapToGlobal(p);
    QMouseEvent press(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
    if (twice) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dbl);
        QApplication::sendEvent(view->viewport(), &release);
    }
}

} // namespace vandra::test
