#include "platform/engine/Types.h"

namespace {
const char *const kFieldTypeNames[FieldTypeCount] = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency",
    "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo",
    "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor"};
}

QString fieldTypeName(TFieldType type)
{
    if (type < 0 || type >= FieldTypeCount)
        return {};
    return QString::fromLatin1(kFieldTypeNames[type]);
}

bool fieldTypeFromName(const QString &name, TFieldType *type)
{
    for (int i = 0; i < FieldTypeCount; ++i)
        if (name == QLatin1String(kFieldTypeNames[i])) {
            *type = TFieldType(i);
            return true;
        }
    return false;
}
