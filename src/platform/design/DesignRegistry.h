// What a package registers with the design tool: its component classes on named palette pages, its
// property editors (for a property type, optionally narrowed to one component class and one property
// name) and its component editors (for a component class). Design tools (the demo's inspector, the
// Qt Designer plugin) read the registry to build their palette, find the editor of a property and the
// verbs of a component.
//
// The registry keeps every registration call in the order it was made, duplicates included (a class
// registered twice is the design tool's affair): palette pages list each class once, at its first
// position. Registering a component class also makes it readable from form files.
//
// Finding a property editor: among the registrations whose property type is the property's type or a
// base of it ("TStrings" is the base of TStringList and QStringList; a class type is the base of its
// descendants), whose component class is the component's class or a base of it (or none) and whose
// property name is the property's (or empty), the one registered last wins; without any, the default
// editor of the property's type (PropertyEditor.h). Component editors likewise, the base
// TComponentEditor (no verbs) by default.
//
// `designRegistry()` is the design tool's registry, a process-wide global like the host's palette;
// TDesignRegistryScope puts a fresh one in its place for a while (tests, a tool that reloads a
// package). Main thread only.
#pragma once

#include "platform/core/FormFile.h"
#include "platform/core/vandra_export.h"
#include "platform/design/ComponentEditor.h"
#include "platform/design/PropertyEditor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <type_traits>

class TFormDesigner;

// A component class as the palette holds it.
struct VANDRA_EXPORT TComponentClass {
    QString Name;                       // "TQBuilder"
    const QMetaObject *Meta = nullptr;
    vandra::ComponentFactory Factory;   // creates one with the given owner

    // A widget component: it sits on a form as a control (the others are non-visual).
    bool IsVisual() const;

    template <typename T>
    static TComponentClass of()
    {
        TComponentClass c;
        c.Name = QString::fromLatin1(T::staticMetaObject.className());
        c.Meta = &T::staticMetaObject;
        c.Factory = [name = c.Name](QObject *owner) -> QObject * {
            if constexpr (std::is_constructible_v<T, QObject *>) {
                return new T(owner);
            } else {
                static_assert(std::is_constructible_v<T, QWidget *>, "a component is constructed from its owner");
                auto *w = qobject_cast<QWidget *>(owner);
                if (!w && owner)
                    throw Exception(QStringLiteral("A %1 needs a form (a widget) as owner").arg(name));
                return new T(w);
            }
        };
        return c;
    }
};

using TPropertyEditorFactory =
    std::function<TPropertyEditor *(TFormDesigner *designer, const QList<QObject *> &components, const QByteArray &propertyName)>;
using TComponentEditorFactory = std::function<TComponentEditor *(QObject *component, TFormDesigner *designer)>;

class VANDRA_EXPORT TDesignRegistry
{
public:
    enum class Kind { Components, PropertyEditor, ComponentEditor };

    struct ComponentsCall {
        QString Page;
        QList<TComponentClass> Classes;
    };
    struct PropertyEditorCall {
        QString PropertyType;                    // "QString", "TStrings", "TStringList", "TFieldStruc"
        const QMetaObject *ComponentClass = nullptr;   // none: any component
        QByteArray PropertyName;                 // empty: any property of the type
        QString EditorClass;                     // "TQBSQLProperty"
        TPropertyEditorFactory Factory;
    };
    struct ComponentEditorCall {
        const QMetaObject *ComponentClass = nullptr;
        QString EditorClass;
        TComponentEditorFactory Factory;
    };
    // One registration call: its kind and its index in the list of that kind.
    struct Call {
        Kind kind;
        int index;
    };

    void AddComponents(const QString &page, const QList<TComponentClass> &classes);
    void AddPropertyEditor(PropertyEditorCall call);
    void AddComponentEditor(ComponentEditorCall call);
    void Clear();

    const QList<ComponentsCall> &ComponentsCalls() const { return m_components; }
    const QList<PropertyEditorCall> &PropertyEditorCalls() const { return m_propertyEditors; }
    const QList<ComponentEditorCall> &ComponentEditorCalls() const { return m_componentEditors; }
    const QList<Call> &Calls() const { return m_calls; }

    // Palette pages in the order of their first registration; a page's classes each once, at the
    // position of their first registration on it.
    QStringList Pages() const;
    QList<TComponentClass> PageClasses(const QString &page) const;
    // A registered class by name; nullptr when none.
    const TComponentClass *FindClass(const QString &name) const;
    // The page a class was first registered on; empty when none.
    QString PageOf(const QString &className) const;

    // The registration that serves `propertyName` of `component`; nullptr when none does.
    const PropertyEditorCall *FindPropertyEditor(const QObject *component, const QByteArray &propertyName) const;
    const ComponentEditorCall *FindComponentEditor(const QObject *component) const;
    // The editor for the property of the selection (the registered one, else the type's default).
    std::unique_ptr<TPropertyEditor> CreatePropertyEditor(TFormDesigner *designer, const QList<QObject *> &components,
                                                          const QByteArray &propertyName) const;
    std::unique_ptr<TComponentEditor> CreateComponentEditor(QObject *component, TFormDesigner *designer) const;

private:
    QList<ComponentsCall> m_components;
    QList<PropertyEditorCall> m_propertyEditors;
    QList<ComponentEditorCall> m_componentEditors;
    QList<Call> m_calls;
};

namespace vandra::design {

VANDRA_EXPORT TDesignRegistry &designRegistry();

// Whether a property of type `actual` takes an editor registered for `registeredType`.
VANDRA_EXPORT bool propertyTypeMatches(const QMetaType &actual, const QString &registeredType);

// The host's registration calls, into designRegistry().
VANDRA_EXPORT void RegisterComponents(const QString &page, const QList<TComponentClass> &classes);

template <typename E>
void RegisterPropertyEditor(const QString &propertyType, const QMetaObject *componentClass, const QByteArray &propertyName)
{
    designRegistry().AddPropertyEditor(
        {propertyType, componentClass, propertyName, QString::fromLatin1(E::staticMetaObject.className()),
         [](TFormDesigner *d, const QList<QObject *> &c, const QByteArray &p) -> TPropertyEditor * { return new E(d, c, p); }});
}

template <typename E>
void RegisterComponentEditor(const QMetaObject *componentClass)
{
    designRegistry().AddComponentEditor(
        {componentClass, QString::fromLatin1(E::staticMetaObject.className()),
         [](QObject *c, TFormDesigner *d) -> TComponentEditor * { return new E(c, d); }});
}

} // namespace vandra::design

// Puts a fresh, empty registry in place of designRegistry() while it lives.
class VANDRA_EXPORT TDesignRegistryScope
{
public:
    TDesignRegistryScope();
    ~TDesignRegistryScope();
    TDesignRegistryScope(const TDesignRegistryScope &) = delete;
    TDesignRegistryScope &operator=(const TDesignRegistryScope &) = delete;

private:
    TDesignRegistry *m_previous;
    std::unique_ptr<TDesignRegistry> m_own;
};
