// docs/field-types.md says per engine which field types CreateTable refuses; each connection's
// capabilities() says the same, so the page cannot drift from what the drivers do.
#include "platform/engine/Driver.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace vandra::engine;

namespace {

// Rows of the page's table: host type name → cells in column order.
QMap<QString, QStringList> documentedTable(QStringList &header)
{
    QFile f(QStringLiteral(VANDRA_SOURCE_DIR "/docs/field-types.md"));
    // An unreadable page gives an empty map, so the test stops at its row count instead of
    // comparing nothing.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QMap<QString, QStringList> rows;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(QLatin1Char('|')))
            continue;
        // Drops the first and last character, the outer pipes, before splitting: "| a | b |" gives
        // two cells, not four. A row without its closing pipe would lose the last letter of its
        // last cell.
        QStringList cells = line.mid(1, line.size() - 2).split(QLatin1Char('|'));
        for (QString &c : cells)
            c = c.trimmed();
        // Header and rows both keep the type-name cell at index 0, so a column's index in the
        // header is also its index in each row. The dashed separator line matches neither branch.
        if (cells.value(0) == QLatin1String("Host type"))
            header = cells;
        else if (cells.value(0).startsWith(QLatin1String("ft")))
            rows.insert(cells.value(0), cells);
    }
    return rows;
}

} // namespace

TEST(FieldTypesPage, RefusedCellsAreWhatCapabilitiesLeaveOut)
{
    QStringList header;
    const QMap<QString, QStringList> rows = documentedTable(header);
    // Stops here when a type has no row, because the lookups below would read a missing row as
    // "not refused".
    ASSERT_EQ(rows.size(), int(ftCursor) + 1) << "one row per host type";
    // Declared before the engines because their lambdas hold it by reference.
    vandra::test::TempDir dir;
    struct Engine {
        const char *column;
        std::function<std::unique_ptr<Connection>()> connect;
    };
    const Engine engines[] = {
        {"Paradox (.db)", [&] { return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}, {QStringLiteral("DEFAULT DRIVER"), QStringLiteral("PARADOX")}}); }},
        {"dBASE (.dbf)", [&] { return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}, {QStringLiteral("DEFAULT DRIVER"), QStringLiteral("DBASE")}}); }},
        {"ASCII (.txt + .sch)", [&] { return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}, {QStringLiteral("DEFAULT DRIVER"), QStringLiteral("ASCIIDRV")}}); }},
        {"SQLite", [&] { return connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), dir.file(QStringLiteral("doc.sqlite"))}}); }},
    };
    for (const Engine &e : engines) {
        SCOPED_TRACE(e.column);
        // The match is exact, so a renamed column heading on the page must be renamed in the
        // engine list too.
        const int col = int(header.indexOf(QString::fromLatin1(e.column)));
        ASSERT_GE(col, 0) << "the page has a column for this engine";
        const Capabilities caps = e.connect()->capabilities();
        for (int t = ftUnknown; t <= ftCursor; ++t) {
            const QString name = fieldTypeName(TFieldType(t));
            SCOPED_TRACE(name.toStdString());
            // Only the start of the cell counts, so a reason may follow the word.
            const bool refused = rows.value(name).value(col).startsWith(QLatin1String("refused"));
            EXPECT_EQ(refused, !caps.creatableTypes.contains(TFieldType(t)));
        }
    }
}
