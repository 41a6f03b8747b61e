#include "core/AppSetup.h"

#include "core/Config.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>

namespace AppSetup {

void prepare()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Poppins-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Poppins-Bold.ttf"));
    QFont font(QStringLiteral("Poppins"), 10);
    font.setWeight(QFont::Bold);
    QApplication::setFont(font);

    // Read the installation's configuration before any service is created.
    Config::instance();
}

} // namespace AppSetup
