#include "search/DBInc.h"

#include "platform/core/Exception.h"
#include "platform/data/Table.h"

TCustomDBInc::TCustomDBInc(QWidget *owner) : TDBSearch(owner) {}

TCustomDBInc::~TCustomDBInc() = default;

void TCustomDBInc::SetText(const QString &Value) { setTextAndChange(Value); }

void TCustomDBInc::Change()
{
    TDBSearch::Change();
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
