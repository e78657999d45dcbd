// A grid keeps painting and moving while a query on the same database opens in the background: the
// worker runs its statement on a connection of its own, so the grid's connection is never busy.
#include "UiFixture.h"

#include "platform/data/BackgroundOpen.h"
#include "platform/ui/DBGrid.h"
#include "support/ErrorCapture.h"

#include <QThread>
#include <atomic>

using namespace vandra::test;

namespace {

class GridBackgroundTest : public UiTest
{
};

} // namespace

TEST_F(GridBackgroundTest, GridOnTheSameDatabaseMovesAndRepaintsWhileAQueryOpens)
{
    TDBGrid *grid = openPartsWindow<TDBGrid>(QStringLiteral("DBGrid1"), QSize(520, 260));
    grid->SetDataSource(source.get());
    grid->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(table->FieldByName(QStringLiteral("ID"))->AsInteger(), 1);

    ErrorCapture errors;
    TQuery query;
    query.SetDatabaseName(m_alias);
    query.SetSQLText(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) "
                                    "SELECT x FROM c ORDER BY (x * 7919) % 1000003"));
    const std::shared_ptr<vandra::data::QueryOpening> opening = query.BeginBackgroundOpen();
    ASSERT_TRUE(opening && opening->inBackground());
    std::atomic<bool> running{true};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        opening->run();
        running = false;
    }));
    worker->start();
    int movesWhileRunning = 0;
    QStringList shown;
    while (running) {
        const bool before = running;
        // Down on the last row would append; go back to the top there.
        key(grid, table->FieldByName(QStringLiteral("ID"))->AsInteger() == 5 ? Qt::Key_Home : Qt::Key_Down,
            table->FieldByName(QStringLiteral("ID"))->AsInteger() == 5 ? Qt::ControlModifier : Qt::NoModifier);
        grid->viewport()->repaint();
        shown << grid->model()->index(grid->currentIndex().row(), 1).data().toString();
        if (before && running)
            ++movesWhileRunning;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_GT(movesWhileRunning, 0);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Anchor"))) << shown.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(query.FinishBackgroundOpen(opening));
    EXPECT_EQ(query.FieldByName(QStringLiteral("x"))->AsInteger(), 1000003);
}
