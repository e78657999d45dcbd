// The component model: owner, Name, Tag, ComponentState, Loaded, destruction with the owner, and the
// ordered list of components an owner holds.
//
// The protocol lives in the mixin `TComponentProtocol`, so that widget components (a QLineEdit cannot
// also derive from a second QObject) take part in it as well as `TComponent`, the plain QObject one.
// An owner may be any QObject: a form (QWidget), a data module (TComponent) or nothing. The owner's
// list is kept apart from Qt's parent/child tree because a control's parent widget (a panel, a
// layout) is not its owner. All of this is main-thread only, like the host's component model.
#pragma once

#include "platform/core/vandra_export.h"

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class TComponent;

enum TComponentStateFlag {
    csLoading = 0x1,     // properties are being read from a form file; references are not resolved yet
    csDesigning = 0x2,   // the component sits in a designer, not in a running application
    csDestroying = 0x4,
};
Q_DECLARE_FLAGS(TComponentState, TComponentStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComponentState)

class VANDRA_EXPORT TComponentProtocol
{
public:
    virtual ~TComponentProtocol();

    // The QObject that this component is (the object itself for TComponent, the widget for widget
    // components).
    virtual QObject *asObject() = 0;
    const QObject *asObject() const { return const_cast<TComponentProtocol *>(this)->asObject(); }

    QObject *Owner() const { return m_owner; }
    QString GetName() const;
    void SetName(const QString &name);    // throws Exception on an invalid or duplicate name
    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    TComponentState ComponentState() const { return m_state; }
    void SetComponentStateFlag(TComponentStateFlag flag, bool on);

    // Called once after all properties of a loaded form are set and its references resolved.
    virtual void Loaded();

    // The components owned by this component, in the order they were added (index 0 first).
    int ComponentCount() const;
    TComponentProtocol *Components(int index) const;
    TComponentProtocol *FindComponent(const QString &name) const;

protected:
    // Must be called from the most-derived constructor (after the QObject exists).
    void initComponent(QObject *owner);
    // Must be called first thing in the destructor of widget components, so the owner forgets this
    // component before the widget is torn down.
    void releaseComponent();

private:
    QPointer<QObject> m_owner;
    int m_tag = 0;
    TComponentState m_state;
    bool m_registered = false;
};

// Owner-side list of components. An owner that is not itself a component (a QWidget form) gets one
// of these as a hidden child; a TComponent keeps its own.
namespace vandra {
VANDRA_EXPORT int componentCount(const QObject *owner);
VANDRA_EXPORT TComponentProtocol *component(const QObject *owner, int index);
// All of `owner`'s components in order, found in one pass (component(owner, i) for every i looks the
// list up each time).
VANDRA_EXPORT QVector<TComponentProtocol *> components(const QObject *owner);
VANDRA_EXPORT TComponentProtocol *findComponent(const QObject *owner, const QString &name);
VANDRA_EXPORT TComponentProtocol *asComponent(QObject *object);
// Marks a whole owner tree (the owner itself when it is a component, and every owned component) as
// designing; components the owner gets later (read from a form file, added by a design tool) are
// designing from their construction on. Used by design tools and by tests of design-time behaviour.
VANDRA_EXPORT void setDesigning(QObject *owner, bool designing);
} // namespace vandra

class VANDRA_EXPORT TComponent : public QObject, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)

public:
    explicit TComponent(QObject *owner = nullptr);
    ~TComponent() override;

    QObject *asObject() override { return this; }
};

// A reference from one component to another (DataSource, ThreadQuery, ...). It clears itself when the
// referred component is destroyed, so a dangling reference reads as "none" instead of crashing.
template <typename T>
class TComponentRef
{
public:
    TComponentRef() = default;
    TComponentRef(T *p) : m_ptr(p ? asQObject(p) : nullptr), m_raw(p) {}
    TComponentRef &operator=(T *p)
    {
        m_ptr = p ? asQObject(p) : nullptr;
        m_raw = p;
        return *this;
    }
    T *get() const { return m_ptr ? m_raw : nullptr; }
    operator T *() const { return get(); }
    T *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    static QObject *asQObject(T *p)
    {
        if constexpr (std::is_base_of_v<QObject, T>)
            return p;
        else
            return p->asObject();
    }
    QPointer<QObject> m_ptr;
    T *m_raw = nullptr;
};
