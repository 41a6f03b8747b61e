#pragma once

#include <QString>

class QTranslator;

// What the program sets up once, before it builds its first window.
namespace AppSetup {

// Application and organisation names (they name the settings and data
// folders), the bundled fonts as the application font and the installation's
// configuration, and the toolkit's German texts from the Qt installation.
void prepare();

// Installs Qt's own German texts ("qtbase_de.qm": its dialogs' buttons and
// labels, the native names of keys) from `folder` on the application. Null,
// with nothing installed, when the file is missing or unreadable: the program
// then runs with the toolkit's English texts. The application owns the
// translator; deleting it uninstalls it.
QTranslator* installToolkitTranslation(const QString& folder);

} // namespace AppSetup
