// TFieldIndexStrucProperty: the design-time editor of TTblStruc's Fields and Indexes. The inspector
// shows "<Create Table Structure>" and an ellipsis button; the button opens a fresh structure editor
// loaded with the component's field and index definitions, and OK writes both back exactly as
// TTblStruc::Execute does. Registered by the package's registry for both properties. Main thread
// only.
#pragma once

#include "platform/design/PropertyEditor.h"
#include "tablestruct/Form_TableDef.h"

#include <QPointer>

class VANDRA_EXPORT TFieldIndexStrucProperty : public TPropertyEditor
{
    Q_OBJECT

public:
    using TPropertyEditor::TPropertyEditor;

    // Exactly {dialog}.
    TPropertyAttributes GetAttributes() const override;
    // "<Create Table Structure>", for either property.
    QString GetValue() const override;
    // The base class's: typed text stores nothing.
    void SetValue(const QString &value) override;
    // "Please Set the Datasource first !" without a data source, "DataSource's DataSet property must
    // link to a table" when its dataset is no table; no form is shown then. Cancel changes nothing.
    void Edit() override;

    // The form of the Edit that is running; null between edits.
    TFormTableDef *Form() const { return m_form; }

private:
    QPointer<TFormTableDef> m_form;
};
