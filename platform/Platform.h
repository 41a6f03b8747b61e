#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// The program's only door to the desktop: the browser, other processes,
// quitting and the title bar. Tests install a recorder in place of the real
// desktop so that nothing leaves the test process.
namespace Platform {

class Backend
{
public:
    virtual ~Backend() = default;
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool startDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory) = 0;
    virtual void quit(int exitCode) = 0;
    virtual QString tempDirPath() = 0;
    virtual void setTitleBarColors(QWidget* window, const QColor& caption, const QColor& text,
                                   const QColor& border) = 0;
};

// Hands an http or https address to the default browser. Any other scheme,
// a relative or an invalid address is refused. Returns whether it was handed over.
bool openUrl(const QUrl& url);

// True for absolute http and https addresses with a host.
bool isWebUrl(const QUrl& url);

// Starts a program detached from this process, in workingDirectory (empty:
// whatever folder this process is in); returns whether it started. Callers
// name the folder: the program may resolve its own files against it.
bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory);

// The folder for temporary files (downloads handed to other programs).
QString tempDirPath();

// Ends the application's event loop with the exit code.
void quit(int exitCode = 0);

// Caption, caption text and border colour of a top-level window where the
// window manager supports it; ignored elsewhere.
void setTitleBarColors(QWidget* window, const QColor& caption, const QColor& text, const QColor& border);

// Replaces the desktop backend (nullptr restores the real one). Not owned.
void setBackend(Backend* backend);
Backend* backend();

} // namespace Platform
