// The pages of the demo window, one per subsystem, each built by a function in its own file so the
// subsystem's developer fills in their page without touching the others.
#pragma once

#include <QString>
#include <QVector>

class QWidget;

namespace demo {

QWidget *createQueryBuilderPage(QWidget *parent);
QWidget *createTableStructurePage(QWidget *parent);
QWidget *createSearchPage(QWidget *parent);
QWidget *createEditorsPage(QWidget *parent);
QWidget *createUtilitiesPage(QWidget *parent);
QWidget *createDesignInspectorPage(QWidget *parent);

struct PageInfo {
    QString caption;   // the tab's caption
    QString slug;      // file name part of the page's picture in the smoke tour
    QWidget *(*create)(QWidget *parent);
};

// In tab order.
inline QVector<PageInfo> pages()
{
    return {
        {QStringLiteral("Query builder"), QStringLiteral("query-builder"), &createQueryBuilderPage},
        {QStringLiteral("Table structure"), QStringLiteral("table-structure"), &createTableStructurePage},
        {QStringLiteral("Search"), QStringLiteral("search"), &createSearchPage},
        {QStringLiteral("Editors"), QStringLiteral("editors"), &createEditorsPage},
        {QStringLiteral("Utilities"), QStringLiteral("utilities"), &createUtilitiesPage},
        {QStringLiteral("Design"), QStringLiteral("design"), &createDesignInspectorPage},
    };
}

// A page that says what will be shown on it until its subsystem is there.
QWidget *placeholderPage(QWidget *parent, const QString &title, const QString &whatComesHere);

} // namespace demo
