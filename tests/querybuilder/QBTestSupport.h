// Shared pieces of the query builder tests: a session with a SQLite alias over a small parts/items
// database and a desktop alias for the data files, and user actions on the builder dialog (clicks on
// list items with modifiers, presses and drops between and within lists, entering pages by their
// tab as a user would).
#pragma once

#include "support/TempDir.h"

#include "querybuilder/QAliasU.h"

#include <QStringList>
#include <QVariant>
#include <QVector>

namespace qbtest {

// Aliases registered for the whole test binary, in a private engine configuration file:
//   "QBSQLITE" (SQLITE) over parts.sqlite with tables Parts (Code, Name, State, Kind) and
//   Items (Code, Kind, Date, Value); "QBFILES" (STANDARD) over the folder of the data files.
struct Fixture {
    static Fixture &instance();
    vandra::test::TempDir dir;
    QString sqliteFile;
    QString filesDir() const { return dir.path(); }
    // Runs SQL on the SQLite file with the sqlite3 library itself (not our engine).
    void exec(const QString &sql) const;

private:
    Fixture();
};

inline const QString kSqliteAlias = QStringLiteral("QBSQLITE");
inline const QString kFilesAlias = QStringLiteral("QBFILES");

// Items of a list widget, top to bottom.
QStringList items(const QListWidget *list);
// Clicks the item at `row` (Ctrl held when `extend`), as a user selects in a list.
void clickItem(QListWidget *list, int row, bool extend = false);
void doubleClickItem(QListWidget *list, int row);
void pressKey(QWidget *w, int key);
// Presses the mouse on the item at `row` of `source` (or below the last item when row == count) and
// drops what the press started onto `target` at its item `dropRow` (below the last item when
// dropRow == target count). Returns whether the target accepted the drag.
bool dragItem(QListWidget *source, int row, QWidget *target, int dropRow = -1);
// Delivers a drag from `source` onto a widget without a press (for edits and buttons).
bool dropOn(QWidget *target, QObject *source);
// Clicks a button with the mouse, so an error raised by its handler reaches the error box.
void userClick(QAbstractButton *button);
// Types `text` into an edit (or an editable combo box) and, when `enter`, presses Enter in it.
void typeText(QWidget *edit, const QString &text, bool enter = false);
// Makes the page current by clicking its tab (the tab must be visible).
void clickTab(TQAlias &dlg, int page);
// The captions of the visible tabs, in order.
QStringList visibleTabs(const TQAlias &dlg);

// Hostile-answer fixtures. Makes `file` a SQLite database: runs `createSql` (which must create
// `table` with two text columns) and writes one row (code "H<i>", name) per name, with bound values,
// through the sqlite3 library itself; then registers it as a SQLITE alias `alias`.
void writeSqliteNames(const QString &file, const char *createSql, const char *table, const QStringList &names,
                      const QString &alias);
// Writes the sample folder into `folder`, adds one Parts.db row (code "H<i>", name) per name and
// registers the folder as a STANDARD alias `alias`.
void writeStandardNames(const QString &folder, const QStringList &names, const QString &alias);

// A database of its own on the PostgreSQL test server (VANDRA_PG_AVAILABLE), registered as alias
// `alias`, dropped again by the destructor; `available` is false without a server.
struct PgTestDatabase {
    explicit PgTestDatabase(const QString &alias);
    ~PgTestDatabase();
    // Runs SQL on it through our engine (setup only).
    void exec(const QString &sql, const QVector<QVariant> &params = {}) const;
    bool available = false;
    QString name, alias;
};

} // namespace qbtest
