// The designer side of design time: the object that property editors and component editors report to
// when they have changed a component ("the form has been modified"), so the design tool can mark its
// form dirty, refresh its inspector and offer to save. A design tool (the demo's inspector, the Qt
// Designer plugin, a test) makes one TFormDesigner per form it edits. Main thread only.
#pragma once

#include "platform/core/vandra_export.h"

#include <QObject>
#include <QPointer>

class VANDRA_EXPORT TFormDesigner : public QObject
{
    Q_OBJECT

public:
    // `form` is the owner whose components are being designed (the root of the form file).
    explicit TFormDesigner(QObject *form = nullptr, QObject *parent = nullptr);
    ~TFormDesigner() override;

    QObject *Form() const { return m_form; }

    // Tells the design tool that a component of the form changed. Emits formModified().
    void Modified();
    // How many notices arrived since the form was opened or last marked saved.
    int ModifiedCount() const { return m_modifiedCount; }
    bool IsModified() const { return m_modifiedCount > 0; }
    // The design tool has saved the form: it is no longer modified.
    void MarkSaved() { m_modifiedCount = 0; }

Q_SIGNALS:
    void formModified();

private:
    QPointer<QObject> m_form;
    int m_modifiedCount = 0;
};
