// TQBComboSel: the pick-list form that asks for the value of a "StringList" variable when a saved
// query is picked. The caller puts the variable's prompt into `Prompt` and its values into
// `ComboBox`, shows the form modally and reads the text of `ComboBox` afterwards (picked or typed).
// Created without an owner for each question and freed after the answer is read. Main thread only.
#pragma once

#include "querybuilder/clQBuildU.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

class VANDRA_EXPORT TQBComboSel : public TclQBuild
{
    Q_OBJECT

public:
    explicit TQBComboSel(QWidget *parent = nullptr);
    ~TQBComboSel() override;

    QLabel *Prompt;
    QComboBox *ComboBox;
    QPushButton *OkBtn;

    void OkBtnClick();

protected:
    void showEvent(QShowEvent *e) override;
};

// The form while the builder shows it (set and cleared by the caller); nullptr otherwise.
extern VANDRA_EXPORT TQBComboSel *QBComboSel;
