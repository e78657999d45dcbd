#include "platform/core/Persistent.h"
#include "platform/core/Exception.h"

#include <QMetaProperty>

TPersistent::TPersistent(QObject *parent) : QObject(parent) {}

TPersistent::~TPersistent() = default;

void TPersistent::Assign(const TPersistent *source)
{
    if (!source)
        throw EConvertError(QStringLiteral("Cannot assign nil to a %1").arg(QLatin1String(metaObject()->className())));
    if (!source->metaObject()->inherits(metaObject()))
        throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                                .arg(QLatin1String(source->metaObject()->className()),
                                     QLatin1String(metaObject()->className())));
    const QMetaObject *mo = metaObject();
    for (int i = TPersistent::staticMetaObject.propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (!p.isStored())
            continue;
        // A nested persistent object is copied into the object this one already has; a reference to
        // a component is copied as it is.
        if (p.metaType().flags() & QMetaType::PointerToQObject) {
            auto *mine = qobject_cast<TPersistent *>(p.read(this).value<QObject *>());
            auto *theirs = qobject_cast<TPersistent *>(p.read(source).value<QObject *>());
            if (mine && mine->parent() == this) {
                if (theirs)
                    mine->Assign(theirs);
                continue;
            }
        }
        if (p.isWritable())
            p.write(this, p.read(source));
    }
}

TCollectionItem::TCollectionItem(TCollection *collection) : TPersistent(collection)
{
    if (collection)
        collection->insertItem(this, collection->Count());
}

TCollectionItem::~TCollectionItem()
{
    if (m_collection)
        m_collection->removeItem(this);
}

int TCollectionItem::Index() const { return m_collection ? int(m_collection->m_items.indexOf(this)) : -1; }

void TCollectionItem::SetIndex(int index)
{
    if (!m_collection)
        return;
    const int cur = Index();
    if (index < 0 || index >= m_collection->Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    if (cur != index) {
        m_collection->m_items.move(cur, index);
        m_collection->changed(nullptr);
    }
}

QString TCollectionItem::GetDisplayName() const { return QLatin1String(metaObject()->className()); }

void TCollectionItem::Changed()
{
    if (m_collection)
        m_collection->changed(this);
}

TCollection::TCollection(ItemFactory factory, QObject *owner) : TPersistent(owner), m_factory(std::move(factory)) {}

TCollection::~TCollection()
{
    m_updateCount = 1;   // no notifications while going away
    const auto items = m_items;
    m_items.clear();
    for (TCollectionItem *item : items) {
        item->m_collection = nullptr;
        delete item;
    }
}

void TCollection::insertItem(TCollectionItem *item, int index)
{
    item->m_collection = this;
    if (item->parent() != this)
        item->setParent(this);
    m_items.insert(index, item);
    changed(nullptr);
}

void TCollection::removeItem(TCollectionItem *item)
{
    m_items.removeOne(item);
    item->m_collection = nullptr;
    changed(nullptr);
}

TCollectionItem *TCollection::Add()
{
    TCollectionItem *item = m_factory(this);
    if (!item)
        throw Exception(QStringLiteral("%1 could not create an item").arg(QLatin1String(metaObject()->className())));
    if (item->m_collection != this)
        insertItem(item, Count());
    return item;
}

TCollectionItem *TCollection::Insert(int index)
{
    if (index < 0 || index > Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    TCollectionItem *item = Add();
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear()
{
    if (m_items.isEmpty())
        return;
    BeginUpdate();
    while (!m_items.isEmpty())
        delete m_items.takeLast();
    m_changedDuringUpdate = true;
    EndUpdate();
}

TCollectionItem *TCollection::Items(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items.at(index);
}

void TCollection::Assign(const TPersistent *source)
{
    auto *other = qobject_cast<const TCollection *>(source);
    if (!other) {
        TPersistent::Assign(source);   // throws the host's "Cannot assign" error
        return;
    }
    BeginUpdate();
    try {
        Clear();
        for (TCollectionItem *item : other->m_items)
            Add()->Assign(item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::BeginUpdate()
{
    if (m_updateCount++ == 0)
        m_changedDuringUpdate = false;
}

void TCollection::EndUpdate()
{
    if (m_updateCount > 0 && --m_updateCount == 0 && m_changedDuringUpdate) {
        m_changedDuringUpdate = false;
        Update(nullptr);
    }
}

void TCollection::changed(TCollectionItem *item)
{
    if (m_updateCount > 0) {
        m_changedDuringUpdate = true;
        return;
    }
    Update(item);
}

void TCollection::Update(TCollectionItem *item)
{
    if (OnUpdate)
        OnUpdate(item);
}
