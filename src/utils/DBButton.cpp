#include "utils/DBButton.h"

#include "platform/core/Application.h"
#include "platform/core/Conversions.h"
#include "platform/core/FormFile.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

void TBtnDataLink::DataSetChanged()
{
    TDataLink::DataSetChanged();
    m_button->refresh();
}

void TBtnDataLink::ActiveChanged()
{
    // Opening the dataset is a change of its data as a whole; closing keeps the last caption.
    if (Active())
        m_button->refresh();
}

TDBButton::TDBButton(QWidget *owner) : TButton(owner), m_link(std::make_unique<TBtnDataLink>(this)) {}

TDBButton::~TDBButton()
{
    // The link detaches from its data source before the button goes.
    m_link.reset();
}

void TDBButton::Loaded()
{
    TButton::Loaded();
    TDataSet *ds = m_link->DataSet();
    if (ds && ds->Active())
        refresh();
}

void TDBButton::showFieldValue()
{
    if (!m_link->DataSource())
        return;
    TDataSet *ds = m_link->DataSet();
    if (!ds)
        return;
    TField *field = ds->FieldByName(m_dataField);
    QString text;
    if (qobject_cast<TCurrencyField *>(field))
        text = field->IsNull() ? QString() : FormatCurrency(field->AsCurrency());
    else
        text = field->AsString();
    setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void TDBButton::refresh()
{
    // Called from inside the dataset's notification of all its links: an error must not cut that
    // round short, so it is shown here and the caption stays.
    vandra::guardedCall([this] { showFieldValue(); });
}

namespace {
const bool registered = (vandra::registerComponentClass<TDBButton>(QStringLiteral("TDBButton")), true);
} // namespace
