#include "querybuilder/clQBuildU.h"

#include <QFont>

TclQBuild::TclQBuild(QWidget *parent) : QDialog(parent)
{
    // The builder's forms were laid out for this face and size; where the face is missing the
    // toolkit falls back to the default sans-serif face of the same pixel size.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    setFont(f);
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
