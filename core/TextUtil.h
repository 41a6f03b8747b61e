#pragma once

#include <QDateTime>
#include <QString>

class QFontMetrics;

// Cleans a display title: keeps printable Basic Latin, Latin-1 and the Latin
// extensions; every other UTF-16 unit becomes at most one blank; trimmed.
QString latinOnly(const QString& text);

// Text from outside cut to at most maxLength UTF-16 units, never between the
// two halves of a surrogate pair.
QString capped(const QString& text, qsizetype maxLength);

// Text from outside for a single line (a status line, a message after a
// colon): control characters go, the whitespace ones (line breaks, tabs)
// becoming a blank, and so do the bidi controls (marks, embeddings,
// overrides, isolates), which would reorder the text around it. Where they
// stood beside blanks, one blank is left. Letters of every script stay.
QString displayLine(const QString& text);

// The text as a word-wrapping label shows it in lines `room` px wide. A word
// wider than a line (an address, a digest) gets a zero-width break
// opportunity between its characters, so that it wraps instead of widening
// the label past its box; other words, and the markup of rich text, stay as
// they are. Linear in the text's length.
QString breakLongWords(const QString& text, bool rich, const QFontMetrics& metrics, int room);

// A tooltip for text from outside (titles, names): a tooltip takes text that
// looks like markup as rich text, so such text is handed over escaped and
// shows literally; other text stays as it is.
QString plainToolTip(const QString& text);

// German relative time of a watch ("gerade eben", "vor 5 Min.", "heute, 20:15",
// "gestern, 22:00", "03.03., 18:00", "03.03.2024"); empty for 0 or less.
QString formatHistoryTime(qint64 secs);
// The same against a given local "now", for tests.
QString formatHistoryTime(qint64 secs, const QDateTime& now);
