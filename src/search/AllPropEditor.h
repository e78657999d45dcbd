// Design-time aids of the search subsystem, registered by the package's registry:
//   TDBFieldProperty      a drop-down of the field names of the component's data source that make
//                         sense for the component (only indexed ones where the component sorts on
//                         the field), for SearchField, IniField, FieldName and KeyField;
//   TSearchFieldProperty  the same over the lookup's search source (all fields);
//   TPreviewDlgEditor     the verb "Preview Dialog's Grid" of the three dialog components: shows the
//                         dialog over live data, opening its dataset for the preview when it is closed.
// Errors of the data layer reach the design tool, which shows them. Main thread only.
#pragma once

#include "platform/design/ComponentEditor.h"
#include "platform/design/PropertyEditor.h"

class VANDRA_EXPORT TDBFieldProperty : public TStringProperty
{
    Q_OBJECT

public:
    using TStringProperty::TStringProperty;
    // The value list only: not sorted, any text may still be typed.
    TPropertyAttributes GetAttributes() const override;
    // Nothing without a data source or its dataset, or for a class it does not know.
    void GetValues(const TGetStrProc &proc) const override;
};

class VANDRA_EXPORT TSearchFieldProperty : public TStringProperty
{
    Q_OBJECT

public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override;
    void GetValues(const TGetStrProc &proc) const override;
};

class VANDRA_EXPORT TPreviewDlgEditor : public TComponentEditor
{
    Q_OBJECT

public:
    TPreviewDlgEditor(QObject *component, TFormDesigner *designer);
    int GetVerbCount() const override;
    QString GetVerb(int index) const override;
    // Shows the dialog, whatever the index; "Cannot find any dialog" for another component. The
    // dialog's own errors ("DataSource not set", ...) reach the design tool; a dataset opened for the
    // preview then stays open.
    void ExecuteVerb(int index) override;
};
