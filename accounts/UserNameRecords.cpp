#include "accounts/UserNameRecords.h"

#include "accounts/ServiceAddresses.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

QString text(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

// A read of the records, as anyone may read them: no credentials, no cache,
// no redirect. handler gets the answer, or a failed one, from the event loop,
// when the address may not be asked (not configured, or not https).
void readRecords(QNetworkAccessManager* manager, const QString& address, const Net::Limits& limits,
                 QObject* context, Net::AnswerHandler handler)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (address.isEmpty() || !ServiceAddresses::isSafe(url)) {
        QTimer::singleShot(0, context, [handler] {
            Net::Answer refused;
            refused.error = QNetworkReply::ProtocolFailure;
            handler(refused);
        });
        return;
    }
    Net::get(manager, ServiceAddresses::request(url), limits, context, std::move(handler));
}

bool answered(const Net::Answer& answer)
{
    return answer.ok() && !answer.timedOut && !answer.tooLarge && answer.status == 200;
}

// The records of an answer; false when it is neither an object nor null.
bool recordsOf(const Net::Answer& answer, QJsonObject* records)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    *records = doc.object();
    return doc.isObject() || answer.body.trimmed() == "null";
}

bool isRecord(const QJsonObject& o)
{
    return !text(o, QStringLiteral("uid")).isEmpty() || !text(o, QStringLiteral("email")).isEmpty();
}

} // namespace

QJsonObject mappingEntry(const QJsonObject& node)
{
    if (isRecord(node))
        return node;
    // QJsonObject iterates its keys in ascending order.
    for (auto it = node.constBegin(); it != node.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject child = it.value().toObject();
        if (isRecord(child))
            return child;
    }
    return QJsonObject();
}

QString mappingUid(const QJsonObject& node)
{
    return text(mappingEntry(node), QStringLiteral("uid"));
}

QString usernameForUid(const QJsonObject& all, const QString& uid)
{
    if (uid.isEmpty())
        return QString();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (mappingUid(it.value().toObject()) == uid)
            return it.key();
    }
    return QString();
}

void lookUpUsername(QNetworkAccessManager* manager, const QString& uid, int deadlineMs, QObject* context,
                    UsernameFound done)
{
    if (uid.isEmpty()) {
        QTimer::singleShot(0, context, [done] { done(UsernameLookup::Answered, QString()); });
        return;
    }
    const auto fromCollection = [manager, uid, deadlineMs, context, done] {
        readRecords(manager, ServiceAddresses::collection(), {kCollectionLimits.maxBytes, deadlineMs, false},
                    context, [uid, done](const Net::Answer& answer) {
                        // It only grows: every later read would fail alike.
                        if (answer.tooLarge) {
                            done(UsernameLookup::NeedsIndex, QString());
                            return;
                        }
                        QJsonObject all;
                        if (!answered(answer) || !recordsOf(answer, &all)) {
                            done(UsernameLookup::NoAnswer, QString());
                            return;
                        }
                        done(UsernameLookup::Answered, usernameForUid(all, uid));
                    });
    };
    readRecords(manager, ServiceAddresses::recordsOfUid(uid), {Net::kServiceLimits.maxBytes, deadlineMs, false},
                context, [uid, done, fromCollection](const Net::Answer& answer) {
                    // 400: the database has no index on "uid" for the query.
                    if (answer.status == 400 && !answer.timedOut && !answer.tooLarge) {
                        fromCollection();
                        return;
                    }
                    QJsonObject found;
                    if (!answered(answer) || !recordsOf(answer, &found)) {
                        done(UsernameLookup::NoAnswer, QString());
                        return;
                    }
                    // Nothing found: no record names the account (a name
                    // claim that failed leaves an account so).
                    done(UsernameLookup::Answered, usernameForUid(found, uid));
                });
}
