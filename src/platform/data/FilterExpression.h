// The text filter of a dataset (TDataSet::Filter): parsed once into a tree, evaluated on the record
// the dataset holds in its buffer (through its fields, so calculated and lookup fields filter too).
//
// Grammar (keywords without case):
//   expr    := term { OR term }
//   term    := factor { AND factor }
//   factor  := NOT factor | '(' expr ')' | operand op operand | operand IS [NOT] NULL
//   op      := = | <> | != | < | > | <= | >=
//   operand := field name (letters, digits, '_'; or [any name]) | 'string' ('' inside for a quote)
//              | number | TRUE | FALSE | NULL
// A comparison with NULL (a null field or the NULL literal) is true only for <> against a non-null
// value; use IS NULL to find nulls. A literal is read as a value of the field it is compared with
// (dates as the locale writes them or ISO 8601), so it compares by the field's type.
#pragma once

#include "platform/core/vandra_export.h"
#include "platform/data/DataEnums.h"

#include <QString>
#include <memory>

class TDataSet;

namespace vandra {

class VANDRA_EXPORT FilterExpression
{
public:
    // Throws EDatabaseError naming the text and the place of a syntax error.
    explicit FilterExpression(const QString &text);
    ~FilterExpression();

    // True when the record in `dataSet`'s buffer passes. Throws EDatabaseError "Field 'X' not found"
    // for a name that is no field of the dataset, EConvertError for a literal that is no value of its
    // field's type.
    bool evaluate(const TDataSet &dataSet, TFilterOptions options) const;

    struct Node;
private:
    std::unique_ptr<Node> m_root;
};

} // namespace vandra
