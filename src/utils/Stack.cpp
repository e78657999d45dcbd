#include "utils/Stack.h"

#include "platform/core/FormFile.h"

#include <memory>

TStack::TStack(QObject *owner) : TComponent(owner) {}

TStack::~TStack()
{
    release(m_strings);
    release(m_bookmarks);
}

void TStack::release(Links &links)
{
    // Iteratively: a deep stack must not recurse once per node.
    TStringStackList *n = links.top;
    while (n) {
        TStringStackList *below = n->Below;
        delete n;
        n = below;
    }
    links = Links{};
}

void TStack::IniStackCreate()
{
    Links &s = current();
    // Called on a stack that still holds items, it starts the stack anew: the old nodes are released.
    release(s);
    auto *node = new TStringStackList;
    s.bottom = node;
    s.top = node;
    m_noStack = false;
}

TStack::TStringStackList *TStack::push()
{
    Links &s = current();
    if (!s.top) {
        IniStackCreate();
        return s.top;
    }
    s.work = s.top;
    auto *node = new TStringStackList;
    s.top = node;
    s.work->Above = node;
    node->Below = s.work;
    node->Above = nullptr;
    return node;
}

TStack::TStringStackList *TStack::pop()
{
    Links &s = current();
    TStringStackList *released = s.top;
    s.work = released->Below;
    const bool wasBottom = released == s.bottom;
    s.top = s.work;
    if (wasBottom) {
        s.bottom = nullptr;
        s.top = nullptr;
        s.work = nullptr;
        m_noStack = true;
    } else {
        s.top->Above = nullptr;
        s.work = s.top->Below;
    }
    return released;
}

void TStack::AddStack(const QString &Item)
{
    const bool strings = m_stackType == stktypString;
    TStringStackList *node = push();
    if (strings)
        node->Value = Item;
    else
        node->Mark = Item.toUtf8();
}

void TStack::AddStack(const TBookmark &Item)
{
    const bool strings = m_stackType == stktypString;
    TStringStackList *node = push();
    if (strings)
        node->Value = QString::fromUtf8(Item);
    else
        node->Mark = Item;
}

void TStack::AddStack(const QVariant &Item)
{
    if (m_stackType == stktypString)
        AddStack(Item.toString());
    else
        AddStack(Item.toByteArray());
}

void TStack::PopStack(QVariant &Item)
{
    if (!current().top)
        return;
    const std::unique_ptr<TStringStackList> node(pop());
    if (m_stackType == stktypString)
        Item = node->Value;
    else
        Item = node->Mark;
}

void TStack::PopStack(QString &Item)
{
    if (!current().top)
        return;
    const std::unique_ptr<TStringStackList> node(pop());
    Item = m_stackType == stktypString ? node->Value : QString::fromUtf8(node->Mark);
}

void TStack::PopStack(TBookmark &Item)
{
    if (!current().top)
        return;
    const std::unique_ptr<TStringStackList> node(pop());
    Item = m_stackType == stktypString ? node->Value.toUtf8() : node->Mark;
}

void TStack::IniStack()
{
    release(current());
}

namespace {
const bool registered = (vandra::registerComponentClass<TStack>(QStringLiteral("TStack")), true);
} // namespace
