#include "querybuilder/clQBuildU.h"

#include "platform/core/FormScale.h"

#include <QFont>

TclQBuild::TclQBuild(QWidget *parent) : QDialog(parent)
{
    // The builder's forms were laid out for this face and size; where the face is missing the
    // toolkit falls back to the default sans-serif face of the same pixel size.
    // (grown with the user's font when it is larger than the platform's).
    setFont(vandra::formFont(11));
    // Dialog border: a system menu and a minimize box only, no resizing and no maximizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

TclQBuild::~TclQBuild() = default;

TModalResult TclQBuild::ShowModal()
{
    // QDialog's own codes: Accepted is mrOk, Rejected (Escape, the close box, reject()) is mrCancel;
    // done(mrYes) and the like already carry the package's numbers.
    const int r = exec();
    if (r == QDialog::Accepted)
        return mrOk;
    if (r == QDialog::Rejected)
        return mrCancel;
    return r;
}
