// TFormEditList: a plain modal editor for a list of strings, one string per line of its memo. The
// caller fills Memo, shows the form with ShowModal and takes the lines back when the result is mrOk.
#pragma once

#include "platform/core/ModalResult.h"
#include "platform/core/StringList.h"
#include "platform/core/vandra_export.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class VANDRA_EXPORT TFormEditList : public QDialog
{
    Q_OBJECT

public:
    explicit TFormEditList(QWidget *parent = nullptr);
    ~TFormEditList() override;

    TModalResult ShowModal();

    // The memo's lines as a string list, and back.
    TStringList Lines() const;
    void SetLines(const TStringList &lines);

    QPlainTextEdit *Memo;
    QPushButton *BitBtn1;   // OK
    QPushButton *BitBtn2;   // Cancel
};
