// Small components with one property of every kind a design tool edits, for the tests of the design
// interfaces.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Persistent.h"
#include "platform/core/StringList.h"

#include <QLineEdit>
#include <QWidget>

// The object behind the sample's Nested property, whose editor shows the class name in brackets,
// "(DsNested)", instead of a value.
class DsNested : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(int Width READ GetWidth WRITE SetWidth)

public:
    using TPersistent::TPersistent;
    int GetWidth() const { return m_width; }
    void SetWidth(int w) { m_width = w; }

private:
    int m_width = 1;
};

class DsSource : public TComponent
{
    Q_OBJECT

public:
    using TComponent::TComponent;
};

// Adds nothing but its own meta-object, so tests can check that a DsSource reference accepts a
// descendant while the reverse match fails.
class DsSpecialSource : public DsSource
{
    Q_OBJECT

public:
    using DsSource::DsSource;
};

class DsSample : public TComponent
{
    Q_OBJECT

public:
    // Q_ENUM puts these names in the meta-object, and the Mode editor lists, shows and accepts
    // them in this order.
    enum TDsMode { dmFirst, dmSecond, dmThird };
    Q_ENUM(TDsMode)

private:
    // Declaration order matters: the inspector is expected to list these properties in this
    // sequence, after Name and Tag.
    Q_PROPERTY(QString Caption READ GetCaption WRITE SetCaption)
    Q_PROPERTY(int Count READ GetCount WRITE SetCount)
    Q_PROPERTY(short Small READ GetSmall WRITE SetSmall)
    Q_PROPERTY(double Ratio READ GetRatio WRITE SetRatio)
    Q_PROPERTY(bool Enabled READ GetEnabled WRITE SetEnabled)
    Q_PROPERTY(TDsMode Mode READ GetMode WRITE SetMode)
    Q_PROPERTY(TStringList Lines READ GetLines WRITE SetLines)
    Q_PROPERTY(QStringList Items READ GetItems WRITE SetItems)
    Q_PROPERTY(DsSource *Source READ GetSource WRITE SetSource)
    Q_PROPERTY(DsNested *Nested READ GetNested)

public:
    // The nested object is made once and has no setter, so its pointer stays the same for the
    // sample's life.
    explicit DsSample(QObject *owner = nullptr) : TComponent(owner), m_nested(new DsNested(this)) {}

    QString GetCaption() const { return m_caption; }
    // The one setter that counts its calls, so a test can tell that a write went through it
    // exactly once.
    void SetCaption(const QString &v) { m_caption = v; ++setterCalls; }
    int GetCount() const { return m_count; }
    void SetCount(int v) { m_count = v; }
    short GetSmall() const { return m_small; }
    void SetSmall(short v) { m_small = v; }
    double GetRatio() const { return m_ratio; }
    void SetRatio(double v) { m_ratio = v; }
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool v) { m_enabled = v; }
    TDsMode GetMode() const { return m_mode; }
    void SetMode(TDsMode v) { m_mode = v; }
    TStringList GetLines() const { return m_lines; }
    void SetLines(const TStringList &v) { m_lines.Assign(v); }
    QStringList GetItems() const { return m_items; }
    void SetItems(const QStringList &v) { m_items = v; }
    DsSource *GetSource() const { return m_source; }
    void SetSource(DsSource *v) { m_source = v; }
    DsNested *GetNested() const { return m_nested; }

    int setterCalls = 0;

private:
    QString m_caption;
    int m_count = 0;
    short m_small = 0;
    double m_ratio = 0.5;
    bool m_enabled = true;
    TDsMode m_mode = dmFirst;
    TStringList m_lines;
    QStringList m_items;
    // Clears itself when the source is destroyed, so GetSource returns null and not a dangling
    // pointer.
    TComponentRef<DsSource> m_source;
    DsNested *m_nested;
};

// Has the same properties as its base but a separate meta-object, to test registrations made for a
// base or only for a descendant.
class DsSampleChild : public DsSample
{
    Q_OBJECT

public:
    using DsSample::DsSample;
};

// The visual component: its widget base is QLineEdit, so component behaviour comes from
// TComponentProtocol, and Name has to be declared as a property here.
class DsEdit : public QLineEdit, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(QString Hint READ GetHint WRITE SetHint)

public:
    explicit DsEdit(QWidget *owner) : QLineEdit(owner) { initComponent(owner); }
    // Runs while the QLineEdit part still exists, since base classes are destroyed only after this
    // body.
    ~DsEdit() override { releaseComponent(); }
    QObject *asObject() override { return this; }
    QString GetHint() const { return m_hint; }
    void SetHint(const QString &v) { m_hint = v; }

private:
    QString m_hint;
};
