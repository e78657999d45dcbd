// The package as a loadable module: its description, its palette images, the one call that installs
// it into a design tool, and its start-up and shut-down.
//
// Start-up (TPackageModule's constructor, or vandra::Application's) mounts the optional localized
// resource file found next to the library (platform/core/Package.h) over the built-in resources;
// shut-down releases it. The palette images are package resources like the others: a localized file
// may carry its own ("vandra/palette/TSTACK.png"), else the built-in ones serve.
#pragma once

#include "platform/core/vandra_export.h"

#include <QImage>
#include <QString>

namespace vandra::registry {

// The text a design tool shows in its list of installed packages.
VANDRA_EXPORT QString packageDescription();

// The 24 x 24 palette image of a registered class ("TStack"), the resource named after the class in
// capitals; a null image for a class without one.
VANDRA_EXPORT QImage paletteImage(const QString &className);
// The resource path of that image (":/vandra/palette/TSTACK.png", or the localized copy).
VANDRA_EXPORT QString paletteImagePath(const QString &className);

// What a design tool does when it installs the package: runs ZoltReg's Register and then every unit's
// own Register, into vandra::design::designRegistry().
VANDRA_EXPORT void RegisterPackage();

// The package's start-up while it lives, its shut-down when it goes (calls nest with those of
// vandra::Application). For hosts that load the library without a vandra::Application: a Qt Designer
// plugin, a scripting host.
class VANDRA_EXPORT TPackageModule
{
public:
    TPackageModule();
    // Looks for the localized resource file in `folder` instead of the library's folder.
    explicit TPackageModule(const QString &folder);
    ~TPackageModule();
    TPackageModule(const TPackageModule &) = delete;
    TPackageModule &operator=(const TPackageModule &) = delete;

    // The localized resource file in use, empty when the built-in resources serve alone.
    QString LocalizedFile() const;
};

} // namespace vandra::registry
