// Every fuzz corpus and every kept finding, replayed through the same harness the fuzzers run, in the
// normal build: a reader fault the fuzzer once found fails here if it comes back. A replay passes when
// the reader returns or throws one of the package's own errors (the harness catches those); a crash,
// a sanitizer report (in a sanitizer build) or any other exception fails it.
#include "FuzzHarness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <exception>

namespace {

struct Target {
    const char *folder;
    void (*entry)(const std::uint8_t *, std::size_t);
};

const Target kTargets[] = {
    {"paradox", vandra::fuzz::fuzzParadox},
    {"dbase", vandra::fuzz::fuzzDbase},
    {"ascii", vandra::fuzz::fuzzAscii},
    {"savedqueries", vandra::fuzz::fuzzSavedQueries},
    {"varfile", vandra::fuzz::fuzzVarFile},
    {"formfile", vandra::fuzz::fuzzFormFile},
    {"substitution", vandra::fuzz::fuzzSubstitution},
};

QStringList inputsOf(const QString &folder)
{
    QStringList out;
    const QDir d(folder);
    for (const QString &name : d.entryList(QDir::Files, QDir::Name))
        out << d.filePath(name);
    return out;
}

class FuzzReplay : public ::testing::TestWithParam<Target>
{
};

TEST_P(FuzzReplay, CorpusAndFindingsReplayCleanly)
{
    const QString root = QStringLiteral(VANDRA_SOURCE_DIR "/fuzz/") + QLatin1String(GetParam().folder);
    const QStringList corpus = inputsOf(root + QStringLiteral("/corpus"));
    // A target without seeds would replay nothing and pass whatever the reader does.
    ASSERT_FALSE(corpus.isEmpty()) << root.toStdString();
    const QStringList inputs = corpus + inputsOf(root + QStringLiteral("/findings"));
    for (const QString &path : inputs) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = f.readAll();
        try {
            GetParam().entry(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
        } catch (const std::exception &e) {
            ADD_FAILURE() << path.toStdString() << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << path.toStdString() << ": an exception of no known type";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target> &info) { return std::string(info.param.folder); });

// The multi-file inputs: a part may hold anything but the separator, and an empty part is a file of
// its own, not a missing one.
TEST(FuzzParts, SplitInvertsJoin)
{
    const QList<QList<QByteArray>> cases = {
        {QByteArray("only")},
        {QByteArray("a"), QByteArray(), QByteArray("\0\n=", 3)},
        {QByteArray(), QByteArray()},
    };
    for (const auto &parts : cases) {
        const QByteArray joined = vandra::fuzz::joinParts(parts);
        const QList<QByteArray> back = vandra::fuzz::splitParts(reinterpret_cast<const std::uint8_t *>(joined.constData()),
                                                                std::size_t(joined.size()));
        EXPECT_EQ(back, parts);
    }
}

} // namespace
