#include "search/DBDlg.h"

#include "platform/core/Exception.h"

TDBDlg::TDBDlg(QObject *owner) : TComponent(owner) {}

TDBDlg::~TDBDlg() = default;

TDataSet *vandra::search::checkedDataSet(TDataSource *source)
{
    if (!source)
        throw Exception(QStringLiteral("DataSource not set"));
    if (!source->DataSet())
        throw Exception(QStringLiteral("DataSet in DataSource not Set"));
    return source->DataSet();
}
