// TStack: two last-in, first-out stacks in one component, one of strings and one of dataset
// bookmarks; StackType chooses the one every operation works on. NoStack is one flag for both: it
// turns false when an item goes onto an empty stack and true when the last item of a stack is
// popped, and nothing else changes it (so after switching StackType it may describe the other stack).
//
// Items are passed as QVariant, read as text on the string stack and as a bookmark (TBookmark) on the
// bookmark stack; a popped item comes back as that type. A bookmark is stored as the handle that was
// pushed (TBookmark shares its bytes), and the caller that pops it owns it. Push and pop cost one
// node each; IniStack and the destructor release the nodes. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/data/DataSet.h"

#include <QString>
#include <QVariant>

class VANDRA_EXPORT TStack : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool NoStack READ GetNoStack)
    Q_PROPERTY(TStackType StackType READ GetStackType WRITE SetStackType)

public:
    enum TStackType { stktypString, stktypTBookMark };
    Q_ENUM(TStackType)

    explicit TStack(QObject *owner = nullptr);
    ~TStack() override;

    bool GetNoStack() const { return m_noStack; }
    bool NoStack() const { return m_noStack; }
    TStackType GetStackType() const { return m_stackType; }
    void SetStackType(TStackType v) { m_stackType = v; }
    TStackType StackType() const { return m_stackType; }

    // Push onto the current stack. An item of the other kind is read as the current one (a text as
    // its UTF-8 bytes on the bookmark stack, a bookmark's bytes as UTF-8 text on the string stack).
    void AddStack(const QVariant &Item);
    void AddStack(const QString &Item);
    void AddStack(const TBookmark &Item);
    void AddStack(const char *Item) { AddStack(QString::fromUtf8(Item)); }
    // Pop the current stack's top into `Item`; on an empty stack `Item` is left as it is. The typed
    // forms convert the popped item (a bookmark's bytes as UTF-8 text, a text as its UTF-8 bytes).
    void PopStack(QVariant &Item);
    void PopStack(QString &Item);
    void PopStack(TBookmark &Item);
    // Empties the current stack (NoStack keeps its value).
    void IniStack();
    // Creates the first node of the current stack and clears NoStack (AddStack uses it).
    void IniStackCreate();

private:
    // One node; the string and the bookmark stacks use the same shape, Value holding a string-stack
    // item and Mark a bookmark-stack item.
    struct TStringStackList {
        QString Value;
        TBookmark Mark;
        TStringStackList *Above = nullptr;
        TStringStackList *Below = nullptr;
    };
    struct Links {
        TStringStackList *bottom = nullptr;
        TStringStackList *work = nullptr;   // used only inside a push or a pop
        TStringStackList *top = nullptr;
    };
    Links &current() { return m_stackType == stktypString ? m_strings : m_bookmarks; }
    // Pushes an empty node and returns it for the caller to fill.
    TStringStackList *push();
    // Unlinks the top node (the stack must not be empty) and returns it for the caller to read and
    // release.
    TStringStackList *pop();
    static void release(Links &links);

    Links m_strings;
    bool m_noStack = true;
    Links m_bookmarks;
    TStackType m_stackType = stktypString;
};
