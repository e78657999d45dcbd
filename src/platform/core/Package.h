// Start and stop of the package as a loaded module: its built-in resources (the Qt resource file
// compiled into the library) and an optional localized resource file next to the library.
//
// The localized file is a compiled Qt resource file named "vandra_<locale>.rcc" ("vandra_de_DE.rcc",
// else "vandra_de.rcc", for the default QLocale) in the folder of the library's own file (found with
// dladdr). It holds the same paths as the built-in resources (":/vandra/Ellipse.png") and is mounted
// under ":/l10n", so that packageResource() prefers its pictures; without it the built-in ones serve.
//
// vandra::Application calls packageStartup()/packageShutdown(); calls nest (counted), main thread only.
#pragma once

#include "platform/core/vandra_export.h"

#include <QString>

namespace vandra {

VANDRA_EXPORT void packageStartup();
VANDRA_EXPORT void packageShutdown();

// As packageStartup, but looking for the localized file in `folder` instead of the library's folder.
// Returns the localized file registered, or an empty string when none was found.
VANDRA_EXPORT QString packageStartupIn(const QString &folder);

// The folder of the file (shared library or executable) that holds the package's code.
VANDRA_EXPORT QString packageModuleFolder();
// The localized resource file in use, empty when the built-in resources serve alone.
VANDRA_EXPORT QString localizedResourceFile();
// The resource path of a package resource ("Ellipse.png"): the localized copy when there is one.
VANDRA_EXPORT QString packageResource(const QString &name);

} // namespace vandra
