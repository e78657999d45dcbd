// The saved-query list of the builder dialog and its file (the data-file base path plus ".SLD").
//
// The file is plain text in the package's code page, one saved query per line: a description, one tab,
// the SQL. Lines end with CR LF; a reader also takes a lone CR or a lone LF as a line end. The list
// keeps the raw bytes and the line end of every line it loaded, so saving writes back exactly what
// was read plus the changes (lines added or deleted), whatever the file held: lines without a tab,
// empty lines, very long lines, mixed line ends, bytes the code page does not map. New lines are
// written in the package's code page and end with CR LF.
//
// Saving always replaces the whole file atomically (temporary file beside it, then one rename), so a
// failed write leaves the old content and the error (EInOutError) reaches the caller.
#pragma once

#include "platform/core/vandra_export.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class VANDRA_EXPORT TSavedQueryList
{
public:
    int Count() const { return int(m_lines.size()); }
    // The line at `index` as text; EStringListError "List index out of bounds (n)" when out of range.
    QString Strings(int index) const;
    int Add(const QString &line);
    void Delete(int index);            // same index error as Strings
    void Clear() { m_lines.clear(); }

    // A missing file is an error here; the dialog checks for it first.
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;

    // The parts of one line: the description is the text before the first tab (empty when there is
    // no tab), the SQL the text after it (the whole line when there is no tab).
    static QString Description(const QString &line);
    static QString SQLOf(const QString &line);

private:
    struct Line {
        QString text;
        QByteArray raw;        // bytes as read; empty for lines added since
        QByteArray eol;        // the line end as read ("\r\n", "\r", "\n" or none at the end of file)
        bool fromFile = false;
    };
    void checkIndex(int index) const;
    QVector<Line> m_lines;
};
