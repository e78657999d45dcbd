// The drivers the data-layer, UI and search tests run on, one test case each, named as CTest lists
// them: a SQLite file, a STANDARD folder of Paradox or of dBASE tables, the PostgreSQL test server.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vandra::test {

enum class TestDriver { Sqlite, Paradox, DBase, Postgres };

inline std::string testDriverName(const ::testing::TestParamInfo<TestDriver> &info)
{
    switch (info.param) {
    case TestDriver::Sqlite: return "SQLITE";
    case TestDriver::Paradox: return "STANDARD_PARADOX";
    case TestDriver::DBase: return "STANDARD_DBASE";
    case TestDriver::Postgres: return "POSTGRES";
    }
    return "unknown";
}

#define VANDRA_ALL_TEST_DRIVERS                                                                           \
    ::testing::Values(vandra::test::TestDriver::Sqlite, vandra::test::TestDriver::Paradox,                \
                      vandra::test::TestDriver::DBase, vandra::test::TestDriver::Postgres),               \
        vandra::test::testDriverName

} // namespace vandra::test
