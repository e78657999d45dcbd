// The design of a query on the builder's pages, as plain values, and the SQL generator that turns it
// into text. The generator needs no dialog and no database: the pages fill a TQBDesign from their
// lists (QAliasU.cpp), and tests can feed one directly. Field and link texts arrive as the pages list
// them (names already written for the database); the generator only arranges them into a statement.
#pragma once

#include "platform/core/vandra_export.h"

#include <QString>
#include <QStringList>

namespace vandra::qb {

struct VANDRA_EXPORT TQBDesign {
    bool CriteriaOnly = false;   // qrCriteria: the result is "WHERE " and the criteria alone
    QStringList Tables;          // FROM, in order, as they are to be written
    QStringList Fields;          // the chosen fields (SelectedFieldsBox)
    bool FieldsLeft = false;     // some field of the tables was not chosen (FieldsBox not empty)
    QString Calculated;          // CalcRecStrList: "(expr) AS label ," per entry
    QString Criteria;            // CrtRecBox
    QStringList Links;           // LnkConditionBox: "a = b" per entry
    QStringList SortFields;      // SelectedSortFieldsBox
    bool Descending = false;     // SortGroup
};

VANDRA_EXPORT QString GenerateSQL(const TQBDesign &design);

} // namespace vandra::qb
