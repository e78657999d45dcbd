// The STANDARD driver in the generic driver suite, once for each table format a folder can default
// to: the suite's tables are created under names without extension, so they become Paradox or dBASE
// files by the alias's DEFAULT DRIVER.
#include "DriverSuite.h"

#include "platform/engine/Driver.h"
#include "support/TempDir.h"

namespace {

class StandardFixture : public vandra::test::DriverFixture
{
public:
    explicit StandardFixture(QString defaultDriver) : m_defaultDriver(std::move(defaultDriver)) {}

    std::unique_ptr<vandra::engine::Connection> connect() override
    {
        return vandra::engine::connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), m_dir.path()},
                                                                    {QStringLiteral("DEFAULT DRIVER"), m_defaultDriver}});
    }
    QString longRunningQuery() const override
    {
        return QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000000) "
                              "SELECT COUNT(*) FROM c");
    }

private:
    vandra::test::TempDir m_dir;
    QString m_defaultDriver;
};

} // namespace

using vandra::test::DriverSuite;

INSTANTIATE_TEST_SUITE_P(
    Standard, DriverSuite,
    ::testing::Values(
        vandra::test::DriverParam{QStringLiteral("STANDARD_PARADOX"),
                                  [] {
                                      return std::make_unique<StandardFixture>(QStringLiteral("PARADOX"));
                                  }},
        vandra::test::DriverParam{QStringLiteral("STANDARD_DBASE"),
                                  [] {
                                      return std::make_unique<StandardFixture>(QStringLiteral("DBASE"));
                                  }}),
    vandra::test::DriverParamName());
