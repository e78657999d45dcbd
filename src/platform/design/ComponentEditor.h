// Component editors: the verbs a design tool offers in a component's context menu, and what a
// double-click on the component does. One editor is made for one component and a TFormDesigner when
// the tool needs it. Errors of a verb are thrown as the package's exceptions; the design tool shows
// them. Main thread only.
#pragma once

#include "platform/core/vandra_export.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class TFormDesigner;

class VANDRA_EXPORT TComponentEditor : public QObject
{
    Q_OBJECT

public:
    TComponentEditor(QObject *component, TFormDesigner *designer);
    ~TComponentEditor() override;

    // The base class has no verbs.
    virtual int GetVerbCount() const;
    virtual QString GetVerb(int index) const;
    virtual void ExecuteVerb(int index);
    // A double-click on the component: the first verb, when there is one.
    virtual void Edit();
    // Copies the component to the clipboard as the design tool does; the base class does nothing.
    virtual void Copy();

    // The verbs, in menu order.
    QStringList Verbs() const;

    QObject *Component() const { return m_component; }
    TFormDesigner *Designer() const;

private:
    QPointer<QObject> m_component;
    QPointer<TFormDesigner> m_designer;
};
