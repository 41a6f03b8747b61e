#include "core/AppSetup.h"

#include "core/Config.h"
#include "core/SafeFile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

namespace AppSetup {

void prepare()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    // The data folder holds the session's tokens and the watch history: made
    // owner-only here, before a cache below it would make it with the
    // default mode.
    SafeFile::makePrivateFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Poppins-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Poppins-Bold.ttf"));
    QFont font(QStringLiteral("Poppins"), 10);
    font.setWeight(QFont::Bold);
    QApplication::setFont(font);

    // Read the installation's configuration before any service is created.
    Config::instance();

    installToolkitTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QTranslator* installToolkitTranslation(const QString& folder)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_de"), folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace AppSetup
