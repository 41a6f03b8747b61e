#pragma once

#include "core/AppSetup.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

// Qt's German texts installed as the program installs them at start (key
// names read "Strg+Rechts"); uninstalled when the pointer goes. Null when the
// installation lacks qtbase_de.qm: the caller skips.
inline std::unique_ptr<QTranslator> germanToolkit()
{
    return std::unique_ptr<QTranslator>(
        AppSetup::installToolkitTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
}
