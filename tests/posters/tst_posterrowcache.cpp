/*
 * Drives a PosterRow through list, key and build operations and checks the row's internal lists,
 * cache, layout and overlay after them. The operation tests send text commands through apply() and
 * then call violation(), which delivers pending deletes and returns the first broken rule as text.
 * The other tests set up one situation each, mostly with lists from namedList(), and compare card
 * identity, counts or overlay state. Builds are mostly stepped by hand with
 * buildNextQueuedPoster() or finishBuild(), so card counts are exact at each point. shownRow()
 * replaces the shared row, and cleanup() destroys it after each test.
 */
#include "posters/PosterPlaceholder.h"
#include "posters/PosterRow.h"
#include "posters/PosterRowLogic.h"
#include "posters/PosterWidget.h"
#include "posters/SkeletonOverlay.h"
#include "support/TestEnv.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// The rating of 7.5 differs from the 3.0 that list A2 uses, so A and A2 really differ while their
// ids and titles agree.
MediaItem makeItem(int id, const QString& title)
{
    MediaItem item;
    item.id = id;
    item.title = title;
    item.rating = 7.5;
    return item;
}

// Ids run up from firstId and the title is derived from the id, so makeItems(3, 6) gives "Titel 6"
// to "Titel 8". Two ranges that overlap agree on the shared items, and a count of 0 gives an empty
// list.
QList<MediaItem> makeItems(int count, int firstId)
{
    QList<MediaItem> items;
    for (int i = 0; i < count; ++i)
        items.append(makeItem(firstId + i, QStringLiteral("Titel %1").arg(firstId + i)));
    return items;
}

// The named lists of the operation tables. A, A2 and the variants of A share
// ids and titles where their names say so.
QList<MediaItem> namedList(const QString& name)
{
    // A holds ids 1 to 5. The other base lists keep clear of it and of one another: B is 101 to
    // 107, P 201 to 203, Q 301 to 320 and L 401 to 420. A new list needs its own range, or cards
    // of two keys could no longer be told apart by id.
    const QList<MediaItem> a = makeItems(5, 1);
    if (name == QLatin1String("A"))
        return a;
    if (name == QLatin1String("A2")) { // other ratings and posters only
        QList<MediaItem> changed = a;
        for (MediaItem& item : changed) {
            item.rating = 3.0;
            item.posterPath = QStringLiteral("/other.jpg");
            item.originalTitle = QStringLiteral("Original");
        }
        return changed;
    }
    if (name == QLatin1String("R")) { // A reordered
        // Gives ids 5, 4, 3, 2, 1: the same set as A, so it can be told from A by order alone.
        QList<MediaItem> reversed(a.crbegin(), a.crend());
        return reversed;
    }
    if (name == QLatin1String("S")) // A cut short
        return a.mid(0, 3);
    if (name == QLatin1String("X")) // A with more behind it
        return a + makeItems(3, 6);
    if (name == QLatin1String("T")) { // A with one title changed
        QList<MediaItem> changed = a;
        // The id stays 2, so this list shows whether a changed title alone is enough to make a
        // card unfit for reuse.
        changed[1].title = QStringLiteral("Anderer Titel");
        return changed;
    }
    if (name == QLatin1String("B"))
        return makeItems(7, 101);
    if (name == QLatin1String("L"))
        return makeItems(20, 401);
    if (name == QLatin1String("P")) // a page
        return makeItems(3, 201);
    if (name == QLatin1String("Q")) // a big page
        return makeItems(20, 301);
    // A name without a branch gives an empty list. The operation tables use "E" for this, as in
    // "keyless E".
    return {};
}

// Element by element: Qt's own list comparison hands null to memcmp for
// empty lists of pointers, which the sanitizer build rejects.
template<typename T>
bool sameList(const QList<T>& a, const QList<T>& b)
{
    // The form with both end iterators also returns false when the lengths differ, so no size
    // check is needed before it.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

// Objects released with deleteLater() stay alive until this event is delivered, and a plain
// processEvents() call does not deliver it. Without this call a deleted card would still be a
// child of its container, and a QPointer to it would not be null yet.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// "id:title" of each item, for comparisons that print what differs.
QString describe(const QList<MediaItem>& items)
{
    // Rating and poster path are left out, so A and A2 give the same text. An empty list gives an
    // empty string.
    QStringList parts;
    for (const MediaItem& item : items)
        parts.append(QString::number(item.id) + QLatin1Char(':') + item.title);
    return parts.join(QLatin1String(", "));
}

// A QPointer turns null when its card is destroyed, which lets a test tell a deleted card from a
// hidden one. Comparing two guarded lists checks that the very same cards are there, not just
// cards with equal items.
QList<QPointer<PosterWidget>> guarded(const QList<PosterWidget*>& cards)
{
    QList<QPointer<PosterWidget>> result;
    for (PosterWidget* card : cards)
        result.append(card);
    return result;
}

} // namespace

// Qt Test runs a slot once for each row of its _data twin and calls cleanup() after each of these
// runs, so no PosterRow is carried from one table row to the next.
class TestPosterRowCache : public QObject
{
    Q_OBJECT

private:
    // Owns the row, which has no parent widget. A reference from shownRow() is valid until the
    // next shownRow() call or cleanup().
    std::unique_ptr<PosterRow> row;

    static QList<MediaItem> itemsOf(const QList<PosterWidget*>& cards)
    {
        QList<MediaItem> items;
        for (const PosterWidget* card : cards)
            items.append(card->mediaItem());
        return items;
    }

    // Counts built cards only. The row's own shownItems() differs during a build:
    // stashedCardsWaitForTheirKey() sees it return the whole list of 20 while 4 cards exist.
    static QList<MediaItem> shownItems(const PosterRow& r) { return itemsOf(r.cards); }

    // Every rule the row's content must keep after any operation. Returns the
    // first broken one, or an empty string.
    static QString violation(const PosterRow& r)
    {
        // Must come first: cards and placeholders that wait for their deferred delete are still
        // children of the container and would be counted as left over by the last checks.
        flushDeletes();

        // Layout: the slots in order, then exactly one stretch (or nothing).
        const int count = r.containerLayout->count();
        if (count == 0) {
            if (!r.layoutSlots.isEmpty())
                return QStringLiteral("layout empty but %1 slots listed").arg(r.layoutSlots.size());
        } else {
            // Right after list A is set there are 2 cards and 3 placeholders, so 5 slots and 6
            // layout items. This check also keeps itemAt(i) within range in the loop below.
            if (count != r.layoutSlots.size() + 1)
                return QStringLiteral("layout holds %1 items for %2 slots").arg(count).arg(r.layoutSlots.size());
            for (int i = 0; i < r.layoutSlots.size(); ++i) {
                if (r.containerLayout->itemAt(i)->widget() != r.layoutSlots.at(i))
                    return QStringLiteral("layout item %1 is not slot %1").arg(i);
            }
            if (!r.containerLayout->itemAt(count - 1)->spacerItem())
                return QStringLiteral("layout does not end in a stretch");
        }

        // Slots are the attached cards followed by the waiting placeholders.
        QList<QWidget*> expectedSlots;
        // The order matters as much as the content: a build replaces placeholders from the front,
        // so a card behind a placeholder would mean the list is shown out of order.
        for (PosterWidget* card : r.cards)
            expectedSlots.append(card);
        for (PosterPlaceholder* placeholder : r.placeholders)
            expectedSlots.append(placeholder);
        if (!sameList(expectedSlots, r.layoutSlots))
            return QStringLiteral("slots are not cards followed by placeholders");
        // isHidden() reports the card's own state, so this rule does not depend on whether the row
        // itself is on screen.
        for (PosterWidget* card : r.cards) {
            if (card->isHidden())
                return QStringLiteral("an attached card is hidden");
        }

        // Keys.
        if (!r.pendingKey_.isEmpty() && !r.currentKey_.isEmpty())
            return QStringLiteral("pending key %1 while %2 is shown").arg(r.pendingKey_, r.currentKey_);
        // Both keys may be empty, as with keyless cards or after a stash. A current key, though,
        // needs a cache entry that lists the attached cards in the same order, because a later
        // switch back takes its cards from that entry.
        if (!r.currentKey_.isEmpty()) {
            if (!r.cache.contains(r.currentKey_))
                return QStringLiteral("no entry for the current key %1").arg(r.currentKey_);
            if (!sameList(r.cache.value(r.currentKey_).widgets, r.cards))
                return QStringLiteral("entry %1 does not list the attached cards").arg(r.currentKey_);
        }

        // Build.
        if (r.buildKey.isEmpty()) {
            // An empty buildKey is the mark for "no build", so the queue, the placeholders and the
            // timer must agree with it. The timer pointer may still be null at this point.
            if (!r.buildQueue.isEmpty())
                return QStringLiteral("queue without a build key");
            if (!r.placeholders.isEmpty())
                return QStringLiteral("%1 placeholders without a build").arg(r.placeholders.size());
            if (r.buildTimer && r.buildTimer->isActive())
                return QStringLiteral("build timer runs without a build");
        } else {
            // A build belongs to the key on screen; switching keys has to end it. One placeholder
            // stands for each queued item, so list L has 18 of both after its first two cards.
            if (r.buildKey != r.currentKey_)
                return QStringLiteral("building %1 while %2 is shown").arg(r.buildKey, r.currentKey_);
            if (r.placeholders.size() != r.buildQueue.size())
                return QStringLiteral("%1 placeholders for %2 queued items")
                    .arg(r.placeholders.size())
                    .arg(r.buildQueue.size());
            // The tick that empties the queue must also clear buildKey and stop the timer, so a
            // build with nothing left to do is a broken state and not a short pause before the
            // end.
            if (r.buildQueue.isEmpty() || !r.buildTimer || !r.buildTimer->isActive())
                return QStringLiteral("a build without a running timer or queue");
        }

        // Entries: card i shows item i, unless marked stale, and only then.
        QSet<PosterWidget*> cached;
        for (auto it = r.cache.cbegin(); it != r.cache.cend(); ++it) {
            // The items are read from the cards themselves, not from the entry. For the entry
            // being built the queue is added, as those items are already promised: list L after
            // one tick gives 4 cards plus 16 queued items, which together must match its 20.
            QList<MediaItem> committed = itemsOf(it->widgets);
            if (r.buildKey == it.key())
                committed += r.buildQueue;
            // A prefix is enough, so an interrupted build with 6 of 20 cards still counts as in
            // order and can be resumed. After A is updated to R the cards show 1 to 5 while the
            // list begins with 5, which is out of order.
            const bool inOrder = PosterRowLogic::startsWithItems(it->items, committed);
            // The two flags must be opposites. Both true would throw away cards that still fit;
            // both false would bring back cards that show the wrong items.
            if (inOrder == it->stale)
                return QStringLiteral("entry %1: stale flag %2 but cards %3 in order")
                    .arg(it.key(), it->stale ? QStringLiteral("set") : QStringLiteral("clear"),
                         inOrder ? QStringLiteral("are") : QStringLiteral("are not"));
            for (PosterWidget* card : it->widgets) {
                // An entry's cards can be deleted when its key is rebuilt, so a card shared by two
                // entries would leave a dangling pointer in the other one.
                if (cached.contains(card))
                    return QStringLiteral("a card is in two entries");
                cached.insert(card);
                // Cards of other keys stay hidden children of the container. That keeps them owned
                // by the row, and it is what lets the search for leftovers below find them.
                if (card->parentWidget() != r.container)
                    return QStringLiteral("a cached card left the container");
                if (it.key() != r.currentKey_ && !card->isHidden())
                    return QStringLiteral("a card of %1 is shown while %2 is current").arg(it.key(), r.currentKey_);
            }
        }

        // Nothing is left over: every card is attached or cached, every
        // placeholder waits in the layout.
        const auto children = r.container->findChildren<PosterWidget*>(Qt::FindDirectChildrenOnly);
        // Keyless cards are attached but stand in no entry, so the attached cards are added to the
        // cached ones. The set absorbs the current key's cards, which are in both.
        QSet<PosterWidget*> known = cached;
        for (PosterWidget* card : r.cards)
            known.insert(card);
        if (QSet<PosterWidget*>(children.cbegin(), children.cend()) != known)
            return QStringLiteral("%1 cards in the container, %2 attached or cached")
                .arg(children.size())
                .arg(known.size());
        const auto placeholderChildren = r.container->findChildren<PosterPlaceholder*>(Qt::FindDirectChildrenOnly);
        if (placeholderChildren.size() != r.placeholders.size())
            return QStringLiteral("%1 placeholders alive, %2 listed")
                .arg(placeholderChildren.size())
                .arg(r.placeholders.size());
        // No highlight at all is fine. A highlight on a detached card is not, since that card
        // would come back grown with its key.
        if (r.highlightedCard && !r.cards.contains(r.highlightedCard.data()))
            return QStringLiteral("the highlighted card is not attached");
        return {};
    }

    // One operation of a sequence: "set K L", "defer K L", "prewarm K L"
    // ("pending" as K means the row's pending key), "add L", "update K L",
    // "keyless L", "clear", "stash", "tick", "finish", "select ID".
    void apply(PosterRow& r, const QString& op)
    {
        // Missing words read as empty strings through value(), so a short operation cannot run
        // past the list. The function has to stay void because QFAIL returns without a value.
        const QStringList parts = op.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = parts.value(0);
        // "pending" is looked up when the operation runs, not when the table is built. If nothing
        // is pending it becomes an empty key, so "set pending A" then acts as a keyless set.
        auto key = [&](int i) {
            const QString k = parts.value(i);
            return k == QLatin1String("pending") ? r.pendingKey() : k;
        };
        // "set" and "defer" differ in the last argument alone. With true, a key that has no cards
        // yet becomes the pending key and waits for a prewarm instead of starting its build.
        if (verb == QLatin1String("set"))
            r.setItems(namedList(parts.value(2)), key(1), false);
        else if (verb == QLatin1String("defer"))
            r.setItems(namedList(parts.value(2)), key(1), true);
        else if (verb == QLatin1String("prewarm"))
            r.prewarmItems(namedList(parts.value(2)), key(1));
        else if (verb == QLatin1String("add"))
            r.addItems(namedList(parts.value(1)));
        else if (verb == QLatin1String("update"))
            r.updateCachedItems(namedList(parts.value(2)), key(1));
        else if (verb == QLatin1String("keyless"))
            r.setItems(namedList(parts.value(1)), QString());
        else if (verb == QLatin1String("clear"))
            r.clear();
        else if (verb == QLatin1String("stash"))
            r.stashCards();
        else if (verb == QLatin1String("tick"))
            r.buildNextQueuedPoster();
        else if (verb == QLatin1String("finish"))
            finishBuild(r);
        else if (verb == QLatin1String("select"))
            r.setSelected(parts.value(1).toInt());
        else
            QFAIL(qPrintable(QStringLiteral("unknown operation ") + op));
    }

    // Does the timer's work without waiting for it, and nothing when no build runs. At two cards a
    // tick the limit of 100 covers 200 queued items; if a build did not end, the loop would stop
    // here and the checks after it would find buildKey still set.
    static void finishBuild(PosterRow& r)
    {
        for (int guard = 0; guard < 100 && !r.buildKey.isEmpty(); ++guard)
            r.buildNextQueuedPoster();
    }

    // Runs the ticks by hand; the event loop never runs while a test drives
    // the build, so the real timer cannot interfere.
    PosterRow& shownRow()
    {
        // The fixed width of 1000 matters to the scroll tests: 20 cards must be wider than the row
        // for the scroll bar to have a range.
        row = std::make_unique<PosterRow>(nullptr);
        row->resize(1000, row->sizeHint().height());
        row->show();
        return *row;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Several tests compare the hover scale right after a change, with no event loop to move
        // an animation along. Zero durations make the end value apply at once. They are set here,
        // before the first card is made.
        PosterWidget::setDefaultHoverAnimationDuration(0);
        PosterWidget::setAutoFocusAnimationDuration(0);
        PosterWidget::setDefaultSizeAnimationDuration(0);
    }

    void cleanup()
    {
        // The row goes first, so that deferred deletes posted while it is destroyed are delivered
        // by the flush and do not reach into the next test.
        row.reset();
        flushDeletes();
    }

    // A row not shown yet reads the cached posters of its first cards, also
    // of those its build adds later; cards without a cache file, cards past
    // the count and the cards of a later key wait for the show.
    void leadingCardsReadCachedPostersBeforeTheRowIsShown()
    {
        // The card at index 1 must find no image for its path, so the test cannot start with files
        // left in the data folder.
        TestEnv::resetDataFolder();
        QImage master(720, 1040, QImage::Format_RGB32);
        master.fill(Qt::darkCyan);
        auto withPosters = [&](int firstId, const QString& prefix) {
            QList<MediaItem> items = makeItems(6, firstId);
            for (int i = 0; i < items.size(); ++i) {
                items[i].posterPath = QStringLiteral("/%1%2.jpg").arg(prefix).arg(i);
                // Index 1 gets a path but no saved image. It lies within the first four cards, so
                // a missing poster there comes from the missing file and not from the count.
                if (i != 1)
                    PosterWidget::saveMasterImage(items[i].posterPath, master);
            }
            return items;
        };
        // Waiting for the pool finishes the jobs, and processing events delivers what they posted
        // to this thread. Several rounds cover jobs that are started during such a delivery.
        // finishBuild() is called before it, so no build timer is left to fire in here.
        auto settle = [] {
            for (int i = 0; i < 5; ++i) {
                PosterWidget::posterPool()->waitForDone();
                QCoreApplication::processEvents();
            }
        };

        // Built by hand instead of with shownRow(), because the row must stay unshown while the
        // posters are read.
        row = std::make_unique<PosterRow>(nullptr);
        row->resize(1000, row->sizeHint().height());
        row->setItems(withPosters(1, QStringLiteral("lead")), QStringLiteral("serien"));
        QCOMPARE(row->cards.size(), PosterRowLogic::cardsPerTick);
        // Called when two of the six cards exist, so the count of 4 has to cover those two and the
        // next two that the build adds.
        row->preloadLeadingPosters(4);
        finishBuild(*row);
        settle();
        QCOMPARE(row->cards.size(), 6);
        // Indexes 0, 2 and 3 have a file and lie within the count of 4. Index 1 has no file; 4 and
        // 5 have files but lie past the count.
        const QList<bool> expected{true, false, true, true, false, false};
        for (int i = 0; i < 6; ++i)
            QVERIFY2(row->cards.at(i)->hasPoster() == expected.at(i), qPrintable(QString::number(i)));

        // Shown: the poster is there at once, no placeholder fading out.
        row->show();
        QVERIFY(row->cards.at(0)->isRevealed());
        QCOMPARE(row->cards.at(0)->currentRevealCover(), 0.0);

        // The row is hidden again before the second key is set. Its first card has a saved image
        // too, so a poster on it would mean that the early reading had been applied to a later
        // key.
        row->hide();
        row->setItems(withPosters(101, QStringLiteral("later")), QStringLiteral("filme"));
        finishBuild(*row);
        settle();
        for (const PosterWidget* card : std::as_const(row->cards))
            QVERIFY(!card->hasPoster());
    }

    void operationSequences_data()
    {
        QTest::addColumn<QStringList>("ops");
        // A table entry is one string with the operations separated by semicolons, split here into
        // the list that operationSequences() walks through.
        auto add = [](const char* name, const char* ops) {
            QTest::newRow(name) << QString::fromLatin1(ops).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        };
        add("build and finish", "set serien A;tick;finish");
        add("mode switch and back", "set serien A;finish;set filme B;finish;set serien A;set filme B");
        // L has 2 + 2 + 2 = 6 cards when B takes over, so the second "set serien L" has to resume
        // with 14 items still to build.
        add("switch in the middle of a build", "set serien L;tick;tick;set filme B;set serien L;finish");
        add("same list twice while building", "set serien L;tick;set serien L;tick;finish");
        add("ratings changed only", "set serien A;finish;set filme B;set serien A2");
        add("deferred then prewarmed", "defer serien A;prewarm pending A;finish");
        add("deferred over a cached key", "set serien A;finish;set filme B;defer serien A;prewarm pending A");
        // T differs from the cached A by one title, so the cards kept for the key do not fit and
        // the key has to be built anew.
        add("deferred with other items", "set serien A;finish;set filme B;defer serien T;prewarm pending T;finish");
        add("keyless cards then prewarm", "defer serien A;add P;prewarm pending A;finish");
        add("keyless cards then set", "keyless P;set serien A;finish");
        add("keyless cards then cached key", "set serien A;finish;keyless P;set serien A");
        add("add during a build", "set serien L;add Q;tick;add P;finish");
        add("add after the build", "set serien A;finish;add P;finish;add Q");
        add("add while waiting", "defer serien A;add P;add P;set filme B");
        // An update leaves the cards on screen alone. The switch to B and back is what makes the
        // row act on the fresh list, so the update cases need both steps.
        add("update shorter", "set serien A;finish;update serien S;set filme B;set serien S;finish");
        add("update longer", "set serien A;finish;update serien X;set filme B;set serien X;finish");
        add("update reordered", "set serien A;finish;update serien R;set filme B;set serien R;finish");
        // L and A have no id in common, so this update replaces the whole list while 16 items of
        // the old one are still queued.
        add("update reordered while building", "set serien L;tick;update serien A;tick;finish;set filme B;set serien A");
        add("update longer then add", "set serien A;finish;update serien X;add P;finish");
        add("update longer while building then add", "set serien A;update serien X;add P;finish");
        // R puts the cards out of order, and A2 has the ids and titles of A again. The stale mark
        // set by the first update must therefore be cleared by the second, and the cards stay
        // usable.
        add("update then restore", "set serien A;finish;update serien R;update serien A2;set filme B;set serien A");
        add("update other key", "set serien A;finish;set filme B;update serien R;prewarm serien R;finish");
        add("update missing key", "set serien A;update filme B;finish");
        add("clear keeps other keys", "set serien A;finish;set filme B;tick;clear;set serien A");
        add("clear during a build", "set serien L;tick;clear;add P");
        add("keyless then clear", "keyless P;clear;keyless A;keyless E");
        // The first prewarm names the key that is already being built, the second one a key that
        // is neither pending nor cached.
        add("prewarm a key not pending", "set serien A;tick;prewarm serien A;finish;prewarm filme B");
        add("selection across modes", "set serien A;finish;select 3;set filme B;select 2;set serien A");
        add("stash and back", "set serien A;finish;stash;set serien A");
        add("stash during a build", "set serien L;tick;stash;set filme B;set serien L;finish");
        add("stash while waiting", "set serien A;finish;defer filme B;stash;prewarm filme B;finish");
        add("stash keyless cards", "keyless P;stash;set serien A");
    }

    void operationSequences()
    {
        QFETCH(QStringList, ops);
        PosterRow& r = shownRow();
        for (const QString& op : ops) {
            apply(r, op);
            // Checked after each operation and not just at the end, so that the message names the
            // step that broke the rule. The check also delivers deferred deletes, so the next
            // operation starts without any waiting.
            const QString broken = violation(r);
            QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("after \"%1\": %2").arg(op, broken)));
        }
    }

    // Long mixed sequences reach states the table does not list.
    void randomSequences()
    {
        // %1 a key, %2 a list, %3 a catalogue id; ticks are drawn more often.
        const QStringList patterns = QStringLiteral("set %1 %2|defer %1 %2|prewarm %1 %2|update %1 %2|add %2|"
                                                    "keyless %2|clear|stash|tick|tick|finish|select %3")
                                         .split(QLatin1Char('|'));
        const QStringList keys = QStringLiteral("serien filme pending").split(QLatin1Char(' '));
        // L and Q are left out, which keeps a single list at 8 items or fewer. "E" has no branch
        // in namedList() and stands for an empty list.
        const QStringList lists = QStringLiteral("A A2 R S X T B P E").split(QLatin1Char(' '));
        auto pick = [](QRandomGenerator& random, const QStringList& from) {
            // bounded() excludes its upper limit, so the index stays inside the list. The cast
            // selects the int overload.
            return from.at(random.bounded(static_cast<int>(from.size())));
        };
        // The fixed seed repeats the same operations on the next run, so a failure can be
        // reproduced.
        QRandomGenerator random(20240611);
        for (int run = 0; run < 6; ++run) {
            // cleanup() runs after the whole function, not after each pass of this loop, so a new
            // row has to be made here.
            PosterRow& r = shownRow();
            QStringList log;
            for (int step = 0; step < 120; ++step) {
                const QString op = pick(random, patterns)
                                       .arg(pick(random, keys), pick(random, lists),
                                            QString::number(1 + random.bounded(8)));
                // The failure message prints the whole log joined by semicolons. That is the
                // format of the operationSequences() table, so a failing run can be pasted there
                // as a new entry.
                log.append(op);
                apply(r, op);
                const QString broken = violation(r);
                QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("run %1: %2\nafter: %3")
                                                          .arg(run)
                                                          .arg(broken, log.join(QLatin1String("; ")))));
            }
        }
    }

    void buildPacesTwoCardsPerTick()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        // setItems() builds the first two cards itself, before the timer fires, so the row is not
        // made of placeholders alone at first.
        QCOMPARE(r.cards.size(), 2);
        QCOMPARE(r.placeholders.size(), 3);
        QVERIFY(r.buildTimer->isActive());
        QCOMPARE(r.buildTimer->interval(), 12);
        r.buildNextQueuedPoster();
        QCOMPARE(r.cards.size(), 4);
        QVERIFY(r.buildTimer->isActive());
        r.buildNextQueuedPoster();
        // Five is odd, so the last tick has a single item left. The same tick stops the timer,
        // clears the build key and hides the overlay.
        QCOMPARE(r.cards.size(), 5);
        QVERIFY(r.placeholders.isEmpty());
        QVERIFY(!r.buildTimer->isActive());
        QVERIFY(r.buildKey.isEmpty());
        QVERIFY(r.overlay->isHidden());
        QCOMPARE(describe(shownItems(r)), describe(namedList(QStringLiteral("A"))));
    }

    void buildRunsOnItsTimer()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("L")), QStringLiteral("serien"));
        QList<int> afterTick;
        // Slots of one signal run in the order they were connected. The row connected its own
        // first, so each number noted here is the card count after that tick.
        connect(r.buildTimer, &QTimer::timeout, this, [&] { afterTick.append(static_cast<int>(r.cards.size())); });
        QCOMPARE(r.cards.size(), 2);
        // Here the real timer does the work: this macro runs the event loop until all 20 cards
        // exist or 5 seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(r.cards.size(), 20, 5000);
        // Two cards exist before the first tick, and nine ticks of two bring them to 20.
        QCOMPARE(afterTick, (QList<int>{4, 6, 8, 10, 12, 14, 16, 18, 20}));
        QVERIFY(!r.buildTimer->isActive());
        QVERIFY(r.placeholders.isEmpty());
        QCOMPARE(describe(shownItems(r)), describe(namedList(QStringLiteral("L"))));
    }

    void placeholdersHoldTheFinalWidth()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("L")), QStringLiteral("serien"));
        // Delivers just the layout requests. Running the event loop instead could let the build
        // timer fire, and the range would no longer be that of 2 cards and 18 placeholders.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int rangeAtStart = r.scrollBar()->maximum();
        QVERIFY(rangeAtStart > 0);
        finishBuild(r);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // An equal range means that a placeholder takes as much width as the card that replaces
        // it, so the scroll bar does not jump during a build.
        QCOMPARE(r.scrollBar()->maximum(), rangeAtStart);
    }

    void sameListKeepsTheRunningBuild()
    {
        PosterRow& r = shownRow();
        const QList<MediaItem> list = namedList(QStringLiteral("L"));
        r.setItems(list, QStringLiteral("serien"));
        const QList<PosterWidget*> first = r.cards;
        QList<MediaItem> copy = list;
        r.setItems(copy, QStringLiteral("serien"));
        // The build goes on where it was: the next two cards come at once.
        QCOMPARE(r.cards.mid(0, 2), first);
        // A restarted build would be back at 2 cards. Going on gives 2 + 2 = 4, with 16 of the 20
        // items left.
        QCOMPARE(r.cards.size(), 4);
        QCOMPARE(r.placeholders.size(), 16);
        QVERIFY(r.buildTimer->isActive());
        finishBuild(r);
        QCOMPARE(r.cards.mid(0, 2), first);
        QCOMPARE(describe(shownItems(r)), describe(list));
    }

    void modeSwitchReattachesTheSameCards()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        finishBuild(r);
        const QList<QPointer<PosterWidget>> serien = guarded(r.cards);
        r.setItems(namedList(QStringLiteral("B")), QStringLiteral("filme"));
        finishBuild(r);
        for (const QPointer<PosterWidget>& card : serien)
            QVERIFY(card && card->isHidden());
        // 3 is an item id, not a position. No card of B has it, so the selection is made while its
        // card is hidden and must be applied when that card is attached again.
        r.setSelected(3);
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        QCOMPARE(guarded(r.cards), serien);
        // Checked without another finishBuild(): complete cached cards come back without starting
        // a build.
        QVERIFY(r.buildKey.isEmpty());
        for (PosterWidget* card : r.cards)
            QCOMPARE(card->isSelected(), card->mediaItem().id == 3);
    }

    void switchingBackLeavesTheRowAsItWas_data()
    {
        QTest::addColumn<int>("scrolled");
        QTest::addColumn<bool>("loading");
        QTest::newRow("at the start") << 0 << false;
        QTest::newRow("scrolled") << 900 << false;
        QTest::newRow("scrolled under a held skeleton") << 900 << true;
    }

    // A switch away and back on a shown row: the same cards are shown at
    // once where they were, the row keeps its scroll position, and a held
    // skeleton lies over the cards in view. Scrolled, a card comes back under
    // the resting pointer; it is not hovered (and so not grown) until the
    // pointer moves.
    void switchingBackLeavesTheRowAsItWas()
    {
        QFETCH(int, scrolled);
        QFETCH(bool, loading);
        PosterRow& r = shownRow();
        // Both keys are built completely first, so the two switches below have nothing to build.
        // The lists are equally long, which gives the scroll position room under either key.
        r.setItems(namedList(QStringLiteral("Q")), QStringLiteral("filme"));
        finishBuild(r);
        r.setItems(namedList(QStringLiteral("L")), QStringLiteral("serien"));
        finishBuild(r);
        // Lets the layout settle, so that the geometry noted below is final. Both builds are
        // finished by now.
        QCoreApplication::processEvents();
        QScrollBar* bar = r.scrollBar();
        QVERIFY(bar->maximum() > scrolled);
        bar->setValue(scrolled);
        const QList<QPointer<PosterWidget>> serien = guarded(r.cards);
        QList<QRect> places;
        for (const PosterWidget* card : r.cards)
            places.append(card->geometry());
        // Scrolling moves the container under a pointer that stays where it is. The comparison
        // below proves that the pointer is over a card in the scrolled cases and over none at the
        // start; otherwise the hover check would pass without testing anything.
        const QPoint pointer = r.container->mapFromGlobal(QCursor::pos());
        const bool underPointer = std::any_of(places.cbegin(), places.cend(),
                                              [&](const QRect& place) { return place.contains(pointer); });
        QCOMPARE(underPointer, scrolled > 0);
        if (loading) {
            r.holdLoading(true);
            r.setLoading(true);
        }

        r.setItems(namedList(QStringLiteral("Q")), QStringLiteral("filme"));
        r.setItems(namedList(QStringLiteral("L")), QStringLiteral("serien"));

        // Runs once directly after the switch and once after events were processed, to catch a
        // layout pass or hover event that moves or grows a card later. A failed QCOMPARE in here
        // leaves only the lambda, so the caller has to ask currentTestFailed().
        auto check = [&] {
            QCOMPARE(guarded(r.cards), serien);
            QVERIFY(r.container->isVisible());
            for (int i = 0; i < r.cards.size(); ++i) {
                QVERIFY2(r.cards.at(i)->isVisible(), qPrintable(QString::number(i)));
                QCOMPARE(r.cards.at(i)->currentHoverScale(), 1.0);
                QCOMPARE(r.cards.at(i)->geometry(), places.at(i));
            }
            QCOMPARE(bar->value(), scrolled);
            QCOMPARE(r.overlay->isVisible(), loading);
            if (!loading)
                return;
            QWidget* viewport = r.scrollArea->viewport();
            QList<QRect> inView;
            for (const PosterWidget* card : r.cards) {
                // Card positions are relative to the container, which moves with scrolling. They
                // are mapped to the viewport to be compared with the overlay's slots; a card that
                // is partly in view counts as well.
                const QRect rect(card->mapTo(viewport, QPoint(0, 0)), card->size());
                if (rect.intersects(viewport->rect()))
                    inView.append(rect);
            }
            QList<QRect> slotCards;
            for (const SkeletonOverlay::Slot& slot : r.overlay->currentSlots())
                slotCards.append(slot.card);
            QVERIFY(!inView.isEmpty());
            QCOMPARE(slotCards, inView);
        };
        check();
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();
        check();
    }

    void changedListsRebuild_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("kept");
        QTest::newRow("ratings and posters") << QStringLiteral("A2") << true;
        QTest::newRow("title") << QStringLiteral("T") << false;
        QTest::newRow("order") << QStringLiteral("R") << false;
        QTest::newRow("shorter") << QStringLiteral("S") << false;
        QTest::newRow("longer") << QStringLiteral("X") << false;
        QTest::newRow("other ids") << QStringLiteral("B") << false;
    }

    void changedListsRebuild()
    {
        QFETCH(QString, list);
        QFETCH(bool, kept);
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        finishBuild(r);
        const QList<QPointer<PosterWidget>> old = guarded(r.cards);
        // Shows another key, so the cards of "serien" are detached and the next setItems() has to
        // decide whether to reuse them.
        r.setItems(makeItems(2, 900), QStringLiteral("filme"));
        finishBuild(r);
        r.setItems(namedList(list), QStringLiteral("serien"));
        finishBuild(r);
        flushDeletes();
        if (kept) {
            QCOMPARE(guarded(r.cards), old);
        } else {
            for (const QPointer<PosterWidget>& card : old)
                QVERIFY(!card); // deleted, not left hidden in the row
            QCOMPARE(shownItems(r).size(), namedList(list).size());
            QVERIFY(PosterRow::sameItems(shownItems(r), namedList(list)));
        }
    }

    void deferredRowWaitsForPrewarm()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"), true);
        QVERIFY(r.cards.isEmpty());
        QCOMPARE(r.pendingKey(), QStringLiteral("serien"));
        QVERIFY(!r.hasPosters());
        // An empty list must not use up the pending key, or the real list that follows would find
        // nothing waiting for it.
        r.prewarmItems({}, QStringLiteral("serien"));
        QVERIFY(r.cards.isEmpty());
        QCOMPARE(r.pendingKey(), QStringLiteral("serien"));
        r.prewarmItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        QVERIFY(r.pendingKey().isEmpty());
        QCOMPARE(r.currentKey(), QStringLiteral("serien"));
        QCOMPARE(r.cards.size(), 2);
        finishBuild(r);
        QCOMPARE(describe(shownItems(r)), describe(namedList(QStringLiteral("A"))));
    }

    // Cards made while the row waited belong to no key and must not stay in
    // front of the key's own cards.
    void keylessCardsDoNotSurviveABuild()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"), true);
        r.addItems(namedList(QStringLiteral("P")));
        // P has three items, one more than a tick builds, so this also shows that cards without a
        // key are not queued.
        QCOMPARE(r.cards.size(), 3);
        const QList<QPointer<PosterWidget>> keyless = guarded(r.cards);
        r.prewarmItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        finishBuild(r);
        flushDeletes();
        QCOMPARE(describe(shownItems(r)), describe(namedList(QStringLiteral("A"))));
        for (const QPointer<PosterWidget>& card : keyless)
            QVERIFY(!card);
        QCOMPARE(violation(r), QString());
    }

    void addDuringABuildExtendsTheQueue()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("L")), QStringLiteral("serien"));
        const QList<PosterWidget*> first = r.cards;
        QCOMPARE(r.placeholders.size(), 18);
        r.addItems(namedList(QStringLiteral("Q")));
        // Two more built at once; the new placeholders stand behind the old.
        QCOMPARE(r.cards.mid(0, 2), first);
        // The queue grows from 18 to 38 items and two of them are built at once, which leaves 36
        // and makes 4 cards.
        QCOMPARE(r.cards.size(), 4);
        QCOMPARE(r.placeholders.size(), 36);
        QCOMPARE(r.buildQueue.size(), 36);
        QVERIFY(r.buildTimer->isActive());
        finishBuild(r);
        QCOMPARE(describe(shownItems(r)), describe(namedList(QStringLiteral("L")) + namedList(QStringLiteral("Q"))));
        // The cache entry has to take in the added items too. With the old 20 it would no longer
        // match the 40 cards the next time the key is shown.
        QCOMPARE(describe(r.cache.value(QStringLiteral("serien")).items), describe(shownItems(r)));
    }

    void addWithoutAKeyBuildsAtOnce()
    {
        PosterRow& r = shownRow();
        r.setLoading(true);
        QVERIFY(r.overlay->isVisible());
        r.addItems(namedList(QStringLiteral("Q")));
        QCOMPARE(r.cards.size(), 20);
        QVERIFY(r.placeholders.isEmpty());
        // Without a key there is nothing to find the cards by later, so no entry is made and a
        // switch does not keep them.
        QVERIFY(r.cache.isEmpty());
        QVERIFY(r.overlay->isHidden());
        QCOMPARE(describe(shownItems(r)), describe(namedList(QStringLiteral("Q"))));
    }

    void interruptedBuildResumes()
    {
        PosterRow& r = shownRow();
        const QList<MediaItem> list = namedList(QStringLiteral("L"));
        r.setItems(list, QStringLiteral("serien"));
        r.buildNextQueuedPoster();
        r.buildNextQueuedPoster();
        QCOMPARE(r.cards.size(), 6);
        const QList<PosterWidget*> built = r.cards;
        r.setItems(namedList(QStringLiteral("B")), QStringLiteral("filme"));
        QCOMPARE(r.cache.value(QStringLiteral("serien")).widgets, built);
        r.setItems(list, QStringLiteral("serien"));
        // 14 placeholders reserved, of which the first two are built at once.
        QCOMPARE(r.cards.mid(0, 6), built);
        // The 6 cached cards are attached again and 2 more are built at once, so 12 of the 20
        // items wait, beginning with index 8.
        QCOMPARE(r.cards.size(), 8);
        QCOMPARE(r.placeholders.size(), 12);
        QCOMPARE(describe(r.buildQueue), describe(list.mid(8)));
        finishBuild(r);
        QCOMPARE(describe(shownItems(r)), describe(list));
    }

    void updateCachedItems_data()
    {
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("cardsKept");
        QTest::newRow("same ids, new ratings") << QStringLiteral("A2") << false << true;
        // X begins with the five items the cards already show, so the entry is not stale and the
        // three new ones are built behind them. R, S and T each break that match.
        QTest::newRow("longer") << QStringLiteral("X") << false << true;
        QTest::newRow("reordered") << QStringLiteral("R") << true << false;
        QTest::newRow("shorter") << QStringLiteral("S") << true << false;
        QTest::newRow("title changed") << QStringLiteral("T") << true << false;
    }

    // Fresh lists never touch the cards on screen; the next time the key is
    // shown its cards are kept only when they still show the list in order.
    void updateCachedItems()
    {
        QFETCH(QString, fresh);
        QFETCH(bool, stale);
        QFETCH(bool, cardsKept);
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        finishBuild(r);
        const QList<QPointer<PosterWidget>> old = guarded(r.cards);

        r.updateCachedItems(namedList(fresh), QStringLiteral("serien"));
        QCOMPARE(guarded(r.cards), old);
        QCOMPARE(describe(r.cache.value(QStringLiteral("serien")).items), describe(namedList(fresh)));
        QCOMPARE(r.cache.value(QStringLiteral("serien")).stale, stale);
        // The longer list must not start building on the spot, even though its key is on screen;
        // the missing cards come with the next setItems().
        QVERIFY(r.buildKey.isEmpty());

        // This build is left unfinished on purpose of the sequence: switching back also has to end
        // it.
        r.setItems(namedList(QStringLiteral("B")), QStringLiteral("filme"));
        r.setItems(namedList(fresh), QStringLiteral("serien"));
        finishBuild(r);
        flushDeletes();
        QVERIFY(PosterRow::sameItems(shownItems(r), namedList(fresh)));
        if (cardsKept) {
            // X adds three cards behind the old ones, so only the first five are compared.
            QCOMPARE(guarded(r.cards.mid(0, old.size())), old);
        } else {
            for (const QPointer<PosterWidget>& card : old)
                QVERIFY(!card);
        }
        QVERIFY(!r.cache.value(QStringLiteral("serien")).stale);
    }

    void updateCachedItemsIgnoresBadInput()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        finishBuild(r);
        // Neither an unknown key, an empty list nor an empty key may change the cache. The entry
        // for "serien" must still hold list A afterwards.
        r.updateCachedItems(namedList(QStringLiteral("B")), QStringLiteral("filme"));
        QVERIFY(!r.cache.contains(QStringLiteral("filme")));
        r.updateCachedItems({}, QStringLiteral("serien"));
        r.updateCachedItems(namedList(QStringLiteral("B")), QString());
        QCOMPARE(describe(r.cache.value(QStringLiteral("serien")).items), describe(namedList(QStringLiteral("A"))));
        QVERIFY(!r.cache.value(QStringLiteral("serien")).stale);
    }

    void emptyKeyShowsKeylessCards()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("B")), QStringLiteral("filme"));
        finishBuild(r);
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        finishBuild(r);
        const QList<QPointer<PosterWidget>> serien = guarded(r.cards);
        const QList<PosterWidget*> filme = r.cache.value(QStringLiteral("filme")).widgets;
        // The cards on screen make way for the keyless ones and their entry goes with them, while
        // the hidden key keeps its cards. "serien" would have to be built again.
        r.setItems(namedList(QStringLiteral("P")), QString());
        flushDeletes();
        for (const QPointer<PosterWidget>& card : serien)
            QVERIFY(!card);
        QVERIFY(!r.cache.contains(QStringLiteral("serien")));
        QCOMPARE(r.cache.value(QStringLiteral("filme")).widgets, filme);
        QVERIFY(r.currentKey().isEmpty());
        QCOMPARE(describe(shownItems(r)), describe(namedList(QStringLiteral("P"))));

        // An empty list without a key leaves the row empty and the overlay hidden, unlike
        // stashCards(), which brings up the skeleton.
        r.setItems({}, QString());
        QVERIFY(r.cards.isEmpty());
        QVERIFY(!r.hasPosters());
        QVERIFY(r.overlay->isHidden());
    }

    // A row left without a list of the mode takes its cards off and shows
    // the skeleton; the cards come back with their key and ignore clicks
    // meanwhile.
    void stashedCardsWaitForTheirKey()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("L")), QStringLiteral("filme"));
        r.buildNextQueuedPoster();
        QCOMPARE(describe(r.shownItems()), describe(namedList(QStringLiteral("L"))));
        finishBuild(r);
        const QList<QPointer<PosterWidget>> cards = guarded(r.cards);
        QSignalSpy clicked(&r, &PosterRow::posterClicked);

        r.stashCards();
        QVERIFY(!r.hasPosters());
        QVERIFY(r.shownItems().isEmpty());
        QVERIFY(r.currentKey().isEmpty());
        QVERIFY(!r.overlay->isHidden());
        QCOMPARE(r.overlay->currentMode(), SkeletonOverlay::CardSlots);
        for (const QPointer<PosterWidget>& card : cards)
            QVERIFY(card && card->isHidden());
        // The signal is emitted straight from a hidden card, which shows that the row itself holds
        // it back and does not rely on the card being out of reach.
        Q_EMIT cards.at(2)->clicked(cards.at(2)->mediaItem());
        QCOMPARE(clicked.size(), 0);

        // Deferred, yet the cards appear at once: the key still has fitting cards in the cache, so
        // there is nothing to wait for.
        r.setItems(namedList(QStringLiteral("L")), QStringLiteral("filme"), true);
        QCOMPARE(guarded(r.cards), cards);
        QVERIFY(r.overlay->isHidden());
        Q_EMIT cards.at(2)->clicked(cards.at(2)->mediaItem());
        QCOMPARE(clicked.size(), 1);
    }

    void detachingDropsTheHighlight()
    {
        PosterRow& r = shownRow();
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        finishBuild(r);
        r.setAutoHighlight(1);
        PosterWidget* highlighted = r.cards.at(1);
        QCOMPARE(highlighted->currentHoverScale(), PosterWidget::autoFocusScale());
        r.setItems(namedList(QStringLiteral("B")), QStringLiteral("filme"));
        QVERIFY(!r.highlightedCard);
        // The raw pointer is still valid because the card is hidden in the cache, not deleted. It
        // must be back at scale 1.0 now, or it would return grown with its key.
        QCOMPARE(highlighted->currentHoverScale(), 1.0);
    }

    void loadingOperationsDriveTheOverlay()
    {
        PosterRow& r = shownRow();
        r.setLoading(true);
        QVERIFY(r.overlay->isVisible());
        QCOMPARE(r.overlay->currentMode(), SkeletonOverlay::CardSlots);

        // A held overlay survives the end of a build and goes with the fade.
        r.holdLoading(true);
        r.setItems(namedList(QStringLiteral("A")), QStringLiteral("serien"));
        finishBuild(r);
        QVERIFY(r.overlay->isVisible());
        // The fade takes time, so the check after it runs the event loop until the overlay is
        // hidden. The fade also releases the hold, which is why setLoading(false) can hide the
        // overlay further down.
        r.fadeLoadingOut();
        QTRY_VERIFY(r.overlay->isHidden());
        QVERIFY(!r.overlay->hold);

        r.flashRefresh();
        QVERIFY(r.overlay->isVisible());
        QCOMPARE(r.overlay->currentMode(), SkeletonOverlay::RefreshBand);
        r.setLoading(false);
        QVERIFY(r.overlay->isHidden());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included by hand
// after the class.
TARVELO_TEST_MAIN(TestPosterRowCache)
#include "tst_posterrowcache.moc"
