// The columns of a TDBGrid: TColumn items (the field shown, title caption, width, visibility, read-only)
// in a TDBGridColumns collection that the grid creates and owns.
//
// Default and persistent columns: while no column was added in code or loaded from a form file, the
// grid fills the collection itself with one default column per visible field of its dataset (State
// csDefault) and remakes them whenever the dataset opens, closes or changes its field layout. Adding a
// column (Add/Insert) drops the default columns first; from then on the columns are persistent (State
// csCustomized) and stay as they are whatever the dataset does. Emptying the collection brings the
// default columns back. Main-thread objects, like the grid.
#pragma once

#include "platform/core/Persistent.h"
#include "platform/ui/UiEnums.h"

#include <QPointer>
#include <QString>

class TColumn;
class TDBGrid;
class TDBGridColumns;
class TField;

// The title of a column. Caption reads the assigned caption, or, when none was assigned, the
// DisplayLabel of the column's field (its FieldName when the field is not there).
class VANDRA_EXPORT TColumnTitle : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ GetCaption WRITE SetCaption)

public:
    explicit TColumnTitle(TColumn *column);
    ~TColumnTitle() override;

    TColumn *Column() const { return m_column; }
    QString GetCaption() const;
    void SetCaption(const QString &caption);
    QString Caption() const { return GetCaption(); }
    bool IsCaptionAssigned() const { return m_captionAssigned; }
    // Forgets an assigned caption: the title follows the field again.
    void RestoreDefaults();
    void Assign(const TPersistent *source) override;

private:
    TColumn *m_column;
    QString m_caption;
    bool m_captionAssigned = false;
};

class VANDRA_EXPORT TColumn : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ GetFieldName WRITE SetFieldName)
    Q_PROPERTY(TColumnTitle *Title READ GetTitle)
    Q_PROPERTY(int Width READ GetWidth WRITE SetWidth)
    Q_PROPERTY(bool Visible READ GetVisible WRITE SetVisible)
    Q_PROPERTY(bool ReadOnly READ GetReadOnly WRITE SetReadOnly)

public:
    explicit TColumn(TCollection *collection = nullptr);
    ~TColumn() override;

    QString GetFieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    QString FieldName() const { return m_fieldName; }
    TColumnTitle *GetTitle() const { return m_title; }
    TColumnTitle *Title() const { return m_title; }
    // Width in pixels: the assigned width, else DefaultWidth().
    int GetWidth() const;
    void SetWidth(int width);
    int Width() const { return GetWidth(); }
    // Wide enough for the field's DisplayWidth characters and for the title, in the grid's font; 64
    // without a grid or a field.
    int DefaultWidth() const;
    bool IsWidthAssigned() const { return m_width >= 0; }
    bool GetVisible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Visible() const { return m_visible; }
    bool GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return m_readOnly; }

    // The field of the grid's dataset named FieldName, while that dataset is open; nullptr otherwise.
    TField *Field() const;
    TDBGrid *Grid() const;
    // True for a column the grid made from a field (State csDefault), false for a persistent one.
    bool IsDefault() const { return m_default; }

    QString GetDisplayName() const override;
    void Assign(const TPersistent *source) override;

private:
    friend class TDBGridColumns;
    friend class TColumnTitle;
    void titleChanged() { Changed(); }

    QString m_fieldName;
    TColumnTitle *m_title;
    int m_width = -1;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_default = false;
};

class VANDRA_EXPORT TDBGridColumns : public TCollectionOf<TColumn>
{
    Q_OBJECT

public:
    explicit TDBGridColumns(TDBGrid *grid);
    ~TDBGridColumns() override;

    TDBGrid *Grid() const { return m_grid; }
    TColumn *operator[](int index) const { return Items(index); }

    TDBGridColumnsState GetState() const;
    TDBGridColumnsState State() const { return GetState(); }
    // csDefault drops the persistent columns (the grid makes default ones); csCustomized turns the
    // columns into persistent ones, one for every field of the dataset (RebuildColumns).
    void SetState(TDBGridColumnsState state);

    // Deletes the columns and makes one for every field of the grid's open dataset, in field order.
    // Default columns are remade from the visible fields and stay default; persistent columns are
    // replaced by persistent ones for all fields (a hidden field's column is not Visible). Without an
    // open dataset the collection is emptied.
    void RebuildColumns();

    void Update(TCollectionItem *item) override;

private:
    friend class TColumn;
    friend class TDBGrid;
    // Makes the default columns for the grid's current dataset (no notification per column).
    void makeDefaultColumns();
    void dropDefaultColumns(const TColumn *keep);

    TDBGrid *m_grid;
    bool m_makingDefaults = false;
};
