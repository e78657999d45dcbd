#include "platform/design/ComponentEditor.h"

#include "platform/design/Designer.h"

TComponentEditor::TComponentEditor(QObject *component, TFormDesigner *designer)
    : m_component(component), m_designer(designer)
{
}

TComponentEditor::~TComponentEditor() = default;

int TComponentEditor::GetVerbCount() const { return 0; }

QString TComponentEditor::GetVerb(int) const { return {}; }

void TComponentEditor::ExecuteVerb(int) {}

void TComponentEditor::Edit()
{
    if (GetVerbCount() > 0)
        ExecuteVerb(0);
}

void TComponentEditor::Copy() {}

QStringList TComponentEditor::Verbs() const
{
    QStringList out;
    for (int i = 0; i < GetVerbCount(); ++i)
        out << GetVerb(i);
    return out;
}

TFormDesigner *TComponentEditor::Designer() const { return m_designer.data(); }
