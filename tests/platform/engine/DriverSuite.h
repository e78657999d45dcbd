// The generic driver conformance suite: the same tests run over every engine driver.
//
// How a driver joins: add a file tests/platform/engine/tst_<driver>_fixture.cpp (this folder makes
// the test_engine executable, which links every driver) that
//   1. derives from vandra::test::DriverFixture: connect() returns a connection to a fresh, empty
//      database (the fixture removes it in its destructor), the other members give a query that
//      runs long enough to call the progress handler;
//   2. instantiates the suite (after `using vandra::test::DriverSuite;`):
//        INSTANTIATE_TEST_SUITE_P(Postgres, DriverSuite, ::testing::Values(vandra::test::DriverParam{
//            "POSTGRES", [] { return std::make_unique<PgFixture>(); }}), vandra::test::DriverParamName());
// A fixture whose engine is not reachable (no server) calls GTEST_SKIP() from connect().
// Driver-only behaviour belongs in tests/platform/engine/<driver>/, not here.
#pragma once

#include "platform/engine/Driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vandra::test {

class DriverFixture
{
public:
    virtual ~DriverFixture() = default;
    // A connection to a fresh, empty database.
    virtual std::unique_ptr<engine::Connection> connect() = 0;
    // (What the engine can hold comes from the connection's capabilities(), checked by the suite.)
    // A query returning rows that runs long enough to call the progress handler several times.
    virtual QString longRunningQuery() const = 0;
    // A word of the engine's own message for a statement with a syntax error.
    virtual QString syntaxErrorWord() const { return QStringLiteral("syntax error"); }
};

struct DriverParam {
    QString name;
    std::function<std::unique_ptr<DriverFixture>()> make;
};

struct DriverParamName {
    std::string operator()(const ::testing::TestParamInfo<DriverParam> &info) const
    {
        return info.param.name.toStdString();
    }
};

inline void PrintTo(const DriverParam &p, std::ostream *os) { *os << p.name.toStdString(); }

class DriverSuite : public ::testing::TestWithParam<DriverParam>
{
protected:
    void SetUp() override
    {
        fixture = GetParam().make();
        conn = fixture->connect();
        ASSERT_TRUE(conn);
    }
    void TearDown() override
    {
        conn.reset();
        fixture.reset();
    }

    std::unique_ptr<DriverFixture> fixture;
    std::unique_ptr<engine::Connection> conn;
};

} // namespace vandra::test
