#include "core/WatchStateStore.h"

#include "core/TextUtil.h"
#include "core/UserScope.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

constexpr int kLineCount = 7;
constexpr int kMinimumLines = 5;

QString stateFilePath()
{
    const QString folder = UserScope::userFolder();
    QDir().mkpath(folder); // a failure shows up as a failed open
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

} // namespace

WatchState WatchStateStore::load()
{
    WatchState state;
    QFile file(stateFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return state;

    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QStringList lines;
    QString line;
    while (lines.size() < kLineCount && in.readLineInto(&line))
        lines.append(line);
    if (lines.size() < kMinimumLines)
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

void WatchStateStore::save(const WatchState& state)
{
    QFile file(stateFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;

    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out << latinOnly(state.showTitle) << '\n'
        << state.showId << '\n'
        << state.season << '\n'
        << state.episode << '\n'
        << oneLine(state.urlName) << '\n'
        << oneLine(state.posterPath) << '\n'
        << (state.isMovie ? "true" : "false") << '\n';
}
