#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <atomic>
#include <array>

namespace vandra {

namespace {

std::atomic<int> g_packageCodePage{1252};

QByteArray codecName(int codePage)
{
    switch (codePage) {
    case 0:
    case 1252: return "windows-1252";
    case 65001: return "UTF-8";
    case 936: return "GBK";
    case 950: return "Big5";
    case 932: return "Shift_JIS";
    case 949: return "windows-949";
    case 866: return "cp866";
    default:
        if (codePage >= 1250 && codePage <= 1258)
            return "windows-" + QByteArray::number(codePage);
        if (codePage >= 437 && codePage <= 869)
            return "IBM" + QByteArray::number(codePage);
        return {};
    }
}

// Windows-1252 is the default of every file the package writes; it is decoded by table, without the
// ICU converter, because it is on the hot path of every desktop-table scan. The five bytes Windows
// leaves unassigned read as the C1 controls of the same number (as Windows itself converts them), so
// every byte survives a read and a write: formatted memos carry binary data in text fields.
const std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// DOS code pages (437, 850, 866...): single-byte, drawn with glyphs for the control codes.
bool isDosCodePage(int codePage) { return codePage >= 437 && codePage <= 869; }

} // namespace

int packageCodePage() { return g_packageCodePage; }

void setPackageCodePage(int codePage)
{
    if (!isKnownCodePage(codePage))
        throw EConvertError(QStringLiteral("Unknown code page %1").arg(codePage));
    g_packageCodePage = codePage;
}

bool isKnownCodePage(int codePage)
{
    const QByteArray name = codecName(codePage);
    return !name.isEmpty() && QStringDecoder(name.constData()).isValid();
}

QString decodeText(QByteArrayView bytes, int codePage)
{
    if (codePage == 1252 || codePage == 0) {
        QString out(bytes.size(), Qt::Uninitialized);
        char16_t *p = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            p[i] = (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char16_t(c);
        }
        return out;
    }
    const QByteArray name = codecName(codePage);
    QStringDecoder dec(name.isEmpty() ? "windows-1252" : name.constData());
    if (!dec.isValid())
        return decodeText(bytes, 1252);
    QString out = dec.decode(bytes);
    // The converters' DOS tables swap some control codes (0x1A reads as U+001C, 0x7F as U+001A), as a
    // DOS screen drew them. In a file they are the control codes themselves.
    if (isDosCodePage(codePage) && out.size() == bytes.size()) {
        char16_t *p = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x20 || c == 0x7F)
                p[i] = c;
        }
    }
    return out;
}

bool encodeTextExactly(const QString &text, int codePage, QByteArray *out, qsizetype *firstBad)
{
    // Plain ASCII is itself in every code page we write; the encoder is made only for the rest.
    qsizetype ascii = 0;
    while (ascii < text.size() && text.at(ascii).unicode() < 0x80)
        ++ascii;
    if (ascii == text.size()) {
        if (out)
            *out = text.toLatin1();
        return true;
    }
    QByteArray result;
    result.reserve(text.size());
    const QByteArray name = codecName(codePage);
    QStringEncoder enc(name.isEmpty() ? "windows-1252" : name.constData());
    if (!enc.isValid())
        return encodeTextExactly(text, 1252, out, firstBad);
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text.at(i).unicode();
        const qsizetype n = (QChar::isHighSurrogate(u) && i + 1 < text.size()) ? 2 : 1;
        if (u < 0x80) {
            result.append(char(u));
            i += n;
            continue;
        }
        const QByteArray bytes = enc.encode(QStringView(text).mid(i, n));
        // A character the code page lacks comes out as its substitute; decoding tells them apart.
        if (enc.hasError() || bytes.isEmpty() || decodeText(bytes, codePage) != QStringView(text).mid(i, n)) {
            if (firstBad)
                *firstBad = i;
            return false;
        }
        result.append(bytes);
        i += n;
    }
    if (out)
        *out = result;
    return true;
}

QByteArray encodeText(const QString &text, int codePage)
{
    if (codePage == 1252 || codePage == 0) {
        QByteArray out(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            char c = '?';
            if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
                c = char(u);
            } else {
                for (int k = 0; k < 32; ++k)
                    if (kCp1252High[k] == u && u != 0xFFFD) {
                        c = char(0x80 + k);
                        break;
                    }
            }
            out[i] = c;
        }
        return out;
    }
    const QByteArray name = codecName(codePage);
    QStringEncoder enc(name.isEmpty() ? "windows-1252" : name.constData());
    if (!enc.isValid())
        return encodeText(text, 1252);
    if (isDosCodePage(codePage)) {
        // Control codes stay themselves (see decodeText).
        QByteArray out;
        qsizetype from = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const char16_t u = i < text.size() ? text.at(i).unicode() : 0;
            if (i == text.size() || u < 0x20 || u == 0x7F) {
                out += enc.encode(QStringView(text).mid(from, i - from));
                if (i < text.size())
                    out.append(char(u));
                from = i + 1;
            }
        }
        return out;
    }
    return enc.encode(text);
}

} // namespace vandra
