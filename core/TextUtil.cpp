#include "core/TextUtil.h"

#include <QDate>
#include <QFontMetrics>
#include <QList>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTime>

#include <optional>

namespace {

constexpr char16_t kBreakOpportunity = 0x200B; // zero width space
// Longer is no entity ("&nbsp;", "&#x200B;"): the "&" is text.
constexpr qsizetype kMaxEntityLength = 10;

// The length of the entity at `at` ("&amp;"), 0 where there is none.
qsizetype entityLength(const QString& text, qsizetype at)
{
    const qsizetype end = qMin(text.size(), at + kMaxEntityLength);
    for (qsizetype i = at + 1; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u';')
            return i > at + 1 ? i + 1 - at : 0;
        if (!c.isLetterOrNumber() && c != u'#')
            return 0;
    }
    return 0;
}

// Appends what the entity ("&#x301;", "&zwj;") shows, as far as that can
// join the characters around it; any other stands in as a wide letter.
void appendEntity(QString& shown, QStringView entity)
{
    const QStringView name = entity.sliced(1, entity.size() - 2);
    if (name.startsWith(u'#')) {
        const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
        bool ok = false;
        const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (ok && code > 0 && code <= 0x10FFFF && !QChar::isSurrogate(code)) {
            shown += QChar::fromUcs4(code);
            return;
        }
    }
    if (name == u"zwj")
        shown += QChar(0x200D);
    else if (name == u"zwnj")
        shown += QChar(0x200C);
    else
        shown += QChar(u'W');
}

// Tags that end a line in rich text, and with it the word before them.
bool breaksLine(QStringView tag)
{
    const QStringView name = tag.mid(1).trimmed();
    const auto is = [name](QLatin1StringView wanted) {
        return name.startsWith(wanted, Qt::CaseInsensitive)
            && (name.size() == wanted.size() || !name.at(wanted.size()).isLetterOrNumber());
    };
    return is(QLatin1StringView("br")) || is(QLatin1StringView("p")) || is(QLatin1StringView("/p"));
}

} // namespace

QString breakLongWords(const QString& text, bool rich, const QFontMetrics& metrics, int room)
{
    struct Piece
    {
        qsizetype start;
        qsizetype length;
        bool tag; // markup: shown as nothing, never broken
        qsizetype shownAt; // where its text starts in `shown`
    };
    QString out;
    out.reserve(text.size());
    QList<Piece> word;
    QString shown; // what the word shows: measured, and split into characters
    bool closingBracketAhead = true;

    const auto endWord = [&] {
        if (word.isEmpty())
            return;
        const bool tooWide = metrics.horizontalAdvance(shown) > room;
        // Between characters only, never inside one (a pair, a base with its
        // accent, an emoji sequence), judged by what the word shows: entities
        // and text around tags may make up one character together.
        std::optional<QTextBoundaryFinder> graphemes;
        if (tooWide)
            graphemes.emplace(QTextBoundaryFinder::Grapheme, shown);
        bool afterText = false;
        for (const Piece& piece : std::as_const(word)) {
            const QStringView part = QStringView(text).mid(piece.start, piece.length);
            if (!tooWide || piece.tag) {
                out += part;
                continue;
            }
            graphemes->setPosition(piece.shownAt);
            if (afterText && graphemes->isAtBoundary())
                out += QChar(kBreakOpportunity);
            out += part;
            afterText = true;
        }
        word.clear();
        shown.clear();
    };

    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        qsizetype length = 1;
        if (rich && c == u'<' && closingBracketAhead) {
            const qsizetype close = text.indexOf(u'>', i);
            closingBracketAhead = close >= 0;
            if (closingBracketAhead) {
                length = close + 1 - i;
                const QStringView tag = QStringView(text).mid(i, length);
                if (breaksLine(tag)) {
                    endWord();
                    out += tag;
                } else {
                    word.append({i, length, true, shown.size()});
                }
                i += length;
                continue;
            }
        }
        // A no-break space joins the words around it into one.
        if (c.isSpace() && c != QChar::Nbsp && c != u'\u2007' && c != u'\u202F') {
            endWord();
            out += c;
            ++i;
            continue;
        }
        if (rich && c == u'&')
            length = qMax<qsizetype>(1, entityLength(text, i));
        word.append({i, length, false, shown.size()});
        if (length > 1)
            appendEntity(shown, QStringView(text).mid(i, length));
        else
            shown += c;
        i += length;
    }
    endWord();
    return out;
}

QString latinOnly(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        const bool kept = (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0x24F) || (u >= 0x1E00 && u <= 0x1EFF);
        if (kept)
            out.append(ch);
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')))
            out.append(QLatin1Char(' '));
    }
    return out.trimmed();
}

QString capped(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype length = maxLength;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QString displayLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // The blanks since the last shown character start at blanksFrom. Where a
    // control stood among them they become one ("a \t b", "a\r\nb"); blanks
    // alone stay as they came.
    qsizetype blanksFrom = 0;
    bool controlAmongBlanks = false;
    const auto endBlanks = [&] {
        if (controlAmongBlanks && out.size() > blanksFrom + 1)
            out.truncate(blanksFrom + 1);
        controlAmongBlanks = false;
    };
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // The C0 and C1 controls with DEL, and the line and paragraph separators.
        const bool control = u <= 0x1F || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
        const bool bidi = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069);
        if (control || bidi) {
            if (ch.isSpace())
                out.append(QLatin1Char(' '));
            controlAmongBlanks = true;
        } else if (ch == u' ') {
            out.append(ch);
        } else {
            endBlanks();
            out.append(ch);
            blanksFrom = out.size();
        }
    }
    endBlanks();
    return out;
}

QString formatHistoryTime(qint64 secs)
{
    return formatHistoryTime(secs, QDateTime::currentDateTime());
}

QString formatHistoryTime(qint64 secs, const QDateTime& now)
{
    if (secs <= 0)
        return QString();

    const QDateTime localNow = now.toLocalTime();
    // Unsigned on purpose: a watch in the future wraps to a huge age and is
    // never "recent"; the wrap itself is well defined this way.
    const quint64 age = quint64(localNow.toSecsSinceEpoch()) - quint64(secs);
    if (age < 60)
        return QStringLiteral("gerade eben");
    if (age < 3600)
        return QStringLiteral("vor %1 Min.").arg(age / 60);

    const QDateTime when = QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
    const QDate day = when.date();
    const QDate today = localNow.date();
    if (day == today)
        return QStringLiteral("heute, ") + when.toString(QStringLiteral("HH:mm"));
    if (day == today.addDays(-1))
        return QStringLiteral("gestern, ") + when.toString(QStringLiteral("HH:mm"));
    if (day.year() == today.year())
        return when.toString(QStringLiteral("dd.MM., HH:mm"));
    return when.toString(QStringLiteral("dd.MM.yyyy"));
}

QString plainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
