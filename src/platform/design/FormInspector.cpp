/*
 * Keeps three things in step: the designed form, the designer that counts its changes, and the
 * editors behind the property grid. A change in the component list sets m_selected;
 * showProperties() then builds one editor and one cell per property, and showVerbs() the verb
 * buttons. Cell edits go through commit() to the editor's SetValue(), the editor notifies the
 * designer, and the designer's signal updates the title. refreshValues() then reads the shown
 * values back. The editors refer to components, so clearEditors() runs before this code destroys a
 * form or a component.
 */
#include "platform/design/FormInspector.h"

#include "platform/core/Application.h"
#include "platform/core/Component.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/core/FormFile.h"
#include "platform/design/DesignRegistry.h"
#include "platform/design/Designer.h"
#include "platform/design/HostComponents.h"
#include "platform/design/PropertyEditor.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>

#include <algorithm>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The component name wins over Qt's objectName, because the list and findComponent() work with
// component names. A null object gives an empty text.
QString nameOf(QObject *o)
{
    if (TComponentProtocol *c = vandra::asComponent(o))
        return c->GetName();
    return o ? o->objectName() : QString();
}

// Takes the place of the file's own root class while the form is read. A file that names this very
// class counts as having no root class of its own.
const QString kFormClass = QStringLiteral("QWidget");

} // namespace

// Makes the widgets and connections first and ends with NewForm(), which fills the class box, list
// and grid made here. From then on m_form and m_designer are set, which the other methods rely on.
TFormInspector::TFormInspector(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormInspector"));

    FileLabel = new QLabel(this);
    FileLabel->setObjectName(QStringLiteral("FileLabel"));
    OpenBtn = new QPushButton(QStringLiteral("&Open form..."), this);
    OpenBtn->setObjectName(QStringLiteral("OpenBtn"));
    SaveBtn = new QPushButton(QStringLiteral("&Save form"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    auto *top = new QHBoxLayout;
    top->addWidget(FileLabel, 1);
    top->addWidget(OpenBtn);
    top->addWidget(SaveBtn);

    ComponentList = new QTreeWidget(this);
    ComponentList->setObjectName(QStringLiteral("ComponentList"));
    ComponentList->setHeaderLabels({QStringLiteral("Component"), QStringLiteral("Class"), QStringLiteral("Kind")});
    ComponentList->setRootIsDecorated(true);
    ComponentList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    ClassBox = new QComboBox(this);
    ClassBox->setObjectName(QStringLiteral("ClassBox"));
    // A width based on 14 characters keeps long class names from widening the left pane.
    ClassBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ClassBox->setMinimumContentsLength(14);
    AddBtn = new QPushButton(QStringLiteral("&Add"), this);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    DeleteBtn = new QPushButton(QStringLiteral("&Delete"), this);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    auto *classLabel = new QLabel(QStringLiteral("&New component:"), this);
    classLabel->setBuddy(ClassBox);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(classLabel);
    addRow->addWidget(ClassBox, 1);
    addRow->addWidget(AddBtn);
    addRow->addWidget(DeleteBtn);

    auto *left = new QWidget(this);
    auto *leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    leftLay->addWidget(ComponentList, 1);
    leftLay->addLayout(addRow);

    PropertyGrid = new QTableWidget(0, 2, this);
    PropertyGrid->setObjectName(QStringLiteral("PropertyGrid"));
    PropertyGrid->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    PropertyGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    PropertyGrid->horizontalHeader()->setStretchLastSection(true);
    PropertyGrid->verticalHeader()->hide();
    PropertyGrid->setSelectionMode(QAbstractItemView::NoSelection);
    // The grid's own item editing stays off: values are edited in the cell widgets that
    // showProperties() puts in, and their signals lead to commit().
    PropertyGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    VerbPanel = new QWidget(this);
    VerbPanel->setObjectName(QStringLiteral("VerbPanel"));
    m_verbLayout = new QHBoxLayout(VerbPanel);
    m_verbLayout->setContentsMargins(0, 0, 0, 0);
    // This stretch stays the last item of the layout; showVerbs() inserts its buttons before it
    // and counts on it when clearing them.
    m_verbLayout->addStretch(1);

    auto *right = new QWidget(this);
    auto *rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    rightLay->addWidget(PropertyGrid, 1);
    rightLay->addWidget(VerbPanel);

    auto *split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);

    auto *lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(split, 1);

    // The item is resolved by the name in its first column; when no component has that name, the
    // form itself is selected. A null item selects nothing, which empties the grid and the verb
    // panel.
    connect(ComponentList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // Slots do their work inside guardedCall(), because an exception must not travel through
        // Qt's event loop.
        vandra::guardedCall([&] {
            m_selected = nullptr;
            if (item && m_form) {
                const QString name = item->text(0);
                TComponentProtocol *c = vandra::findComponent(m_form.get(), name);
                m_selected = c ? c->asObject() : m_form.get();
            }
            showProperties();
            showVerbs();
        });
    });
    // A double-click (or Enter) on a component runs its editor's default action, as designers do.
    connect(ComponentList, &QTreeWidget::itemActivated, this, [this] {
        vandra::guardedCall([&] {
            // Activating the root item runs no component editor and merely refreshes the values.
            if (m_selected && m_selected != m_form.get())
                vandra::design::designRegistry().CreateComponentEditor(m_selected, m_designer.get())->Edit();
            refreshValues();
        });
    });
    connect(AddBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([&] { AddComponent(ClassBox->currentText()); }); });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([&] { DeleteSelected(); }); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { vandra::guardedCall([&] { SaveForm(); }); });
    connect(OpenBtn, &QPushButton::clicked, this, [this] {
        vandra::guardedCall([&] {
            // Asked before the file dialog opens, so a developer who cancels here keeps the
            // current form without having to choose a file.
            if (!CloseQuery())
                return;
            QFileDialog dlg(this, QStringLiteral("Open Form"), QFileInfo(m_fileName).absolutePath(),
                            QStringLiteral("Form files (*.json);;All files (*)"));
            dlg.setObjectName(QStringLiteral("OpenFormDialog"));
            dlg.setOption(QFileDialog::DontUseNativeDialog);
            dlg.setFileMode(QFileDialog::ExistingFile);
            if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
                OpenForm(dlg.selectedFiles().first());
        });
    });
    auto *save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] { vandra::guardedCall([&] { SaveForm(); }); });

    // Runs last because it needs all the widgets above.
    NewForm(QString());
}

TFormInspector::~TFormInspector()
{
    // The editors are deleted while the components and the designer they were made with still
    // exist.
    clearEditors();
    // The components go with the form; the designer last, so their editors find it while they go.
    m_form.reset();
}

// The count lives in the designer, so a new designer in NewForm() or OpenForm() starts its form as
// unmodified.
bool TFormInspector::IsModified() const { return m_designer && m_designer->IsModified(); }

// Drops the current form without asking; a caller that has to protect unsaved changes calls
// CloseQuery() first.
void TFormInspector::NewForm(const QString &fileName)
{
    clearEditors();
    // Destroying the old form clears m_selected through its QPointer, so rebuildComponentList()
    // falls back to the new root item.
    m_form = std::make_unique<QWidget>();
    m_form->setObjectName(QStringLiteral("Form1"));
    vandra::setDesigning(m_form.get(), true);
    m_rootClass.clear();
    m_fileName = fileName;
    // Replaced after the form, so the old designer is still there while the old components are
    // destroyed. Its connection goes with it, and the new one needs its own.
    m_designer = std::make_unique<TFormDesigner>(m_form.get());
    connect(m_designer.get(), &TFormDesigner::formModified, this, [this] { updateTitle(); });

    ClassBox->clear();
    QStringList classes;
    for (const TComponentClass &k : classesOffered())
        classes << k.Name;
    ClassBox->addItems(classes);
    rebuildComponentList();
    updateTitle();
    // Sent last, when the list, the grid and the title already show the new form.
    Q_EMIT formChanged();
}

// Reads into a local form and changes the members only after readForm() has returned. An exception
// before that leaves the form, designer, editors and file name as they were.
void TFormInspector::OpenForm(const QString &fileName)
{
    const QByteArray bytes = vandra::fs::readFile(fileName);
    // The form is read into a plain form of ours whatever class the file names for it; that name is
    // written back on saving.
    QJsonParseError err{};
    // Bytes that do not hold a JSON object go to readForm() unchanged, which leaves the verdict on
    // them to it.
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    QString rootClass;
    QByteArray json = bytes;
    if (doc.isObject()) {
        QJsonObject top = doc.object();
        rootClass = top.value(QStringLiteral("class")).toString();
        top.insert(QStringLiteral("class"), kFormClass);
        json = QJsonDocument(top).toJson();
    }
    // The file may name data-access classes, so their factories have to be registered before
    // readForm() meets them.
    vandra::design::registerHostComponents();
    auto form = std::make_unique<QWidget>();
    // Designed from their construction on, so that their start-up work while loading is that of design
    // time (no datasets opened, nothing written).
    vandra::setDesigning(form.get(), true);
    vandra::readForm(json, form.get(), fileName);   // throws; the shown form stays then

    // From here on the old form goes, in the same order as in the destructor: editors, components,
    // designer.
    clearEditors();
    m_form = std::move(form);
    // For example, a file whose class is TMainForm keeps that name for SaveForm() and the Class
    // column, while QWidget or no class leaves m_rootClass empty and the list shows "(form)".
    m_rootClass = rootClass == kFormClass ? QString() : rootClass;
    m_fileName = fileName;
    m_designer = std::make_unique<TFormDesigner>(m_form.get());
    connect(m_designer.get(), &TFormDesigner::formModified, this, [this] { updateTitle(); });
    rebuildComponentList();
    updateTitle();
    Q_EMIT formChanged();
}

// True tells the caller that it may drop the form. An unmodified form is let go without a
// question.
bool TFormInspector::CloseQuery()
{
    if (!IsModified())
        return true;
    const QString name = m_fileName.isEmpty() ? m_form->objectName() : QFileInfo(m_fileName).fileName();
    switch (MessageDlg(QStringLiteral("Save changes to %1?").arg(name), mtConfirmation, {mbYes, mbNo, mbCancel})) {
    case mrYes:
        // If SaveForm() throws, for instance because there is no file name, the return is skipped
        // and the exception keeps the caller from discarding the form.
        SaveForm();
        return true;
    case mrNo:
        return true;
    // Cancel and any other result of the box count as a refusal.
    default:
        return false;
    }
}

void TFormInspector::SaveForm()
{
    if (m_fileName.isEmpty())
        throw Exception(QStringLiteral("The form has no file name"));
    QByteArray json = vandra::writeForm(m_form.get());
    // writeForm() works on the plain form, so the class name read from the file has to be put back
    // over the one in its output.
    if (!m_rootClass.isEmpty()) {
        QJsonObject top = QJsonDocument::fromJson(json).object();
        top.insert(QStringLiteral("class"), m_rootClass);
        json = QJsonDocument(top).toJson();
    }
    vandra::fs::atomicWrite(m_fileName, json);
    // Reached only once the write has returned; if it throws, the form stays marked as modified.
    m_designer->MarkSaved();
    updateTitle();
}

void TFormInspector::updateTitle()
{
    const QString name = m_fileName.isEmpty() ? QStringLiteral("(no file)") : QFileInfo(m_fileName).fileName();
    FileLabel->setText(IsModified() ? name + QStringLiteral(" (modified)") : name);
}

// Rebuilds the tree from the form and carries the selection over by name. To have another
// component selected afterwards, set m_selected before the call, as AddComponent() does.
void TFormInspector::rebuildComponentList()
{
    const QString keep = m_selected ? nameOf(m_selected) : QString();
    // Without the block, clear() and setCurrentItem() would run the selection handler in the
    // middle of the rebuild and change m_selected. The grid and verbs are therefore filled by
    // direct calls at the end.
    const QSignalBlocker block(ComponentList);
    ComponentList->clear();
    auto *root = new QTreeWidgetItem(ComponentList, {m_form->objectName(), m_rootClass.isEmpty() ? QStringLiteral("(form)") : m_rootClass, QString()});
    QTreeWidgetItem *current = root;
    const int n = vandra::componentCount(m_form.get());
    for (int i = 0; i < n; ++i) {
        TComponentProtocol *c = vandra::component(m_form.get(), i);
        QObject *o = c->asObject();
        QString cls = vandra::registeredClassName(o);
        // A class without a registered name is listed under its C++ name from the meta-object.
        if (cls.isEmpty())
            cls = QLatin1String(o->metaObject()->className());
        auto *item = new QTreeWidgetItem(root, {c->GetName(), cls,
                                                o->isWidgetType() ? QStringLiteral("visual") : QStringLiteral("non-visual")});
        if (c->GetName() == keep)
            current = item;
    }
    root->setExpanded(true);
    ComponentList->setCurrentItem(current);
    // Resolved again from the chosen item, so a selection whose name is gone ends on the form
    // instead of staying null.
    m_selected = current == root ? static_cast<QObject *>(m_form.get())
                                 : vandra::findComponent(m_form.get(), current->text(0))->asObject();
    showProperties();
    showVerbs();
}

// Removes the rows together with the editors, so no cell is left whose row number points past the
// end of m_editors.
void TFormInspector::clearEditors()
{
    qDeleteAll(m_editors);
    m_editors.clear();
    if (PropertyGrid)
        PropertyGrid->setRowCount(0);
}

// Relies on editor r belonging to row r. value() gives null for a row whose editor has not been
// appended yet.
TPropertyEditor *TFormInspector::editorOf(const QString &property) const
{
    const int r = rowOf(property);
    return r < 0 ? nullptr : m_editors.value(r);
}

int TFormInspector::rowOf(const QString &property) const
{
    // Rows exist from setRowCount() on, before their labels are set, so a row without an item is
    // passed over.
    for (int r = 0; r < PropertyGrid->rowCount(); ++r)
        if (PropertyGrid->item(r, 0) && PropertyGrid->item(r, 0)->text() == property)
            return r;
    return -1;
}

// Builds the grid from scratch for the selected component, with Name in front of the published
// properties. With no selection, or with the form itself selected, the grid stays empty.
void TFormInspector::showProperties()
{
    clearEditors();
    QObject *o = m_selected;
    if (!o || o == m_form.get())
        return;
    QList<QByteArray> names;
    if (o->metaObject()->indexOfProperty("Name") >= 0)
        names << QByteArrayLiteral("Name");
    for (const QMetaProperty &p : vandra::publishedPropertiesOf(o))
        names << QByteArray(p.name());
    const TDesignRegistry &reg = vandra::design::designRegistry();
    PropertyGrid->setRowCount(int(names.size()));
    for (int r = 0; r < names.size(); ++r) {
        const QString prop = QString::fromLatin1(names[r]);
        auto *label = new QTableWidgetItem(prop);
        label->setFlags(Qt::ItemIsEnabled);
        PropertyGrid->setItem(r, 0, label);
        // release() passes ownership to m_editors, from which clearEditors() deletes it. Appending
        // in row order keeps editor and row numbers equal.
        TPropertyEditor *e = reg.CreatePropertyEditor(m_designer.get(), {o}, names[r]).release();
        m_editors << e;
        const TPropertyAttributes a = e->GetAttributes();
        QWidget *cell = nullptr;
        if (a & paValueList) {
            auto *box = new QComboBox;
            // A read-only list can be picked from but not typed into. An editable one reports both
            // a pick and the later loss of focus; commit() ignores the second because the text is
            // then unchanged.
            box->setEditable(!(a & paReadOnly));
            box->setInsertPolicy(QComboBox::NoInsert);
            // The slots capture the property name, not the editor: a rebuilt grid has new editors,
            // and a kept pointer would dangle.
            connect(box, &QComboBox::activated, this, [this, prop, box] { commit(prop, box->currentText()); });
            if (box->lineEdit())
                connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this, prop, box] { commit(prop, box->currentText()); });
            cell = box;
        } else {
            auto *edit = new QLineEdit;
            // An editor with a dialog takes typed text only for a QString property. A string list
            // is thus changed through its dialog alone, since its cell text "(TStrings)" is a
            // label and not a value.
            const bool typed = !(a & paReadOnly) && (!(a & paDialog) || e->Property().metaType() == QMetaType::fromType<QString>());
            edit->setReadOnly(!typed);
            connect(edit, &QLineEdit::editingFinished, this, [this, prop, edit] {
                if (!edit->isReadOnly())
                    commit(prop, edit->text());
            });
            cell = edit;
            if (a & paDialog) {
                auto *holder = new QWidget;
                auto *h = new QHBoxLayout(holder);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(0);
                h->addWidget(edit, 1);
                auto *dots = new QToolButton;
                dots->setText(QStringLiteral("..."));
                dots->setObjectName(QStringLiteral("Edit_") + prop);
                dots->setToolTip(QStringLiteral("Edit %1").arg(prop));
                connect(dots, &QToolButton::clicked, this, [this, prop] { vandra::guardedCall([&] { EditProperty(prop); }); });
                h->addWidget(dots);
                // Here the cell widget is the holder, so the line edit carries the Value_ name
                // itself, and refreshValues() and PropertyText() look for it as a child of the
                // cell.
                edit->setObjectName(QStringLiteral("Value_") + prop);
                PropertyGrid->setCellWidget(r, 1, holder);
                continue;
            }
        }
        cell->setObjectName(QStringLiteral("Value_") + prop);
        PropertyGrid->setCellWidget(r, 1, cell);
    }
    refreshValues();
}

// Reads the values back into the existing cells without rebuilding them. While m_refreshing is
// set, commit() ignores whatever the cells report.
void TFormInspector::refreshValues()
{
    m_refreshing = true;
    for (int r = 0; r < PropertyGrid->rowCount() && r < m_editors.size(); ++r) {
        QString text;
        // Each read has its own guard, so an editor that fails leaves its own cell empty and the
        // following rows are still filled.
        vandra::guardedCall([&] { text = m_editors[r]->GetValue(); });
        QWidget *cell = PropertyGrid->cellWidget(r, 1);
        if (auto *box = qobject_cast<QComboBox *>(cell)) {
            // The values may depend on other properties (a field list on the data source): read
            // them again with the value.
            QStringList values;
            vandra::guardedCall([&] { values = m_editors[r]->Values(); });
            if (m_editors[r]->GetAttributes() & paSortList)
                values.sort(Qt::CaseInsensitive);
            const QSignalBlocker block(box);
            box->clear();
            box->addItems(values);
            if (box->isEditable())
                box->setEditText(text);
            else
                box->setCurrentIndex(box->findText(text));
        } else if (cell) {
            auto *edit = qobject_cast<QLineEdit *>(cell);
            if (!edit)
                edit = cell->findChild<QLineEdit *>();
            if (edit)
                edit->setText(text);
        }
    }
    m_refreshing = false;
}

void TFormInspector::showVerbs()
{
    // Stops at one item to spare the stretch. takeAt() takes the item out of the layout but leaves
    // its widget alive, so both are deleted.
    while (m_verbLayout->count() > 1) {
        QLayoutItem *item = m_verbLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QStringList verbs = Verbs();
    for (int i = 0; i < verbs.size(); ++i) {
        auto *b = new QPushButton(verbs[i], VerbPanel);
        b->setObjectName(QStringLiteral("Verb_%1").arg(i));
        // The button's number is the verb's position in Verbs(), which RunVerb() passes on.
        connect(b, &QPushButton::clicked, this, [this, i] { vandra::guardedCall([&] { RunVerb(i); }); });
        m_verbLayout->insertWidget(i, b);
    }
}

// The common path for typed, picked and programmatic values. An editor's exception ends in the
// guardedCall() here and does not reach the caller.
void TFormInspector::commit(const QString &property, const QString &text)
{
    if (m_refreshing)
        return;
    vandra::guardedCall([&] {
        TPropertyEditor *e = editorOf(property);
        if (!e)
            return;
        QString current;
        // If the read fails, current stays empty and a non-empty text is still offered to the
        // editor.
        vandra::guardedCall([&] { current = e->GetValue(); });
        // editingFinished also arrives when the focus merely leaves a cell. Stopping here keeps an
        // unchanged value from marking the form as modified.
        if (text == current)
            return;
        // Put the stored value back on the screen whether the editor took the text or refused it.
        struct Refresh {
            TFormInspector *self;
            ~Refresh() { self->refreshValues(); }
        } refresh{this};
        e->SetValue(text);
        // The tree has to show the new name. The rebuild deletes e with the other editors, so e
        // must not be used after it.
        if (property == QLatin1String("Name"))
            rebuildComponentList();
    });
}

// Moves the current item and leaves the rest to the selection handler, so the grid and verbs
// follow just as they do after a click.
void TFormInspector::SelectComponent(const QString &name)
{
    QTreeWidgetItem *root = ComponentList->topLevelItem(0);
    if (!root)
        return;
    if (name.isEmpty() || name == root->text(0)) {
        ComponentList->setCurrentItem(root);
        return;
    }
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == name) {
            ComponentList->setCurrentItem(root->child(i));
            return;
        }
    throw Exception(QStringLiteral("Component %1 not found").arg(name));
}

QObject *TFormInspector::SelectedComponent() const { return m_selected; }

// The host classes come first and win on equal names: a palette class is added only when no
// earlier entry has its name.
QList<TComponentClass> TFormInspector::classesOffered()
{
    vandra::design::registerHostComponents();
    QList<TComponentClass> out = vandra::design::hostComponentClasses();
    const TDesignRegistry &reg = vandra::design::designRegistry();
    for (const QString &page : reg.Pages())
        for (const TComponentClass &k : reg.PageClasses(page))
            if (std::none_of(out.cbegin(), out.cend(), [&](const TComponentClass &c) { return c.Name == k.Name; }))
                out << k;
    return out;
}

QObject *TFormInspector::AddComponent(const QString &className)
{
    const QList<TComponentClass> offered = classesOffered();
    const auto k = std::find_if(offered.cbegin(), offered.cend(), [&](const TComponentClass &c) { return c.Name == className; });
    if (k == offered.cend())
        throw Exception(QStringLiteral("Class %1 not found").arg(className));
    QObject *o = k->Factory(m_form.get());
    TComponentProtocol *c = vandra::asComponent(o);
    // The name is the class name without its leading T plus the first free number. For TQuery on a
    // form with Query1 and Query3, n stops at 2 and the component becomes Query2.
    const QString base = className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
    int n = 1;
    while (vandra::findComponent(m_form.get(), base + QString::number(n)))
        ++n;
    c->SetName(base + QString::number(n));
    c->SetComponentStateFlag(csDesigning, true);
    // Qt shows a child together with its parent unless the child was hidden explicitly.
    if (auto *w = qobject_cast<QWidget *>(o))
        w->hide();
    // Set before the rebuild, which finds the selection by the name given above.
    m_selected = o;
    rebuildComponentList();
    m_designer->Modified();
    return o;
}

void TFormInspector::DeleteSelected()
{
    if (!m_selected || m_selected == m_form.get())
        return;
    // The editors go before the component they edit. Its deletion clears m_selected, which is then
    // pointed at the form so that the rebuild selects the root.
    clearEditors();
    delete m_selected.data();
    m_selected = m_form.get();
    rebuildComponentList();
    m_designer->Modified();
}

QStringList TFormInspector::PropertyNames() const
{
    QStringList out;
    for (int r = 0; r < PropertyGrid->rowCount(); ++r)
        out << PropertyGrid->item(r, 0)->text();
    return out;
}

// Gives the text on the screen, which can differ from the stored value while an edit has not been
// committed.
QString TFormInspector::PropertyText(const QString &property) const
{
    const int r = rowOf(property);
    if (r < 0)
        throw Exception(QStringLiteral("No property %1").arg(property));
    QWidget *cell = PropertyGrid->cellWidget(r, 1);
    if (auto *box = qobject_cast<QComboBox *>(cell))
        return box->currentText();
    auto *edit = qobject_cast<QLineEdit *>(cell);
    if (!edit && cell)
        edit = cell->findChild<QLineEdit *>();
    return edit ? edit->text() : QString();
}

// An unknown property throws, but a refusal by the editor is dealt with inside commit().
// PropertyText() shows afterwards which value was kept.
void TFormInspector::EnterProperty(const QString &property, const QString &text)
{
    if (rowOf(property) < 0)
        throw Exception(QStringLiteral("No property %1").arg(property));
    commit(property, text);
}

// Unlike EnterProperty(), this lets the editor's exceptions through to the caller. The Refresh
// object updates the cells on that way out too.
void TFormInspector::EditProperty(const QString &property)
{
    TPropertyEditor *e = editorOf(property);
    if (!e)
        throw Exception(QStringLiteral("No property %1").arg(property));
    struct Refresh {
        TFormInspector *self;
        ~Refresh() { self->refreshValues(); }
    } refresh{this};
    e->Edit();
}

// A component editor is requested for this call and not kept, so the list matches the current
// selection.
QStringList TFormInspector::Verbs() const
{
    if (!m_selected || m_selected == m_form.get())
        return {};
    return vandra::design::designRegistry().CreateComponentEditor(m_selected, m_designer.get())->Verbs();
}

// The index counts as in Verbs() and is passed on as it is; with the form or nothing selected the
// call does nothing.
void TFormInspector::RunVerb(int index)
{
    if (!m_selected || m_selected == m_form.get())
        return;
    struct Refresh {
        TFormInspector *self;
        ~Refresh() { self->refreshValues(); }
    } refresh{this};
    vandra::design::designRegistry().CreateComponentEditor(m_selected, m_designer.get())->ExecuteVerb(index);
}
