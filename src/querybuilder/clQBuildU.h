// TclQBuild: the common base form of the query builder's dialogs (the builder dialog TQAlias and the
// variable pick-list form). It fixes the look the builder's forms share (font "MS Sans Serif" at a
// character height of 11 pixels, a fixed dialog border) and adds ShowModal with the package's modal
// results. Main thread only, like every widget.
#pragma once

#include "platform/core/ModalResult.h"
#include "platform/core/vandra_export.h"

#include <QDialog>

class VANDRA_EXPORT TclQBuild : public QDialog
{
    Q_OBJECT

public:
    explicit TclQBuild(QWidget *parent = nullptr);
    ~TclQBuild() override;

    // Shows the form modally; mrOk when it was accepted, mrCancel when it was closed any other way.
    TModalResult ShowModal();
};
