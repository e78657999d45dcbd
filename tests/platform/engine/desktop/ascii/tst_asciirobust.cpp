// Truncated and corrupted text tables, and the fuzz corpus replayed: every outcome is either data or
// an EDBEngineError; never another exception, a crash or a sanitizer report.
#include "platform/core/Exception.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Opens, reads every record both ways and writes the first one back. Returns "ok", "engine error"
// or a description of anything else that happened.
std::string exercise(const QString &dir, const QByteArray &schema, const QByteArray &data)
{
    writeFile(dir + QStringLiteral("/F.SCH"), schema);
    writeFile(dir + QStringLiteral("/F.TXT"), data);
    try {
        auto t = openAsciiTable(dir + QStringLiteral("/F.TXT"));
        const int fields = int(t->fields().size());
        bool decodeFailed = false;
        t->scan(0, [&](std::int64_t, const RecordView &v) {
            for (int f = 0; f < fields; ++f) {
                try {
                    (void)v.asBytes(f);
                    (void)v.asInt64(f);
                    (void)v.asDouble(f);
                    (void)v.value(f);
                } catch (const EDBEngineError &) {
                    decodeFailed = true;
                }
            }
            return true;
        });
        QVector<QVariant> values;
        for (std::int64_t r = 0; r < t->recordCount(); ++r) {
            try {
                t->readRecord(r, values);
            } catch (const EDBEngineError &) {
                decodeFailed = true;
            }
        }
        if (t->recordCount() > 0) {
            t->readRecord(0, values);
            t->updateRecord(0, values);
            QVector<QVariant> again;
            t->readRecord(0, again);
            if (again != values)
                return "record 0 changed when written back unchanged";
        }
        return decodeFailed ? "engine error" : "ok";
    } catch (const EDBEngineError &) {
        return "engine error";
    } catch (const std::exception &e) {
        return std::string("unexpected exception: ") + e.what();
    }
}

const QByteArray kSchema = "[F]\r\nFILETYPE = VARYING\r\nCHARSET = ANSIINTL\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n"
                           "Field1 = Name,CHAR,12,0,0\r\nField2 = Qty,NUMBER,6,0,12\r\nField3 = Day,DATE,11,0,18\r\n"
                           "Field4 = At,TIMESTAMP,30,0,29\r\nField5 = Ok,BOOL,1,0,59\r\nField6 = R,FLOAT,20,2,60\r\n";
const QByteArray kData = "\"a \"\"b\"\"\",1,4/3/1994,4/3/1994 10:30:00,T,1.50\r\n,,,,,\r\n\"\xe4\",-3,,12/31/9999 23:59:59.999,F,-0.25\r\n";

const QByteArray kFixedSchema = "[F]\r\nFILETYPE = FIXED\r\nCHARSET = ascii\r\n"
                                "Field1 = Name,CHAR,5,0,0\r\nField2 = Qty,LONGINT,6,0,5\r\nField3 = Day,DATE,10,0,11\r\n";
const QByteArray kFixedData = "abc       14/3/1994  \r\nxyz   -1234\r\n";

} // namespace

TEST(AsciiRobustness, EveryTruncationOfSchemaAndData)
{
    test::TempDir dir;
    for (const auto &[schema, data] : {std::pair{kSchema, kData}, std::pair{kFixedSchema, kFixedData}}) {
        for (qsizetype n = 0; n <= schema.size(); ++n) {
            const std::string r = exercise(dir.path(), schema.left(n), data);
            EXPECT_TRUE(r == "ok" || r == "engine error") << "schema cut at " << n << ": " << r;
        }
        for (qsizetype n = 0; n <= data.size(); ++n) {
            const std::string r = exercise(dir.path(), schema, data.left(n));
            EXPECT_TRUE(r == "ok" || r == "engine error") << "data cut at " << n << ": " << r;
        }
    }
}

TEST(AsciiRobustness, EveryByteReplacedByASyntaxCharacter)
{
    test::TempDir dir;
    const char replacements[] = {'"', ',', '\r', '\n', '\0', ' ', '9', '/', ':', '\x1a', '\xff'};
    for (const auto &[schema, data] : {std::pair{kSchema, kData}, std::pair{kFixedSchema, kFixedData}}) {
        for (qsizetype i = 0; i < data.size(); ++i)
            for (const char c : replacements) {
                QByteArray bad = data;
                bad[i] = c;
                const std::string r = exercise(dir.path(), schema, bad);
                EXPECT_TRUE(r == "ok" || r == "engine error") << "data byte " << i << " = " << int(c) << ": " << r;
            }
        for (qsizetype i = 0; i < schema.size(); ++i)
            for (const char c : replacements) {
                QByteArray bad = schema;
                bad[i] = c;
                const std::string r = exercise(dir.path(), bad, data);
                EXPECT_TRUE(r == "ok" || r == "engine error") << "schema byte " << i << " = " << int(c) << ": " << r;
            }
    }
}

// The inputs the fuzzer kept (schema, NUL, data), replayed in every test build.
TEST(AsciiRobustness, FuzzCorpusReplays)
{
    const QDir corpus(QStringLiteral(VANDRA_SOURCE_DIR "/fuzz/ascii/corpus"));
    const QStringList files = corpus.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << corpus.path().toStdString();
    test::TempDir dir;
    for (const QString &name : files) {
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray input = f.readAll();
        const qsizetype nul = input.indexOf('\0');
        const std::string r = exercise(dir.path(), nul < 0 ? input : input.left(nul), nul < 0 ? QByteArray() : input.mid(nul + 1));
        EXPECT_TRUE(r == "ok" || r == "engine error") << name.toStdString() << ": " << r;
    }
}
