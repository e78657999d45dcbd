// Small helpers shared by the files of the builder dialog (QAliasU*.cpp). Internal: not installed,
// not part of the library's interface. Main thread only, like the dialog.
#pragma once

#include "platform/core/Application.h"
#include "platform/core/Exception.h"

#include <QApplication>
#include <QListWidget>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>

namespace vandra::qb::detail {

inline const char *const kIndexError = "List index out of bounds (%1)";
inline const QString kQuote = QStringLiteral("\"");

// The host's memo and read-only edits show the inactive-border colour of the system.
inline void paintInactive(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Disabled, QPalette::Window));
    w->setPalette(p);
}

inline void paintWindow(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Active, QPalette::Base));
    w->setPalette(p);
}

inline QString listItemText(const QListWidget *list, int index)
{
    if (index < 0 || index >= list->count())
        throw EStringListError(QString::fromLatin1(kIndexError).arg(index));
    return list->item(index)->text();
}

inline QStringList itemsOf(const QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Upper case of the letters a to z only, as the builder compares variable names.
inline QString upperAZ(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

} // namespace vandra::qb::detail
