// Property editors: how a design tool shows and changes one published property of the selected
// components. An editor says what the inspector offers (its attributes: a drop-down of values, an
// ellipsis button that opens a dialog, ...), the text shown for the value, how typed text is stored,
// the values of its drop-down and what its ellipsis button does.
//
// An editor is made for one property of a selection (one or more components of the same form) and a
// TFormDesigner, lives while the inspector shows that property, and acts on the first selected
// component unless it allows multiple selection. SetStrValue and the other Set…Value calls write
// through the property's setter and then tell the designer that the form changed.
//
// The editors below TPropertyEditor are the defaults a design tool uses when no editor is registered
// for a property (see DesignRegistry.h): strings, numbers, Booleans, enumerations, string lists,
// references to other components, nested objects. Errors are thrown as the package's exceptions; the
// design tool shows them. Main thread only.
#pragma once

#include "platform/core/vandra_export.h"

#include <QFlags>
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class TFormDesigner;

enum TPropertyAttribute {
    paValueList = 0x1,       // the inspector offers a drop-down of GetValues
    paSubProperties = 0x2,   // the value has published properties of its own
    paDialog = 0x4,          // an ellipsis button calls Edit
    paMultiSelect = 0x8,     // the editor may act on several selected components
    paAutoUpdate = 0x10,     // SetValue on every keystroke
    paSortList = 0x20,       // the inspector sorts the drop-down
    paReadOnly = 0x40,       // the text cannot be typed
    paRevertable = 0x80,     // the value can be reverted to its inherited one
};
Q_DECLARE_FLAGS(TPropertyAttributes, TPropertyAttribute)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPropertyAttributes)

// Receives the values of a drop-down, one call per value, in the order the inspector shows them.
using TGetStrProc = std::function<void(const QString &value)>;

class VANDRA_EXPORT TPropertyEditor : public QObject
{
    Q_OBJECT

public:
    // `components` must not be empty and each must have the property `propertyName`; throws
    // Exception otherwise.
    TPropertyEditor(TFormDesigner *designer, const QList<QObject *> &components, const QByteArray &propertyName);
    ~TPropertyEditor() override;

    virtual TPropertyAttributes GetAttributes() const;
    // The text the inspector shows for the value.
    virtual QString GetValue() const;
    // Stores text typed into the inspector. The base class stores nothing.
    virtual void SetValue(const QString &value);
    // Delivers the drop-down's values. The base class delivers none.
    virtual void GetValues(const TGetStrProc &proc) const;
    // What the ellipsis button (or a double-click in the inspector) does. The base class does nothing.
    virtual void Edit();

    // The values GetValues delivers, in order (for design tools and tests).
    QStringList Values() const;

    QString GetName() const { return QString::fromLatin1(m_propertyName); }
    QByteArray PropertyName() const { return m_propertyName; }
    int PropCount() const { return int(m_components.size()); }
    // The selected component `index` (0 is the one editors act on); throws on a bad index or a
    // component that has been destroyed.
    QObject *GetComponent(int index) const;
    TFormDesigner *Designer() const;
    QMetaProperty Property() const;

    // The property of the first component, read through its getter.
    QVariant GetVarValue() const;
    QString GetStrValue() const;
    qint64 GetOrdValue() const;
    // Writes the property of every selected component through its setter, then tells the designer.
    void SetVarValue(const QVariant &value);
    void SetStrValue(const QString &value);
    void SetOrdValue(qint64 value);

    // Tells the designer (when there is one) that the form changed.
    void Modified();

private:
    QPointer<TFormDesigner> m_designer;
    QList<QPointer<QObject>> m_components;
    QByteArray m_propertyName;
};

// A string property: typed text is the value.
class VANDRA_EXPORT TStringProperty : public TPropertyEditor
{
    Q_OBJECT

public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    void SetValue(const QString &value) override;
};

// Whole numbers, shown and read in the C locale's digits (so a form reads the same everywhere).
class VANDRA_EXPORT TIntegerProperty : public TPropertyEditor
{
    Q_OBJECT

public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    // "'x' is not a valid integer value" for text that is not a whole number of the property's range.
    void SetValue(const QString &value) override;
};

// Floating-point numbers, with "." as the decimal point whatever the locale.
class VANDRA_EXPORT TFloatProperty : public TPropertyEditor
{
    Q_OBJECT

public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    // "'x' is not a valid floating point value".
    void SetValue(const QString &value) override;
};

// An enumeration (or a Boolean: "False", "True"): a drop-down of the value names in declaration order.
class VANDRA_EXPORT TEnumProperty : public TPropertyEditor
{
    Q_OBJECT

public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    // "Invalid property value" for a name the enumeration does not have.
    void SetValue(const QString &value) override;
    void GetValues(const TGetStrProc &proc) const override;
};

// A string list (TStringList, QStringList): shown as "(TStrings)", edited line by line in a dialog.
class VANDRA_EXPORT TStringListProperty : public TPropertyEditor
{
    Q_OBJECT

public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    // Shows the string list editor ("String List Editor", a text box and OK / Cancel); OK stores the
    // lines.
    void Edit() override;
};

// A reference to another component (a DataSource, a ThreadQuery): a drop-down of the names of the
// form's components of the property's class, the empty text for none.
class VANDRA_EXPORT TComponentProperty : public TPropertyEditor
{
    Q_OBJECT

public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    // "Invalid property value" for a name that is no component of the right class on the form.
    void SetValue(const QString &value) override;
    void GetValues(const TGetStrProc &proc) const override;

private:
    QObject *form() const;
};

// A nested object (a definition list, a collection) without an editor of its own: its class name in
// parentheses, read-only.
class VANDRA_EXPORT TClassProperty : public TPropertyEditor
{
    Q_OBJECT

public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
};

namespace vandra::design {
// The default editor for the property `propertyName` of `components` by the property's type (see
// above); a read-only TClassProperty for anything else.
VANDRA_EXPORT TPropertyEditor *createDefaultPropertyEditor(TFormDesigner *designer, const QList<QObject *> &components,
                                                           const QByteArray &propertyName);
} // namespace vandra::design
