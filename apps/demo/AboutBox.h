// The demo's About box: where the sample database lives and the aliases that reach it, so another
// program (or a person with another tool) can open the same tables.
#pragma once

#include <QDialog>

namespace demo {

class AboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget *parent = nullptr);

    // The text shown: the sample's folder and SQLite file, the engine configuration file, and each
    // alias with its driver and parameters, one "NAME=value" per line.
    static QString describeSample();
};

} // namespace demo
