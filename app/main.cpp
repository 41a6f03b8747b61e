/*
 * Starts the application, shows the main window and, if the command line asks for a page capture,
 * arms it before entering the event loop.
 */
#include "app/PageCapture.h"
#include "browse/MainWindow.h"
#include "core/AppSetup.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppSetup::prepare();
    qDebug() << "Schriftart geladen:" << QApplication::font().family();

    MainWindow window;
    window.show();

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--capture-page"))) {
        const QString path = PageCapture::pathFromArguments(arguments);
        // Without a path the option is ignored and the program runs as usual.
        if (!path.isEmpty()) {
            const PageCapture::Targets targets = PageCapture::findTargets(window);
            if (!targets.isValid()) {
                qWarning() << "capture-page: trScroll/trPage not found";
                // Returns 2 before the event loop has started.
                return PageCapture::TargetsMissing;
            }
            PageCapture::schedule(window, targets, path);
        }
    }

    return QApplication::exec();
}
