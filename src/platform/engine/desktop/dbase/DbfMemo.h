// Memo files of dBASE tables: .DBT (dBASE III and IV/7 block styles) and .FPT (FoxPro). Reads one memo
// by block number, appends new memos (a changed memo gets new blocks; old blocks are never rewritten, so
// a failed write leaves every stored memo readable). Layout: see DbfFormat.h.
#pragma once

#include "platform/core/FileLayer.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

namespace vandra::engine::dbf {

class MemoFile
{
public:
    enum class Kind {
        Dbt3,   // dBASE III: 512-byte blocks, each memo ends with 0x1A
        Dbt4,   // dBASE IV / 7: memos start with FF FF 08 00 and their length
        Fpt,    // FoxPro: big-endian block size and memo headers
    };

    // `tableIsDBase3` picks the dBASE III writing style for .DBT files of 0x83 tables.
    MemoFile(const QString &path, bool readOnly, bool isFpt, bool tableIsDBase3);

    const QString &path() const { return m_file.path(); }
    // Reads the memo starting at `block` into `out` (replacing its contents). FoxPro memos also report
    // their type (0 picture, 1 text, 2 object). Throws EDBEngineError naming the memo file for a block
    // beyond the file or a length that runs past its end.
    void read(std::uint32_t block, std::string &out, int *fptType = nullptr);
    // Appends a memo; returns its first block number. `fptType` is used by .FPT files.
    std::uint32_t append(const QByteArray &data, int fptType = 1);
    void fsync() { m_file.fsync(); }
    void reload() { m_size = m_file.size(); }   // another writer may have appended

    // Contents of a new, empty .DBT (dBASE IV style, 512-byte blocks) for a table named `baseName`.
    static QByteArray emptyDbt(const QString &baseName);

private:
    fs::File m_file;
    Kind m_kind;
    std::uint32_t m_blockSize = 512;
    std::int64_t m_size = 0;
};

} // namespace vandra::engine::dbf
