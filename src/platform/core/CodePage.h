// Single-byte (and legacy double-byte) character sets of the files the package reads and writes.
// Code pages are Windows numbers (1252, 437, 850, 936...). The package's own files use one setting,
// `packageCodePage()`, Windows-1252 unless changed.
#pragma once

#include "platform/core/vandra_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vandra {

VANDRA_EXPORT int packageCodePage();
VANDRA_EXPORT void setPackageCodePage(int codePage);   // throws EConvertError when unknown

VANDRA_EXPORT bool isKnownCodePage(int codePage);
// Decoding never fails: bytes without a mapping become U+FFFD.
VANDRA_EXPORT QString decodeText(QByteArrayView bytes, int codePage);
// Characters without a mapping become '?' (the code page's replacement), as legacy writers do.
VANDRA_EXPORT QByteArray encodeText(const QString &text, int codePage);
// Encodes every character or none: false (and the index of the first character the code page lacks)
// when one does not fit. What a writer uses where a replaced character would be lost data.
VANDRA_EXPORT bool encodeTextExactly(const QString &text, int codePage, QByteArray *out, qsizetype *firstBad = nullptr);

inline QString fromPackageText(QByteArrayView bytes) { return decodeText(bytes, packageCodePage()); }
inline QByteArray toPackageText(const QString &text) { return encodeText(text, packageCodePage()); }

} // namespace vandra
