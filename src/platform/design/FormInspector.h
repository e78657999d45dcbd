// TFormInspector: a design tool for form files. It opens a form file into a form of its own, lists
// the form's components (visual and non-visual), shows the published properties of the selected one
// through the property editors of the design registry (a drop-down for value lists, an ellipsis
// button for dialog editors, text otherwise), runs the verbs of its component editor, adds and deletes
// components of the registered classes, and saves the form file back.
//
// Every component of the form carries csDesigning, so design-time behaviour applies. Edits take
// effect when the developer presses Enter, picks a value or leaves the cell; an editor's error is
// shown in the application's error box and the shown value goes back to the stored one. Keyboard:
// Tab moves between the component list, the property cells and the buttons; Enter (or a double-click)
// on a component runs its component editor's default action, the first verb; Ctrl+S saves. Main
// thread only.
#pragma once

#include "platform/core/vandra_export.h"
#include "platform/design/DesignRegistry.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QHBoxLayout;
class TFormDesigner;
class TPropertyEditor;

class VANDRA_EXPORT TFormInspector : public QWidget
{
    Q_OBJECT

public:
    explicit TFormInspector(QWidget *parent = nullptr);
    ~TFormInspector() override;

    // Opens `fileName`; on an error (EFilerError and the like) the form shown before stays.
    void OpenForm(const QString &fileName);
    // Starts an empty form to be saved under `fileName`.
    void NewForm(const QString &fileName);
    // Writes the form to its file (atomically) and clears the modified mark.
    void SaveForm();
    QString FileName() const { return m_fileName; }
    // Before the form goes (another is opened): when it has unsaved changes, asks "Save changes to
    // <file>?" (Yes saves, No drops them); false when the developer cancels.
    bool CloseQuery();

    // The form being designed (owner of the components) and its designer.
    QWidget *Form() const { return m_form.get(); }
    TFormDesigner *Designer() const { return m_designer.get(); }
    bool IsModified() const;

    // Selects a component by name (the form itself for its own name or the empty text).
    void SelectComponent(const QString &name);
    QObject *SelectedComponent() const;
    // Adds a component of a registered class with a fresh name ("QBuilder1") and selects it.
    QObject *AddComponent(const QString &className);
    void DeleteSelected();
    // The classes a new component may be of: the host's data-access components, then the palette's.
    static QList<TComponentClass> classesOffered();

    // The names of the shown properties, in order, and the text of one.
    QStringList PropertyNames() const;
    QString PropertyText(const QString &property) const;
    // Sets a property through its editor as the developer does in the grid (the drop-down or the
    // text cell), or presses its ellipsis button.
    void EnterProperty(const QString &property, const QString &text);
    void EditProperty(const QString &property);
    // The verbs of the selected component's editor, and running one.
    QStringList Verbs() const;
    void RunVerb(int index);

    QTreeWidget *ComponentList;
    QTableWidget *PropertyGrid;
    QComboBox *ClassBox;
    QPushButton *AddBtn, *DeleteBtn, *OpenBtn, *SaveBtn;
    QLabel *FileLabel;
    QWidget *VerbPanel;

Q_SIGNALS:
    void formChanged();

private:
    void rebuildComponentList();
    void showProperties();
    void refreshValues();
    void showVerbs();
    void updateTitle();
    int rowOf(const QString &property) const;
    void commit(const QString &property, const QString &text);

    void clearEditors();
    TPropertyEditor *editorOf(const QString &property) const;

    std::unique_ptr<QWidget> m_form;
    QString m_rootClass;                       // the class the file names its form (kept on saving)
    QList<TPropertyEditor *> m_editors;        // one per row, owned
    std::unique_ptr<TFormDesigner> m_designer;
    QString m_fileName;
    QPointer<QObject> m_selected;
    QHBoxLayout *m_verbLayout = nullptr;
    bool m_refreshing = false;
};
