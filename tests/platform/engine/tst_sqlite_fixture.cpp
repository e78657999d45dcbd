// The SQLITE driver in the generic driver suite: a new database file in a temporary folder per test.
#include "DriverSuite.h"

#include "platform/engine/Driver.h"
#include "support/TempDir.h"

namespace {

class SqliteFixture : public vandra::test::DriverFixture
{
public:
    std::unique_ptr<vandra::engine::Connection> connect() override
    {
        return vandra::engine::connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), m_dir.file(QStringLiteral("suite.sqlite"))}});
    }
    QString longRunningQuery() const override
    {
        return QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000000) "
                              "SELECT COUNT(*) FROM c");
    }

private:
    vandra::test::TempDir m_dir;
};

} // namespace

using vandra::test::DriverSuite;

INSTANTIATE_TEST_SUITE_P(Sqlite, DriverSuite,
                         ::testing::Values(vandra::test::DriverParam{QStringLiteral("SQLITE"),
                                                                     [] { return std::make_unique<SqliteFixture>(); }}),
                         vandra::test::DriverParamName());
