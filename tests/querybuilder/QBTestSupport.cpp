#include "QBTestSupport.h"

#include "platform/engine/Driver.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "support/SampleData.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QDate>
#include <QDir>
#include <QTabBar>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qbtest {

Fixture &Fixture::instance()
{
    static Fixture f;
    return f;
}

Fixture::Fixture()
{
    // A dialog without a data file works on "QDataFile" in the current folder: keep that folder ours.
    QDir::setCurrent(dir.path());
    qputenv("VANDRA_ENGINE_CONFIG", dir.file(QStringLiteral("engine.ini")).toLocal8Bit());
    vandra::data::reloadEngineConfig();
    sqliteFile = dir.file(QStringLiteral("parts.sqlite"));
    exec(QStringLiteral(
        "CREATE TABLE Parts (Code INTEGER PRIMARY KEY, Name TEXT, State TEXT, Kind TEXT);"
        "CREATE TABLE Items (Code INTEGER, Kind TEXT, Date TEXT, Value INTEGER);"
        "INSERT INTO Parts VALUES (1,'Bolt','New','Tool'),(2,'Axle','Old','Part'),(3,'Cog','New','Part');"
        "INSERT INTO Items VALUES (1,'Tool','2024-01-05',10),(2,'Part','2024-02-01',7),(3,'Part','2024-03-09',4),"
        "(1,'Tool','2024-04-11',1);"));
    Session->AddAlias(kSqliteAlias, QStringLiteral("SQLITE"), QStringList{QStringLiteral("DATABASE NAME=") + sqliteFile});
    Session->AddStandardAlias(kFilesAlias, dir.path(), QStringLiteral("PARADOX"));
}

void Fixture::exec(const QString &sql) const
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(sqliteFile.toUtf8().constData(), &db), SQLITE_OK);
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

namespace {

QPoint pointOfRow(QListWidget *list, int row)
{
    if (row < list->count())
        return list->visualItemRect(list->item(row)).center();
    // Below the last item: under the last item's rectangle, inside the viewport.
    const QRect last = list->count() ? list->visualItemRect(list->item(list->count() - 1)) : QRect(0, 0, 10, 0);
    QPoint p(last.center().x(), last.bottom() + 4);
    EXPECT_LT(p.y(), list->viewport()->height()) << "the list is too short to drop below its last item";
    return p;
}

void mouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::KeyboardModifiers mods)
{
    const QPointF local(pos);
    const QPointF global(target->mapToGlobal(pos));
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, global, Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(target, &e);
}

QWidget *dropTarget(QWidget *w)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(w))
        return view->viewport();
    return w;
}

bool deliverDrop(QWidget *target, QObject *source, const QPoint &pos)
{
    QWidget *t = dropTarget(target);
    std::unique_ptr<QMimeData> data(TQBListBox::dragData(source));
    QDragEnterEvent enter(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t, &drop);
    return drop.isAccepted();
}

} // namespace

void clickItem(QListWidget *list, int row, bool extend)
{
    const QPoint p = pointOfRow(list, row);
    const Qt::KeyboardModifiers mods = extend ? Qt::ControlModifier : Qt::NoModifier;
    mouse(list->viewport(), QEvent::MouseButtonPress, p, mods);
    mouse(list->viewport(), QEvent::MouseButtonRelease, p, mods);
}

void doubleClickItem(QListWidget *list, int row)
{
    const QPoint p = pointOfRow(list, row);
    clickItem(list, row);
    mouse(list->viewport(), QEvent::MouseButtonDblClick, p, Qt::NoModifier);
    mouse(list->viewport(), QEvent::MouseButtonRelease, p, Qt::NoModifier);
}

void pressKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

bool dragItem(QListWidget *source, int row, QWidget *target, int dropRow)
{
    const QPoint press = pointOfRow(source, row);
    mouse(source->viewport(), QEvent::MouseButtonPress, press, Qt::NoModifier);
    QPoint at(5, 5);
    if (auto *list = qobject_cast<QListWidget *>(target); list && dropRow >= 0)
        at = pointOfRow(list, dropRow);
    return deliverDrop(target, source, at);
}

bool dropOn(QWidget *target, QObject *source)
{
    return deliverDrop(target, source, QPoint(5, 5));
}

void userClick(QAbstractButton *button)
{
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
    const QPoint p = button->rect().center();
    mouse(button, QEvent::MouseButtonPress, p, Qt::NoModifier);
    mouse(button, QEvent::MouseButtonRelease, p, Qt::NoModifier);
}

void typeText(QWidget *edit, const QString &text, bool enter)
{
    QLineEdit *le = qobject_cast<QLineEdit *>(edit);
    if (auto *combo = qobject_cast<QComboBox *>(edit))
        le = combo->lineEdit();
    ASSERT_NE(le, nullptr);
    le->setFocus();
    le->selectAll();
    pressKey(le, Qt::Key_Delete);
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(le, &press);
    }
    if (enter)
        pressKey(le, Qt::Key_Return);
}

void clickTab(TQAlias &dlg, int page)
{
    QTabBar *bar = dlg.PageControl->tabBar();
    ASSERT_TRUE(bar->isVisible() && dlg.PageControl->isTabVisible(page)) << "tab " << page << " is hidden";
    const QPoint p = bar->tabRect(page).center();
    mouse(bar, QEvent::MouseButtonPress, p, Qt::NoModifier);
    mouse(bar, QEvent::MouseButtonRelease, p, Qt::NoModifier);
    ASSERT_EQ(dlg.PageControl->currentIndex(), page);
}

QStringList visibleTabs(const TQAlias &dlg)
{
    QStringList out;
    if (!dlg.PageControl->tabBar()->isVisible())
        return out;
    for (int i = 0; i < dlg.PageControl->count(); ++i)
        if (dlg.PageControl->isTabVisible(i))
            out << dlg.PageControl->tabText(i);
    return out;
}

} // namespace qbtest

namespace qbtest {

namespace {
QMap<QString, QString> pgServer(const QString &database)
{
    return {{QStringLiteral("SERVER NAME"), qEnvironmentVariable("PGHOST")},
            {QStringLiteral("PORT"), qEnvironmentVariable("PGPORT")},
            {QStringLiteral("USER NAME"), qEnvironmentVariable("PGUSER")},
            {QStringLiteral("DATABASE NAME"), database}};
}
} // namespace

PgTestDatabase::PgTestDatabase(const QString &aliasName) : alias(aliasName)
{
    if (!qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE"))
        return;
    name = QStringLiteral("qb_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->bounded(1000000));
    auto admin = vandra::engine::connect(QStringLiteral("POSTGRES"), pgServer(qEnvironmentVariable("PGDATABASE")));
    admin->execSql(QStringLiteral("CREATE DATABASE %1").arg(name), {});
    QStringList lines;
    const auto p = pgServer(name);
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        lines << it.key() + QLatin1Char('=') + it.value();
    Session->AddAlias(alias, QStringLiteral("POSTGRES"), lines);
    available = true;
}

PgTestDatabase::~PgTestDatabase()
{
    if (!available)
        return;
    try {
        Session->DropConnections();
        auto admin = vandra::engine::connect(QStringLiteral("POSTGRES"), pgServer(qEnvironmentVariable("PGDATABASE")));
        admin->execSql(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), {});
    } catch (const std::exception &) {
        // The server is thrown away after the run; a database left behind harms nothing.
    }
}

void PgTestDatabase::exec(const QString &sql, const QVector<QVariant> &params) const
{
    auto c = vandra::engine::connect(QStringLiteral("POSTGRES"), pgServer(name));
    c->execSql(sql, params);
}

} // namespace qbtest

namespace qbtest {

void writeSqliteNames(const QString &file, const char *createSql, const char *table, const QStringList &names,
                      const QString &alias)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, createSql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    const QByteArray insert = QByteArray("INSERT INTO ") + table + " VALUES (?, ?)";
    ASSERT_EQ(sqlite3_prepare_v2(db, insert.constData(), -1, &st, nullptr), SQLITE_OK);
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray code = "H" + QByteArray::number(i), name = names[i].toUtf8();
        sqlite3_bind_text(st, 1, code.constData(), int(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    Session->AddAlias(alias, QStringLiteral("SQLITE"), {QStringLiteral("DATABASE NAME=") + file});
}

void writeStandardNames(const QString &folder, const QStringList &names, const QString &alias)
{
    vandra::test::writeSampleFolder(folder);
    Session->AddStandardAlias(alias, folder, QStringLiteral("PARADOX"));
    TDatabase *db = Session->OpenDatabase(alias);
    {
        auto parts = db->connection()->openTable(QStringLiteral("Parts.db"), {}, false);
        for (int i = 0; i < names.size(); ++i)
            parts->insertRecord({QStringLiteral("H%1").arg(i), names[i], QStringLiteral("New"), 1.0, QDate(2024, 1, 1), QVariant()});
        parts->flush();
    }
    Session->CloseDatabase(db);
}

} // namespace qbtest
