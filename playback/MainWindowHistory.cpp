#include "browse/MainWindow.h"

#include "core/WatchHistoryStore.h"
#include "playback/WatchHistoryDialog.h"

void MainWindow::showHistoryDialog(const HistoryEntry* entry)
{
    HistoryEntry chosen;
    bool resume = false;
    {
        WatchHistoryDialog dialog(tmdb, nam, this);
        if (entry)
            dialog.selectShow(*entry);
        connect(&dialog, &WatchHistoryDialog::resumeRequested, &dialog, [&](const HistoryEntry& picked) {
            chosen = picked;
            resume = true;
            dialog.accept();
        });
        connect(&dialog, &WatchHistoryDialog::historyChanged, this, &MainWindow::onHistoryChanged);
        dialog.exec();
    }
    // Only once the dialog is gone: a play can open boxes of its own.
    if (resume)
        resumeHistoryEntry(chosen);
}

void MainWindow::openHistoryDialog()
{
    showHistoryDialog(nullptr);
}

void MainWindow::openHistoryDialogFor(const HistoryEntry& entry)
{
    showHistoryDialog(&entry);
}

void MainWindow::onHistoryChanged()
{
    refreshHistory();
    updateNowWatchingCard();
    // Only the history changed here; the watch state stays as it is.
    cloudPushNode(QStringLiteral("history"), WatchHistoryStore::toJson());
}
