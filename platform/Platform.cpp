/*
 * Routes desktop actions through one replaceable Backend. The free functions check their arguments
 * where needed and then forward to what backend() returns: the installed object, or else a shared
 * DesktopBackend built on Qt and, for title bars, the Windows DWM. That choice is made on each
 * call, so a replacement takes effect at once.
 */
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dwmapi.h>
#endif

namespace Platform {
namespace {

class DesktopBackend final : public Backend
{
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory) override
    {
        return QProcess::startDetached(program, arguments, workingDirectory);
    }

    void quit(int exitCode) override { QCoreApplication::exit(exitCode); }

    QString tempDirPath() override { return QStandardPaths::writableLocation(QStandardPaths::TempLocation); }

    void setTitleBarColors(QWidget* window, const QColor& caption, const QColor& text,
                           const QColor& border) override
    {
#ifdef Q_OS_WIN
        if (!window)
            return;
        // winId() creates the native window if there is none yet, so the colours can be set before
        // the window is shown.
        const HWND hwnd = reinterpret_cast<HWND>(window->winId());
        auto colorRef = [](const QColor& c) -> COLORREF { return RGB(c.red(), c.green(), c.blue()); };
        // Attribute ids of the window manager: caption, text and border colour.
        constexpr DWORD kBorderColor = 34;
        constexpr DWORD kCaptionColor = 35;
        constexpr DWORD kTextColor = 36;
        COLORREF value = colorRef(caption);
        // A Windows version without these attributes answers with an error and keeps its own
        // colours, so the results are not needed.
        DwmSetWindowAttribute(hwnd, kCaptionColor, &value, sizeof(value));
        value = colorRef(text);
        DwmSetWindowAttribute(hwnd, kTextColor, &value, sizeof(value));
        value = colorRef(border);
        DwmSetWindowAttribute(hwnd, kBorderColor, &value, sizeof(value));
#else
        Q_UNUSED(window);
        Q_UNUSED(caption);
        Q_UNUSED(text);
        Q_UNUSED(border);
#endif
    }
};

DesktopBackend& desktop()
{
    static DesktopBackend instance;
    return instance;
}

// Null stands for the real desktop. An installed object must stay alive until another one, or
// nullptr, takes its place.
Backend* g_backend = nullptr;

} // namespace

Backend* backend()
{
    return g_backend ? g_backend : &desktop();
}

void setBackend(Backend* b)
{
    g_backend = b;
}

bool isWebUrl(const QUrl& url)
{
    // The host needs its own test: "http:page" has a scheme, so it is not relative, yet it names
    // no server.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool openUrl(const QUrl& url)
{
    if (!isWebUrl(url)) {
        qWarning() << "Refusing to open a non-web address";
        return false;
    }
    return backend()->openUrl(url);
}

bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    if (program.isEmpty())
        return false;
    return backend()->startDetached(program, arguments, workingDirectory);
}

QString tempDirPath()
{
    return backend()->tempDirPath();
}

void quit(int exitCode)
{
    backend()->quit(exitCode);
}

void setTitleBarColors(QWidget* window, const QColor& caption, const QColor& text, const QColor& border)
{
    backend()->setTitleBarColors(window, caption, text, border);
}

} // namespace Platform
