#include "platform/engine/desktop/dbase/DbfMemo.h"

#include "platform/core/Exception.h"
#include "platform/engine/desktop/dbase/DbfFormat.h"

#include <algorithm>
#include <vector>

namespace vandra::engine::dbf {

namespace {

[[noreturn]] void corrupt(const QString &path, const QString &what)
{
    throw EDBEngineError(QStringLiteral("%1: %2").arg(path, what));
}

} // namespace

MemoFile::MemoFile(const QString &path, bool readOnly, bool isFpt, bool tableIsDBase3)
    : m_file(path, readOnly ? fs::OpenMode::ReadOnly : fs::OpenMode::ReadWrite)
{
    m_size = m_file.size();
    unsigned char header[32] = {};
    if (m_size < 8)
        corrupt(path, QStringLiteral("memo file header is truncated (%1 bytes)").arg(m_size));
    m_file.readExactly(0, header, std::min<std::int64_t>(m_size, 32), "memo header");
    if (isFpt) {
        m_kind = Kind::Fpt;
        m_blockSize = be16(header + 6);
        if (m_blockSize == 0)
            corrupt(path, QStringLiteral("memo block size is 0"));
    } else if (tableIsDBase3) {
        m_kind = Kind::Dbt3;
        m_blockSize = kDbtBlockSize;
    } else {
        m_kind = Kind::Dbt4;
        const std::uint16_t bs = m_size >= 22 ? le16(header + 20) : 0;
        // Block sizes are multiples of 64 (dBASE 7) or 512 (dBASE IV); anything else is junk left by
        // writers that do not set the field, which then use 512.
        m_blockSize = (bs >= 64 && bs % 64 == 0) ? bs : kDbtBlockSize;
    }
}

void MemoFile::read(std::uint32_t block, std::string &out, int *fptType)
{
    out.clear();
    const std::int64_t offset = std::int64_t(block) * m_blockSize;
    if (block == 0 || offset >= m_size)
        corrupt(path(), QStringLiteral("memo block %1 is past the end of the memo file (%2 bytes)").arg(block).arg(m_size));
    unsigned char head[8] = {};
    const std::int64_t headLen = std::min<std::int64_t>(8, m_size - offset);
    m_file.readExactly(offset, head, headLen, "memo block");

    std::int64_t start = 0, length = 0;
    if (m_kind == Kind::Fpt) {
        if (headLen < 8)
            corrupt(path(), QStringLiteral("memo block %1 is truncated").arg(block));
        if (fptType)
            *fptType = int(be32(head));
        start = offset + 8;
        length = be32(head + 4);
    } else if (headLen == 8 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
        const std::uint32_t total = le32(head + 4);
        if (total < 8)
            corrupt(path(), QStringLiteral("memo block %1 has an invalid length %2").arg(block).arg(total));
        start = offset + 8;
        length = total - 8;
    } else {
        // dBASE III style: the memo runs to the first 0x1A (or the end of the file).
        start = offset;
        std::vector<char> chunk(4096);
        std::int64_t pos = start;
        while (pos < m_size) {
            const std::int64_t n = m_file.readAt(pos, chunk.data(), std::min<std::int64_t>(chunk.size(), m_size - pos));
            if (n <= 0)
                break;
            const char *end = std::find(chunk.data(), chunk.data() + n, char(kEndOfFile));
            out.append(chunk.data(), end - chunk.data());
            if (end != chunk.data() + n)
                return;
            pos += n;
        }
        return;
    }
    if (length > m_size - start)
        corrupt(path(), QStringLiteral("memo block %1 claims %2 bytes, past the end of the memo file").arg(block).arg(length));
    out.resize(std::size_t(length));
    if (length)
        m_file.readExactly(start, out.data(), length, "memo");
}

std::uint32_t MemoFile::append(const QByteArray &data, int fptType)
{
    unsigned char header[8] = {};
    m_file.readExactly(0, header, 8, "memo header");
    std::uint64_t nextFree = m_kind == Kind::Fpt ? be32(header) : le32(header);
    // Never trust a stale "next free" pointer into data: start past the end of the file at least.
    const std::uint64_t endBlock = (std::uint64_t(m_size) + m_blockSize - 1) / m_blockSize;
    nextFree = std::max<std::uint64_t>({nextFree, endBlock, 1});

    QByteArray buf;
    if (m_kind == Kind::Fpt) {
        buf.resize(8);
        putBe32(reinterpret_cast<unsigned char *>(buf.data()), std::uint32_t(fptType));
        putBe32(reinterpret_cast<unsigned char *>(buf.data()) + 4, std::uint32_t(data.size()));
        buf += data;
    } else if (m_kind == Kind::Dbt4) {
        buf.resize(8);
        auto *p = reinterpret_cast<unsigned char *>(buf.data());
        p[0] = 0xFF; p[1] = 0xFF; p[2] = 0x08; p[3] = 0x00;
        putLe32(p + 4, std::uint32_t(data.size() + 8));
        buf += data;
        // Not counted in the length: readers that go by the dBASE III end mark stop here too.
        buf.append(char(0x1F)).append(char(kEndOfFile)).append(char(kEndOfFile));
    } else {
        buf = data;
        buf.append(char(kEndOfFile)).append(char(kEndOfFile));
    }
    const std::uint64_t blocks = (std::uint64_t(buf.size()) + m_blockSize - 1) / m_blockSize;
    if (nextFree + blocks > 0xFFFFFFFFull)
        corrupt(path(), QStringLiteral("memo file is full"));
    buf.append(QByteArray(qsizetype(blocks * m_blockSize - buf.size()), '\0'));

    const std::int64_t offset = std::int64_t(nextFree * m_blockSize);
    m_file.writeAt(offset, buf.constData(), buf.size());
    m_size = std::max<std::int64_t>(m_size, offset + buf.size());
    // The new "next free" pointer is written after the data: a failure in between leaves unused
    // blocks, never a pointer into a memo that is not there.
    unsigned char next[4];
    if (m_kind == Kind::Fpt)
        putBe32(next, std::uint32_t(nextFree + blocks));
    else
        putLe32(next, std::uint32_t(nextFree + blocks));
    m_file.writeAt(0, next, 4);
    return std::uint32_t(nextFree);
}

QByteArray MemoFile::emptyDbt(const QString &baseName)
{
    QByteArray header(kDbtBlockSize, '\0');
    auto *p = reinterpret_cast<unsigned char *>(header.data());
    putLe32(p, 1);
    const QByteArray name = baseName.left(8).toLatin1();
    std::memcpy(p + 8, name.constData(), std::size_t(name.size()));
    putLe16(p + 20, kDbtBlockSize);
    return header;
}

} // namespace vandra::engine::dbf
