// The "Design" page of the demo: the design-time inspector over a form file of the sample folder.
// It lists the form's components, visual and non-visual, shows their published properties through
// the package's property editors (the builder's alias drop-downs, its SQL and file pickers, the
// structure editor, the field-name lists of the search components), runs component editors' verbs
// (the dialogs' preview) and saves the form file back. The form file is written on first use; a file
// that cannot be read any more (written by an older demo) is written again.
#include "DemoData.h"
#include "DemoPages.h"
#include "WhatToTry.h"

#include "platform/core/Application.h"
#include "platform/core/FileLayer.h"
#include "platform/design/DesignRegistry.h"
#include "platform/design/FormInspector.h"
#include "registry/VandraPackage.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

namespace demo {

namespace {

// The sample form: the Parts table with its data source, a table structure and a locate dialog on
// it, a query builder wired to a thread query, a calendar dialog and an edit.
void writeSampleForm(TFormInspector &inspector, const QString &file)
{
    inspector.NewForm(file);
    inspector.AddComponent(QStringLiteral("TTable"));
    inspector.EnterProperty(QStringLiteral("DatabaseName"), sampleAlias());
    inspector.EnterProperty(QStringLiteral("TableName"), QStringLiteral("Parts.db"));
    inspector.AddComponent(QStringLiteral("TDataSource"));
    inspector.EnterProperty(QStringLiteral("DataSet"), QStringLiteral("Table1"));
    inspector.AddComponent(QStringLiteral("TTblStruc"));
    inspector.EnterProperty(QStringLiteral("DataSource"), QStringLiteral("DataSource1"));
    inspector.AddComponent(QStringLiteral("TDBLocateDialog"));
    inspector.EnterProperty(QStringLiteral("DataSource"), QStringLiteral("DataSource1"));
    inspector.AddComponent(QStringLiteral("TThreadQuery"));
    inspector.AddComponent(QStringLiteral("TQBuilder"));
    inspector.EnterProperty(QStringLiteral("DatabaseName"), sampleSqlAlias());
    inspector.EnterProperty(QStringLiteral("FileAlias"), sampleAlias());
    inspector.EnterProperty(QStringLiteral("FileName"), QStringLiteral("DemoQueries"));
    inspector.EnterProperty(QStringLiteral("ThreadQuery"), QStringLiteral("ThreadQuery1"));
    inspector.AddComponent(QStringLiteral("TDateDialog"));
    inspector.AddComponent(QStringLiteral("TEditBtn"));
    inspector.SaveForm();
}

} // namespace

QWidget *createDesignInspectorPage(QWidget *parent)
{
    if (vandra::design::designRegistry().Calls().isEmpty())
        vandra::registry::RegisterPackage();
    auto *page = new QWidget(parent);
    auto *lay = new QVBoxLayout(page);
    auto *intro = new QLabel(QStringLiteral("Design time: the components of a form file with their published properties, "
                                            "edited through the package's property editors; component editors' verbs "
                                            "below the grid. Save writes the form file back."),
                             page);
    intro->setWordWrap(true);
    lay->addWidget(intro);
    lay->addWidget(whatToTry(page, QStringLiteral(
        "pick a component of the form, change a property through its editor (a field name, an alias, the SQL "
        "list), try a component's verb, then save the form file and open it again.")));
    auto *inspector = new TFormInspector(page);
    lay->addWidget(inspector, 1);
    try {
        const QString file = QDir(sampleFolder()).filePath(QStringLiteral("DesignForm.json"));
        bool opened = false;
        if (vandra::fs::exists(file)) {
            try {
                inspector->OpenForm(file);
                opened = true;
            } catch (const std::exception &) {
                // Written by an older demo: a new one replaces it.
            }
        }
        if (!opened)
            writeSampleForm(*inspector, file);
        inspector->SelectComponent(QStringLiteral("DBLocateDialog1"));
    } catch (const std::exception &e) {
        vandra::Application::showException(e);
    }
    return page;
}

} // namespace demo
