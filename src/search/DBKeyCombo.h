// TDBKeyCombo, the key chooser: a pick-only drop-down list of the fields of a data source's dataset,
// shown by their display labels. In sort-key mode (ktSortKey) it lists the fields that have an index
// of their own in a table, and picking one orders the table on that field (IndexFieldNames); in
// field-key mode (ktFieldKey) it lists every visible field and changes nothing: its owner asks which
// field was chosen (GetSelectedField).
//
// Item i of the list shows the display label of the field named FieldNames()[i]; with Sorted set,
// items and field names are sorted together, so that pairing holds. The data-source reference
// clears itself when the data source is destroyed. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/StringList.h"
#include "platform/core/vandra_export.h"
#include "platform/data/DataSource.h"

#include <QComboBox>
#include <QObject>
#include <QString>

namespace VandraSearch {
Q_NAMESPACE_EXPORT(VANDRA_EXPORT)

enum TKeyType { ktSortKey, ktFieldKey };
Q_ENUM_NS(TKeyType)

} // namespace VandraSearch

using VandraSearch::TKeyType;
using enum VandraSearch::TKeyType;

// The Qt signal of the key chooser's event, emitted after the OnChange member ran, so several
// handlers can connect(). (A base class, so that the member keeps the name.)
class VANDRA_EXPORT TDBCustomKeyComboSignals : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
Q_SIGNALS:
    void OnChange(QObject *Sender);
};

class VANDRA_EXPORT TDBCustomKeyCombo : public TDBCustomKeyComboSignals, public TComponentProtocol
{
    Q_OBJECT

public:
    // `owner` is both the owning component and the parent widget.
    explicit TDBCustomKeyCombo(QWidget *owner = nullptr);
    ~TDBCustomKeyCombo() override;
    QObject *asObject() override { return this; }

    QString GetIniField() const { return FIniField; }
    // Selects the listed field named `Value` (ignoring case; none when it is not listed), then Change.
    void SetIniField(const QString &Value);
    QString IniField() const { return FIniField; }
    TKeyType GetKeyType() const { return FKeyType; }
    // Lists the fields again for mode `Value`, then stores it.
    void SetKeyType(TKeyType Value);
    TKeyType KeyType() const { return FKeyType; }
    TDataSource *GetDataSource() const { return FDataSource; }
    // Stores the reference, then lists (KeyType setter) and selects (IniField setter) again.
    void SetDataSource(TDataSource *Value);
    TDataSource *DataSource() const { return GetDataSource(); }
    // With Sorted set the items (and their field names with them) are kept in display-label order.
    bool GetSorted() const { return m_sorted; }
    void SetSorted(bool Value);
    bool Sorted() const { return m_sorted; }

    // The field name behind each item, in item order.
    const TStringList &FieldNames() const { return FFieldNames; }

    // Lists and selects again (KeyType setter, then IniField setter).
    void Refresh();
    // The field name behind the selected item; "" when nothing is selected.
    QString GetSelectedField() const;
    // Fires OnChange, then SetKey. Runs when the user picks an item (mouse, arrows, typing a label's
    // first letter) and from the IniField setter.
    virtual void Change();
    // Sort-key mode: orders the table on the selected field ("" = primary order). Throws "DataSet in
    // DataSource must be TTable type" for any other dataset.
    void SetKey();
    // Runs the inherited Loaded, Refresh, then Change once more.
    void Loaded() override;

    TNotifyEvent OnChange;

private:
    void listFields(TKeyType Value);
    void sortTogether();

    QString FIniField;
    TKeyType FKeyType = ktSortKey;
    TComponentRef<TDataSource> FDataSource;
    TStringList FFieldNames;
    bool m_sorted = false;
};

class VANDRA_EXPORT TDBKeyCombo : public TDBCustomKeyCombo
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(VandraSearch::TKeyType KeyType READ GetKeyType WRITE SetKeyType STORED true)
    Q_PROPERTY(QString IniField READ GetIniField WRITE SetIniField)
    Q_PROPERTY(bool Sorted READ GetSorted WRITE SetSorted)
    Q_PROPERTY(int DropDownCount READ maxVisibleItems WRITE setMaxVisibleItems)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ isVisible WRITE setVisible)
    Q_PROPERTY(QString Text READ currentText)

public:
    explicit TDBKeyCombo(QWidget *owner = nullptr);
    ~TDBKeyCombo() override;
};
