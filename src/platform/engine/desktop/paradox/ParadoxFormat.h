// The Paradox table file (.DB) and blob file (.MB) layouts, and the byte-level codecs of their field
// values. Internal to the Paradox codec; ParadoxTable.h is the public entry point.
//
// .DB file: a header of `headerSize` bytes, then data blocks of `blockKiB` KiB, numbered from 1.
// Integers in the header and in block headers are little-endian; field values in records are
// big-endian with the sign bit flipped (see the value codecs below), so that the bytes of a key
// compare like its values.
//
// Header (offsets in hex; w = 16-bit, l = 32-bit):
//   | offset | size | meaning                                                                  |
//   |--------|------|--------------------------------------------------------------------------|
//   | 00     | w    | record size in bytes                                                      |
//   | 02     | w    | header size in bytes (data block 1 starts here)                           |
//   | 04     | 1    | file type: 0 keyed table, 2 unkeyed table; 1, 3..8 are index files       |
//   | 05     | 1    | block size in KiB (1, 2, 3, 4; 8, 16, 32 from 7.x)                        |
//   | 06     | l    | number of records                                                         |
//   | 0A     | w    | blocks in use                                                             |
//   | 0C     | w    | blocks in the file                                                        |
//   | 0E     | w    | first data block of the chain (0 when there is none)                      |
//   | 10     | w    | last data block of the chain                                              |
//   | 21     | w    | number of fields                                                          |
//   | 23     | w    | number of key fields (the first fields form the primary key)              |
//   | 25     | l    | encryption word of 3.x tables (4.x+ tables keep FF00FF00 here)            |
//   | 29     | 1    | sort order id                                                             |
//   | 39     | 1    | version: 3 = 3.0, 4 = 3.5, 5..9 = 4.x, 10..11 = 5.x, 12 = 7.x             |
//   | 3A     | w    | maximum blocks (we keep the block count)                                  |
//   | 49     | l    | last auto-increment value (4.x+)                                          |
//   | 4D     | w    | first free block (0: none)                                                |
//   | 58     | ...  | 3.x: field list; 4.x+: the extended header below                          |
//   | 58     | w    | 4.x+: file version id (0x010C for 7.x)                                    |
//   | 5A     | w    | 4.x+: file version id again                                               |
//   | 5C     | l    | 4.x+: encryption word; non-zero = password-protected                      |
//   | 64     | w    | 4.x+: highest field id (fields + 1)                                       |
//   | 6A     | w    | 4.x+: code page of the text in the table (437, 850, 1252, 936 ...)        |
//   | 78     | ...  | 4.x+: field list                                                          |
// Field list: per field one byte type code and one byte size. Then a 4-byte pointer (run-time only),
// one 4-byte pointer per field (run-time only), the table name (79 bytes up to 5.x, 261 bytes in
// 7.x, NUL-terminated), the field names (NUL-terminated, in order), and in 4.x+ one word per field
// (its number, 1-based) and the sort order name (NUL-terminated).
//
// Data block: w next block (0 = end of chain), w previous block, signed w "last record offset" =
// (records in block - 1) * record size (so -record size for an empty block), then the records.
//
// .MB file: blocks of 4 KiB; a blob is addressed by a 32-bit offset whose low byte is 0xFF for a
// blob that has blocks of its own and 0..63 for an entry of a suballocated block.
//   block 0 (header): 00, w 1, 8 bytes modification count, w 0x1000, w 0x1000, 1 byte 0, 1 byte 0x10
//                     (chunk size), w 64 (entries per block), w 0x0800 (suballocation threshold).
//   type 2 (single):  02, w number of 4 KiB chunks, l blob length, w modification number, data at 9.
//   type 3 (suballocated): 03, w 1, ..., at 12: 64 entries of 5 bytes: offset / 16, length chunk
//                     count ((length - 1) / 16 + 1), w modification number, length - 16*(count - 1).
//   type 4: free block.
// The record holds a blob as its leader: the first `size - 10` bytes of the data (the inline part),
// l offset in the .MB, l length, w modification number. A blob no longer than the inline part has
// offset 0 and lives in the record only.
#pragma once

#include <QtEndian>
#include <QtGlobal>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vandra::engine::paradox {

namespace hdr {
constexpr int RecordSize = 0x00, HeaderSize = 0x02, FileType = 0x04, BlockKiB = 0x05, Records = 0x06,
              BlocksInUse = 0x0A, FileBlocks = 0x0C, FirstBlock = 0x0E, LastBlock = 0x10,
              FieldCount = 0x21, KeyFields = 0x23, Encryption3 = 0x25, SortOrder = 0x29,
              Version = 0x39, MaxBlocks = 0x3A, AutoInc = 0x49, FirstFreeBlock = 0x4D,
              FileVerId3 = 0x58, FileVerId4 = 0x5A, Encryption4 = 0x5C, HighFieldId = 0x64,
              CodePage = 0x6A, FieldList3 = 0x58, FieldList4 = 0x78;
constexpr int MinSize = 0x58;
} // namespace hdr

// Type codes of the field list.
enum TypeCode : std::uint8_t {
    pxAlpha = 0x01, pxDate = 0x02, pxShort = 0x03, pxLong = 0x04, pxMoney = 0x05, pxNumber = 0x06,
    pxLogical = 0x09, pxMemo = 0x0C, pxBlob = 0x0D, pxFmtMemo = 0x0E, pxOle = 0x0F, pxGraphic = 0x10,
    pxTime = 0x14, pxTimestamp = 0x15, pxAutoInc = 0x16, pxBcd = 0x17, pxBytes = 0x18
};

constexpr int BlobLeader = 10;          // offset, length, modification number after the inline part
constexpr int BcdBytes = 17;            // a BCD field's bytes in the record, whatever its decimals
constexpr int MbBlock = 4096;
constexpr std::int64_t MsPerDay = 86400000;
// Day numbers count 0001-01-01 as day 1; QDate's Julian day of that date is 1721426.
constexpr std::int64_t JulianOfDayZero = 1721425;

inline bool isBlobCode(std::uint8_t c)
{
    return c == pxMemo || c == pxBlob || c == pxFmtMemo || c == pxOle || c == pxGraphic;
}

inline std::uint16_t le16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline void put16(std::uint8_t *p, std::uint32_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); p[2] = std::uint8_t(v >> 16); p[3] = std::uint8_t(v >> 24);
}

inline std::uint64_t load64be(const std::uint8_t *p)
{
    std::uint64_t u;
    std::memcpy(&u, p, 8);
    return qFromBigEndian(u);
}
inline std::uint32_t load32be(const std::uint8_t *p)
{
    std::uint32_t u;
    std::memcpy(&u, p, 4);
    return qFromBigEndian(u);
}

inline bool allZero(const std::uint8_t *p, int n)
{
    // The numeric fields (2, 4, 8 bytes) are on the scan's hot path: test them in one load.
    switch (n) {
    case 2: return (p[0] | p[1]) == 0;
    case 4: return load32be(p) == 0;
    case 8: return load64be(p) == 0;
    default:
        for (int i = 0; i < n; ++i)
            if (p[i])
                return false;
        return true;
    }
}

// Integers (S, I, +, D, T): big-endian two's complement with the sign bit flipped; 0 bytes = blank.
inline std::int32_t decodeInt(const std::uint8_t *p, int n)
{
    if (n == 2)
        return std::int16_t(std::uint16_t(((p[0] << 8) | p[1]) ^ 0x8000));
    return std::int32_t(load32be(p) ^ 0x80000000u);
}
inline void encodeInt(std::uint8_t *p, int n, std::int32_t v)
{
    if (n == 2) {
        const std::uint16_t u = std::uint16_t(v) ^ 0x8000;
        p[0] = std::uint8_t(u >> 8); p[1] = std::uint8_t(u);
        return;
    }
    const std::uint32_t u = std::uint32_t(v) ^ 0x80000000u;
    p[0] = std::uint8_t(u >> 24); p[1] = std::uint8_t(u >> 16); p[2] = std::uint8_t(u >> 8); p[3] = std::uint8_t(u);
}

// Doubles (N, $, @): big-endian IEEE 754; positive values have the sign bit set, negative values are
// inverted bit by bit. So 0.0 is 80 00 .. and the blank (all zero bytes) sorts below every value.
inline double decodeDouble(const std::uint8_t *p)
{
    std::uint64_t u = load64be(p);
    u = (u & 0x8000000000000000ull) ? (u ^ 0x8000000000000000ull) : ~u;
    return std::bit_cast<double>(u);
}
inline void encodeDouble(std::uint8_t *p, double d)
{
    std::uint64_t u = std::bit_cast<std::uint64_t>(d);
    u = (u & 0x8000000000000000ull) ? ~u : (u ^ 0x8000000000000000ull);
    for (int i = 7; i >= 0; --i) {
        p[i] = std::uint8_t(u);
        u >>= 8;
    }
}

// BCD (#): byte 0 = 0x80 for positive | 0x40 (set in every non-blank value) | decimals; then 32
// digits, one per nibble, the last `decimals` after the point; a negative value stores 15 - digit.
inline bool bcdIsNull(const std::uint8_t *p) { return (p[0] & 0xC0) == 0; }
inline double decodeBcd(const std::uint8_t *p)
{
    const bool negative = !(p[0] & 0x80);
    int decimals = p[0] & 0x3F;
    if (decimals > 32)
        decimals = 32;
    double v = 0;
    for (int i = 0; i < 32; ++i) {
        int digit = (p[1 + i / 2] >> ((i % 2) ? 0 : 4)) & 0x0F;
        if (negative)
            digit = 15 - digit;
        v = v * 10 + digit;
    }
    v /= std::pow(10.0, decimals);
    return negative ? -v : v;
}

} // namespace vandra::engine::paradox
