/*
 * Saves an object and the components it owns as versioned JSON text, and loads such text back into
 * a live object. Writing and reading choose properties by the same test on Qt's meta-object data,
 * so both sides agree on which names count. Reading goes in passes: create or find the components,
 * set parents, apply properties, wire the references put aside meanwhile, then call Loaded(). A
 * registry of names and factories ties the text to classes, so a class must be registered before
 * its components can be written or created. Errors carry their place in a Where, and a failed load
 * is rolled back from snapshots.
 */
#include "platform/core/FormFile.h"
#include "platform/core/Component.h"
#include "platform/core/Dialogs.h"
#include "platform/core/FileLayer.h"
#include "platform/core/Persistent.h"
#include "platform/core/StringList.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// The parts are kept beside the finished message so that writeFormFile can catch an error that has
// no file name yet and build a new message from component, property and reason.
EFilerError::EFilerError(QString message, QString fileName, QString componentName, QString propertyName,
                         QString reason)
    : Exception(std::move(message)), m_fileName(std::move(fileName)), m_componentName(std::move(componentName)),
      m_propertyName(std::move(propertyName)), m_reason(std::move(reason))
{
}

namespace vandra {

namespace {

const QString kFormat = QStringLiteral("vandra-form");
// writeForm stamps this number and readForm accepts no other; a missing "version" reads as 0 and
// is refused too. Raising it shuts out forms already saved unless readForm is taught to take both.
constexpr int kVersion = 1;

// The meta-object serves the way from a live object to its registered name, the factory the way
// from a name in the text to a new object.
struct ClassEntry {
    const QMetaObject *meta = nullptr;
    ComponentFactory factory;
};

// The table is built on the first call, so a registration made from another file's static
// initialiser finds it ready with the two dialogs already in it.
QHash<QString, ClassEntry> &classes()
{
    static QHash<QString, ClassEntry> registry = [] {
        QHash<QString, ClassEntry> r;
        r.insert(QStringLiteral("TOpenDialog"),
                 {&TOpenDialog::staticMetaObject, [](QObject *o) -> QObject * { return new TOpenDialog(o); }});
        r.insert(QStringLiteral("TSaveDialog"),
                 {&TSaveDialog::staticMetaObject, [](QObject *o) -> QObject * { return new TSaveDialog(o); }});
        return r;
    }();
    return registry;
}

// Where an error happened, for the message.
struct Where {
    bool writing = false;
    QString file;
    QString component;
    QString property;
};

// Empty fields of the Where are left out of the message. With file a.form, component Edit1 and
// property Width, reading gives: Error reading form file "a.form", component "Edit1", property
// "Width": followed by the reason.
EFilerError errorAt(const Where &w, const QString &reason)
{
    QString msg = w.writing ? QStringLiteral("Error writing form") : QStringLiteral("Error reading form");
    if (!w.file.isEmpty())
        msg += QStringLiteral(" file \"%1\"").arg(w.file);
    QStringList where;
    if (!w.component.isEmpty())
        where << QStringLiteral("component \"%1\"").arg(w.component);
    if (!w.property.isEmpty())
        where << QStringLiteral("property \"%1\"").arg(w.property);
    if (!where.isEmpty())
        msg += QStringLiteral(", ") + where.join(QStringLiteral(", "));
    msg += QStringLiteral(": ") + reason;
    return EFilerError(msg, w.file, w.component, w.property, reason);
}

QString messageOf(const std::exception &e)
{
    if (auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->Message();
    return QString::fromUtf8(e.what());
}

// Goes by Qt's naming habit: "QWidget" counts, "Quote" does not, because its second letter is
// lower case. An empty or one-letter name stops at the terminator and does not count.
bool isQtClass(const QMetaObject *m)
{
    const char *n = m->className();
    return n[0] == 'Q' && n[1] >= 'A' && n[1] <= 'Z';
}

// The walk goes from the object's class up to QObject and keeps overwriting firstOwn, so it ends
// at the own class nearest to Qt. For QObject, QWidget, TBase, TEdit that is TBase: the properties
// of TBase and TEdit are in, those of QWidget out. An object made of Qt classes alone gets an
// index past its last property and so publishes nothing.
int publishedOffset(const QMetaObject *mo)
{
    const QMetaObject *firstOwn = nullptr;
    for (const QMetaObject *m = mo; m; m = m->superClass())
        if (!isQtClass(m))
            firstOwn = m;
    return firstOwn ? firstOwn->propertyOffset() : mo->propertyCount();
}

// Decided by the declared type of the property, not by the object it holds now, so the answer is
// the same when the pointer is null.
bool isPersistentType(const QMetaType &t)
{
    return (t.flags() & QMetaType::PointerToQObject) && t.metaObject() &&
           t.metaObject()->inherits(&TPersistent::staticMetaObject);
}

// The writer uses this to select properties and the reader to refuse names, so a change here
// alters both what is saved and which existing files still load.
bool isPublished(const QMetaObject *mo, const QMetaProperty &p, bool isComponent)
{
    if (p.propertyIndex() < publishedOffset(mo) || !p.isReadable() || !p.isStored())
        return false;
    // A component's name is its entry's "name", set when it is created; other objects may have a
    // published property called Name like any other.
    if (isComponent && qstrcmp(p.name(), "Name") == 0)
        return false;
    // Nested objects and collections are loaded into the object the getter returns.
    return p.isWritable() || isPersistentType(p.metaType());
}

// Follows the property index, which puts the properties of a base class before those of classes
// derived from it. This becomes the order in the text and so the order in which setters run on
// loading.
QVector<QMetaProperty> publishedProperties(const QObject *o)
{
    QVector<QMetaProperty> out;
    const QMetaObject *mo = o->metaObject();
    const bool isComponent = asComponent(const_cast<QObject *>(o)) != nullptr;
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (isPublished(mo, p, isComponent))
            out << p;
    }
    return out;
}

// Falls back to the C++ class name, which is enough for a root object: it exists before loading
// and needs no factory.
QString classNameOf(const QObject *o)
{
    const QString registered = registeredClassName(o);
    return registered.isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : registered;
}

// ---- writing ---------------------------------------------------------------------------------------

QJsonArray writeProperties(QObject *o, Where w, const QString &prefix, QObject *root);

// An Undefined result tells writeProperties to leave the property out, while Null is stored and
// means that the property holds no object. Nested objects recurse through writeProperties, with
// the path so far as prefix for error messages.
QJsonValue valueToJson(QObject *o, const QMetaProperty &p, const Where &w, QObject *root)
{
    const QVariant v = p.read(o);
    const QMetaType mt = p.metaType();
    if (p.isEnumType()) {
        const QMetaEnum e = p.enumerator();
        int iv = 0;
        // The variant holds the enum in its own width, so it must be read at that width; reading
        // an int from a one-byte enum would take in bytes that are not part of the value.
        if (mt.sizeOf() == 1)
            iv = *static_cast<const qint8 *>(v.constData());
        else if (mt.sizeOf() == 2)
            iv = *static_cast<const qint16 *>(v.constData());
        else
            iv = *static_cast<const int *>(v.constData());
        // Flags are stored as key names joined by a bar, so a combination needs no single key of
        // its own. A plain enum value without a key is an error, since no name could bring it
        // back.
        if (e.isFlag())
            return QString::fromLatin1(e.valueToKeys(iv));
        const char *key = e.valueToKey(iv);
        if (!key)
            throw errorAt(w, QStringLiteral("value %1 is not a %2").arg(iv).arg(QLatin1String(e.name())));
        return QString::fromLatin1(key);
    }
    if (mt == QMetaType::fromType<TStringList>())
        return QJsonArray::fromStringList(v.value<TStringList>().toQStringList());
    switch (mt.id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return double(v.toLongLong());
    case QMetaType::LongLong: {
        const qint64 x = v.toLongLong();
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53 =
        // 9007199254740992. That value is still written as a number; 9007199254740993 goes out as
        // text, which integerFrom also accepts.
        if (std::llabs(x) > (qint64(1) << 53))
            return QString::number(x);
        return double(x);
    }
    case QMetaType::ULongLong: {
        const quint64 x = v.toULongLong();
        if (x > (quint64(1) << 53))
            return QString::number(x);
        return double(x);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // JSON has no notation for NaN or the infinities, so they travel as the three words that
        // valueFromJson looks for.
        if (std::isnan(d))
            return QStringLiteral("nan");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        return d;
    }
    case QMetaType::QString: return v.toString();
    case QMetaType::QChar: return QString(v.toChar());
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toBase64());
    case QMetaType::QStringList: return QJsonArray::fromStringList(v.toStringList());
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: return v.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    default: break;
    }
    if (mt.flags() & QMetaType::PointerToQObject) {
        QObject *obj = v.value<QObject *>();
        if (!obj)
            return QJsonValue(QJsonValue::Null);
        // A persistent object is part of its holder, so its contents are written in place. Other
        // object pointers are treated as references to components and stored by name.
        if (isPersistentType(mt)) {
            if (auto *col = qobject_cast<TCollection *>(obj)) {
                QJsonArray items;
                // Items carry their index in the path: property Width of the first item of Columns
                // is reported as "Columns[0].Width".
                for (int i = 0; i < col->Count(); ++i)
                    items.append(QJsonObject{
                        {QStringLiteral("properties"),
                         writeProperties(col->Items(i), w, w.property + QStringLiteral("[%1].").arg(i), root)}});
                return QJsonObject{{QStringLiteral("items"), items}};
            }
            return QJsonObject{
                {QStringLiteral("properties"), writeProperties(obj, w, w.property + QLatin1Char('.'), root)}};
        }
        TComponentProtocol *c = asComponent(obj);
        if (!c)
            throw errorAt(w, QStringLiteral("a %1 is neither a component nor a persistent object")
                                 .arg(QLatin1String(obj->metaObject()->className())));
        // A component that belongs to no owner (one the program made and wired in code) cannot be
        // named in any form file: the reference is not written, and the program wires it again.
        if (obj != root && !c->Owner())
            return QJsonValue(QJsonValue::Undefined);
        // Reading looks names up under the root alone, so a component of another owner could not
        // be found again. This is an error rather than a silent omission.
        if (obj != root && c->Owner() != root)
            throw errorAt(w, QStringLiteral("the component %1 it refers to belongs to another owner").arg(c->GetName()));
        // An empty name must not be written, because the reader takes an empty "ref" to mean no
        // component and would clear the property.
        if (c->GetName().isEmpty())
            throw errorAt(w, QStringLiteral("it refers to a component without a name"));
        return QJsonObject{{QStringLiteral("ref"), c->GetName()}};
    }
    // canConvert speaks for the pair of types only; the conversion of this value can still fail,
    // and then the error below is raised.
    if (v.canConvert<QString>()) {
        QVariant s = v;
        if (s.convert(QMetaType::fromType<QString>()))
            return s.toString();
    }
    throw errorAt(w, QStringLiteral("values of type %1 cannot be stored").arg(QLatin1String(mt.name())));
}

// Properties are stored as a list of [name, value] pairs because a QJsonObject sorts its keys and
// would lose the declaration order. The Where is taken by value, so setting its property here does
// not disturb the caller's.
QJsonArray writeProperties(QObject *o, Where w, const QString &prefix, QObject *root)
{
    QJsonArray out;
    for (const QMetaProperty &p : publishedProperties(o)) {
        w.property = prefix + QLatin1String(p.name());
        const QJsonValue value = valueToJson(o, p, w, root);
        if (!value.isUndefined())
            out.append(QJsonArray{QLatin1String(p.name()), value});
    }
    return out;
}

// Writes one flat entry per component; nesting of widgets is expressed by the "parent" name, not
// by nesting the entries.
QJsonObject writeComponent(QObject *o, QObject *root, const Where &base)
{
    Where w = base;
    w.component = o->objectName();
    QJsonObject entry;
    const QString cls = registeredClassName(o);
    // Unlike the root, a component may have to be created by the reader, so there is no fallback
    // to the C++ class name here.
    if (cls.isEmpty())
        throw errorAt(w, QStringLiteral("class %1 is not registered").arg(QLatin1String(o->metaObject()->className())));
    entry.insert(QStringLiteral("class"), cls);
    entry.insert(QStringLiteral("name"), o->objectName());
    if (auto *widget = qobject_cast<QWidget *>(o)) {
        QWidget *parent = widget->parentWidget();
        // No "parent" is written for a widget without a parent or directly on the root. A parent
        // in between must itself be a named component owned by the root, otherwise the reader
        // could not find it by name.
        if (parent && parent != root) {
            TComponentProtocol *pc = asComponent(parent);
            if (!pc || pc->Owner() != root || parent->objectName().isEmpty())
                throw errorAt(w, QStringLiteral("its parent widget is not a component of the form"));
            entry.insert(QStringLiteral("parent"), parent->objectName());
        }
    }
    entry.insert(QStringLiteral("properties"), writeProperties(o, w, QString(), root));
    return entry;
}

// ---- reading ---------------------------------------------------------------------------------------

struct PendingRef {
    // Guarded because the object can be destroyed between reading the property and resolving it,
    // for instance a collection item removed by a later setter.
    QPointer<QObject> object;
    QMetaProperty property;
    QString target;   // empty: no component
    Where where;
};

// Marked noreturn, so functions that return a value can end in a call to it.
[[noreturn]] void invalid(const Where &w, const QString &detail)
{
    throw errorAt(w, QStringLiteral("Invalid property value: %1").arg(detail));
}

// Used for error messages only. Numbers get 17 significant digits, enough to tell two different
// doubles apart.
QString jsonText(const QJsonValue &v)
{
    if (v.isString())
        return QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isNull())
        return QStringLiteral("null");
    return QString::number(v.toDouble(), 'g', 17);
}

// Both bounds are inclusive. A fraction such as 1.5 fails the floor test, and for a byte with
// bounds 0 and 255 the number 256 is refused instead of wrapping to 0. Text is accepted for every
// integer type that comes here, because large 64-bit values are written that way.
qint64 integerFrom(const QJsonValue &v, qint64 lo, qint64 hi, const Where &w)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::floor(d) == d && d >= double(lo) && d <= double(hi))
            return qint64(d);
    } else if (v.isString()) {
        bool ok = false;
        const qint64 x = v.toString().toLongLong(&ok);
        if (ok && x >= lo && x <= hi)
            return x;
    }
    invalid(w, QStringLiteral("%1 is not an integer in range").arg(jsonText(v)));
}

// One element that is not a string rejects the whole list; nothing is converted or skipped.
QStringList stringsFrom(const QJsonValue &v, const Where &w)
{
    if (!v.isArray())
        invalid(w, QStringLiteral("%1 is not a list of strings").arg(jsonText(v)));
    QStringList out;
    for (const QJsonValue &s : v.toArray()) {
        if (!s.isString())
            invalid(w, QStringLiteral("%1 is not a string").arg(jsonText(s)));
        out << s.toString();
    }
    return out;
}

// Gives the variant the property's own enum type instead of int. QVariant copies the bytes, so
// passing the address of a local is enough.
QVariant variantOf(const QMetaType &mt, const void *data) { return QVariant(mt, data); }

// The counterpart of valueToJson: a change to how a type is written there needs a matching change
// here. Persistent objects and component references do not come this way; applyProperties deals
// with them before calling it.
QVariant valueFromJson(const QJsonValue &v, const QMetaProperty &p, const Where &w)
{
    const QMetaType mt = p.metaType();
    if (p.isEnumType()) {
        const QMetaEnum e = p.enumerator();
        if (!v.isString())
            invalid(w, QStringLiteral("%1 is not a %2 name").arg(jsonText(v), QLatin1String(e.name())));
        bool ok = false;
        const QByteArray key = v.toString().toLatin1();
        // An empty text stands for no flags set and is taken as 0 without asking the enumerator.
        // Key names are case-sensitive.
        int iv = e.isFlag() ? (key.isEmpty() ? (ok = true, 0) : e.keysToValue(key.constData(), &ok))
                            : e.keyToValue(key.constData(), &ok);
        if (!ok)
            invalid(w, QStringLiteral("%1 is not a %2").arg(jsonText(v), QLatin1String(e.name())));
        // The value is narrowed to the enum's storage size first, since variantOf reads exactly as
        // many bytes as the type has.
        if (mt.sizeOf() == 1) {
            const qint8 b = qint8(iv);
            return variantOf(mt, &b);
        }
        if (mt.sizeOf() == 2) {
            const qint16 s = qint16(iv);
            return variantOf(mt, &s);
        }
        return variantOf(mt, &iv);
    }
    if (mt == QMetaType::fromType<TStringList>())
        return QVariant::fromValue(TStringList(stringsFrom(v, w)));
    switch (mt.id()) {
    case QMetaType::Bool:
        if (!v.isBool())
            invalid(w, QStringLiteral("%1 is not true or false").arg(jsonText(v)));
        return v.toBool();
    case QMetaType::Int:
        return int(integerFrom(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), w));
    case QMetaType::UInt:
        return uint(integerFrom(v, 0, std::numeric_limits<uint>::max(), w));
    case QMetaType::Short:
        return QVariant::fromValue(short(integerFrom(v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max(), w)));
    case QMetaType::UShort:
        return QVariant::fromValue(ushort(integerFrom(v, 0, std::numeric_limits<ushort>::max(), w)));
    case QMetaType::SChar:
        return QVariant::fromValue(qint8(integerFrom(v, -128, 127, w)));
    case QMetaType::UChar:
        return QVariant::fromValue(quint8(integerFrom(v, 0, 255, w)));
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QVariant(integerFrom(v, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), w))
            .value<qlonglong>();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Text is tried as unsigned first because values above the qint64 maximum, such as
        // 18446744073709551615, do not fit integerFrom. Text that fails here falls through to it
        // and gets its error message.
        if (v.isString()) {
            bool ok = false;
            const quint64 x = v.toString().toULongLong(&ok);
            if (ok)
                return QVariant::fromValue(x);
        }
        return QVariant::fromValue(quint64(integerFrom(v, 0, std::numeric_limits<qint64>::max(), w)));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // A double is returned for float properties too; QMetaProperty::write converts it to the
        // declared type.
        if (v.isDouble())
            return v.toDouble();
        if (v.isString()) {
            const QString s = v.toString();
            if (s == QLatin1String("nan"))
                return std::numeric_limits<double>::quiet_NaN();
            if (s == QLatin1String("inf"))
                return std::numeric_limits<double>::infinity();
            if (s == QLatin1String("-inf"))
                return -std::numeric_limits<double>::infinity();
        }
        invalid(w, QStringLiteral("%1 is not a number").arg(jsonText(v)));
    case QMetaType::QString:
        if (!v.isString())
            invalid(w, QStringLiteral("%1 is not a string").arg(jsonText(v)));
        return v.toString();
    case QMetaType::QChar:
        if (!v.isString() || v.toString().size() != 1)
            invalid(w, QStringLiteral("%1 is not one character").arg(jsonText(v)));
        return v.toString().at(0);
    case QMetaType::QByteArray: {
        if (!v.isString())
            invalid(w, QStringLiteral("%1 is not base64 text").arg(jsonText(v)));
        // The strict option makes a stray character an error; by default the decoder would skip it
        // and return damaged data.
        auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            invalid(w, QStringLiteral("%1 is not base64 text").arg(jsonText(v)));
        return *r;
    }
    case QMetaType::QStringList: return stringsFrom(v, w);
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: {
        if (!v.isString())
            invalid(w, QStringLiteral("%1 is not an ISO 8601 text").arg(jsonText(v)));
        const QString s = v.toString();
        QVariant r;
        if (mt.id() == QMetaType::QDate)
            r = QDate::fromString(s, Qt::ISODate);
        else if (mt.id() == QMetaType::QTime)
            r = QTime::fromString(s, Qt::ISODateWithMs);
        else
            r = QDateTime::fromString(s, Qt::ISODateWithMs);
        // Empty text is let through as a null date or time, which is how the writer stores one.
        // Other text must parse to a valid value.
        if (!s.isEmpty() && !r.value<QDateTime>().isValid() && !r.value<QDate>().isValid() && !r.value<QTime>().isValid())
            invalid(w, QStringLiteral("%1 is not an ISO 8601 text").arg(jsonText(v)));
        return r;
    }
    default: break;
    }
    if (v.isString()) {
        // The last resort for types that the writer stored by converting them to text; it works if
        // a conversion from QString to the type exists.
        QVariant r = v.toString();
        if (r.convert(mt))
            return r;
    }
    invalid(w, QStringLiteral("%1 does not convert to %2").arg(jsonText(v), QLatin1String(mt.name())));
}

// Holds what one pass over a form shares: the root in which names are looked up, the base for
// error places, and the references waiting for their targets.
class Reader
{
public:
    Reader(QObject *root, QString file) : m_root(root) { m_base.file = std::move(file); }

    void applyProperties(QObject *o, const QJsonValue &list, Where w, const QString &prefix, bool lenient);
    void resolve(const PendingRef &ref);
    void resolveAll()
    {
        // The list is moved out first, so a repeated call finds nothing left to do, even if a
        // reference throws half way.
        const auto refs = std::move(m_refs);
        m_refs.clear();
        for (const PendingRef &r : refs)
            resolve(r);
    }
    QObject *findByName(const QString &name) const
    {
        if (!m_root)
            return nullptr;
        // The root is compared first, without regard to case, because it is not among its own
        // components and findComponent is asked about those.
        if (name.compare(m_root->objectName(), Qt::CaseInsensitive) == 0)
            return m_root;
        TComponentProtocol *c = findComponent(m_root, name);
        return c ? c->asObject() : nullptr;
    }

    QObject *m_root;
    Where m_base;
    QVector<PendingRef> m_refs;
    // True while loading, so that references wait until the plain properties of all objects are
    // set. The rollback turns it off, as the objects it restores are already there.
    bool m_deferRefs = true;
};

// Applies the pairs in the order of the list, so a name given twice ends with the later value.
// With lenient set, a property that fails is skipped and the rest still applied, which the
// rollback relies on. A malformed list or pair throws even then, because those checks stand
// outside the try.
void Reader::applyProperties(QObject *o, const QJsonValue &listValue, Where w, const QString &prefix, bool lenient)
{
    if (listValue.isUndefined())
        return;
    if (!listValue.isArray()) {
        // Drops the dot at the end of the prefix, so the error names "Font" rather than "Font.".
        w.property = prefix.chopped(prefix.endsWith(QLatin1Char('.')) ? 1 : 0);
        throw errorAt(w, QStringLiteral("the property list is not a list"));
    }
    const QMetaObject *mo = o->metaObject();
    for (const QJsonValue &item : listValue.toArray()) {
        const QJsonArray pair = item.toArray();
        if (!item.isArray() || pair.size() != 2 || !pair.at(0).isString()) {
            w.property = prefix;
            throw errorAt(w, QStringLiteral("%1 is not a [name, value] pair").arg(jsonText(item)));
        }
        const QString name = pair.at(0).toString();
        const QJsonValue value = pair.at(1);
        w.property = prefix + name;
        try {
            const int index = mo->indexOfProperty(name.toLatin1().constData());
            if (index < 0 || !isPublished(mo, mo->property(index), asComponent(o) != nullptr))
                throw errorAt(w, QStringLiteral("Property %1 does not exist").arg(name));
            const QMetaProperty p = mo->property(index);
            const QMetaType mt = p.metaType();
            if (isPersistentType(mt)) {
                // The object behind the getter is filled in place and its setter is not called,
                // which is why isPublished accepts such a property without one.
                QObject *current = p.read(o).value<QObject *>();
                if (!value.isObject())
                    invalid(w, QStringLiteral("%1 is not an object").arg(jsonText(value)));
                if (!current)
                    throw errorAt(w, QStringLiteral("there is no object to load into"));
                const QJsonObject obj = value.toObject();
                if (auto *col = qobject_cast<TCollection *>(current)) {
                    const QJsonValue items = obj.value(QStringLiteral("items"));
                    // Checked before Clear(), so a malformed entry does not cost the collection
                    // its present items.
                    if (!items.isArray())
                        invalid(w, QStringLiteral("a collection needs an \"items\" list"));
                    // EndUpdate() has to run on both ways out, or an exception would leave the
                    // collection in its updating state.
                    col->BeginUpdate();
                    try {
                        col->Clear();
                        const QJsonArray arr = items.toArray();
                        for (int i = 0; i < arr.size(); ++i) {
                            TCollectionItem *ci = col->Add();
                            // Existing items are replaced, not merged. An array element that is
                            // not an object, or has no "properties", still yields an item, left
                            // with its defaults.
                            applyProperties(ci, arr.at(i).toObject().value(QStringLiteral("properties")), w,
                                            prefix + name + QStringLiteral("[%1].").arg(i), lenient);
                        }
                    } catch (...) {
                        col->EndUpdate();
                        throw;
                    }
                    col->EndUpdate();
                } else {
                    applyProperties(current, obj.value(QStringLiteral("properties")), w, prefix + name + QLatin1Char('.'),
                                    lenient);
                }
                continue;
            }
            if (mt.flags() & QMetaType::PointerToQObject) {
                // Null leaves the target empty, which later writes a null pointer into the
                // property. Anything other than null or an object with a text "ref" is refused.
                QString target;
                if (value.isObject() && value.toObject().value(QStringLiteral("ref")).isString())
                    target = value.toObject().value(QStringLiteral("ref")).toString();
                else if (!value.isNull())
                    invalid(w, QStringLiteral("%1 is not a component reference").arg(jsonText(value)));
                // Takes a copy of the place, since w moves on to other properties before the
                // reference is resolved and could fail.
                PendingRef ref{o, p, target, w};
                if (m_deferRefs)
                    m_refs.append(ref);
                else
                    resolve(ref);
                continue;
            }
            const QVariant v = valueFromJson(value, p, w);
            if (!p.write(o, v))
                invalid(w, QStringLiteral("%1 was refused").arg(jsonText(value)));
        } catch (const EFilerError &) {
            // An EFilerError already names its place and passes unchanged; other exceptions, such
            // as one thrown by a setter, are wrapped below with the component and property.
            if (!lenient)
                throw;
        } catch (const std::exception &e) {
            if (!lenient)
                throw errorAt(w, messageOf(e));
        }
    }
}

// An empty target clears the property; a name has to be found under the root and be of the class
// that the property declares.
void Reader::resolve(const PendingRef &ref)
{
    if (!ref.object)
        return;
    const QMetaType mt = ref.property.metaType();
    void *pointer = nullptr;
    if (!ref.target.isEmpty()) {
        QObject *target = findByName(ref.target);
        if (!target)
            throw errorAt(ref.where, QStringLiteral("Component %1 not found").arg(ref.target));
        // The test accepts derived classes. When the meta-object of the declared class is not
        // known, it is left out.
        const QMetaObject *want = mt.metaObject();
        if (want && !target->metaObject()->inherits(want))
            invalid(ref.where, QStringLiteral("%1 is a %2, not a %3")
                                   .arg(ref.target, QLatin1String(target->metaObject()->className()),
                                        QLatin1String(want->className())));
        pointer = want ? want->cast(target) : target;
    }
    try {
        // The variant is built from the address of the pointer and has the property's exact
        // pointer type, so no conversion is needed; for an empty target it holds a typed null.
        if (!ref.property.write(ref.object, QVariant(mt, &pointer)))
            invalid(ref.where, QStringLiteral("the reference to %1 was refused").arg(ref.target));
    } catch (const EFilerError &) {
        throw;
    } catch (const std::exception &e) {
        throw errorAt(ref.where, messageOf(e));
    }
}

// One entry of the "components" list with the object it led to. The entry is kept because parents
// and properties are applied in later passes, once all the objects exist.
struct Loaded {
    QPointer<QObject> object;
    TComponentProtocol *component = nullptr;
    // Decides the rollback: a created object is deleted, one that was there before gets its
    // snapshot back.
    bool created = false;
    std::optional<QJsonArray> snapshot;   // existing objects: their properties before loading
    QJsonObject entry;
};

// Uses the form writer itself, so a single property that cannot be stored means no snapshot for
// the whole object, and a rollback then leaves its properties as they are.
std::optional<QJsonArray> snapshotOf(QObject *o, QObject *root)
{
    try {
        return writeProperties(o, Where{true, {}, {}, {}}, QString(), root);
    } catch (const std::exception &) {
        return std::nullopt;   // not restorable; loading still goes ahead
    }
}

} // namespace

// A second registration under the same name replaces the first one.
void registerComponentFactory(const QString &className, const QMetaObject *meta, ComponentFactory factory)
{
    classes().insert(className, ClassEntry{meta, std::move(factory)});
}

bool isComponentClassRegistered(const QString &className) { return classes().contains(className); }

// Starts at the object's own class and goes up, so an unregistered subclass is reported under its
// nearest registered ancestor. A form saved that way creates the ancestor when it is read back.
QString registeredClassName(const QObject *object)
{
    if (!object)
        return {};
    const auto &reg = classes();
    for (const QMetaObject *m = object->metaObject(); m; m = m->superClass())
        for (auto it = reg.cbegin(); it != reg.cend(); ++it)
            if (it->meta == m)
                return it.key();
    return {};
}

// Builds the whole text in memory and does not change the root. The file name in the Where stays
// empty, since none is known here; writeFormFile adds it to errors.
QByteArray writeForm(QObject *root)
{
    Where w;
    w.writing = true;
    QJsonObject doc;
    doc.insert(QStringLiteral("format"), kFormat);
    doc.insert(QStringLiteral("version"), kVersion);
    doc.insert(QStringLiteral("class"), classNameOf(root));
    doc.insert(QStringLiteral("name"), root->objectName());
    w.component = root->objectName();
    doc.insert(QStringLiteral("properties"), writeProperties(root, w, QString(), root));
    QJsonArray components;
    // Components go out in the root's own order, which is also the order in which readForm creates
    // them and runs their Loaded().
    const int n = componentCount(root);
    for (int i = 0; i < n; ++i)
        if (TComponentProtocol *c = component(root, i))
            components.append(writeComponent(c->asObject(), root, w));
    doc.insert(QStringLiteral("components"), components);
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

// The checks up to the "components" list run before anything is touched, so a text of the wrong
// kind leaves the root as it was. From the try block on, a failure goes through rollBack and is
// thrown again.
void readForm(const QByteArray &json, QObject *root, const QString &sourceName)
{
    Reader reader(root, sourceName);
    Where w = reader.m_base;

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw errorAt(w, QStringLiteral("not a form file (%1 at offset %2)")
                             .arg(parseError.errorString())
                             .arg(parseError.offset));
    const QJsonObject top = doc.object();
    if (!doc.isObject() || top.value(QStringLiteral("format")).toString() != kFormat)
        throw errorAt(w, QStringLiteral("not a form file"));
    if (top.value(QStringLiteral("version")).toInt() != kVersion)
        throw errorAt(w, QStringLiteral("form file version %1 is not supported")
                             .arg(top.value(QStringLiteral("version")).toVariant().toString()));
    const QString rootClass = top.value(QStringLiteral("class")).toString();
    w.component = top.value(QStringLiteral("name")).toString();
    // A missing class is accepted. Otherwise either name of the root's class will do, because
    // writeForm stores the registered one if there is one and the C++ one if not.
    if (!rootClass.isEmpty() && rootClass != classNameOf(root) &&
        rootClass != QLatin1String(root->metaObject()->className()))
        throw errorAt(w, QStringLiteral("the form file holds a %1, not a %2").arg(rootClass, classNameOf(root)));
    const QJsonValue componentsValue = top.value(QStringLiteral("components"));
    if (!componentsValue.isUndefined() && !componentsValue.isArray())
        throw errorAt(w, QStringLiteral("\"components\" is not a list"));

    QVector<Loaded> loaded;
    TComponentProtocol *rootComponent = asComponent(root);
    // Taken before the first change, since the rollback needs the state from before loading.
    const std::optional<QJsonArray> rootSnapshot = snapshotOf(root, root);
    const QString rootOldName = root->objectName();

    // The order matters: loading flags are cleared and created objects deleted first, then old
    // values are restored, so that restored references point to objects that remain.
    auto rollBack = [&] {
        if (rootComponent)
            rootComponent->SetComponentStateFlag(csLoading, false);
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
            // Deleting a parent widget deletes its children, so an object may be gone already. The
            // component pointer beside it is a plain one and may be used only while the object
            // lives.
            if (!it->object)
                continue;
            if (it->component)
                it->component->SetComponentStateFlag(csLoading, false);
            if (it->created)
                delete it->object.data();
        }
        // Errors are ignored while restoring: the original error is the one to report, and one
        // refused value should not stop the others.
        Reader restore(root, QString());
        restore.m_deferRefs = false;
        for (const Loaded &l : loaded)
            if (!l.created && l.object && l.snapshot)
                restore.applyProperties(l.object, *l.snapshot, Where{}, QString(), true);
        if (rootSnapshot)
            restore.applyProperties(root, *rootSnapshot, Where{}, QString(), true);
        root->setObjectName(rootOldName);
    };

    try {
        // Components first: created (or found) and named, so that parents and references can find them.
        for (const QJsonValue &ev : componentsValue.toArray()) {
            Where cw = w;
            const QJsonObject entry = ev.toObject();
            const QString name = entry.value(QStringLiteral("name")).toString();
            const QString cls = entry.value(QStringLiteral("class")).toString();
            cw.component = name;
            if (!ev.isObject() || cls.isEmpty())
                throw errorAt(cw, QStringLiteral("a component entry needs a \"class\""));
            Loaded l;
            l.entry = entry;
            // A component with this name that the root already has is loaded into rather than
            // duplicated. An entry without a name always leads to a new object.
            if (TComponentProtocol *existing = name.isEmpty() ? nullptr : findComponent(root, name)) {
                // Tells a component that was there before from one already claimed by this text.
                // With two entries named Edit1, the second finds the first one's object in the
                // list and fails.
                const bool madeHere = std::any_of(loaded.cbegin(), loaded.cend(),
                                                  [&](const Loaded &x) { return x.component == existing; });
                if (madeHere || classNameOf(existing->asObject()) != cls)
                    throw errorAt(cw, QStringLiteral("A component named %1 already exists").arg(name));
                l.object = existing->asObject();
                l.component = existing;
                // Taken now, before parents and properties are applied, so it shows the state the
                // caller had.
                l.snapshot = snapshotOf(l.object, root);
            } else {
                const auto it = classes().constFind(cls);
                if (it == classes().cend())
                    throw errorAt(cw, QStringLiteral("Class %1 not found").arg(cls));
                QObject *made = nullptr;
                try {
                    made = it->factory(root);
                } catch (const std::exception &e) {
                    throw errorAt(cw, messageOf(e));
                }
                l.object = made;
                l.created = true;
                l.component = asComponent(made);
                loaded.append(l);   // before naming, so a failure destroys it
                // Tested after the append, so an object of the wrong kind is deleted by the
                // rollback as well.
                if (!l.component) {
                    throw errorAt(cw, QStringLiteral("%1 is not a component").arg(cls));
                }
                try {
                    l.component->SetName(name);
                } catch (const std::exception &e) {
                    cw.property = QStringLiteral("Name");
                    throw errorAt(cw, messageOf(e));
                }
                continue;
            }
            loaded.append(l);
        }
        // A root without a name takes the one in the text before parents and references are looked
        // up, because they may name the root. A name it already has is kept.
        if (root->objectName().isEmpty())
            root->setObjectName(w.component);

        // A pass of its own, since a parent may stand later in the list than its child. It comes
        // before the properties, so setters run with the widget in its final place.
        for (const Loaded &l : loaded) {
            const QString parentName = l.entry.value(QStringLiteral("parent")).toString();
            if (parentName.isEmpty())
                continue;
            Where cw = w;
            cw.component = l.object->objectName();
            auto *widget = qobject_cast<QWidget *>(l.object.data());
            auto *parent = qobject_cast<QWidget *>(reader.findByName(parentName));
            if (!widget || !parent)
                throw errorAt(cw, QStringLiteral("parent %1 is not a widget component of the form").arg(parentName));
            widget->setParent(parent);
        }

        // The flag is set on the root and all components before the first property is applied, so
        // a setter that looks at another component finds that one marked as loading too.
        if (rootComponent)
            rootComponent->SetComponentStateFlag(csLoading, true);
        for (const Loaded &l : loaded)
            l.component->SetComponentStateFlag(csLoading, true);

        reader.applyProperties(root, top.value(QStringLiteral("properties")), w, QString(), false);
        for (const Loaded &l : loaded) {
            Where cw = w;
            cw.component = l.object->objectName();
            reader.applyProperties(l.object, l.entry.value(QStringLiteral("properties")), cw, QString(), false);
        }
        // Runs after the last property list, so the setter of a reference meets a target whose
        // plain properties are already set.
        reader.resolveAll();

        // Adds the component's name to an exception from Loaded(), which would otherwise be
        // reported against the root.
        auto runLoaded = [&](TComponentProtocol *c) {
            Where cw = w;
            cw.component = c->GetName();
            try {
                c->Loaded();
            } catch (const EFilerError &) {
                throw;
            } catch (const std::exception &e) {
                throw errorAt(cw, messageOf(e));
            }
        };
        // The root comes first, then the components in list order. The flags are cleared further
        // down, after the last of these calls has returned.
        if (rootComponent)
            runLoaded(rootComponent);
        for (const Loaded &l : loaded)
            runLoaded(l.component);
    } catch (const EFilerError &) {
        rollBack();
        throw;
    } catch (const std::exception &e) {
        // Reached by exceptions that were not wrapped closer to their source, so the root is the
        // only place that can be named.
        rollBack();
        throw errorAt(w, messageOf(e));
    }
    if (rootComponent)
        rootComponent->SetComponentStateFlag(csLoading, false);
    for (const Loaded &l : loaded)
        if (l.component)
            l.component->SetComponentStateFlag(csLoading, false);
}

void writeFormFile(const QString &fileName, QObject *root)
{
    // The text is complete before the file is touched, so a form that cannot be written leaves an
    // existing file unchanged.
    QByteArray text;
    try {
        text = writeForm(root);
    } catch (const EFilerError &e) {
        // Starts again from the bare reason; wrapping the finished message would repeat the
        // component and property in it.
        Where w{true, fileName, e.ComponentName(), e.PropertyName()};
        throw errorAt(w, e.Reason());
    }
    // Replaces the file in one step, so a failure during the write keeps the old form. File errors
    // pass through as they are.
    fs::atomicWrite(fileName, text);
}

// The file name is handed on for messages only. A file that cannot be read throws before the root
// is touched.
void readFormFile(const QString &fileName, QObject *root) { readForm(fs::readFile(fileName), root, fileName); }

// Lets other code see exactly the properties that a form stores for this object, in the same
// order.
QVector<QMetaProperty> publishedPropertiesOf(const QObject *object)
{
    return publishedProperties(object);
}

} // namespace vandra
