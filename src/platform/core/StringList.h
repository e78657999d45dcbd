// TStringList: the host's ordered list of strings, the in-memory form of nearly every list of the
// package. A value type over QStringList (copyable, usable as a Q_PROPERTY type and stored in form
// files as an array of strings) with the host's index errors, name=value lines, optional sorting and
// text-file load/save in the package's single-byte character set.
//
// Line breaks: `Text` joins lines with "\n" (the platform's line break); files are written with CR LF
// and read with CR LF, lone CR or lone LF as line ends. A last line without a line end still counts;
// a final line end adds no empty line.
//
// OnChange/OnChanging are not copied by copy or assignment: they belong to the object that holds the
// list (a component's setter assigns a new value and its own handler fires).
#pragma once

#include "platform/core/vandra_export.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

// What Add does with a string already in a sorted list.
enum TDuplicates { dupIgnore, dupAccept, dupError };

class VANDRA_EXPORT TStringList
{
public:
    TStringList() = default;
    TStringList(const QStringList &items);
    TStringList(std::initializer_list<QString> items);
    TStringList(const TStringList &other);
    TStringList &operator=(const TStringList &other);   // copies strings and settings, fires OnChange
    ~TStringList();

    // Appends (or, when Sorted, inserts in order) and returns the index of the new string. In a sorted
    // list a duplicate is ignored (returning the existing index) or refused, per Duplicates.
    int Add(const QString &s);
    void Append(const QString &s) { Add(s); }
    void AddStrings(const QStringList &items);
    void AddStrings(const TStringList &items) { AddStrings(items.m_items); }
    // Replaces the strings by those of `items`, keeping this list's own settings.
    void Assign(const QStringList &items);
    void Assign(const TStringList &items) { Assign(items.m_items); }
    void Insert(int index, const QString &s);           // index == Count() appends
    void Delete(int index);
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Clear();

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    QString Strings(int index) const;
    void SetStrings(int index, const QString &s);
    QString operator[](int index) const { return Strings(index); }
    // Index of the first string equal to `s` (per CaseSensitive), or -1. Binary search when sorted.
    int IndexOf(const QString &s) const;
    // Sorted lists only: true when found; `index` is where `s` is or would be inserted.
    bool Find(const QString &s, int &index) const;

    // Lines joined by "\n", each line followed by one; setting splits at CR LF, CR or LF.
    QString Text() const;
    void SetText(const QString &text);
    // Comma-separated; items with spaces, commas, quotes or control characters are double-quoted with
    // inner quotes doubled. Setting also splits at unquoted spaces, as the host does.
    QString CommaText() const;
    void SetCommaText(const QString &text);

    // name=value lines. Names(i) is the text before the first '=' (empty when there is none).
    QString Names(int index) const;
    QString ValueFromIndex(int index) const;
    int IndexOfName(const QString &name) const;
    QString Values(const QString &name) const;        // empty when the name is not there
    void SetValues(const QString &name, const QString &value);   // empty value deletes the line

    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);
    void Sort();
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates d) { m_duplicates = d; }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool on);

    // Changes made between BeginUpdate and the matching EndUpdate fire OnChange once, at the end.
    void BeginUpdate();
    void EndUpdate();
    std::function<void()> OnChanging;
    std::function<void()> OnChange;

    // Text files in the package's code page (Windows-1252 unless changed). Errors are EInOutError
    // naming the file; saving replaces the file atomically, so a failure leaves the old one whole.
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;

    const QStringList &toQStringList() const { return m_items; }
    operator const QStringList &() const { return m_items; }
    QStringList::const_iterator begin() const { return m_items.cbegin(); }
    QStringList::const_iterator end() const { return m_items.cend(); }

    // Equal strings in the same order (settings are not compared).
    bool operator==(const TStringList &other) const { return m_items == other.m_items; }
    bool operator==(const QStringList &other) const { return m_items == other; }

private:
    void checkIndex(int index) const;
    void checkNotSorted() const;
    int compare(const QString &a, const QString &b) const;
    void changing();
    void changed();

    QStringList m_items;
    bool m_sorted = false;
    TDuplicates m_duplicates = dupIgnore;
    bool m_caseSensitive = false;
    int m_updateCount = 0;
    bool m_changedDuringUpdate = false;
};

Q_DECLARE_METATYPE(TStringList)
