// Language driver ids of dBASE / FoxPro headers and the Windows code pages they stand for.
#include "platform/engine/desktop/dbase/DbfFormat.h"

#include <cctype>

namespace vandra::engine::dbf {

namespace {

struct DriverCodePage {
    unsigned char id;
    int codePage;
};

// The ids dBASE, FoxPro and the desktop engine write. Where several ids share a code page, the first
// one listed for it is the one we write.
constexpr DriverCodePage kDrivers[] = {
    {0x57, 1252}, {0x01, 437}, {0x02, 850}, {0x03, 1252}, {0x08, 865}, {0x09, 437}, {0x0A, 850},
    {0x0B, 437}, {0x0D, 437}, {0x0E, 850}, {0x0F, 437}, {0x10, 850}, {0x11, 437}, {0x12, 850},
    {0x13, 932}, {0x14, 850}, {0x15, 437}, {0x16, 850}, {0x17, 865}, {0x18, 437}, {0x19, 437},
    {0x1A, 850}, {0x1B, 437}, {0x1C, 863}, {0x1D, 850}, {0x1F, 852}, {0x22, 852}, {0x23, 852},
    {0x24, 860}, {0x25, 850}, {0x26, 866}, {0x37, 850}, {0x40, 852}, {0x4D, 936}, {0x4E, 949},
    {0x4F, 950}, {0x50, 874}, {0x58, 1252}, {0x59, 1252}, {0x64, 852}, {0x65, 866}, {0x66, 865},
    {0x67, 861}, {0x6A, 737}, {0x6B, 857}, {0x6C, 863}, {0x78, 950}, {0x79, 949}, {0x7A, 936},
    {0x7B, 932}, {0x7C, 874}, {0x7D, 1255}, {0x7E, 1256}, {0x86, 737}, {0x87, 852}, {0x88, 857},
    {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

} // namespace

int codePageForLanguageDriver(unsigned char id)
{
    if (id == 0)
        return -1;
    for (const auto &d : kDrivers)
        if (d.id == id)
            return d.codePage;
    return 0;
}

unsigned char languageDriverForCodePage(int codePage)
{
    for (const auto &d : kDrivers)
        if (d.codePage == codePage)
            return d.id;
    return 0;
}

int codePageForDriverName(const char *name, int length)
{
    // "DB" + three digits or "WIN" + country + version: DB437US0, DB866RU0, DB852HDC, DBWINUS0.
    if (length < 5 || name[0] != 'D' || name[1] != 'B')
        return 0;
    if (name[2] == 'W' && name[3] == 'I' && name[4] == 'N')
        return 1252;
    int cp = 0;
    for (int i = 2; i < 5; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        cp = cp * 10 + (name[i] - '0');
    }
    return cp;
}

} // namespace vandra::engine::dbf
