// TSelectFileForm: the small file picker of the builder's FileName editor, "Select a File", a list of
// the files of one folder that match a mask and an OK button. It has no cancel button: closing it by
// its close box has the same effect as OK, and the caller reads FileListBox's FileName (empty when
// nothing is selected). Created without an owner and freed by the operation that shows it.
#pragma once

#include "platform/core/ModalResult.h"
#include "platform/core/vandra_export.h"
#include "platform/ui/FileListBox.h"

#include <QDialog>

class QPushButton;

class VANDRA_EXPORT TSelectFileForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSelectFileForm(QWidget *parent = nullptr);
    ~TSelectFileForm() override;

    TModalResult ShowModal();

    TFileListBox *FileListBox;
    QPushButton *Button1;

    void Button1Click();

protected:
    void showEvent(QShowEvent *e) override;
};
