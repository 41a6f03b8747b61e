#pragma once

#include "platform/Platform.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop while installed: records what the program asks of
// it and answers as told. Installs itself on construction, removes itself on
// destruction.
class RecordingPlatform final : public Platform::Backend
{
public:
    RecordingPlatform() { Platform::setBackend(this); }
    ~RecordingPlatform() override { Platform::setBackend(nullptr); }

    bool openUrl(const QUrl& url) override
    {
        openedUrls.append(url);
        return openUrlResult;
    }
    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory) override
    {
        startedProcesses.append({program, arguments});
        startedIn.append(workingDirectory);
        return startResult;
    }
    void quit(int exitCode) override { quitCodes.append(exitCode); }
    QString tempDirPath() override { return tempDir.isEmpty() ? QDir::tempPath() : tempDir; }
    void setTitleBarColors(QWidget*, const QColor& caption, const QColor& text, const QColor& border) override
    {
        titleBarColors.append({caption, text, border});
    }

    bool openUrlResult = true;
    bool startResult = true;
    QString tempDir; // empty: the real temporary folder
    QList<QUrl> openedUrls;
    QList<QPair<QString, QStringList>> startedProcesses;
    QStringList startedIn; // the working folder of each started process, in order
    QList<int> quitCodes;
    struct Colors { QColor caption, text, border; };
    QList<Colors> titleBarColors;
};
