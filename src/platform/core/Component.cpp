#include "platform/core/Component.h"
#include "platform/core/Exception.h"

#include <QRegularExpression>

namespace {

// The owner's list of components, attached to the owner as a hidden child so that any QObject can
// own components. Destroying the owner destroys it, and with it every component still listed.
class ComponentList : public QObject
{
public:
    explicit ComponentList(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("__vandra_components")); }
    ~ComponentList() override
    {
        // Components whose Qt parent is not the owner (controls on a panel) go with the owner too.
        const auto items = m_items;
        m_items.clear();
        for (const auto &p : items)
            if (QObject *o = p.data(); o && o->parent() != parent())
                delete o;
    }
    QVector<QPointer<QObject>> m_items;
};

ComponentList *listOf(const QObject *owner, bool create)
{
    if (!owner)
        return nullptr;
    // While an owner deletes its children, the entries already deleted read as null.
    for (QObject *child : owner->children())
        if (child && child->objectName() == QLatin1String("__vandra_components"))
            if (auto *l = dynamic_cast<ComponentList *>(child))
                return l;
    return create ? new ComponentList(const_cast<QObject *>(owner)) : nullptr;
}

void compact(ComponentList *l)
{
    l->m_items.removeIf([](const QPointer<QObject> &p) { return p.isNull(); });
}

} // namespace

namespace vandra {

TComponentProtocol *asComponent(QObject *object) { return dynamic_cast<TComponentProtocol *>(object); }

int componentCount(const QObject *owner)
{
    auto *l = listOf(owner, false);
    if (!l)
        return 0;
    compact(l);
    return int(l->m_items.size());
}

TComponentProtocol *component(const QObject *owner, int index)
{
    auto *l = listOf(owner, false);
    if (l)
        compact(l);
    if (!l || index < 0 || index >= l->m_items.size())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return asComponent(l->m_items.at(index).data());
}

QVector<TComponentProtocol *> components(const QObject *owner)
{
    QVector<TComponentProtocol *> out;
    auto *l = listOf(owner, false);
    if (!l)
        return out;
    compact(l);
    out.reserve(l->m_items.size());
    for (const QPointer<QObject> &p : std::as_const(l->m_items))
        if (TComponentProtocol *c = asComponent(p.data()))
            out.append(c);
    return out;
}

TComponentProtocol *findComponent(const QObject *owner, const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    const int n = componentCount(owner);
    for (int i = 0; i < n; ++i) {
        TComponentProtocol *c = component(owner, i);
        if (c && c->GetName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

// Marks an owner that is no component (a QWidget form) as designed, for the components it gets later.
const char *const kDesigningOwner = "vandraDesigning";

void setDesigning(QObject *owner, bool designing)
{
    if (auto *c = asComponent(owner))
        c->SetComponentStateFlag(csDesigning, designing);
    else if (owner)
        owner->setProperty(kDesigningOwner, designing);   // for the components it gets later
    const int n = componentCount(owner);
    for (int i = 0; i < n; ++i)
        if (auto *c = component(owner, i))
            c->SetComponentStateFlag(csDesigning, designing);
}

} // namespace vandra

TComponentProtocol::~TComponentProtocol() = default;

void TComponentProtocol::initComponent(QObject *owner)
{
    m_owner = owner;
    if (owner) {
        listOf(owner, true)->m_items.append(QPointer<QObject>(asObject()));
        m_registered = true;
        // A component put on a form that is being designed is designed too.
        if (auto *oc = vandra::asComponent(owner)) {
            if (oc->ComponentState() & csDesigning)
                m_state |= csDesigning;
        } else if (owner->property(vandra::kDesigningOwner).toBool()) {
            m_state |= csDesigning;
        }
    }
}

void TComponentProtocol::releaseComponent()
{
    m_state |= csDestroying;
    if (m_registered && m_owner) {
        if (auto *l = listOf(m_owner, false)) {
            QObject *self = asObject();
            l->m_items.removeIf([self](const QPointer<QObject> &p) { return p.isNull() || p.data() == self; });
        }
    }
    m_registered = false;
}

QString TComponentProtocol::GetName() const { return asObject()->objectName(); }

void TComponentProtocol::SetName(const QString &name)
{
    if (name == GetName())
        return;
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!name.isEmpty() && !ident.match(name).hasMatch())
        throw Exception(QStringLiteral("'%1' is not a valid component name").arg(name));
    if (!name.isEmpty() && m_owner) {
        if (TComponentProtocol *other = vandra::findComponent(m_owner, name); other && other != this)
            throw Exception(QStringLiteral("A component named %1 already exists").arg(name));
    }
    asObject()->setObjectName(name);
}

void TComponentProtocol::SetComponentStateFlag(TComponentStateFlag flag, bool on)
{
    if (on)
        m_state |= flag;
    else
        m_state &= ~TComponentState(flag);
}

void TComponentProtocol::Loaded() { SetComponentStateFlag(csLoading, false); }

int TComponentProtocol::ComponentCount() const { return vandra::componentCount(asObject()); }

TComponentProtocol *TComponentProtocol::Components(int index) const
{
    return vandra::component(asObject(), index);
}

TComponentProtocol *TComponentProtocol::FindComponent(const QString &name) const
{
    return vandra::findComponent(asObject(), name);
}

TComponent::TComponent(QObject *owner) : QObject(owner) { initComponent(owner); }

TComponent::~TComponent() { releaseComponent(); }
