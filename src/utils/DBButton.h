// TDBButton: a push button whose caption shows the value of one field (DataField) of the current
// record of a data source's dataset, following it as the dataset opens, moves, refreshes and posts.
// A currency field shows in the locale's currency format with two decimals; other fields show their
// text (a date in the short date format, a null the empty text). Edits not yet posted, and closing
// the dataset, leave the caption as it was; so does a DataField that names no field, which shows the
// data layer's error in the error box at every dataset change.
//
// The caption is the value exactly: an "&" in it is shown, not taken as an accelerator. The data
// source reference clears itself when the data source is destroyed. Main-thread only.
#pragma once

#include "platform/data/DataSource.h"
#include "platform/ui/Button.h"

#include <memory>

class TDBButton;

// The button's link to its data source: refreshes the button's caption on whole-dataset changes.
class VANDRA_EXPORT TBtnDataLink : public TDataLink
{
public:
    explicit TBtnDataLink(TDBButton *button) : m_button(button) {}
    TDBButton *Button() const { return m_button; }

protected:
    void DataSetChanged() override;
    void ActiveChanged() override;

private:
    TDBButton *m_button;
};

class VANDRA_EXPORT TDBButton : public TButton
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ GetDataField WRITE SetDataField)

public:
    explicit TDBButton(QWidget *owner = nullptr);
    ~TDBButton() override;

    TDataSource *GetDataSource() const { return m_link->DataSource(); }
    void SetDataSource(TDataSource *source) { m_link->SetDataSource(source); }
    TDataSource *DataSource() const { return GetDataSource(); }
    // Takes effect at the next dataset change.
    QString GetDataField() const { return m_dataField; }
    void SetDataField(const QString &name) { m_dataField = name; }
    QString DataField() const { return m_dataField; }
    TBtnDataLink *DataLink() const { return m_link.get(); }

    // Shows the current value when the dataset is open; otherwise the stored caption stays.
    void Loaded() override;

private:
    friend class TBtnDataLink;
    // Sets the caption from the field; the data layer's errors propagate.
    void showFieldValue();
    // The same behind a guard, for calls that come from the data layer's notifications.
    void refresh();

    QString m_dataField;
    std::unique_ptr<TBtnDataLink> m_link;
};
