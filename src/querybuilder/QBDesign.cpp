#include "querybuilder/QBDesign.h"

namespace vandra::qb {

QString GenerateSQL(const TQBDesign &d)
{
    if (d.CriteriaOnly)
        return QStringLiteral("WHERE ") + d.Criteria;

    const QString &calc = d.Calculated;
    // Every calculated-field entry ends with " ,"; the last one is cut off.
    const QString calcList = calc.left(qMax<qsizetype>(0, calc.size() - 2));
    QString s;

    if (!d.Fields.isEmpty() && !d.FieldsLeft && calc.isEmpty()) {
        s = QStringLiteral("SELECT *");
    } else if (!d.Fields.isEmpty()) {
        s = QStringLiteral("SELECT ") + d.Fields.join(QStringLiteral(" ,"));
        if (!calc.isEmpty())
            s += QStringLiteral(" ,") + calcList;
    } else if (!calc.isEmpty()) {
        // No field chosen: the calculated fields alone make the select list.
        s = QStringLiteral("SELECT ") + calcList;
    } else {
        // Nothing chosen at all: every field.
        s = QStringLiteral("SELECT *");
    }

    for (int i = 0; i < d.Tables.size(); ++i)
        s += (i == 0 ? QStringLiteral(" FROM ") : QStringLiteral(" ,")) + d.Tables[i];

    if (!d.Criteria.isEmpty())
        s += QStringLiteral(" WHERE (") + d.Criteria + QLatin1Char(')');

    for (int i = 0; i < d.Links.size(); ++i) {
        if (i == 0)
            s += d.Criteria.isEmpty() ? QStringLiteral(" WHERE (") : QStringLiteral(" AND ((");
        else
            s += QStringLiteral(" AND (");
        s += d.Links[i] + QLatin1Char(')');
    }
    if (!d.Links.isEmpty() && !d.Criteria.isEmpty())
        s += QLatin1Char(')');

    if (!d.SortFields.isEmpty()) {
        // The direction goes after every sort field: a user who picks Descending means the whole
        // order, not only its last field.
        const QString dir = d.Descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
        s += QStringLiteral(" ORDER BY ") + d.SortFields.join(dir + QStringLiteral(" ,")) + dir;
        if (!d.Descending)
            s += QLatin1Char(' ');
    }
    return s;
}

} // namespace vandra::qb
