// A small component tree that uses every kind of published property a form file stores, written the
// way the package's components are: Q_PROPERTY with Get/Set, Q_ENUM in declaration order, owned
// nested objects and collections made in the constructor, references held in TComponentRef. Every
// setter and Loaded() append to a trace, so tests can check the order of loading.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Exception.h"
#include "platform/core/Persistent.h"
#include "platform/core/StringList.h"

#include <QDate>
#include <QLineEdit>
#include <QWidget>

namespace sample {

inline QStringList &trace()
{
    static QStringList t;
    return t;
}

inline QString loadingMark(const TComponentProtocol *c) { return (c->ComponentState() & csLoading) ? "*" : ""; }

class TSampleFont : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Size READ GetSize WRITE SetSize)
    Q_PROPERTY(bool Bold READ GetBold WRITE SetBold)

public:
    using TPersistent::TPersistent;
    QString GetName() const { return m_name; }
    void SetName(const QString &v) { m_name = v; trace() << "Font.SetName(" + v + ")"; }
    int GetSize() const { return m_size; }
    void SetSize(int v) { m_size = v; }
    bool GetBold() const { return m_bold; }
    void SetBold(bool v) { m_bold = v; }

private:
    QString m_name = QStringLiteral("DejaVu Sans");
    int m_size = 8;
    bool m_bold = false;
};

class TSampleColumn : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ GetFieldName WRITE SetFieldName)
    Q_PROPERTY(int Width READ GetWidth WRITE SetWidth)

public:
    using TCollectionItem::TCollectionItem;
    QString GetFieldName() const { return m_fieldName; }
    void SetFieldName(const QString &v) { m_fieldName = v; Changed(); }
    int GetWidth() const { return m_width; }
    void SetWidth(int v) { m_width = v; Changed(); }

private:
    QString m_fieldName;
    int m_width = 64;
};

class TSampleColumns : public TCollectionOf<TSampleColumn>
{
    Q_OBJECT

public:
    using TCollectionOf<TSampleColumn>::TCollectionOf;
};

class TSample : public TComponent
{
    Q_OBJECT
public:
    enum TShowWin { swNone, swShow, swShowDefault, swHide };
    Q_ENUM(TShowWin)

private:
    Q_PROPERTY(QString Caption READ GetCaption WRITE SetCaption)
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(int Count READ GetCount WRITE SetCount)
    Q_PROPERTY(double Ratio READ GetRatio WRITE SetRatio)
    Q_PROPERTY(TShowWin ShowWin READ GetShowWin WRITE SetShowWin)
    Q_PROPERTY(TStringList Lines READ GetLines WRITE SetLines)
    Q_PROPERTY(QStringList Tables READ GetTables WRITE SetTables)
    Q_PROPERTY(QDate Since READ GetSince WRITE SetSince)
    Q_PROPERTY(TSampleFont *Font READ GetFont)
    Q_PROPERTY(TSampleColumns *Columns READ GetColumns)
    Q_PROPERTY(TSample *Peer READ GetPeer WRITE SetPeer)
    Q_PROPERTY(bool FailOnLoaded READ GetFailOnLoaded WRITE SetFailOnLoaded)
    Q_PROPERTY(int Transient READ GetTransient WRITE SetTransient STORED false)

public:
    explicit TSample(QObject *owner = nullptr)
        : TComponent(owner), m_font(new TSampleFont(this)), m_columns(new TSampleColumns(this))
    {
    }

    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString &v) { m_caption = v; note("SetCaption(" + v + ")"); }
    bool GetActive() const { return m_active; }
    void SetActive(bool v) { m_active = v; note(v ? "SetActive(true)" : "SetActive(false)"); }
    int GetCount() const { return m_count; }
    void SetCount(int v)
    {
        if (v < 0)
            throw EConvertError(QStringLiteral("Count must not be negative"));
        m_count = v;
        note("SetCount(" + QString::number(v) + ")");
    }
    double GetRatio() const { return m_ratio; }
    void SetRatio(double v) { m_ratio = v; }
    TShowWin GetShowWin() const { return m_showWin; }
    void SetShowWin(TShowWin v) { m_showWin = v; note("SetShowWin(" + QString::number(int(v)) + ")"); }
    TStringList GetLines() const { return m_lines; }
    void SetLines(const TStringList &v) { m_lines.Assign(v); note("SetLines(" + v.CommaText() + ")"); }
    QStringList GetTables() const { return m_tables; }
    void SetTables(const QStringList &v) { m_tables = v; }
    QDate GetSince() const { return m_since; }
    void SetSince(const QDate &v) { m_since = v; }
    TSampleFont *GetFont() const { return m_font; }
    TSampleColumns *GetColumns() const { return m_columns; }
    TSample *GetPeer() const { return m_peer; }
    // A setter that needs the referenced component does its work only when not loading; during
    // loading the reference is only remembered (and must already be resolved when this is called).
    void SetPeer(TSample *v)
    {
        m_peer = v;
        note("SetPeer(" + (v ? v->GetName() : QStringLiteral("nil")) + ")");
    }
    bool GetFailOnLoaded() const { return m_failOnLoaded; }
    void SetFailOnLoaded(bool v) { m_failOnLoaded = v; }
    int GetTransient() const { return m_transient; }
    void SetTransient(int v) { m_transient = v; }

    void Loaded() override
    {
        TComponent::Loaded();
        note("Loaded");
        if (m_failOnLoaded)
            throw EDatabaseError(QStringLiteral("Table does not exist"));
    }

private:
    void note(const QString &what) { trace() << GetName() + "." + what + loadingMark(this); }

    QString m_caption;
    bool m_active = false;
    int m_count = 0;
    double m_ratio = 0;
    TShowWin m_showWin = swNone;
    TStringList m_lines;
    QStringList m_tables;
    QDate m_since;
    TSampleFont *m_font;
    TSampleColumns *m_columns;
    TComponentRef<TSample> m_peer;
    bool m_failOnLoaded = false;
    int m_transient = 0;
};

// A widget component: a panel that other controls sit on, and an edit placed on it.
class TSamplePanel : public QWidget, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ GetCaption WRITE SetCaption)

public:
    explicit TSamplePanel(QWidget *owner) : QWidget(owner) { initComponent(owner); }
    ~TSamplePanel() override { releaseComponent(); }
    QObject *asObject() override { return this; }
    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString &v) { m_caption = v; }

private:
    QString m_caption;
};

class TSampleEdit : public QLineEdit, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int Left READ GetLeft WRITE SetLeft)

public:
    explicit TSampleEdit(QWidget *owner) : QLineEdit(owner) { initComponent(owner); }
    ~TSampleEdit() override { releaseComponent(); }
    QObject *asObject() override { return this; }
    int GetLeft() const { return x(); }
    void SetLeft(int v) { move(v, y()); }
};

// Roots: a form (a widget) and a data module (a component).
class TSampleForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)

public:
    explicit TSampleForm(QWidget *parent = nullptr) : QWidget(parent) {}
};

class TSampleModule : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Description READ GetDescription WRITE SetDescription)

public:
    explicit TSampleModule(QObject *owner = nullptr) : TComponent(owner) {}
    QString GetDescription() const { return m_description; }
    void SetDescription(const QString &v) { m_description = v; trace() << "Module.SetDescription" + loadingMark(this); }
    void Loaded() override
    {
        TComponent::Loaded();
        trace() << "Module.Loaded";
    }

private:
    QString m_description;
};

void registerClasses();

} // namespace sample
