#include "utils/Common.h"

#include "platform/core/Dialogs.h"
#include "platform/data/BDEDataSet.h"
#include "platform/data/Database.h"
#include "platform/data/EngineApi.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"

#include <QListWidget>

TCloseAction CloseDetailCheck(TDatabase *Database, const QVector<TDBDataSet *> &DataSets)
{
    try {
        if (!Database)
            throw EDatabaseError(QStringLiteral("No database to write the cached updates through"));
        Database->ApplyUpdates(DataSets);
        return caFree;
    } catch (const std::exception &) {
        // The failure is the question itself: the user decides whether the unwritten changes may go.
    }
    const TModalResult answer = MessageDlg(QStringLiteral("Data write to table fail, close anyway ?"),
                                           mtConfirmation, {mbOK, mbCancel}, 0);
    return answer == mrOk ? caFree : caNone;
}

QString GetDBNetUserName()
{
    char buffer[15] = {};
    Check(DbiGetNetUserName(buffer));
    buffer[sizeof buffer - 1] = '\0';
    return vandra::decodeText(QByteArrayView(buffer, qsizetype(qstrlen(buffer))), vandra::packageCodePage());
}

void MoveDataList(QListWidget *Source, QListWidget *Dest)
{
    if (!Source || !Dest)
        return;
    QStringList moved;
    for (int i = 0; i < Source->count(); ++i)
        if (Source->item(i)->isSelected())
            moved << Source->item(i)->text();
    // Deleting backwards keeps the rows not yet visited where they were.
    for (int i = Source->count() - 1; i >= 0; --i)
        if (Source->item(i)->isSelected())
            delete Source->takeItem(i);
    Dest->addItems(moved);
}

void SelectAll(QListWidget *ListBox)
{
    if (!ListBox)
        return;
    for (int i = 0; i < ListBox->count(); ++i) {
        if (ListBox->selectionMode() == QAbstractItemView::SingleSelection)
            ListBox->setCurrentRow(i);
        else
            ListBox->item(i)->setSelected(true);
    }
}
