#pragma once

// Names shared by the main window's category files: the mode keys under
// which rows, the category cache and each row's card cache keep their lists,
// and the rule which category keys each mode shows.

#include <QString>

namespace CategoryKeys {

// "serien" for the shows mode, "filme" for the movies mode.
inline QString cacheModeKey(bool seriesMode)
{
    return seriesMode ? QStringLiteral("serien") : QStringLiteral("filme");
}

inline bool isShowsOnly(const QString& key)
{
    return key == QLatin1String("onAir") || key == QLatin1String("anime") || key == QLatin1String("kdrama");
}

inline bool isMoviesOnly(const QString& key)
{
    return key == QLatin1String("action") || key == QLatin1String("horror") || key == QLatin1String("romance")
           || key == QLatin1String("docu");
}

// Keys are compared exactly; "onAir" has a capital A.
inline bool isShownInMode(const QString& key, bool seriesMode)
{
    return seriesMode ? !isMoviesOnly(key) : !isShowsOnly(key);
}

// Key of per-mode state of one row: mode key, "/", category key (the same
// form as the category cache's pending writes).
inline QString modeCategoryKey(const QString& modeKey, const QString& key)
{
    return modeKey + QLatin1Char('/') + key;
}

} // namespace CategoryKeys

using CategoryKeys::cacheModeKey;
