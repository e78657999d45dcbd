// Form files: a form or data module (any QObject owner) with its owned components and their published
// properties, stored as JSON text and read back into an owner.
//
// Format (UTF-8 JSON; objects keep their keys, property lists keep the order they are set in):
//   {
//     "format": "vandra-form", "version": 1,
//     "class": "TMainForm",                       registered class name (or C++ class name) of the owner
//     "name": "MainForm",
//     "properties": [ [name, value], ... ],       the owner's own published properties
//     "components": [                             the owned components, in the owner's order
//       { "class": "TQBuilder", "name": "QBuilder1",
//         "parent": "Panel1",                     widget components only: parent widget when it is
//                                                 another component rather than the owner
//         "properties": [ [name, value], ... ] }, ...
//     ]
//   }
// Property values by kind:
//   string "text"; Boolean true/false; integer 12 (64-bit values beyond 2^53 as a decimal string);
//   floating point 1.5 ("nan", "inf", "-inf" as strings); enumeration "swNone" (the value's name);
//   flags "ixPrimary|ixUnique"; string list (TStringList or QStringList) ["line 1", "line 2"];
//   date, time, date-time ISO 8601 strings; other Qt value types their QVariant string form;
//   nested persistent object {"properties": [[name, value], ...]};
//   collection {"items": [{"properties": [...]}, ...]};
//   reference to another component {"ref": "DataSource1"}, or null for none; a reference to a
//   component of no owner (made and wired by the program in code) is not written at all, and one to
//   a component of another owner is refused.
//
// Published properties are the readable, writable, STORED Q_PROPERTYs declared from the first
// non-Qt class of the object's class chain downwards (TComponent's Name and Tag; a widget
// component's own properties, not QWidget's), Name excepted (it is the entry's "name").
//
// Reading: components are created through the class registry (registerComponentClass) with the owner
// as owner, or, when the owner already has a component of that name and class (made by its
// constructor), loaded into it. Every component (and the owner, when it is one) carries csLoading
// while loading. Properties are set through their setters in stored order; nested objects and
// collections are loaded into the objects the component already has (collections are cleared and
// refilled); references are resolved by name among the owner's components and the owner itself only
// after every property of every component is set; then Loaded() runs on the owner and on each
// component in stored order. Any error throws EFilerError naming the file, the component and the
// property, and nothing stays half loaded: created components are destroyed and the properties of
// the owner and of its existing components are put back as they were.
#pragma once

#include "platform/core/Exception.h"
#include "platform/core/vandra_export.h"

#include <QByteArray>
#include <QMetaProperty>
#include <QVector>
#include <QObject>
#include <QString>
#include <functional>
#include <type_traits>

class QWidget;

// A form file that cannot be read or written. FileName, ComponentName and PropertyName say where
// (each may be empty); the message says all three and the reason.
class VANDRA_EXPORT EFilerError : public Exception
{
public:
    EFilerError(QString message, QString fileName, QString componentName, QString propertyName, QString reason);
    const QString &FileName() const noexcept { return m_fileName; }
    const QString &ComponentName() const noexcept { return m_componentName; }
    const QString &PropertyName() const noexcept { return m_propertyName; }
    const QString &Reason() const noexcept { return m_reason; }

private:
    QString m_fileName, m_componentName, m_propertyName, m_reason;
};

namespace vandra {

using ComponentFactory = std::function<QObject *(QObject *owner)>;

// Registers a component class under `className` ("TQBuilder") for reading form files. `meta` is the
// class's static meta-object (the writer names an object by the registered name of its class).
// Registering a name again replaces the factory.
VANDRA_EXPORT void registerComponentFactory(const QString &className, const QMetaObject *meta,
                                            ComponentFactory factory);
VANDRA_EXPORT bool isComponentClassRegistered(const QString &className);
// The registered name of `object`'s class (or of its nearest registered base); empty when none.
VANDRA_EXPORT QString registeredClassName(const QObject *object);

// T must be a component (TComponent or a widget with TComponentProtocol) constructible from its owner:
// `T(QObject *owner)`, or `T(QWidget *owner)` for widget components (their owner must be a widget).
template <typename T>
void registerComponentClass(const QString &className)
{
    registerComponentFactory(className, &T::staticMetaObject, [className](QObject *owner) -> QObject * {
        if constexpr (std::is_constructible_v<T, QObject *>) {
            return new T(owner);
        } else {
            static_assert(std::is_constructible_v<T, QWidget *>, "a component is constructed from its owner");
            auto *w = qobject_cast<QWidget *>(owner);
            if (!w && owner)
                throw Exception(QStringLiteral("A %1 needs a form (a widget) as owner").arg(className));
            return new T(w);
        }
    });
}

// The JSON text of `root` and its components. Throws EFilerError for a property whose type cannot be
// stored or a component whose class is not registered.
VANDRA_EXPORT QByteArray writeForm(QObject *root);
// Reads `json` into `root`; `sourceName` names the file in error messages.
VANDRA_EXPORT void readForm(const QByteArray &json, QObject *root, const QString &sourceName = {});

// The same through a file, written atomically (a failure leaves the old file whole).
VANDRA_EXPORT void writeFormFile(const QString &fileName, QObject *root);
VANDRA_EXPORT void readFormFile(const QString &fileName, QObject *root);

// The published properties of `object` as form files store them (see above), in declaration order.
// Design tools show these.
VANDRA_EXPORT QVector<QMetaProperty> publishedPropertiesOf(const QObject *object);

} // namespace vandra
