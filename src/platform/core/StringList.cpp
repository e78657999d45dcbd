#include "platform/core/StringList.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"

#include <algorithm>

namespace {

const char *const kIndexError = "List index out of bounds (%1)";
const char *const kSortedError = "Operation not allowed on sorted list";
const char *const kDuplicateError = "String list does not allow duplicates";

} // namespace

TStringList::TStringList(const QStringList &items) : m_items(items) {}

TStringList::TStringList(std::initializer_list<QString> items) : m_items(items) {}

TStringList::TStringList(const TStringList &other)
    : m_items(other.m_items), m_sorted(other.m_sorted), m_duplicates(other.m_duplicates),
      m_caseSensitive(other.m_caseSensitive)
{
}

TStringList &TStringList::operator=(const TStringList &other)
{
    if (this == &other)
        return *this;
    changing();
    m_items = other.m_items;
    m_sorted = other.m_sorted;
    m_duplicates = other.m_duplicates;
    m_caseSensitive = other.m_caseSensitive;
    changed();
    return *this;
}

TStringList::~TStringList() = default;

void TStringList::checkIndex(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw EStringListError(QString::fromLatin1(kIndexError).arg(index));
}

void TStringList::checkNotSorted() const
{
    if (m_sorted)
        throw EStringListError(QString::fromLatin1(kSortedError));
}

int TStringList::compare(const QString &a, const QString &b) const
{
    return QString::compare(a, b, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

void TStringList::changing()
{
    if (m_updateCount == 0 && OnChanging)
        OnChanging();
}

void TStringList::changed()
{
    if (m_updateCount > 0) {
        m_changedDuringUpdate = true;
        return;
    }
    if (OnChange)
        OnChange();
}

void TStringList::BeginUpdate()
{
    if (m_updateCount++ == 0) {
        m_changedDuringUpdate = false;
        if (OnChanging)
            OnChanging();
    }
}

void TStringList::EndUpdate()
{
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changedDuringUpdate) {
        m_changedDuringUpdate = false;
        if (OnChange)
            OnChange();
    }
}

int TStringList::Add(const QString &s)
{
    int index = int(m_items.size());
    if (m_sorted) {
        if (Find(s, index)) {
            if (m_duplicates == dupIgnore)
                return index;
            if (m_duplicates == dupError)
                throw EStringListError(QString::fromLatin1(kDuplicateError));
        }
    }
    changing();
    m_items.insert(index, s);
    changed();
    return index;
}

void TStringList::AddStrings(const QStringList &items)
{
    BeginUpdate();
    try {
        for (const QString &s : items)
            Add(s);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStringList::Assign(const QStringList &items)
{
    BeginUpdate();
    try {
        Clear();
        AddStrings(items);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStringList::Insert(int index, const QString &s)
{
    checkNotSorted();
    if (index != m_items.size())
        checkIndex(index);
    changing();
    m_items.insert(index, s);
    changed();
}

void TStringList::Delete(int index)
{
    checkIndex(index);
    changing();
    m_items.removeAt(index);
    changed();
}

void TStringList::Exchange(int index1, int index2)
{
    checkNotSorted();
    checkIndex(index1);
    checkIndex(index2);
    changing();
    m_items.swapItemsAt(index1, index2);
    changed();
}

void TStringList::Move(int curIndex, int newIndex)
{
    checkNotSorted();
    checkIndex(curIndex);
    checkIndex(newIndex);
    if (curIndex == newIndex)
        return;
    changing();
    m_items.move(curIndex, newIndex);
    changed();
}

void TStringList::Clear()
{
    if (m_items.isEmpty())
        return;
    changing();
    m_items.clear();
    changed();
}

QString TStringList::Strings(int index) const
{
    checkIndex(index);
    return m_items.at(index);
}

void TStringList::SetStrings(int index, const QString &s)
{
    checkNotSorted();
    checkIndex(index);
    changing();
    m_items[index] = s;
    changed();
}

int TStringList::IndexOf(const QString &s) const
{
    if (m_sorted) {
        int index = 0;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < m_items.size(); ++i)
        if (compare(m_items.at(i), s) == 0)
            return i;
    return -1;
}

bool TStringList::Find(const QString &s, int &index) const
{
    // Lower bound, so that with duplicates accepted the first equal string is the one found.
    int lo = 0, hi = int(m_items.size());
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (compare(m_items.at(mid), s) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    return lo < m_items.size() && compare(m_items.at(lo), s) == 0;
}

QString TStringList::Text() const
{
    QString out;
    for (const QString &s : m_items) {
        out += s;
        out += QLatin1Char('\n');
    }
    return out;
}

void TStringList::SetText(const QString &text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    Assign(lines);
}

QString TStringList::CommaText() const
{
    QStringList parts;
    for (const QString &s : m_items) {
        bool quote = s.isEmpty();
        for (QChar c : s)
            if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"')) {
                quote = true;
                break;
            }
        if (quote) {
            QString q = s;
            q.replace(QLatin1Char('"'), QLatin1String("\"\""));
            parts.append(QLatin1Char('"') + q + QLatin1Char('"'));
        } else {
            parts.append(s);
        }
    }
    return parts.join(QLatin1Char(','));
}

void TStringList::SetCommaText(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && text.at(i).unicode() <= ' ')
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            while (i < n && text.at(i).unicode() > ' ' && text.at(i) != QLatin1Char(','))
                item += text.at(i++);
        }
        items.append(item);
        skipBlanks();
        if (i < n && text.at(i) == QLatin1Char(',')) {
            ++i;
            skipBlanks();
            if (i == n)
                items.append(QString());   // "a," has an empty last item
        }
    }
    Assign(items);
}

QString TStringList::Names(int index) const
{
    const QString s = Strings(index);
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : s.left(eq);
}

QString TStringList::ValueFromIndex(int index) const
{
    const QString s = Strings(index);
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : s.mid(eq + 1);
}

int TStringList::IndexOfName(const QString &name) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        const QString &s = m_items.at(i);
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        if (eq >= 0 && compare(s.left(eq), name) == 0)
            return i;
    }
    return -1;
}

QString TStringList::Values(const QString &name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : ValueFromIndex(i);
}

void TStringList::SetValues(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    const QString line = name + QLatin1Char('=') + value;
    if (i < 0) {
        Add(line);
    } else if (m_sorted) {
        // A sorted list keeps its order: the changed line is taken out and added again.
        BeginUpdate();
        Delete(i);
        Add(line);
        EndUpdate();
    } else {
        SetStrings(i, line);
    }
}

void TStringList::Sort()
{
    changing();
    std::stable_sort(m_items.begin(), m_items.end(),
                     [this](const QString &a, const QString &b) { return compare(a, b) < 0; });
    changed();
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted == m_sorted)
        return;
    if (sorted)
        Sort();
    m_sorted = sorted;
}

void TStringList::SetCaseSensitive(bool on)
{
    if (on == m_caseSensitive)
        return;
    m_caseSensitive = on;
    if (m_sorted)
        Sort();
}

void TStringList::LoadFromFile(const QString &fileName)
{
    SetText(vandra::fromPackageText(vandra::fs::readFile(fileName)));
}

void TStringList::SaveToFile(const QString &fileName) const
{
    QString text;
    for (const QString &s : m_items) {
        text += s;
        text += QLatin1String("\r\n");
    }
    vandra::fs::atomicWrite(fileName, vandra::toPackageText(text));
}
