#include "app/PageCapture.h"
#include "browse/MainWindow.h"
#include "core/Config.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Poppins-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Poppins-Bold.ttf"));
    QFont font(QStringLiteral("Poppins"), 10);
    font.setWeight(QFont::Bold);
    QApplication::setFont(font);
    qDebug() << "Schriftart geladen:" << font.family();

    // Read the installation's configuration before any service is created.
    Config::instance();

    MainWindow window;
    window.show();

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--capture-page"))) {
        const QString path = PageCapture::pathFromArguments(arguments);
        if (!path.isEmpty()) {
            const PageCapture::Targets targets = PageCapture::findTargets(window);
            if (!targets.isValid()) {
                qWarning() << "capture-page: trScroll/trPage not found";
                return PageCapture::TargetsMissing;
            }
            PageCapture::schedule(window, targets, path);
        }
    }

    return QApplication::exec();
}
