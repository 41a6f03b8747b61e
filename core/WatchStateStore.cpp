#include "core/WatchStateStore.h"

#include "core/SafeFile.h"
#include "core/TextUtil.h"
#include "core/UserScope.h"

#include <QByteArray>
#include <QStringList>

namespace {

constexpr int kLineCount = 7;
constexpr int kMinimumLines = 5;
// Far beyond any catalogue title; keeps a damaged line from flowing into
// labels, requests and the cloud record.
constexpr qsizetype kMaxLineLength = 500;

QString stateFilePath()
{
    const QString folder = UserScope::userFolder();
    SafeFile::makePrivateFolder(folder); // a failure shows up as a failed open
    return folder + QStringLiteral("/watch_state.txt");
}

// Values come from the catalogue and the cloud record; a line break in one
// would shift every following line.
QString oneLine(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

int positiveOr1(const QString& line)
{
    bool ok = false;
    const int value = line.toInt(&ok, 10);
    return ok && value > 0 ? value : 1;
}

// The first seven lines, each cut to the length cap; empty when the file
// cannot be read as a state (then it is damaged).
QStringList readLines(const SafeFile::Contents& file)
{
    // A NUL never occurs in text this program writes.
    if (file.status != SafeFile::Status::Ok || file.bytes.contains('\0'))
        return {};
    QStringList lines;
    qsizetype start = 0;
    while (lines.size() < kLineCount && start < file.bytes.size()) {
        qsizetype end = file.bytes.indexOf('\n', start);
        if (end < 0)
            end = file.bytes.size();
        QByteArrayView line(file.bytes.constData() + start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(QString::fromUtf8(line).left(kMaxLineLength));
        start = end + 1;
    }
    if (lines.size() < kMinimumLines)
        return {};
    return lines;
}

} // namespace

WatchState WatchStateStore::load()
{
    WatchState state;
    const QStringList lines = readLines(SafeFile::read(stateFilePath(), SafeFile::kSmallFileMaxBytes));
    if (lines.isEmpty())
        return state;

    state.showTitle = latinOnly(lines.at(0));
    bool ok = false;
    const int id = lines.at(1).toInt(&ok, 10);
    state.showId = ok ? id : 0;
    state.season = positiveOr1(lines.at(2));
    state.episode = positiveOr1(lines.at(3));
    state.urlName = lines.at(4);
    if (lines.size() > 5)
        state.posterPath = lines.at(5);
    if (lines.size() > 6)
        state.isMovie = lines.at(6) == QLatin1String("true");
    return state;
}

bool WatchStateStore::save(const WatchState& state)
{
    const QString path = stateFilePath();
    const SafeFile::Contents current = SafeFile::read(path, SafeFile::kSmallFileMaxBytes);
    const bool damaged = current.status != SafeFile::Status::Missing && readLines(current).isEmpty();

    const QString text = latinOnly(state.showTitle) + QLatin1Char('\n') + QString::number(state.showId)
                         + QLatin1Char('\n') + QString::number(state.season) + QLatin1Char('\n')
                         + QString::number(state.episode) + QLatin1Char('\n') + oneLine(state.urlName)
                         + QLatin1Char('\n') + oneLine(state.posterPath) + QLatin1Char('\n')
                         + (state.isMovie ? QLatin1String("true") : QLatin1String("false")) + QLatin1Char('\n');
    return SafeFile::replace(path, text.toUtf8(), damaged);
}
