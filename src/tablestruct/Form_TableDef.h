// TFormTableDef: the modal structure editor. Its first page edits field definitions (rows of
// ListView1: caption = name, sub-items type name, length text, required "1"/"0"), its second page
// index definitions (the index store: item i of ListBox3 with entry i of FieldsPart, ExpressionPart and
// OptionsPart). It imports the structure of an existing table into both pages and exports them as a
// new, empty table, through the working data module (DataModule_DMTableDef.h).
//
// Direction of the editors: while ListView1 has the focus (ListViewActive) the editors are loaded from
// the selected row and their change events do not write back; otherwise a change in an editor is the
// user's edit of the selected row. The index page works the same way with ListBox3 (IndexListActive).
//
// Every handler Qt calls is guarded: an error shows in the application's error box and the handler
// returns. Main thread only.
#pragma once

#include "platform/core/ModalResult.h"
#include "platform/core/StringList.h"
#include "platform/core/vandra_export.h"
#include "platform/engine/Types.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TOpenDialog;
class TSaveDialog;
class TTable;
class TDMTableDef;

// Asked before a table file is replaced: Continue true on return replaces it.
using TOnOverride = std::function<void(QObject *Sender, bool &Continue)>;

class VANDRA_EXPORT TFormTableDef : public QDialog
{
    Q_OBJECT

public:
    explicit TFormTableDef(QWidget *parent = nullptr);
    ~TFormTableDef() override;

    TModalResult ShowModal();

    // Index parts 2 (fields texts), 3 (expressions) and 4 (option texts); other numbers throw
    // "Index Value must between 2..4". SetIndexPart replaces the strings of that part.
    TStringList *GetIndexPart(int part);
    void SetIndexPart(int part, const TStringList &list);
    TStringList FieldsPart;
    TStringList ExpressionPart;
    TStringList OptionsPart;

    TOnOverride OverrideEvent;
    bool OverrideConfirm = true;

    // The selected row (used by export). GetFieldType is the row's type text's position in
    // ComboBox1's list; a text that is not one of the 22 names throws, naming the field and the text.
    QString GetFieldName() const;
    TFieldType GetFieldType() const;
    int GetFieldLength() const;
    bool GetFieldRequired() const;
    // The row last added (used by import).
    void AddFieldName(const QString &name);
    void AddFieldType(TFieldType type);
    void AddFieldLength(int size);
    void AddFieldRequired(bool required);
    // The selected index (used by import).
    void AddIndexName(const QString &name);
    void AddIndexFields(const QString &fields);
    void AddIndexOption(TIndexOptions options);
    void AddIndexExpression(const QString &expression);
    static QString SetIndexOption(TIndexOptions options);
    static TIndexOptions GetIndexOption(const QString &text);

    // Index store.
    void AddIndexParts();
    void DeleteIndexParts();
    bool SetListBoxFocus();
    void EncodeFields(QString &S) const;
    void DecodeFields(QString S);
    bool SearchListView(const QString &Name) const;
    void EncodeFieldstoDataStore();
    void EncodeIndexOption(QString &S) const;
    void DecodeIndexOption(const QString &S);

    // Import and export without the file dialogs: the structure of `tableName` in `databaseName` (an
    // alias or a folder) into the form; the form's structure as a new table there. Both show their
    // progress on StatusLabel and ProgressBar1; BitBtn2 (or Escape) while they run cancels them.
    void ImportTable(const QString &databaseName, const QString &tableName);
    // Returns false when the override question was answered no (nothing created).
    bool ExportTable(const QString &databaseName, const QString &tableName, bool askBeforeReplacing);
    bool Busy() const { return m_busy; }

    // Event handlers, as the controls call them.
    void FormCreate();
    void ListView1Change();
    void ListView1Enter();
    void ListView1Exit();
    void Edit1Change();
    void ComboBox1Change();
    void SpinEdit1Change();
    void CheckBox1Click();
    void AddBtnClick();
    void DeleteBtnClick();
    void ImportBtnClick();
    void ExportBtnClick();
    void Edit2Change();
    void ListBox3Click();
    void ListBox3Enter();
    void ListBox3Exit();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    bool ListBoxDragOver(QObject *Source) const;
    void ListBoxDragDrop(QListWidget *Source, QListWidget *Target);
    void PrimaryCheckClick();
    void iAddBtnClick();
    void iDelBtnClick();

    // Private state, readable for the callers and tests.
    bool ListViewActive = false;
    bool IndexListActive = false;
    QTreeWidgetItem *CurrentItem = nullptr;
    int FieldSerial = 0;
    int IndexSerial = 0;

    // Controls, named as their objectName.
    QTabWidget *PageControl;
    QWidget *TabFields;
    QWidget *TabIndexes;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    TOpenDialog *OpenFileDlg;
    TSaveDialog *ExportFileDlg;
    // Fields page.
    QTreeWidget *ListView1;
    QLabel *StatusLabel;
    QProgressBar *ProgressBar1;
    QFrame *ButtonPanel;
    QLabel *Label1;
    QLineEdit *Edit1;
    QLabel *Label2;
    QComboBox *ComboBox1;
    QLabel *Label3;
    QSpinBox *SpinEdit1;
    QLabel *Label4;
    QCheckBox *CheckBox1;
    QPushButton *AddBtn;
    QPushButton *DeleteBtn;
    QPushButton *ImportBtn;
    QPushButton *ExportBtn;
    QFrame *Bevel1;
    // Indexes page.
    QFrame *Panel1;
    QLabel *Label5;
    QLineEdit *Edit2;
    QListWidget *ListBox1;
    QListWidget *ListBox2;
    QToolButton *SpeedButton1;
    QToolButton *SpeedButton2;
    QToolButton *SpeedButton3;
    QToolButton *SpeedButton4;
    QLabel *Label6;
    QLineEdit *Edit3;
    QListWidget *ListBox3;
    QGroupBox *GroupBox1;
    QCheckBox *PrimaryCheck;
    QCheckBox *UniqueCheck;
    QCheckBox *DescCheck;
    QCheckBox *ExpressionCheck;
    QCheckBox *CaseInCheck;
    QPushButton *iAddBtn;
    QPushButton *iDelBtn;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildFieldsPage();
    void buildIndexesPage();
    QTreeWidgetItem *selectedRow() const;
    int selectedIndex() const;
    void selectIndex(int row);
    void setStatus(const QString &text);
    // Runs long work with the other controls disabled and the engine's progress on ProgressBar1;
    // BitBtn2 asks the work to stop at its next progress report.
    void runWithProgress(TTable *table, const std::function<void()> &work);
    void fillWriteTable(TTable *table);

    bool m_busy = false;
    bool m_abortRequested = false;
    // The working data module when no TTblStruc shares one (a form used on its own).
    TDMTableDef *m_ownModule = nullptr;
};

// The structure editor shared by the TTblStruc components (see TblStruc.h); null while none exists.
extern VANDRA_EXPORT TFormTableDef *FormTableDef;
