#include "utils/Stack.h"

#include "platform/core/FormFile.h"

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

QVariant TStack::itemOfCurrentType(const QVariant &item) const
{
    if (m_stackType == stktypString)
        return item.metaType().id() == QMetaType::QString ? item : QVariant(item.toString());
    return item.metaType().id() == QMetaType::QByteArray ? item : QVariant(item.toByteArray());
}

void TStack::IniStackCreate()
{
    Links &s = current();
    auto *node = new TStringStackList;
    if (m_stackType == stktypString)
        node->Value = QString();
    s.bottom = node;
    s.top = node;
    m_noStack = false;
}

void TStack::AddStack(const QVariant &Item)
{
    Links &s = current();
    const QVariant value = itemOfCurrentType(Item);
    if (!s.top) {
        IniStackCreate();
        s.top->Value = value;
        return;
    }
    s.work = s.top;
    auto *node = new TStringStackList;
    s.top = node;
    s.work->Above = node;
    node->Below = s.work;
    node->Above = nullptr;
    node->Value = value;
}

void TStack::PopStack(QVariant &Item)
{
    Links &s = current();
    if (!s.top)
        return;
    Item = s.top->Value;
    TStringStackList *released = s.top;
    s.work = released->Below;
    const bool wasBottom = released == s.bottom;
    delete released;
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
}

void TStack::PopStack(QString &Item)
{
    QVariant v;
    PopStack(v);
    if (v.isValid())
        Item = v.toString();
}

void TStack::PopStack(TBookmark &Item)
{
    QVariant v;
    PopStack(v);
    if (v.isValid())
        Item = v.toByteArray();
}

void TStack::IniStack()
{
    release(current());
}

namespace {
const bool registered = (vandra::registerComponentClass<TStack>(QStringLiteral("TStack")), true);
} // namespace
