// One entry per reader of outside bytes, shared by the libFuzzer targets (fuzz/<reader>/) and by the
// test that replays every corpus and every kept finding in the normal build (tests/fuzz).
//
// Each entry takes one input, writes it as the files the reader opens (in a private folder), reads
// everything the reader offers and returns. The errors a reader is documented to throw for bad input
// (the package's Exception family) are the expected outcome and are caught inside; anything else (a
// foreign exception, a crash, a sanitizer report, an endless loop) is a finding.
//
// Inputs that stand for several files are split by kPartSeparator: part 0 is the main file, the
// later parts its companions, in the order each entry lists. A missing part is a missing file.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace vandra::fuzz {

// Chosen so that it does not occur in any seed; the fuzzer learns it from the dictionary.
inline constexpr char kPartSeparator[] = "\n=VANDRA-PART=\n";

QList<QByteArray> splitParts(const std::uint8_t *data, std::size_t size);
QByteArray joinParts(const QList<QByteArray> &parts);

// The widget-free application the readers need (code page, form classes); made once.
void ensureApplication();

// Parts: .DB, .MB, .PX, secondary index (.XG0 and .X02), its .YG0/.Y02, the table's .vdx sidecar.
void fuzzParadox(const std::uint8_t *data, std::size_t size);
// Parts: .DBF, memo (.DBT and .FPT), .MDX, .NDX, .CDX, the table's .vdx sidecar.
void fuzzDbase(const std::uint8_t *data, std::size_t size);
// Schema and data separated by the first NUL byte (no NUL: all schema, empty data).
void fuzzAscii(const std::uint8_t *data, std::size_t size);
// The saved-query list file (.SLD): loaded, every line split, saved and loaded again.
void fuzzSavedQueries(const std::uint8_t *data, std::size_t size);
// The variables file (.Var): every record listed, one appended, packed, listed again.
void fuzzVarFile(const std::uint8_t *data, std::size_t size);
// A form file read into a form with the package's data components registered.
void fuzzFormFile(const std::uint8_t *data, std::size_t size);
// Parts: saved SQL text (package code page), the answer. For each driver's SQL dialect the
// placeholders are found, each is given the answer as its place requires (a whole literal, an escaped
// text inside quotes, nothing where no answer is safe), the query is spliced and joined into one line.
void fuzzSubstitution(const std::uint8_t *data, std::size_t size);

} // namespace vandra::fuzz
