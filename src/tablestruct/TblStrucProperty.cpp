#include "tablestruct/TblStrucProperty.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/data/Table.h"
#include "querybuilder/QBuilder.h"
#include "tablestruct/TblStruc.h"

#include <QListWidget>
#include <QTreeWidget>

#include <memory>

TPropertyAttributes TFieldIndexStrucProperty::GetAttributes() const { return paDialog; }

QString TFieldIndexStrucProperty::GetValue() const { return QStringLiteral("<Create Table Structure>"); }

void TFieldIndexStrucProperty::SetValue(const QString &value) { TPropertyEditor::SetValue(value); }

void TFieldIndexStrucProperty::Edit()
{
    auto *c = qobject_cast<TTblStruc *>(GetComponent(0));
    if (!c)
        throw Exception(QStringLiteral("TFieldIndexStrucProperty edits a TTblStruc only"));
    if (!c->DataSource())
        throw Exception(QStringLiteral("Please Set the Datasource first !"));
    auto form = std::make_unique<TFormTableDef>();
    m_form = form.get();
    auto *t = qobject_cast<TTable *>(c->DataSource()->DataSet());
    if (!t)
        throw Exception(QStringLiteral("DataSource's DataSet property must link to a table"));
    form->OpenFileDlg->SetInitialDir(GetFileDir(t->DatabaseName()));
    form->OpenFileDlg->SetFileName(t->TableName());
    form->ExportFileDlg->SetFileName(t->TableName());
    form->OverrideConfirm = c->GetConfirmOverride();
    if (c->OnOverride)
        form->OverrideEvent = c->OnOverride;

    // The stored texts as they are, without decoding; the lists' current positions are not used.
    TFieldStruc *fields = c->Fields();
    for (int i = 0; i < fields->Count(); ++i) {
        auto *row = new QTreeWidgetItem(form->ListView1);
        form->ListView1->setCurrentItem(row);
        row->setText(0, fields->FieldNameList()->Strings(i));
        row->setText(1, fields->FieldTypeList()->Strings(i));
        row->setText(2, fields->FieldSizeList()->Strings(i));
        row->setText(3, fields->FieldRequiredList()->Strings(i));
        form->ListBox1->addItem(fields->FieldNameList()->Strings(i));
    }
    TIndexStruc *indexes = c->Indexes();
    for (int i = 0; i < indexes->Count(); ++i) {
        form->ListBox3->addItem(indexes->IndexNameList()->Strings(i));
        form->FieldsPart.Add(indexes->IndexFieldsList()->Strings(i));
        form->ExpressionPart.Add(QString());
        form->OptionsPart.Add(indexes->IndexOptionsList()->Strings(i));
    }
    form->ListBox3->setCurrentRow(-1);
    form->ListBox3->clearSelection();

    if (form->ShowModal() == mrOk) {
        fields->ClearFields();
        for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = form->ListView1->topLevelItem(i);
            fields->AddField();
            fields->SetFieldName(row->text(0));
            fields->FieldTypeList()->SetStrings(i, row->text(1));
            fields->FieldSizeList()->SetStrings(i, row->text(2));
            fields->FieldRequiredList()->SetStrings(i, row->text(3));
        }
        indexes->ClearIndexes();
        for (int i = 0; i < form->ListBox3->count(); ++i) {
            indexes->AddIndex();
            indexes->IndexNameList()->SetStrings(i, form->ListBox3->item(i)->text());
            indexes->IndexFieldsList()->SetStrings(i, form->FieldsPart.Strings(i));
            indexes->IndexOptionsList()->SetStrings(i, form->OptionsPart.Strings(i));
        }
        Modified();
    }
    m_form = nullptr;
}
