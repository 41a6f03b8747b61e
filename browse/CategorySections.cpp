/*
 * Keeps the page's section table and answers questions about sections from plain values: titles
 * per mode, object names, visibility and which waiting row to build next. The table is built once,
 * on the first call, and its order is the page order. nextPendingRow uses inView and gives one
 * index per call, so the caller must mark that row as built and pass fresh states to get the next
 * one.
 */
#include "browse/CategorySections.h"

namespace CategorySections {

namespace {

Category both(const char* key, const char* title)
{
    return {QString::fromUtf8(key), QString::fromUtf8(title), true, true};
}

Category shows(const char* key, const char* title)
{
    return {QString::fromUtf8(key), QString::fromUtf8(title), true, false};
}

Category movies(const char* key, const char* title)
{
    return {QString::fromUtf8(key), QString::fromUtf8(title), false, true};
}

} // namespace

const QList<Category>& table()
{
    static const QList<Category> categories = {
        both("trending", "Im Trend"),
        both("cartoon", "Adult Animation"),
        shows("anime", "Anime"),
        both("disney", "Disney & Pixar"),
        shows("kdrama", "K-Dramas"),
        both("crime", "Crime & Mystery"),
        both("scifi", "Sci-Fi & Fantasy"),
        both("comedy", "Comedy"),
        both("popular", "Beliebt heute"),
        both("topRated", "Top bewertet"),
        movies("action", "Action & Abenteuer"),
        movies("horror", "Horror"),
        movies("romance", "Romantik"),
        movies("docu", "Dokumentationen"),
        both("nickelodeon", "Nickelodeon"),
        both("disneyxd", "Disney XD"),
        both("cartoonnetwork", "Cartoon Network"),
        both("disneychannel", "Disney Channel"),
        both("adventure", "Abenteuer"),
        both("netflix", "Nur auf Netflix"),
        shows("onAir", "Neu auf Sendung"),
    };
    return categories;
}

QString modeTitle(const QString& key, bool seriesMode)
{
    if (key == QLatin1String("cartoon"))
        return seriesMode ? QStringLiteral("Adult Animation") : QStringLiteral("Animation");
    if (key == QLatin1String("scifi"))
        return seriesMode ? QStringLiteral("Sci-Fi & Fantasy") : QStringLiteral("Sci-Fi");
    // The table's own title for this key is "Crime & Mystery"; both modes give this one instead.
    if (key == QLatin1String("crime"))
        return QStringLiteral("Krimi & Mystery");
    if (key == QLatin1String("disney"))
        return QStringLiteral("Disney & Pixar");
    return QString();
}

QString objectNameFor(const QString& key)
{
    return QStringLiteral("categorySection_") + key;
}

QString keyFromObjectName(const QString& objectName)
{
    // Cuts 16 characters without looking at them, so it expects a name made by objectNameFor; a
    // name of 16 characters or fewer gives an empty key.
    return objectName.mid(kObjectNamePrefixLength);
}

bool inView(const QRect& geometry, const QRect& visiblePage, bool emptyCountsAsInView)
{
    if (visiblePage.isEmpty())
        return emptyCountsAsInView;
    // One shared pixel is enough: on a page showing y 0 to 599, a section starting at 599 counts
    // and one starting at 600 does not.
    return geometry.intersects(visiblePage);
}

int nextPendingRow(const QList<RowState>& states, const QString& modeKey, const QRect& visiblePage)
{
    for (qsizetype i = 0; i < states.size(); ++i) {
        const RowState& state = states.at(i);
        // The test for an empty pendingKey matters when modeKey is empty too: without it, rows
        // already built would match.
        if (state.hasRow && state.pendingKey == modeKey && state.sectionVisible
            && !state.pendingKey.isEmpty() && inView(state.geometry, visiblePage, false))
            return int(i);
    }
    return -1;
}

} // namespace CategorySections
