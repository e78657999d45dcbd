#include "search/DBInc.h"

#include "platform/core/Exception.h"
#include "platform/data/Table.h"
#include "search/Guarded.h"

TCustomDBInc::TCustomDBInc(QWidget *owner) : TDBSearch(owner)
{
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!m_settingText)
            vandra::search::guarded([this] { Change(); });
    });
}

TCustomDBInc::~TCustomDBInc() = default;

void TCustomDBInc::SetText(const QString &Value)
{
    if (Value == text()) {
        // No change, so no change step: as in the host, an equal text is not a change.
        return;
    }
    m_settingText = true;
    setText(Value);
    m_settingText = false;
    Change();
}

void TCustomDBInc::Change()
{
    if (OnChange)
        OnChange(this);
    TDataSource *source = GetDataSource();
    if (!source || !source->DataSet())
        return;
    auto *table = qobject_cast<TTable *>(source->DataSet());
    if (!table)
        throw Exception(QStringLiteral("Incremental Searching only support TTable type"));
    if (table->IndexFieldNames() != GetSearchField())
        table->SetIndexFieldNames(GetSearchField());
    table->FindNearest({QVariant(text())});
}

TDBInc::TDBInc(QWidget *owner) : TCustomDBInc(owner) {}

TDBInc::~TDBInc() = default;
