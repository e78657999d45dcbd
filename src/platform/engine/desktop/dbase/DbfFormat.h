// The on-disk layout of dBASE / FoxPro tables and memo files, and the small helpers every part of the
// dBASE codec shares (byte order, language driver ids, version bytes). Nothing here does I/O.
//
// Table file (.DBF), all integers little-endian:
//
//   offset  size  meaning
//   0       1     version byte: 0x03 dBASE III/IV without memo, 0x83 dBASE III with memo, 0x8B dBASE IV
//                 with memo, 0x04/0x8C dBASE 7 without/with memo (low three bits 4), 0x30/0x31/0x32
//                 Visual FoxPro (plain, autoincrement, varchar), 0xF5 FoxPro 2 with memo, 0xFB FoxBASE,
//                 0x43/0x63/0x7B/0xB3/0xCB/0xE5 dBASE IV SQL / memo variants (dBASE IV layout)
//   1       3     date of last update: year - 1900, month, day
//   4       4     number of records, including those flagged deleted
//   8       2     header length: where the first record starts
//   10      2     record length, including the one-byte deletion flag
//   14      1     incomplete transaction flag (dBASE IV)
//   15      1     encryption flag (dBASE IV): non-zero = encrypted
//   28      1     flags: 0x01 production .MDX / structural .CDX exists, 0x02 memo (FoxPro), 0x04 DBC
//   29      1     language driver id (code page), see codePageForLanguageDriver()
//   32      32    dBASE 7 only: language driver name ("DB437US0", "DBWINUS0"...), then 4 reserved bytes
//   32/68   n*32  field descriptors (n*48 in dBASE 7), then the terminator 0x0D. Visual FoxPro adds a
//                 263-byte backlink after it; dBASE 7 may add a field-properties block. The header
//                 length, not the terminator, says where records start.
//
// Field descriptor, dBASE III/IV/FoxPro (32 bytes):
//   0   11  name, NUL-padded          11  1  type letter            12  4  displacement (FoxPro)
//   16  1   length                    17  1  decimals (high byte of the length of C fields > 255)
//   18  1   FoxPro flags: 0x01 system (hidden) column, 0x02 nullable, 0x04 binary, 0x0C autoincrement
//   19  4   next autoincrement value (Visual FoxPro)                31  1  production .MDX tag (dBASE IV)
//
// Field descriptor, dBASE 7 (48 bytes):
//   0   32  name                      32  1  type letter            33  1  length
//   34  1   decimals                  37  1  production .MDX tag    40  4  next autoincrement value
//
// Records follow the header: one flag byte (' ' live, '*' deleted), then the fields in order, without
// separators. The byte 0x1A follows the last record.
//
// Memo files: .DBT (dBASE) in blocks of 512 bytes (dBASE IV+: block size at 20, little-endian), next
// free block at 0; a dBASE III memo ends at 0x1A, a dBASE IV memo block starts with FF FF 08 00 and its
// length (including those 8 bytes, little-endian). .FPT (FoxPro), big-endian: next free block at 0,
// block size at 6; each memo starts with its type (0 picture, 1 text, 2 object) and its length.
#pragma once

#include <cstdint>
#include <cstring>

namespace vandra::engine::dbf {

inline std::uint16_t le16(const unsigned char *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t le64(const unsigned char *p) { return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32); }
inline std::uint32_t be32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline std::uint64_t be64(const unsigned char *p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }
inline std::uint16_t be16(const unsigned char *p) { return std::uint16_t((p[0] << 8) | p[1]); }

inline void putLe16(unsigned char *p, std::uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
inline void putLe32(unsigned char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}
inline void putLe64(unsigned char *p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}
inline void putBe32(unsigned char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * (3 - i))) & 0xFF;
}
inline void putBe64(unsigned char *p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = (v >> (8 * (7 - i))) & 0xFF;
}

inline double bitsToDouble(std::uint64_t bits) { double d; std::memcpy(&d, &bits, 8); return d; }
inline std::uint64_t doubleToBits(double d) { std::uint64_t b; std::memcpy(&b, &d, 8); return b; }

constexpr unsigned char kHeaderTerminator = 0x0D;
constexpr unsigned char kEndOfFile = 0x1A;
constexpr int kHeaderSize = 32;
constexpr int kHeaderSize7 = 68;
constexpr int kFieldSize = 32;
constexpr int kFieldSize7 = 48;
constexpr int kDbtBlockSize = 512;
// Julian day number of 0000-12-31 (proleptic Gregorian): day zero of dBASE 7 timestamps.
constexpr std::int64_t kTimestamp7EpochJdn = 1721425;
// Julian day number of 0001-01-01: day zero of RecordView timestamps.
constexpr std::int64_t kViewEpochJdn = 1721426;
constexpr std::int64_t kMsPerDay = 86400000;

enum class Flavor { DBase3, DBase4, DBase7, FoxPro, VisualFoxPro };

// Windows code page for a language driver id (byte 29); 0 for an unknown id. Id 0 ("none given")
// maps to -1: the caller uses the package's code page then.
int codePageForLanguageDriver(unsigned char id);
// Language driver id we write for a code page; 0 when none is known.
unsigned char languageDriverForCodePage(int codePage);
// Code page named by a dBASE 7 language driver name ("DB437US0" -> 437, "DBWINUS0" -> 1252); 0 if none.
int codePageForDriverName(const char *name, int length);

} // namespace vandra::engine::dbf
