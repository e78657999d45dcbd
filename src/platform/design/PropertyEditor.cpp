/*
 * Turns property values into text and back through Qt's meta-object system. The base class reads
 * from the first component and writes to all of them, while the subclasses adapt the text, the
 * value list or the dialog to one kind of type. SetValue() parses its text and hands the result to
 * SetVarValue(), which converts and writes it and reports the change to the designer. Input that
 * does not fit ends in EConvertError. createDefaultPropertyEditor() picks the subclass from the
 * property's type.
 */
#include "platform/design/PropertyEditor.h"

#include "platform/core/Component.h"
#include "platform/core/Exception.h"
#include "platform/core/Persistent.h"
#include "platform/core/StringList.h"
#include "platform/design/Designer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLocale>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

const QString kInvalidValue = QStringLiteral("Invalid property value");

// Both list types share TStringListProperty, whose Edit() tells them apart again when reading and
// writing.
bool isStringListType(const QMetaType &t)
{
    return t == QMetaType::fromType<TStringList>() || t == QMetaType::fromType<QStringList>();
}

} // namespace

// ---- TPropertyEditor --------------------------------------------------------------------------

TPropertyEditor::TPropertyEditor(TFormDesigner *designer, const QList<QObject *> &components,
                                 const QByteArray &propertyName)
    : m_designer(designer), m_propertyName(propertyName)
{
    // At least one component is required because Property() and GetVarValue() work on the first.
    if (components.isEmpty())
        throw Exception(QStringLiteral("A property editor needs a selected component"));
    for (QObject *c : components) {
        // Every component must have the property, though their classes may differ. The lookups by
        // name in Property() and SetVarValue() depend on this check, as they do not test for index
        // -1.
        if (!c || c->metaObject()->indexOfProperty(propertyName.constData()) < 0)
            throw Exception(QStringLiteral("%1 has no property %2")
                                .arg(c ? QLatin1String(c->metaObject()->className()) : QLatin1String("nothing"),
                                     QLatin1String(propertyName)));
        m_components << c;
    }
}

TPropertyEditor::~TPropertyEditor() = default;

TPropertyAttributes TPropertyEditor::GetAttributes() const { return paRevertable; }

QString TPropertyEditor::GetValue() const { return QStringLiteral("(unknown)"); }

// The base versions of SetValue(), GetValues() and Edit() do nothing, so a subclass overrides just
// what its type supports.
void TPropertyEditor::SetValue(const QString &) {}

void TPropertyEditor::GetValues(const TGetStrProc &) const {}

void TPropertyEditor::Edit() {}

// Collects what GetValues() reports, in that order. Sorting for paSortList is left to the caller.
QStringList TPropertyEditor::Values() const
{
    QStringList out;
    GetValues([&out](const QString &v) { out << v; });
    return out;
}

QObject *TPropertyEditor::GetComponent(int index) const
{
    if (index < 0 || index >= m_components.size())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    QObject *c = m_components.at(index);
    // An entry turns null when its component is destroyed while the editor is still alive;
    // throwing here spares the callers a null check.
    if (!c)
        throw Exception(QStringLiteral("The component being edited has been destroyed"));
    return c;
}

// Describes the property as the first component's class declares it; with several components
// selected, the others may declare it differently.
QMetaProperty TPropertyEditor::Property() const
{
    const QObject *c = GetComponent(0);
    return c->metaObject()->property(c->metaObject()->indexOfProperty(m_propertyName.constData()));
}

QVariant TPropertyEditor::GetVarValue() const { return Property().read(GetComponent(0)); }

QString TPropertyEditor::GetStrValue() const { return GetVarValue().toString(); }

qint64 TPropertyEditor::GetOrdValue() const { return GetVarValue().toLongLong(); }

void TPropertyEditor::SetVarValue(const QVariant &value)
{
    for (int i = 0; i < m_components.size(); ++i) {
        QObject *c = GetComponent(i);
        // Looked up for each component, since the same property name can have another index or
        // type in another class.
        const QMetaProperty p = c->metaObject()->property(c->metaObject()->indexOfProperty(m_propertyName.constData()));
        // Each component starts from a fresh copy, so a conversion made for one does not affect
        // the next.
        QVariant v = value;
        // A value that already has the property's type is written as it is. SetOrdValue() and
        // TComponentProperty::SetValue() use this by building the variant in that type beforehand.
        if (v.metaType() != p.metaType() && !v.convert(p.metaType()))
            throw EConvertError(kInvalidValue);
        // write() returns false when the property cannot be set, for example when it has no
        // setter.
        if (!p.write(c, v))
            throw EConvertError(kInvalidValue);
    }
    // One notice for the whole call, however many components were written.
    Modified();
}

void TPropertyEditor::SetStrValue(const QString &value) { SetVarValue(QVariant(value)); }

void TPropertyEditor::SetOrdValue(qint64 value)
{
    const QMetaType t = Property().metaType();
    if (Property().isEnumType() && t.sizeOf() == sizeof(int)) {
        // An enumeration property takes a value of its own type, which has the layout of an int.
        const int i = int(value);
        // The variant copies an int from the given address and labels it with the enumeration's
        // type. The size check above makes that valid; enumerations of another size go through the
        // ordinary conversion below.
        SetVarValue(QVariant(t, &i));
        return;
    }
    SetVarValue(QVariant(value));
}

// Without a designer the new value stands and nobody is notified.
void TPropertyEditor::Modified()
{
    if (m_designer)
        m_designer->Modified();
}

// ---- TStringProperty --------------------------------------------------------------------------

TPropertyAttributes TStringProperty::GetAttributes() const { return paMultiSelect | paRevertable; }

QString TStringProperty::GetValue() const { return GetStrValue(); }

void TStringProperty::SetValue(const QString &value) { SetStrValue(value); }

// ---- numbers ----------------------------------------------------------------------------------

TPropertyAttributes TIntegerProperty::GetAttributes() const { return paMultiSelect | paRevertable; }

QString TIntegerProperty::GetValue() const { return QString::number(GetVarValue().toLongLong()); }

void TIntegerProperty::SetValue(const QString &value)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    QVariant v(n);
    const QMetaType t = Property().metaType();
    // Converting back exposes values that do not fit the property's type. For a 16-bit property,
    // 70000 would become 4464, which differs from n and is refused.
    if (!ok || !v.convert(t) || v.toLongLong() != n)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(value));
    SetVarValue(v);
}

TPropertyAttributes TFloatProperty::GetAttributes() const { return paMultiSelect | paRevertable; }

QString TFloatProperty::GetValue() const
{
    // With 17 significant digits the text reads back as the same double, at the price that 0.1
    // shows as 0.10000000000000001. The C locale keeps the decimal point independent of the user's
    // settings.
    return QLocale::c().toString(GetVarValue().toDouble(), 'g', std::numeric_limits<double>::max_digits10);
}

void TFloatProperty::SetValue(const QString &value)
{
    bool ok = false;
    const double d = QLocale::c().toDouble(value.trimmed(), &ok);
    // Text such as "inf" or "nan" can parse as a number, so finiteness is tested separately.
    if (!ok || !std::isfinite(d))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(value));
    QVariant v(d);
    v.convert(Property().metaType());
    SetVarValue(v);
}

// ---- enumerations and Booleans --------------------------------------------------------------

TPropertyAttributes TEnumProperty::GetAttributes() const { return paMultiSelect | paValueList | paSortList | paRevertable; }

// Flags are shown with commas, so A|B appears as "A,B", and SetValue() turns the commas back. A
// plain value that matches no key is shown as its number.
QString TEnumProperty::GetValue() const
{
    const QMetaProperty p = Property();
    const QVariant v = GetVarValue();
    if (p.metaType() == QMetaType::fromType<bool>())
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    const QMetaEnum e = p.enumerator();
    const int n = v.toInt();
    if (e.isFlag())
        return QString::fromLatin1(e.valueToKeys(n)).replace(QLatin1Char('|'), QLatin1Char(','));
    const char *key = e.valueToKey(n);
    return key ? QString::fromLatin1(key) : QString::number(n);
}

void TEnumProperty::SetValue(const QString &value)
{
    const QMetaProperty p = Property();
    const QString text = value.trimmed();
    if (p.metaType() == QMetaType::fromType<bool>()) {
        // Booleans are accepted in any letter case, while enumeration keys below must match
        // exactly.
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            SetVarValue(true);
        else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            SetVarValue(false);
        else
            throw EConvertError(kInvalidValue);
        return;
    }
    const QMetaEnum e = p.enumerator();
    bool ok = false;
    const int n = e.isFlag() ? e.keysToValue(QString(text).replace(QLatin1Char(','), QLatin1Char('|')).toLatin1().constData(), &ok)
                             : e.keyToValue(text.toLatin1().constData(), &ok);
    // The ok flag decides, not the result, because -1 is both the failure result and a possible
    // enumeration value.
    if (!ok)
        throw EConvertError(kInvalidValue);
    SetOrdValue(n);
}

void TEnumProperty::GetValues(const TGetStrProc &proc) const
{
    const QMetaProperty p = Property();
    if (p.metaType() == QMetaType::fromType<bool>()) {
        proc(QStringLiteral("False"));
        proc(QStringLiteral("True"));
        return;
    }
    const QMetaEnum e = p.enumerator();
    // Keys come in the order of their declaration; paSortList asks the display to sort them.
    for (int i = 0; i < e.keyCount(); ++i)
        proc(QString::fromLatin1(e.key(i)));
}

// ---- string lists -----------------------------------------------------------------------------

TPropertyAttributes TStringListProperty::GetAttributes() const { return paDialog | paRevertable; }

// A fixed label in place of the contents, which are reached through Edit().
QString TStringListProperty::GetValue() const { return QStringLiteral("(TStrings)"); }

// Works on a copy of the lines in a modal dialog. Nothing is written, and no change is reported,
// unless the dialog is accepted.
void TStringListProperty::Edit()
{
    const QVariant v = GetVarValue();
    const QStringList lines = v.metaType() == QMetaType::fromType<TStringList>() ? v.value<TStringList>().toQStringList()
                                                                                  : v.toStringList();
    QDialog dlg;
    dlg.setObjectName(QStringLiteral("StringListEditor"));
    dlg.setWindowTitle(QStringLiteral("String List Editor"));
    auto *memo = new QPlainTextEdit(&dlg);
    memo->setObjectName(QStringLiteral("Memo"));
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    // Tab leaves the memo for the buttons instead of inserting a tab character, so the dialog can
    // be used from the keyboard.
    memo->setTabChangesFocus(true);
    auto *buttons = new QDialogButtonBox(&dlg);
    auto *ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto *lay = new QVBoxLayout(&dlg);
    lay->addWidget(memo);
    lay->addWidget(buttons);
    dlg.resize(400, 300);
    if (dlg.exec() != QDialog::Accepted)
        return;
    TStringList result;
    // Both list types are filled through TStringList, so the text is split into lines by the same
    // rule.
    result.SetText(memo->toPlainText());
    if (Property().metaType() == QMetaType::fromType<TStringList>())
        SetVarValue(QVariant::fromValue(result));
    else
        SetVarValue(QVariant(result.toQStringList()));
}

// ---- component references ---------------------------------------------------------------------

TPropertyAttributes TComponentProperty::GetAttributes() const { return paMultiSelect | paValueList | paSortList | paRevertable; }

// The place where references are looked up: the owner of the first component, or that component
// itself if it has no owner.
QObject *TComponentProperty::form() const
{
    QObject *c = GetComponent(0);
    if (TComponentProtocol *p = vandra::asComponent(c); p && p->Owner())
        return p->Owner();
    return c;
}

QString TComponentProperty::GetValue() const
{
    const QVariant v = GetVarValue();
    // The flag is tested first, so a value that is not a QObject pointer reads as no reference.
    // That gives an empty text, which SetValue() takes as null.
    QObject *target = (v.metaType().flags() & QMetaType::PointerToQObject) ? v.value<QObject *>() : nullptr;
    if (!target)
        return {};
    if (TComponentProtocol *p = vandra::asComponent(target))
        return p->GetName();
    return target->objectName();
}

void TComponentProperty::GetValues(const TGetStrProc &proc) const
{
    const QMetaObject *want = Property().metaType().metaObject();
    QObject *owner = form();
    const int n = vandra::componentCount(owner);
    for (int i = 0; i < n; ++i) {
        TComponentProtocol *c = vandra::component(owner, i);
        QObject *o = c ? c->asObject() : nullptr;
        // Offers named components of a fitting class and leaves out the one being edited. A type
        // without a meta-object sets no class condition.
        if (o && o != GetComponent(0) && (!want || o->metaObject()->inherits(want)) && !c->GetName().isEmpty())
            proc(c->GetName());
    }
}

void TComponentProperty::SetValue(const QString &value)
{
    const QMetaType t = Property().metaType();
    const QMetaObject *want = t.metaObject();
    void *pointer = nullptr;
    const QString name = value.trimmed();
    // An empty text skips the lookup and clears the reference. A name that is not found, or one of
    // an unsuitable class, is refused before anything is written.
    if (!name.isEmpty()) {
        TComponentProtocol *c = vandra::findComponent(form(), name);
        QObject *o = c ? c->asObject() : nullptr;
        if (!o || (want && !o->metaObject()->inherits(want)))
            throw EConvertError(kInvalidValue);
        pointer = want ? want->cast(o) : o;
    }
    // The variant copies the pointer stored at this address, so it takes the address of the
    // pointer variable, not the pointer.
    SetVarValue(QVariant(t, &pointer));
}

// ---- nested objects ---------------------------------------------------------------------------

TPropertyAttributes TClassProperty::GetAttributes() const { return paReadOnly; }

QString TClassProperty::GetValue() const
{
    // Drops the asterisk of a pointer type: a property of type TFont* shows as "(TFont)".
    return QStringLiteral("(%1)").arg(QString::fromLatin1(Property().metaType().name()).remove(QLatin1Char('*')));
}

// ---- defaults ---------------------------------------------------------------------------------

namespace vandra::design {

// Returns a new editor that the caller owns. The type tests go from the specific to the general,
// and what none of them takes is shown read-only by TClassProperty.
TPropertyEditor *createDefaultPropertyEditor(TFormDesigner *designer, const QList<QObject *> &components,
                                             const QByteArray &propertyName)
{
    // A temporary base editor checks the arguments and finds the type, so a wrong component or
    // property throws before anything is allocated.
    TPropertyEditor probe(designer, components, propertyName);
    const QMetaProperty p = probe.Property();
    const QMetaType t = p.metaType();
    if (p.isEnumType() || t == QMetaType::fromType<bool>())
        return new TEnumProperty(designer, components, propertyName);
    if (t == QMetaType::fromType<QString>())
        return new TStringProperty(designer, components, propertyName);
    if (isStringListType(t))
        return new TStringListProperty(designer, components, propertyName);
    switch (t.id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return new TIntegerProperty(designer, components, propertyName);
    case QMetaType::Double: case QMetaType::Float:
        return new TFloatProperty(designer, components, propertyName);
    default:
        break;
    }
    // A pointer to a TPersistent descendant is treated as a nested object; other QObject pointers
    // are references chosen by component name.
    if ((t.flags() & QMetaType::PointerToQObject) && t.metaObject() &&
        !t.metaObject()->inherits(&TPersistent::staticMetaObject))
        return new TComponentProperty(designer, components, propertyName);
    return new TClassProperty(designer, components, propertyName);
}

} // namespace vandra::design

// Null for an editor made without a designer.
TFormDesigner *TPropertyEditor::Designer() const { return m_designer.data(); }
