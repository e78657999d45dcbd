#include "querybuilder/SavedQueryList.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"

namespace {
const char *const kIndexError = "List index out of bounds (%1)";
const QByteArray kCrLf("\r\n");
} // namespace

void TSavedQueryList::checkIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError(QString::fromLatin1(kIndexError).arg(index));
}

QString TSavedQueryList::Strings(int index) const
{
    checkIndex(index);
    return m_lines[index].text;
}

int TSavedQueryList::Add(const QString &line)
{
    Line l;
    l.text = line;
    l.eol = kCrLf;
    m_lines.append(l);
    return Count() - 1;
}

void TSavedQueryList::Delete(int index)
{
    checkIndex(index);
    m_lines.removeAt(index);
}

void TSavedQueryList::LoadFromFile(const QString &fileName)
{
    const QByteArray bytes = vandra::fs::readFile(fileName);
    QVector<Line> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        Line l;
        l.raw = bytes.mid(start, end - start);
        l.text = vandra::fromPackageText(l.raw);
        l.fromFile = true;
        if (end < n) {
            const qsizetype eolLen = (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ? 2 : 1;
            l.eol = bytes.mid(end, eolLen);
            end += eolLen;
        }
        lines.append(std::move(l));
        start = end;
    }
    m_lines = std::move(lines);
}

void TSavedQueryList::SaveToFile(const QString &fileName) const
{
    QByteArray out;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        out += l.fromFile ? l.raw : vandra::toPackageText(l.text);
        // A loaded last line without a line end keeps none, unless lines now follow it.
        if (!l.eol.isEmpty())
            out += l.eol;
        else if (i + 1 < m_lines.size())
            out += kCrLf;
    }
    vandra::fs::atomicWrite(fileName, out);
}

QString TSavedQueryList::Description(const QString &line)
{
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : line.left(tab);
}

QString TSavedQueryList::SQLOf(const QString &line)
{
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    return tab < 0 ? line : line.mid(tab + 1);
}
