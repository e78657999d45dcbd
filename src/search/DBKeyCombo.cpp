#include "search/DBKeyCombo.h"

#include "platform/core/Exception.h"
#include "platform/data/BDEDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/Table.h"
#include "search/Guarded.h"

#include <algorithm>
#include <numeric>

TDBCustomKeyCombo::TDBCustomKeyCombo(QWidget *owner) : TDBCustomKeyComboSignals(owner)
{
    initComponent(owner);
    // The drop-down-list style: the user picks, never types.
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // `activated` is the user's pick (mouse, arrow keys, a label's first letter); selecting from
    // code does not run Change, as in the host.
    connect(this, &QComboBox::activated, this, [this](int) { vandra::search::guarded([this] { Change(); }); });
}

TDBCustomKeyCombo::~TDBCustomKeyCombo() { releaseComponent(); }

void TDBCustomKeyCombo::SetDataSource(TDataSource *Value)
{
    FDataSource = Value;
    SetKeyType(FKeyType);
    SetIniField(FIniField);
}

void TDBCustomKeyCombo::SetKeyType(TKeyType Value)
{
    listFields(Value);
    FKeyType = Value;
}

void TDBCustomKeyCombo::listFields(TKeyType Value)
{
    TDataSource *source = FDataSource;
    TDataSet *dataSet = source ? source->DataSet() : nullptr;
    if (!dataSet || !dynamic_cast<TBDEDataSet *>(dataSet))
        return;   // the items stay as they were

    const bool wasActive = dataSet->Active();
    if (!wasActive)
        dataSet->Open();
    clear();
    FFieldNames.Clear();
    QStringList names;
    dataSet->GetFieldNames(names);
    FFieldNames.Assign(names);

    if (Value == ktSortKey) {
        if (auto *table = qobject_cast<TTable *>(dataSet)) {
            for (int i = FFieldNames.Count() - 1; i >= 0; --i) {
                const QString name = FFieldNames[i];
                // A field whose only index ignores case is listed too: IndexFieldNames orders by it.
                const bool indexed = table->IndexDefs()->GetIndexForFields(name, false)
                                     || table->IndexDefs()->GetIndexForFields(name, true);
                if (!(indexed && table->FieldByName(name)->Visible()))
                    FFieldNames.Delete(i);
            }
        }
    }
    for (int i = FFieldNames.Count() - 1; i >= 0; --i)
        if (!dataSet->FieldByName(FFieldNames[i])->Visible())
            FFieldNames.Delete(i);

    QStringList labels;
    for (int i = 0; i < FFieldNames.Count(); ++i)
        labels.append(dataSet->FieldByName(FFieldNames[i])->DisplayLabel());
    addItems(labels);
    if (m_sorted)
        sortTogether();

    // Close, not SetActive(false): while the owner is loading, SetActive only records the streamed
    // value, and the table opened here to list its fields would stay open.
    if (!wasActive)
        dataSet->Close();
}

void TDBCustomKeyCombo::sortTogether()
{
    const int n = count();
    if (n != FFieldNames.Count())
        return;
    QVector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    QStringList labels;
    for (int i = 0; i < n; ++i)
        labels.append(itemText(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return labels[a].compare(labels[b], Qt::CaseInsensitive) < 0; });
    const QString selected = GetSelectedField();
    QStringList sortedLabels;
    QStringList sortedNames;
    for (int i : order) {
        sortedLabels.append(labels[i]);
        sortedNames.append(FFieldNames[i]);
    }
    const QSignalBlocker block(this);
    clear();
    addItems(sortedLabels);
    FFieldNames.Assign(sortedNames);
    setCurrentIndex(selected.isEmpty() ? -1 : int(sortedNames.indexOf(selected)));
}

void TDBCustomKeyCombo::SetSorted(bool Value)
{
    if (m_sorted == Value)
        return;
    m_sorted = Value;
    // Items stay in the order they have when sorting is turned off; the next listing is in field
    // order again.
    if (m_sorted)
        sortTogether();
}

void TDBCustomKeyCombo::SetIniField(const QString &Value)
{
    FIniField = Value;
    int found = -1;
    for (int i = 0; i < FFieldNames.Count() && found < 0; ++i)
        if (FFieldNames[i].compare(Value, Qt::CaseInsensitive) == 0)
            found = i;
    setCurrentIndex(found);
    Change();
}

void TDBCustomKeyCombo::Refresh()
{
    SetKeyType(FKeyType);
    SetIniField(FIniField);
}

QString TDBCustomKeyCombo::GetSelectedField() const
{
    const int index = currentIndex();
    return index < 0 || index >= FFieldNames.Count() ? QString() : FFieldNames[index];
}

void TDBCustomKeyCombo::Change()
{
    if (OnChange)
        OnChange(this);
    Q_EMIT TDBCustomKeyComboSignals::OnChange(this);
    SetKey();
}

void TDBCustomKeyCombo::SetKey()
{
    TDataSource *source = FDataSource;
    if (FKeyType == ktFieldKey || !source || !source->DataSet())
        return;
    if (auto *table = qobject_cast<TTable *>(source->DataSet()))
        table->SetIndexFieldNames(GetSelectedField());
    else
        throw Exception(QStringLiteral("DataSet in DataSource must be TTable type"));
}

void TDBCustomKeyCombo::Loaded()
{
    TComponentProtocol::Loaded();
    Refresh();
    Change();
}

TDBKeyCombo::TDBKeyCombo(QWidget *owner) : TDBCustomKeyCombo(owner) {}

TDBKeyCombo::~TDBKeyCombo() = default;
