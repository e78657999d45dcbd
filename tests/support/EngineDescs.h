// Field and index definitions for engine tests, one call each: field("NAME", ftString, 30),
// index("ByName", "NAME", ixCaseInsensitive).
#pragma once

#include "platform/engine/Types.h"

namespace vandra::test {

inline engine::FieldDesc field(const QString &name, TFieldType type, int size = 0, int precision = 0, bool required = false)
{
    engine::FieldDesc f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.precision = precision;
    f.required = required;
    return f;
}

inline engine::IndexDesc index(const QString &name, const QString &fields, TIndexOptions options = {},
                               const QString &descFields = {})
{
    engine::IndexDesc ix;
    ix.name = name;
    ix.fields = fields;
    ix.options = options;
    ix.descFields = descFields;
    return ix;
}

} // namespace vandra::test
