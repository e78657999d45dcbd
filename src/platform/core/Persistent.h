// Objects with published properties that are not components: TPersistent, the base of the nested
// objects a component owns and exposes as a property (a font, a set of options), and the
// TCollection / TCollectionItem pair, a list of such objects that a component creates in its
// constructor (grid columns, definition rows). Form files store both inside their component and load
// them into the objects the component already has (see FormFile.h).
//
// Published properties of these classes are their Q_PROPERTYs declared from TPersistent downwards.
// Main-thread only, like components.
#pragma once

#include "platform/core/vandra_export.h"

#include <QObject>
#include <QVector>
#include <functional>

class VANDRA_EXPORT TPersistent : public QObject
{
    Q_OBJECT

public:
    explicit TPersistent(QObject *parent = nullptr);
    ~TPersistent() override;

    // Copies the published properties of `source`, which must be of this object's class or of a
    // descendant; otherwise throws EConvertError ("Cannot assign a TX to a TY").
    virtual void Assign(const TPersistent *source);
};

class TCollection;

class VANDRA_EXPORT TCollectionItem : public TPersistent
{
    Q_OBJECT

public:
    // Adds the item to `collection` (at the end) when one is given.
    explicit TCollectionItem(TCollection *collection = nullptr);
    ~TCollectionItem() override;   // removes the item from its collection

    TCollection *Collection() const { return m_collection; }
    int Index() const;
    void SetIndex(int index);
    virtual QString GetDisplayName() const;

protected:
    // Tells the collection that this item changed (TCollection::Update).
    void Changed();

private:
    friend class TCollection;
    TCollection *m_collection = nullptr;
};

class VANDRA_EXPORT TCollection : public TPersistent
{
    Q_OBJECT

public:
    using ItemFactory = std::function<TCollectionItem *(TCollection *collection)>;

    // `factory` makes one new item of the collection's item class and adds it to `collection`
    // (normally `new TMyItem(collection)`). The collection owns its items.
    explicit TCollection(ItemFactory factory, QObject *owner = nullptr);
    ~TCollection() override;

    TCollectionItem *Add();
    TCollectionItem *Insert(int index);
    void Delete(int index);
    void Clear();
    int Count() const { return int(m_items.size()); }
    // Throws EStringListError "List index out of bounds (n)" for a bad index, as the host's lists do.
    TCollectionItem *Items(int index) const;
    QObject *GetOwner() const { return parent(); }

    // Replaces the items by copies of the items of `source` (another TCollection).
    void Assign(const TPersistent *source) override;

    // Changes made between BeginUpdate and EndUpdate call Update(nullptr) once, at the end.
    void BeginUpdate();
    void EndUpdate();
    // Called after a change: `item` is the changed item, or null when the list itself changed.
    virtual void Update(TCollectionItem *item);
    std::function<void(TCollectionItem *item)> OnUpdate;

private:
    friend class TCollectionItem;
    void changed(TCollectionItem *item);
    void insertItem(TCollectionItem *item, int index);
    void removeItem(TCollectionItem *item);

    ItemFactory m_factory;
    QVector<TCollectionItem *> m_items;
    int m_updateCount = 0;
    bool m_changedDuringUpdate = false;
};

// A collection of one item class: `class TColumns : public TCollectionOf<TColumn> { Q_OBJECT ... };`
template <typename Item>
class TCollectionOf : public TCollection
{
public:
    explicit TCollectionOf(QObject *owner = nullptr)
        : TCollection([](TCollection *c) -> TCollectionItem * { return new Item(c); }, owner)
    {
    }
    Item *Add() { return static_cast<Item *>(TCollection::Add()); }
    Item *Insert(int index) { return static_cast<Item *>(TCollection::Insert(index)); }
    Item *Items(int index) const { return static_cast<Item *>(TCollection::Items(index)); }
};
