/*
 * Checks the value types and text helpers of the core library against fixed expectations: colour
 * blending, episode labels, history entries, sign-in state, title cleaning, line breaking,
 * tooltips and history times. Qt Test calls the private slots in order of declaration; a slot
 * ending in _data fills a table, and the slot of the same name without the ending runs once per
 * row and fetches its columns. initTestCase runs first and pins the time zone that the history
 * time rows are computed in. The accent colour is shared state in Theme, so init and cleanup reset
 * it around each run. The two helpers for break points translate between a text with break points
 * and the same text without them.
 */
#include "core/JsonValues.h"
#include "core/TextUtil.h"
#include "core/Theme.h"
#include "core/Types.h"
#include "support/TestEnv.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Builds a time in the zone of the process. It means Berlin time only once initTestCase has set
// TZ, so it must not be used for static data that is built earlier.
QDateTime berlin(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Zero width space, the invisible character that marks a permitted line break. The tests find
// break points by it and strip it to get the original text back, so no input row may contain one
// itself.
const QChar kBreak(0x200B);

// What a label shows of the text: its characters, markup and entities resolved.
QString rendered(const QString& text, bool rich)
{
    // QTextDocument parses the text the way a rich text label does, so an entity such as &amp;
    // comes back as one character and tags disappear.
    QTextDocument document;
    if (rich)
        document.setHtml(text);
    else
        document.setPlainText(text);
    return document.toPlainText();
}

// Where the break points stand, counted in the text without them.
QList<qsizetype> breaksIn(const QString& text)
{
    // A break point is recorded without advancing the position, so "ab", break, "cd", break, "e"
    // gives 2 and 4. Positions count UTF-16 units, which makes them usable as indexes into the
    // unbroken string.
    QList<qsizetype> at;
    qsizetype position = 0;
    for (const QChar c : text) {
        if (c == kBreak)
            at.append(position);
        else
            ++position;
    }
    return at;
}

} // namespace

class TestTypes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Day boundaries depend on the zone; pin it, daylight saving included.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library take up the TZ value written just above.
        tzset();
        // Two hours in summer and one in winter prove that the zone data was found. Without it the
        // failure shows here, and Qt Test then skips the remaining slots instead of reporting many
        // wrong times.
        QCOMPARE(berlin(2024, 6, 15, 12, 0).offsetFromUtc(), 7200);
        QCOMPARE(berlin(2024, 1, 15, 12, 0).offsetFromUtc(), 3600);
    }

    // Runs before each test and each data row, so a test that changes the accent cannot influence
    // the next one, even when it stops halfway.
    void init() { Theme::setAccent(QColor(0x8A, 0x8A, 0xFF)); }
    void cleanup() { Theme::setAccent(QColor(0x8A, 0x8A, 0xFF)); }

    void defaultAccentAndShimmer()
    {
        QCOMPARE(Theme::accent(), QColor(0x8A, 0x8A, 0xFF));
        QCOMPARE(Theme::accent().alpha(), 255);
        QCOMPARE(Theme::accentHexUpper(), QStringLiteral("#8A8AFF"));
        // A quarter of the way from 12121A to the accent: red and green 18 + 120 * 0.25 = 48
        // (0x30), blue 26 + 229 * 0.25 = 83.25, rounded to 83 (0x53).
        QCOMPARE(Theme::shimmerBase(), QColor(0x30, 0x30, 0x53, 255));
        QCOMPARE(Theme::shimmerHighlight(), QColor(0x62, 0x62, 0xB2, 255));
    }

    void setAccent()
    {
        // A default-constructed QColor is invalid, and so is the result of parsing an unknown
        // name. Both must leave the current accent in place.
        Theme::setAccent(QColor());
        QCOMPARE(Theme::accent(), QColor(0x8A, 0x8A, 0xFF));
        Theme::setAccent(QColor::fromString(QStringLiteral("not a colour")));
        QCOMPARE(Theme::accent(), QColor(0x8A, 0x8A, 0xFF));

        Theme::setAccent(QColor(0xff, 0x6b, 0x81));
        QCOMPARE(Theme::accentHexUpper(), QStringLiteral("#FF6B81"));
        // Derived colours follow the new accent.
        QCOMPARE(Theme::shimmerBase(), Theme::mix(QColor(0x12, 0x12, 0x1A), QColor(0xff, 0x6b, 0x81), 0.25));
        // Guards against a base that ignores the accent: for FF6B81 the blend is (77, 40, 52),
        // clearly different from the default one.
        QVERIFY(Theme::shimmerBase() != QColor(0x30, 0x30, 0x53));
    }

    void mix_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("t");
        QTest::addColumn<QColor>("expected");
        const QColor a(10, 20, 30, 40);
        const QColor b(200, 100, 0, 255);
        // Values of t outside 0 to 1 act like the nearer end. Unclamped, 1.5 would take red to 10
        // + 190 * 1.5 = 295, beyond what a channel can hold.
        QTest::newRow("t above 1 gives b") << a << b << 1.5 << b;
        QTest::newRow("t = 1") << a << b << 1.0 << b;
        QTest::newRow("t = 0") << a << b << 0.0 << a;
        QTest::newRow("negative t gives a") << a << b << -1.0 << a;
        // NaN compares false with both bounds, so its result depends on how the clamp is written.
        // This row fixes it to the first colour.
        QTest::newRow("NaN gives a") << a << b << std::numeric_limits<double>::quiet_NaN() << a;
        // Each channel is blended on its own, without weighting by alpha: red goes from 0 to 100
        // although the first colour is fully transparent. A premultiplied blend would give 200.
        QTest::newRow("alpha is blended") << QColor(0, 0, 0, 0) << QColor(200, 200, 220, 30) << 0.5
                                          << QColor(100, 100, 110, 15);
        // 0.5, 1.5, 2.5 and 127.5 all round up, not to even.
        QTest::newRow("halves round away from zero") << QColor(0, 0, 0, 0) << QColor(1, 3, 5, 255) << 0.5
                                                     << QColor(1, 2, 3, 128);
        QTest::newRow("blend downwards") << QColor(255, 255, 255) << QColor(0, 0, 0) << 0.25
                                         << QColor(191, 191, 191);
    }

    void mix()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, t);
        QFETCH(QColor, expected);
        const QColor result = Theme::mix(a, b, t);
        // Compares the packed 8-bit channels. QColor's own comparison also looks at the colour
        // model and at 16-bit channel values, which are of no interest here.
        QCOMPARE(result.rgba(), expected.rgba());
    }

    void episodeLabel_data()
    {
        QTest::addColumn<bool>("isMovie");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("show") << false << 2 << 5 << "S2 E5";
        QTest::newRow("two-digit") << false << 12 << 104 << "S12 E104";
        QTest::newRow("movie") << true << 0 << 0 << "Film";
        // The movie flag decides alone; season and episode numbers left over in the entry must not
        // show up in the label.
        QTest::newRow("movie with numbers") << true << 3 << 7 << "Film";
    }

    void episodeLabel()
    {
        QFETCH(bool, isMovie);
        QFETCH(int, season);
        QFETCH(int, episode);
        QFETCH(QString, expected);
        HistoryEntry e;
        e.isMovie = isMovie;
        e.season = season;
        e.episode = episode;
        QCOMPARE(e.episodeLabel(), expected);
    }

    void fromWatchState_data()
    {
        QTest::addColumn<bool>("isMovie");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::newRow("movie drops season and episode") << true << 3 << 7;
        QTest::newRow("show keeps them") << false << 2 << 5;
    }

    void fromWatchState()
    {
        QFETCH(bool, isMovie);
        QFETCH(int, season);
        QFETCH(int, episode);
        WatchState state;
        // The title is cleaned on the way into the history entry: the Japanese part goes, and so
        // does the blank that would be left at the end.
        state.showTitle = QStringLiteral("Pokémon: ポケモン");
        state.showId = 1399;
        state.season = season;
        state.episode = episode;
        state.urlName = QStringLiteral("pokemon-url");
        state.posterPath = QStringLiteral("/p.jpg");
        state.isMovie = isMovie;

        // The entry is stamped from the clock inside the call, so its exact time is unknown.
        // Reading the clock on both sides gives inclusive bounds that hold even if a second ticks
        // over in between.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const HistoryEntry e = HistoryEntry::fromWatchState(state);
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        QCOMPARE(e.showTitle, QStringLiteral("Pokémon:"));
        QCOMPARE(e.showId, 1399);
        QCOMPARE(e.season, isMovie ? 0 : season);
        QCOMPARE(e.episode, isMovie ? 0 : episode);
        QCOMPARE(e.posterPath, QStringLiteral("/p.jpg"));
        QCOMPARE(e.isMovie, isMovie);
        QVERIFY(e.watchedAt >= before && e.watchedAt <= after);
    }

    void emptyAndSignedIn()
    {
        WatchState s;
        // Season and episode start at 1 and do not count as content. A show id or a title is
        // enough on its own to make the state non-empty, which the two steps below check
        // separately.
        QVERIFY(s.isEmpty());
        QCOMPARE(s.season, 1);
        QCOMPARE(s.episode, 1);
        s.showId = 5;
        QVERIFY(!s.isEmpty());
        s = WatchState();
        s.showTitle = QStringLiteral("x");
        QVERIFY(!s.isEmpty());

        AuthSession a;
        // Signed in means having both a user id and a token; each is tested while the other is
        // missing.
        a.uid = QStringLiteral("u1");
        QVERIFY(!a.isSignedIn());
        a.idToken = QStringLiteral("tok");
        QVERIFY(a.isSignedIn());
        a.uid.clear();
        QVERIFY(!a.isSignedIn());
    }

    void latinOnly_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // A character outside the kept ranges becomes a blank unless the result already ends in
        // one, while blanks of the input are kept. Here the dash follows a blank and adds nothing,
        // so two blanks remain rather than three. By the same rule CR LF gives one blank, and a
        // closing quote followed by a blank gives two.
        QTest::newRow("en dash between blanks") << QStringLiteral("Café – Crème") << QStringLiteral("Café  Crème");
        QTest::newRow("only another script") << QStringLiteral("ポケモン") << QString();
        QTest::newRow("no trailing blank") << QStringLiteral("Pokémon: ポケモン") << QStringLiteral("Pokémon:");
        QTest::newRow("blank and tab trimmed") << QStringLiteral(" Æon\t") << QStringLiteral("Æon");
        QTest::newRow("surrogate pair gives one blank") << QStringLiteral("Up😀Down") << QStringLiteral("Up Down");
        // The no-break space stays in the text but does not count as a blank, so the dash after it
        // still leaves one of its own.
        QTest::newRow("kept NBSP is no blank") << QStringLiteral("a\u00A0–b") << QStringLiteral("a\u00A0 b");
        QTest::newRow("NBSP trimmed") << QStringLiteral("\u00A0x\u00A0") << QStringLiteral("x");
        QTest::newRow("line breaks") << QStringLiteral("A\r\nB\nC") << QStringLiteral("A B C");
        QTest::newRow("curly quotes") << QStringLiteral("\u201EDark\u201C Side") << QStringLiteral("Dark  Side");
        // The first and last characters of the kept ranges; the next row holds their direct
        // neighbours, which must go. Together they catch a bound that is off by one.
        QTest::newRow("range edges kept") << QStringLiteral("~\u00A1\u024F\u1E00\u1EFF")
                                         << QStringLiteral("~\u00A1\u024F\u1E00\u1EFF");
        QTest::newRow("just outside the ranges") << QStringLiteral("a\u007Fb\u0250c\u1DFFd\u1F00e")
                                                << QStringLiteral("a b c d e");
        QTest::newRow("Vietnamese") << QStringLiteral("Phở Việt") << QStringLiteral("Phở Việt");
        QTest::newRow("empty") << QString() << QString();
    }

    void latinOnly()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The leading :: is needed because the slot has the same name as the function under test
        // and would hide it.
        const QString cleaned = ::latinOnly(input);
        QCOMPARE(cleaned, expected);
        // The stores clean titles again when reading; that must change nothing.
        QCOMPARE(::latinOnly(cleaned), cleaned);
    }

    // Outside text shown as one line cannot reorder or break the line it
    // stands in; what it says stays, in any script.
    void displayLine_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("right-to-left override")
            << QStringLiteral("INVALID\u202E_KEY") << QStringLiteral("INVALID_KEY");
        // Eleven of the controls, one between each pair of letters; U+202E has the row above to
        // itself. They vanish without leaving a blank, so a word stays in one piece.
        QTest::newRow("every bidi control")
            << QStringLiteral("a\u061Cb\u200Ec\u200Fd\u202Ae\u202Bf\u202Cg\u202Dh\u2066i\u2067j\u2068k\u2069l")
            << QStringLiteral("abcdefghijkl");
        // The string really contains U+0000: QStringLiteral takes its length from the size of the
        // literal, not from a terminating zero.
        QTest::newRow("controls dropped") << QStringLiteral("a\u0000b\u0007c\u001Bd\u007Fe\u0081f\u009Fg")
                                          << QStringLiteral("abcdefg");
        // U+0085 lies among the control characters that are dropped, yet it is a line break and
        // has to become a blank like the others.
        QTest::newRow("line breaks and tabs become blanks")
            << QStringLiteral("a\nb\tc\rd\u0085e\u2028f\u2029g") << QStringLiteral("a b c d e f g");
        // Controls beside blanks leave one blank, not a gap of several.
        QTest::newRow("tab between blanks") << QStringLiteral("a \t b") << QStringLiteral("a b");
        QTest::newRow("dropped control between blanks") << QStringLiteral("a \u0001 b") << QStringLiteral("a b");
        QTest::newRow("override between blanks") << QStringLiteral("a \u202E b") << QStringLiteral("a b");
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a b");
        QTest::newRow("run of controls and blanks")
            << QStringLiteral("a \r\n\u0007\t \u2029\u202C  b") << QStringLiteral("a b");
        // Unlike latinOnly, nothing is trimmed: the tab and the blank beside it merge into one
        // blank, which stays at the edge.
        QTest::newRow("at the edges") << QStringLiteral("\t a \n") << QStringLiteral(" a ");
        // Merging happens only where a control takes part. A run made of blanks alone keeps its
        // length.
        QTest::newRow("blanks alone stay as they came") << QStringLiteral("a  b   c") << QStringLiteral("a  b   c");
        QTest::newRow("other scripts stay") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u65E5\u672C")
                                            << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u65E5\u672C");
        // The zero width joiner is invisible but carries meaning: without it the woman and the
        // laptop would show as two emoji instead of one.
        QTest::newRow("joiners, emoji and NBSP stay")
            << QStringLiteral("\u0915\u094D\u200D\u0937 \U0001F469\u200D\U0001F4BB a\u00A0b")
            << QStringLiteral("\u0915\u094D\u200D\u0937 \U0001F469\u200D\U0001F4BB a\u00A0b");
        // Each character here sits directly beside a range that is dropped or replaced, for
        // example U+2027 before the line separator U+2028 and U+2065 before the bidi control
        // U+2066.
        QTest::newRow("edges kept") << QStringLiteral(" ~\u00A0\u200D\u2027\u202F\u2065")
                                    << QStringLiteral(" ~\u00A0\u200D\u2027\u202F\u2065");
        QTest::newRow("empty") << QString() << QString();
    }

    void displayLine()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(::displayLine(input), expected);
    }

    // A database answer is one JSON value; anything else came cut.
    void isWholeValue_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("whole");
        // An empty body is not the same as null: null is a complete answer saying there is no
        // data, an empty body is no answer.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("blanks only") << QByteArray(" \r\n\t") << false;
        QTest::newRow("null") << QByteArray("null") << true;
        QTest::newRow("null with spacing") << QByteArray(" null\n") << true;
        QTest::newRow("a number") << QByteArray("5") << true;
        QTest::newRow("a string") << QByteArray("\"x\"") << true;
        QTest::newRow("an object") << QByteArray("{\"a\":[1,{}]}") << true;
        QTest::newRow("a list") << QByteArray("[1,2]") << true;
        QTest::newRow("cut object") << QByteArray("{\"a\":") << false;
        QTest::newRow("cut list") << QByteArray("[{\"showTitle\":\"Lo") << false;
        QTest::newRow("cut null") << QByteArray("nu") << false;
        QTest::newRow("two values") << QByteArray("1 2") << false;
        // Wrapping the body in brackets, so that a parser accepts bare values, would turn this
        // into a valid list of two. Such bodies must still be refused, as must blanks, which would
        // become an empty list.
        QTest::newRow("two values with a comma") << QByteArray("1,2") << false;
        QTest::newRow("two lists") << QByteArray("[1],[2]") << false;
        QTest::newRow("a closing bracket") << QByteArray("]") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
    }

    void isWholeValue()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, whole);
        QCOMPARE(JsonValues::isWholeValue(body), whole);
    }

    // A word too wide for its line gets break points between its characters
    // only: never inside an entity, a tag, or what shows as one character
    // (an emoji sequence, a flag, a letter with its accent).
    void breakLongWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rich");
        QTest::newRow("entities") << QStringLiteral("Suche&amp;Finde&#x1F600;Gr&ouml;&szlig;e&#228;ndern") << true;
        // The link target is long as well, but it belongs to the tag. A break point in it would
        // change the address the link opens.
        QTest::newRow("tags beside and inside a word")
            << QStringLiteral("Siehe<a href=\"https://example.org/sehr/langer/pfad?a=1&amp;b=2\">example.org/sehr/"
                              "langer/pfad</a>dort und<b>fett</b>gedruckt<br>Zeilenende")
            << true;
        // The family is four emoji held together by three joiners, 11 UTF-16 units that show as
        // one character. A skin tone likewise belongs to the emoji before it.
        QTest::newRow("family and skin tones")
            << QStringLiteral("Familie\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466Daumen"
                              "\U0001F44D\U0001F3FD\U0001F44B\U0001F3FF\U0001F469\U0001F3FB\u200D\U0001F4BBEnde")
            << false;
        // A flag is two regional indicators, four UTF-16 units. In this run of five flags breaks
        // may stand at 4, 8, 12 and 16, but not at 2 or 6, where a flag would fall apart into
        // letters.
        QTest::newRow("flags") << QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5"
                                                 "\U0001F1FA\U0001F1F8\U0001F1EE\U0001F1F9")
                               << false;
        QTest::newRow("combining marks")
            << QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301a\u0308\u0323o\u0302\u0303e\u0301e\u0301")
            << false;
        QTest::newRow("right to left")
            << QStringLiteral("\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD\u05E2\u05D5\u05B9\u05DC\u05B8\u05DD "
                              "\u0645\u064E\u0631\u0652\u062D\u064E\u0628\u064B\u0627\u0628\u0650\u0627"
                              "\u0644\u0639\u064E\u0627\u0644\u064E\u0645")
            << false;
        QTest::newRow("emoji in rich text")
            << QStringLiteral("<i>Familie\U0001F468\u200D\U0001F469\u200D\U0001F467</i>\U0001F1E9\U0001F1EA"
                              "e\u0301e\u0301&amp;\U0001F44D\U0001F3FD")
            << true;
        // Entities may make up one character with what stands around them.
        QTest::newRow("characters made of entities")
            << QStringLiteral("Daumen&#x1F44D;&#x1F3FD;Akzente&#x301;e&#769;<b>&#x1F1E9;</b>&#x1F1EA;Ende") << true;
    }

    void breakLongWords()
    {
        QFETCH(QString, text);
        QFETCH(bool, rich);
        // The width of 30 is meant to be too narrow for the words of each row. The check below
        // fails if a font makes them fit, since the rest would then pass without testing anything.
        const QString broken = ::breakLongWords(text, rich, QFontMetrics(QFont()), 30);
        QVERIFY2(broken.contains(kBreak), "no word was broken: the row proves nothing");
        // Break points may only be inserted: taking them out has to restore the input exactly,
        // with nothing dropped, replaced or reordered.
        QCOMPARE(QString(broken).remove(kBreak), text);

        // Not inside an entity or a tag of the text.
        if (rich) {
            // Entry k stands for the gap in front of character k, hence one more entry than there
            // are characters, for the gap at the end.
            QList<bool> inside(text.size() + 1, false);
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar opening = text.at(i);
                if (opening != u'<' && opening != u'&')
                    continue;
                const qsizetype end = text.indexOf(opening == u'<' ? u'>' : u';', i);
                // indexOf gives -1 when the closing character is missing, so a row with unfinished
                // markup fails here instead of being checked wrongly.
                QVERIFY(end > i);
                // The gaps before the opening and after the closing character stay allowed. In
                // "a&amp;b" the entity covers 1 to 5, so gaps 2 to 5 are marked, while a break at
                // 1 or 6 is fine.
                for (qsizetype k = i + 1; k <= end; ++k)
                    inside[k] = true;
                // Skips to the end of the markup, so an & inside a link target is not taken for
                // the start of another entity.
                i = end;
            }
            for (const qsizetype at : breaksIn(broken))
                QVERIFY2(!inside.at(at), qPrintable(QStringLiteral("break inside markup at %1").arg(at)));
        }

        // Shown as before, and not inside one shown character.
        const QString shown = rendered(text, rich);
        const QString shownBroken = rendered(broken, rich);
        QCOMPARE(QString(shownBroken).remove(kBreak), shown);
        // The boundaries are taken from the text without break points. A zero width space always
        // separates characters, so in the broken text each break would appear to be at a boundary.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
        // Positions are counted anew in the shown text, because an entity of many characters in
        // the source may be a single one here, or just part of one.
        for (const qsizetype at : breaksIn(shownBroken)) {
            graphemes.setPosition(at);
            QVERIFY2(graphemes.isAtBoundary(), qPrintable(QStringLiteral("break inside a character at %1").arg(at)));
        }
    }

    // Whatever a title holds, its tooltip shows it literally; plain text is
    // handed over unchanged.
    void plainToolTip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("plain") << QStringLiteral("Dark") << true;
        // A lone ampersand does not make Qt treat a tooltip as rich text, so escaping it would
        // show the entity to the user.
        QTest::newRow("ampersand") << QStringLiteral("Fast & Furious") << true;
        QTest::newRow("bold tag") << QStringLiteral("<b>x</b>") << false;
        // The entity in the title must also show as typed, with its "amp;", so escaping the angle
        // brackets alone is not enough.
        QTest::newRow("image tag") << QStringLiteral("<img src=\"http://example.org/a.png\"> &amp; more") << false;
        QTest::newRow("leading html") << QStringLiteral("<html>Title") << false;
        QTest::newRow("empty") << QString() << true;
    }

    void plainToolTip()
    {
        QFETCH(QString, text);
        QFETCH(bool, unchanged);
        const QString tip = ::plainToolTip(text);
        // Both checks are needed: this one catches needless escaping of plain text, the next one
        // catches markup that gets interpreted.
        QCOMPARE(tip == text, unchanged);
        QCOMPARE(TestEnv::shownToolTip(tip), text);
    }

    void formatHistoryTime_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("secs");
        QTest::addColumn<QString>("expected");

        const QDateTime afternoon = berlin(2024, 6, 15, 14, 0);
        const qint64 t = afternoon.toSecsSinceEpoch();
        // Zero and negative times count as no time and give an empty text. The casts are needed
        // because Qt Test requires the exact column type, and a plain 0 is an int.
        QTest::newRow("zero") << afternoon << qint64(0) << QString();
        QTest::newRow("negative") << afternoon << qint64(-5) << QString();
        QTest::newRow("now") << afternoon << t << "gerade eben";
        QTest::newRow("59 s") << afternoon << t - 59 << "gerade eben";
        QTest::newRow("60 s") << afternoon << t - 60 << "vor 1 Min.";
        QTest::newRow("300 s") << afternoon << t - 300 << "vor 5 Min.";
        // Minutes are rounded down: 359 / 60 gives 5, and 3599 seconds are still 59 minutes. From
        // 3600 on the calendar day decides the form.
        QTest::newRow("359 s") << afternoon << t - 359 << "vor 5 Min.";
        QTest::newRow("3599 s") << afternoon << t - 3599 << "vor 59 Min.";
        QTest::newRow("one hour, same day") << afternoon << t - 3600 << "heute, 13:00";
        QTest::newRow("early today") << afternoon << berlin(2024, 6, 15, 0, 5).toSecsSinceEpoch()
                                     << "heute, 00:05";
        QTest::newRow("ten minutes ahead") << afternoon << t + 600 << "heute, 14:10";
        // A time ahead of now gets no relative wording, not even by one second; it is shown by its
        // day and clock time, without the seconds.
        QTest::newRow("one second ahead") << afternoon << t + 1 << "heute, 14:00";
        QTest::newRow("tomorrow") << afternoon << t + 86400 << "16.06., 14:00";
        QTest::newRow("two days ago") << afternoon << berlin(2024, 6, 13, 9, 7).toSecsSinceEpoch()
                                      << "13.06., 09:07";
        QTest::newRow("this year") << afternoon << berlin(2024, 3, 3, 18, 0).toSecsSinceEpoch()
                                   << "03.03., 18:00";
        QTest::newRow("earlier year") << afternoon << berlin(2023, 3, 3, 18, 0).toSecsSinceEpoch()
                                      << "03.03.2023";
        QTest::newRow("years ahead") << afternoon << berlin(2031, 7, 1, 8, 0).toSecsSinceEpoch()
                                     << "01.07.2031";
        // A count of seconds this large does not fit into 64 bits once turned into milliseconds,
        // and no date can be shown for it. The result is empty, as for a missing time.
        QTest::newRow("far beyond any date") << afternoon << std::numeric_limits<qint64>::max() << QString();

        // 00:30 local is still the previous day in UTC.
        const QDateTime halfPastMidnight = berlin(2024, 6, 15, 0, 30);
        // The minutes rule comes before the day rule: 23:50 lies on the previous day but is only
        // 40 minutes back.
        QTest::newRow("across midnight, 40 min") << halfPastMidnight
                                                 << berlin(2024, 6, 14, 23, 50).toSecsSinceEpoch()
                                                 << "vor 40 Min.";
        QTest::newRow("yesterday") << halfPastMidnight << berlin(2024, 6, 14, 22, 0).toSecsSinceEpoch()
                                   << "gestern, 22:00";
        QTest::newRow("day before yesterday") << halfPastMidnight
                                              << berlin(2024, 6, 13, 23, 59).toSecsSinceEpoch()
                                              << "13.06., 23:59";
        // The same moment in UTC is 22:30 on 14 June. Taking the date from it without converting
        // to local time would turn "gestern" into "heute".
        QTest::newRow("now given in UTC") << halfPastMidnight.toUTC()
                                          << berlin(2024, 6, 14, 22, 0).toSecsSinceEpoch() << "gestern, 22:00";

        const QDateTime newYear = berlin(2024, 1, 1, 0, 30);
        // Yesterday is tested before the year, so the evening of 31 December keeps its wording on
        // New Year's Day. One day further back the year differs and is written out.
        QTest::newRow("yesterday in the old year") << newYear << berlin(2023, 12, 31, 22, 0).toSecsSinceEpoch()
                                                   << "gestern, 22:00";
        QTest::newRow("two days back in the old year")
            << newYear << berlin(2023, 12, 30, 22, 0).toSecsSinceEpoch() << "30.12.2023";

        // The day the clocks went forward has only 23 hours.
        const QDateTime springNoon = berlin(2024, 3, 31, 12, 0);
        // 01:30 still has the winter offset while noon has the summer one. Each time needs the
        // offset valid at that moment; with the one of noon this would read 02:30.
        QTest::newRow("before the clock change, same day")
            << springNoon << berlin(2024, 3, 31, 1, 30).toSecsSinceEpoch() << "heute, 01:30";
        QTest::newRow("after the clock change") << springNoon << berlin(2024, 3, 31, 3, 30).toSecsSinceEpoch()
                                                << "heute, 03:30";
    }

    void formatHistoryTime()
    {
        QFETCH(QDateTime, now);
        QFETCH(qint64, secs);
        QFETCH(QString, expected);
        QCOMPARE(::formatHistoryTime(secs, now), expected);
    }

    void formatHistoryTimeUsesTheClock()
    {
        // Covers the call without a given now, which reads the clock itself. Five seconds back
        // leaves 55 seconds for a slow machine before the wording changes to minutes.
        QCOMPARE(::formatHistoryTime(QDateTime::currentSecsSinceEpoch() - 5), QStringLiteral("gerade eben"));
        QCOMPARE(::formatHistoryTime(0), QString());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included here,
// after the class, for the slots to be found.
TARVELO_TEST_MAIN(TestTypes)
#include "tst_types.moc"
