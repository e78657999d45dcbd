#include "platform/design/DesignRegistry.h"

#include "platform/core/StringList.h"

#include <QWidget>

bool TComponentClass::IsVisual() const { return Meta && Meta->inherits(&QWidget::staticMetaObject); }

namespace {

TDesignRegistry g_registry;
TDesignRegistry *g_current = &g_registry;

bool inheritsClassNamed(const QMetaObject *mo, const QString &name)
{
    for (; mo; mo = mo->superClass())
        if (QLatin1String(mo->className()) == name)
            return true;
    return false;
}

} // namespace

void TDesignRegistry::AddComponents(const QString &page, const QList<TComponentClass> &classes)
{
    m_calls.append({Kind::Components, int(m_components.size())});
    m_components.append({page, classes});
    for (const TComponentClass &c : classes)
        vandra::registerComponentFactory(c.Name, c.Meta, c.Factory);
}

void TDesignRegistry::AddPropertyEditor(PropertyEditorCall call)
{
    m_calls.append({Kind::PropertyEditor, int(m_propertyEditors.size())});
    m_propertyEditors.append(std::move(call));
}

void TDesignRegistry::AddComponentEditor(ComponentEditorCall call)
{
    m_calls.append({Kind::ComponentEditor, int(m_componentEditors.size())});
    m_componentEditors.append(std::move(call));
}

void TDesignRegistry::Clear()
{
    m_components.clear();
    m_propertyEditors.clear();
    m_componentEditors.clear();
    m_calls.clear();
}

QStringList TDesignRegistry::Pages() const
{
    QStringList pages;
    for (const ComponentsCall &c : m_components)
        if (!pages.contains(c.Page))
            pages << c.Page;
    return pages;
}

QList<TComponentClass> TDesignRegistry::PageClasses(const QString &page) const
{
    QList<TComponentClass> out;
    QStringList seen;
    for (const ComponentsCall &c : m_components) {
        if (c.Page != page)
            continue;
        for (const TComponentClass &k : c.Classes)
            if (!seen.contains(k.Name)) {
                seen << k.Name;
                out << k;
            }
    }
    return out;
}

const TComponentClass *TDesignRegistry::FindClass(const QString &name) const
{
    for (const ComponentsCall &c : m_components)
        for (const TComponentClass &k : c.Classes)
            if (k.Name == name)
                return &k;
    return nullptr;
}

QString TDesignRegistry::PageOf(const QString &className) const
{
    for (const ComponentsCall &c : m_components)
        for (const TComponentClass &k : c.Classes)
            if (k.Name == className)
                return c.Page;
    return {};
}

const TDesignRegistry::PropertyEditorCall *TDesignRegistry::FindPropertyEditor(const QObject *component,
                                                                              const QByteArray &propertyName) const
{
    if (!component)
        return nullptr;
    const QMetaObject *mo = component->metaObject();
    const int pi = mo->indexOfProperty(propertyName.constData());
    if (pi < 0)
        return nullptr;
    const QMetaType type = mo->property(pi).metaType();
    for (auto it = m_propertyEditors.crbegin(); it != m_propertyEditors.crend(); ++it) {
        if (it->ComponentClass && !mo->inherits(it->ComponentClass))
            continue;
        if (!it->PropertyName.isEmpty() && it->PropertyName != propertyName)
            continue;
        if (vandra::design::propertyTypeMatches(type, it->PropertyType))
            return &*it;
    }
    return nullptr;
}

const TDesignRegistry::ComponentEditorCall *TDesignRegistry::FindComponentEditor(const QObject *component) const
{
    if (!component)
        return nullptr;
    for (auto it = m_componentEditors.crbegin(); it != m_componentEditors.crend(); ++it)
        if (component->metaObject()->inherits(it->ComponentClass))
            return &*it;
    return nullptr;
}

std::unique_ptr<TPropertyEditor> TDesignRegistry::CreatePropertyEditor(TFormDesigner *designer, const QList<QObject *> &components,
                                                                       const QByteArray &propertyName) const
{
    const PropertyEditorCall *call = components.isEmpty() ? nullptr : FindPropertyEditor(components.first(), propertyName);
    if (call)
        return std::unique_ptr<TPropertyEditor>(call->Factory(designer, components, propertyName));
    return std::unique_ptr<TPropertyEditor>(vandra::design::createDefaultPropertyEditor(designer, components, propertyName));
}

std::unique_ptr<TComponentEditor> TDesignRegistry::CreateComponentEditor(QObject *component, TFormDesigner *designer) const
{
    if (const ComponentEditorCall *call = FindComponentEditor(component))
        return std::unique_ptr<TComponentEditor>(call->Factory(component, designer));
    return std::make_unique<TComponentEditor>(component, designer);
}

namespace vandra::design {

TDesignRegistry &designRegistry() { return *g_current; }

bool propertyTypeMatches(const QMetaType &actual, const QString &registeredType)
{
    QString name = QString::fromLatin1(actual.name());
    name.remove(QLatin1Char('*'));
    name = name.trimmed();
    if (name == registeredType)
        return true;
    if (registeredType == QLatin1String("TStrings"))
        return actual == QMetaType::fromType<TStringList>() || actual == QMetaType::fromType<QStringList>();
    if (registeredType == QLatin1String("string"))
        return actual == QMetaType::fromType<QString>();
    return (actual.flags() & QMetaType::PointerToQObject) && inheritsClassNamed(actual.metaObject(), registeredType);
}

void RegisterComponents(const QString &page, const QList<TComponentClass> &classes)
{
    designRegistry().AddComponents(page, classes);
}

} // namespace vandra::design

TDesignRegistryScope::TDesignRegistryScope() : m_previous(g_current), m_own(std::make_unique<TDesignRegistry>())
{
    g_current = m_own.get();
}

TDesignRegistryScope::~TDesignRegistryScope() { g_current = m_previous; }
