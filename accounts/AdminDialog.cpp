/*
 * Lists the account records of a remote collection as plain text and creates new accounts through
 * a chain of asynchronous requests. createAccount checks the input, then lookUpName, signUp and
 * writeRecord each start the next step from their answer, handing the values along instead of
 * reading the fields again. The create button doubles as the lock: it is disabled when the chain
 * starts, and endCreation enables it at the chain's end. reload runs on construction, on request
 * and after a successful creation, and shares the status line with the chain, so the latest
 * message stands.
 */
#include "accounts/AdminDialog.h"

#include "accounts/ServiceAddresses.h"
#include "core/JsonValues.h"
#include "accounts/UserNameKey.h"
#include "accounts/UserNameRecords.h"
#include "core/Config.h"
#include "core/Network.h"
#include "core/PlaceholderColor.h"
#include "core/TextUtil.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char* const kStyle = R"(
QDialog { background-color: #0A0A0F; }
QLabel { color: #FAFAFA; font-size: 13px; }
QLineEdit {
    background: #1E1E2A; color: #FFFFFF; border: 1px solid #2A2A3A; border-radius: 9px;
    padding: 8px 12px; font-size: 13px;
}
QLineEdit::placeholder { color: #6E6E88; }
QPlainTextEdit {
    background: #14141F; color: #E4E4E7; border: 1px solid #2A2A3A; border-radius: 12px;
    font-family: Consolas; font-size: 12px;
}
QPushButton {
    background: #1E1E2A; color: #FFFFFF; border: 1px solid #3A3358; border-radius: 9px; padding: 8px 16px;
}
QPushButton:hover { background: #262636; border: 1px solid #8A8AFF; }
)";

const QString kCreationOff = QStringLiteral("Kein Admin-PIN eingerichtet: Konten anlegen ist ausgeschaltet.");
const QString kWrongPin = QStringLiteral("Falscher Admin-PIN.");
const QString kFieldsMissing = QStringLiteral("Name, E-Mail und Passwort (mind. 6 Zeichen) angeben.");
const QString kBadName = QStringLiteral("Benutzername ist ungültig.");
const QString kUnsafe =
    QStringLiteral("Unsichere Serveradresse: Kontodaten werden nur über https gesendet. Nichts wurde gesendet.");
const QString kChecking = QStringLiteral("Pruefe Benutzername...");
const QString kLookupFailed = QStringLiteral("Benutzername konnte nicht geprüft werden.");
const QString kTaken = QStringLiteral("Benutzername ist bereits vergeben.");
const QString kSigningUp = QStringLiteral("Erstelle Firebase-Konto...");
const QString kNotCreated = QStringLiteral("Konto konnte nicht erstellt werden.");
const QString kMappingFailed = QStringLiteral("Konto erstellt, Mapping fehlgeschlagen.");
const QString kLoading = QStringLiteral("Lade Konten...");
const QString kLoadFailed = QStringLiteral("Fehler beim Laden");
const QString kNoAccounts = QStringLiteral("Keine Konten vorhanden.");

// The cloud sync never keeps more entries per user than this.
constexpr int kMaxHistoryEntries = 300;
// Counts printed records, not keys of the collection: a group uses up one place for each of its
// members.
constexpr int kMaxListedRecords = 2000;
constexpr int kMaxMessageChars = 300;
// 9999-12-31 23:59:59 UTC: anything later is no real time.
constexpr double kLatestSeconds = 253402300799.0;

// The status is tested as well as the error: 204 passes, while 302 or 304 fails even when the
// transfer itself went well.
bool succeeded(const Net::Answer& answer)
{
    // Redirects are not followed, so a 3xx arrives here without an error.
    return answer.ok() && answer.status >= 200 && answer.status <= 299;
}

using JsonValues::text;

// A value the helper cannot read as a whole number becomes 0, so an entry without season and
// episode prints as "S0 E0".
qint64 wholeNumber(const QJsonValue& value)
{
    return JsonValues::wholeNumber(value).value_or(0);
}

// Gives 0 for a value that is not a JSON number, including a number sent as a string. Fractions
// are dropped: 1700000000.9 becomes 1700000000, and 0.5 becomes 0, which timeText shows as "-".
double seconds(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = std::trunc(value.toDouble());
    return std::isfinite(number) ? number : 0;
}

// The range test has to come before the cast, because converting a double that does not fit into
// qint64 is undefined. The date is printed in the local time zone.
QString timeText(double secs)
{
    if (secs <= 0 || secs > kLatestSeconds)
        return QStringLiteral("-");
    return QDateTime::fromSecsSinceEpoch(qint64(secs)).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// Keeps the parsed time beside its object, so that the heap and the sort compare plain numbers
// instead of searching the JSON each time.
struct Entry
{
    double time = 0;
    QJsonObject object;
};

// The newest kMaxHistoryEntries entries of a "history" node (an array, or an
// object keyed by entry ids), newest first. A bounded heap keeps memory at
// the cap and the time at n log cap, however long the node is.
std::vector<Entry> newestEntries(const QJsonValue& history)
{
    std::vector<Entry> kept;
    // The standard heap puts at the front the element that this comparison orders last. With
    // "newer first" that is the oldest entry kept, the one to give up when a newer one arrives.
    const auto newerFirst = [](const Entry& a, const Entry& b) { return a.time > b.time; };
    const auto consider = [&](const QJsonValue& value) {
        // Null gaps in an array and other values that are not objects are skipped and take up no
        // place.
        if (!value.isObject())
            return;
        const QJsonObject object = value.toObject();
        const double time = seconds(object.value(QStringLiteral("watchedAt")));
        // Fills up to the cap first. After that an entry must be newer than the oldest one kept:
        // if that has time 100, an entry with 100 is dropped and one with 101 replaces it.
        if (int(kept.size()) < kMaxHistoryEntries) {
            kept.push_back({time, object});
            std::push_heap(kept.begin(), kept.end(), newerFirst);
        } else if (time > kept.front().time) {
            // pop_heap moves the oldest entry to the back and leaves the rest a valid heap. The
            // back is then overwritten and push_heap sorts the new entry in, so the size stays at
            // the cap.
            std::pop_heap(kept.begin(), kept.end(), newerFirst);
            kept.back() = {time, object};
            std::push_heap(kept.begin(), kept.end(), newerFirst);
        }
    };
    if (history.isArray()) {
        const QJsonArray array = history.toArray();
        for (const QJsonValue& value : array)
            consider(value);
    } else if (history.isObject()) {
        const QJsonObject object = history.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            consider(it.value());
    }
    // A heap is only partly ordered, so the final order needs a real sort. Entries with equal
    // times come out in no fixed order.
    std::sort(kept.begin(), kept.end(), newerFirst);
    return kept;
}

// One arg() call per line: a "%1" typed into a title or an address stays text.
void appendUser(QString& out, const QString& name, const QJsonObject& record)
{
    out += QStringLiteral("%1 | %2 | %3\n")
               .arg(name, text(record, QStringLiteral("email")), text(record, QStringLiteral("uid")));
    for (const Entry& entry : newestEntries(record.value(QStringLiteral("history")))) {
        const QString title = text(entry.object, QStringLiteral("showTitle"));
        // Only a real boolean true prints "Film". A missing value, or the string "true", takes the
        // episode form, such as "S2 E5".
        const QJsonValue movie = entry.object.value(QStringLiteral("isMovie"));
        const QString episode = movie.isBool() && movie.toBool()
            ? QStringLiteral("Film")
            : QStringLiteral("S%1 E%2")
                  .arg(QString::number(wholeNumber(entry.object.value(QStringLiteral("season")))),
                       QString::number(wholeNumber(entry.object.value(QStringLiteral("episode")))));
        out += QStringLiteral("  - %1 | %2 | %3\n")
                   .arg(title.isEmpty() ? QStringLiteral("-") : title, episode, timeText(entry.time));
    }
    // A missing, null or empty state prints no "jetzt" line at all.
    const QJsonValue state = record.value(QStringLiteral("watchState"));
    if (state.isObject() && !state.toObject().isEmpty()) {
        const QJsonObject now = state.toObject();
        out += QStringLiteral("  jetzt: %1 | S%2 E%3\n")
                   .arg(text(now, QStringLiteral("showTitle")),
                        QString::number(wholeNumber(now.value(QStringLiteral("season")))),
                        QString::number(wholeNumber(now.value(QStringLiteral("episode")))));
    }
}

// A member without "email" and "uid" is a group: each of its members is a
// record listed under the group's key.
QString listingText(const QJsonObject& collection)
{
    QString out;
    int listed = 0;
    qint64 leftOut = 0;
    // Records past the cap are still counted but not formatted, which bounds the text. With 2003
    // records, 2000 are printed and the closing line reports 3.
    const auto add = [&](const QString& name, const QJsonObject& record) {
        if (listed >= kMaxListedRecords) {
            ++leftOut;
            return;
        }
        appendUser(out, name, record);
        ++listed;
    };
    for (auto it = collection.constBegin(); it != collection.constEnd(); ++it) {
        // A value that is not an object turns into an empty one here. It then has neither key and
        // no members, so it adds nothing to the list.
        const QJsonObject member = it.value().toObject();
        if (member.contains(QStringLiteral("email")) || member.contains(QStringLiteral("uid"))) {
            add(it.key(), member);
            continue;
        }
        // A group "ann" with two members prints two blocks that both start with "ann"; the
        // members' own keys are not shown.
        for (auto record = member.constBegin(); record != member.constEnd(); ++record)
            add(it.key(), record.value().toObject());
    }
    if (leftOut > 0)
        out += QString::number(leftOut) + QStringLiteral(" weitere Konten nicht angezeigt.\n");
    return out;
}

// The service's own message, as it came, but no longer than a status line.
QString signUpMessage(const QJsonObject& answer)
{
    // A reply without an "error" object yields an empty object here and so an empty message, which
    // ends in the general text below.
    QString message = displayLine(text(answer.value(QStringLiteral("error")).toObject(), QStringLiteral("message")));
    if (message.isEmpty())
        return kNotCreated;
    // The three dots count towards the limit: a message of 301 characters is capped at 297 and
    // ends with the dots, while one of exactly 300 stays whole.
    if (message.size() > kMaxMessageChars)
        message = capped(message, kMaxMessageChars - 3) + QStringLiteral("...");
    return message;
}

// An empty address is not reported as unsafe. It means there is nowhere to send to, and lookUpName
// and signUp have their own messages for that.
bool unsafeAddress(const QString& address)
{
    return !address.isEmpty() && !ServiceAddresses::isSafe(QUrl(address, QUrl::TolerantMode));
}

} // namespace

// Creates the widgets, lays them out, connects the buttons and starts the first load. The widgets
// and the network manager are children of the dialog and are destroyed with it.
AdminDialog::AdminDialog(QWidget* parent)
    : QDialog(parent)
    , network(new QNetworkAccessManager(this))
{
    setWindowTitle(QStringLiteral("Tarvelo Admin"));
    resize(760, 640);
    setStyleSheet(QString::fromLatin1(kStyle));

    // Keyboard focus moves by default in the order of creation, so the order of these calls sets
    // the tab order: PIN, name, address, password.
    const auto lineEdit = [this](const QString& placeholder) {
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(placeholder);
        // The same colour as the placeholder rule in kStyle; the two have to be changed together.
        setPlaceholderColor(edit, QColor(0x6E, 0x6E, 0x88));
        return edit;
    };
    pinInput = lineEdit(QStringLiteral("PIN"));
    pinInput->setObjectName(QStringLiteral("pinInput"));
    pinInput->setEchoMode(QLineEdit::Password);
    nameInput = lineEdit(QStringLiteral("Benutzername"));
    emailInput = lineEdit(QStringLiteral("E-Mail"));
    passwordInput = lineEdit(QStringLiteral("Passwort"));
    passwordInput->setObjectName(QStringLiteral("newUserPassword"));
    passwordInput->setEchoMode(QLineEdit::Password);

    accountList = new QPlainTextEdit(this);
    accountList->setReadOnly(true);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("status"));
    // Server text (a sign-up refusal) is shown as it came, never as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    // A refusal may run to kMaxMessageChars; wrapping lets it grow downwards instead of demanding
    // a wider dialog.
    statusLabel->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* pinRow = new QHBoxLayout;
    pinRow->addWidget(new QLabel(QStringLiteral("Admin-PIN:"), this));
    pinRow->addWidget(pinInput, 1);
    layout->addLayout(pinRow);

    // A grid rather than a form layout: its labels stay centred on the
    // padded fields instead of sitting at their top edge.
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    const QList<QPair<QString, QLineEdit*>> rows = {{QStringLiteral("Neuer User"), nameInput},
                                                     {QStringLiteral("E-Mail"), emailInput},
                                                     {QStringLiteral("Passwort"), passwordInput}};
    for (int row = 0; row < rows.size(); ++row) {
        form->addWidget(new QLabel(rows.at(row).first, this), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        form->addWidget(rows.at(row).second, row, 1);
    }
    form->setColumnStretch(1, 1);
    layout->addLayout(form);

    createButton = new QPushButton(QStringLiteral("Konto anlegen"), this);
    auto* reloadButton = new QPushButton(QStringLiteral("Neu laden"), this);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(createButton);
    buttonRow->addWidget(reloadButton);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    // The stretch factor gives extra height to the list, while the rows above keep theirs.
    layout->addWidget(accountList, 1);
    layout->addWidget(statusLabel);

    connect(reloadButton, &QPushButton::clicked, this, &AdminDialog::reload);
    connect(createButton, &QPushButton::clicked, this, &AdminDialog::createAccount);

    // Comes last because reload writes to the status label at once and to the list later, so both
    // must exist by now.
    reload();
}

void AdminDialog::setStatus(const QString& text)
{
    statusLabel->setText(text);
}

// Asks for the whole collection and replaces the list when the answer arrives. On failure only the
// status changes and the earlier list stays visible.
void AdminDialog::reload()
{
    setStatus(kLoading);
    const QString address = ServiceAddresses::collection();
    if (address.isEmpty()) {
        setStatus(kLoadFailed);
        return;
    }
    Net::get(network, ServiceAddresses::request(QUrl(address, QUrl::TolerantMode)), kCollectionLimits, this,
             [this](const Net::Answer& answer) {
                 if (!succeeded(answer)) {
                     setStatus(kLoadFailed);
                     return;
                 }
                 // A body that is no JSON object, such as null, becomes an empty collection: the
                 // list shows kNoAccounts and the count is 0.
                 const QJsonObject collection = QJsonDocument::fromJson(answer.body).object();
                 const QString listing = listingText(collection);
                 accountList->setPlainText(listing.isEmpty() ? kNoAccounts : listing);
                 // Counts the top-level keys, so a group of three records adds 1 here but three
                 // blocks to the list.
                 setStatus(QStringLiteral("%1 Konten geladen (%2)")
                               .arg(QString::number(collection.size()),
                                    QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
             });
}

// Runs the local checks in order and sends nothing until they have all passed. Those failures
// leave through setStatus alone, as the button is still enabled then.
void AdminDialog::createAccount()
{
    // One creation at a time: two for the same name could both find it free,
    // and the second record would replace the first account's.
    if (!createButton->isEnabled())
        return;
    const QString adminPin = Config::instance().adminPin;
    // Must come before the comparison: with no PIN configured, an empty field would otherwise
    // count as a match.
    if (adminPin.trimmed().isEmpty()) {
        setStatus(kCreationOff);
        return;
    }
    if (pinInput->text().trimmed() != adminPin) {
        setStatus(kWrongPin);
        return;
    }
    // Name and address lose their outer blanks, but the password is taken exactly as typed, since
    // blanks can be part of it.
    const QString name = nameInput->text().trimmed();
    const QString email = emailInput->text().trimmed();
    const QString password = passwordInput->text();
    if (name.isEmpty() || email.isEmpty() || password.size() < 6) {
        setStatus(kFieldsMissing);
        return;
    }
    // The key names the record in the database. A name that is not empty can still yield no key,
    // and without one there is no record to look up or write.
    const QString key = usernameKey(name);
    if (key.isEmpty()) {
        setStatus(kBadName);
        return;
    }
    // Checked before the first request: an account created before the
    // record write is refused would be left without a name.
    if (unsafeAddress(ServiceAddresses::identity(QStringLiteral("signUp")))
        || unsafeAddress(ServiceAddresses::record(key))) {
        setStatus(kUnsafe);
        return;
    }
    // From here on the button is locked, so each way out of the three steps below has to pass
    // through endCreation. One that did not would leave creation disabled for as long as the
    // dialog lives.
    createButton->setEnabled(false);
    lookUpName(name, email, password, key);
}

void AdminDialog::endCreation(const QString& message)
{
    setStatus(message);
    createButton->setEnabled(true);
}

// First step of the chain: asks for the record under the key and goes on only if there is none.
// The callback captures its values by copy, because it runs after this call and its reference
// parameters are gone.
void AdminDialog::lookUpName(const QString& name, const QString& email, const QString& password, const QString& key)
{
    setStatus(kChecking);
    const QString address = ServiceAddresses::record(key);
    if (address.isEmpty()) {
        endCreation(kLookupFailed);
        return;
    }
    Net::get(network, ServiceAddresses::request(QUrl(address, QUrl::TolerantMode)), Net::kServiceLimits, this,
             [=, this](const Net::Answer& answer) {
                 // A failed lookup proves nothing: an error body is JSON too,
                 // and taking it for "free" would overwrite another record.
                 // So does an answer cut inside its body.
                 if (!succeeded(answer) || !JsonValues::isWholeValue(answer.body)) {
                     endCreation(kLookupFailed);
                     return;
                 }
                 const QJsonDocument found = QJsonDocument::fromJson(answer.body);
                 // An object or array means that the record exists. The body null, which the
                 // database gives for a path without data, is a whole JSON value but neither of
                 // these, so the name counts as free.
                 if (found.isObject() || found.isArray()) {
                     endCreation(kTaken);
                     return;
                 }
                 signUp(name, email, password, key);
             });
}

// Second step: creates the identity account. It comes before the record because the record needs
// the new account's uid, and writing it needs the token from this reply.
void AdminDialog::signUp(const QString& name, const QString& email, const QString& password, const QString& key)
{
    setStatus(kSigningUp);
    const QString address = ServiceAddresses::identity(QStringLiteral("signUp"));
    if (address.isEmpty()) {
        endCreation(kNotCreated);
        return;
    }
    const QUrl url(address, QUrl::TolerantMode);
    if (!ServiceAddresses::isSafe(url)) {
        endCreation(kUnsafe);
        return;
    }
    // returnSecureToken asks the service to include the idToken that writeRecord passes on.
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}};
    Net::send(network, "POST", ServiceAddresses::request(url, QByteArrayLiteral("application/json")),
              QJsonDocument(body).toJson(QJsonDocument::Indented),
              Net::kServiceLimits, this, [=, this](const Net::Answer& answer) {
                  // Parsed before success is judged, because a refusal carries its reason in the
                  // body and signUpMessage takes it from there.
                  const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
                  const QString idToken = text(reply, QStringLiteral("idToken"));
                  const QString uid = text(reply, QStringLiteral("localId"));
                  // Token and uid are required even with a 2xx status: without them the record
                  // could be neither authorised nor filled.
                  if (!succeeded(answer) || idToken.isEmpty() || uid.isEmpty()) {
                      endCreation(signUpMessage(reply));
                      return;
                  }
                  writeRecord(name, email, key, idToken, uid);
              });
}

// Last step: stores address and uid under the user name's key. The account already exists here, so
// failures report kMappingFailed and not kNotCreated.
void AdminDialog::writeRecord(const QString& name, const QString& email, const QString& key, const QString& idToken,
                              const QString& uid)
{
    const QString address = ServiceAddresses::record(key);
    if (address.isEmpty()) {
        endCreation(kMappingFailed);
        return;
    }
    QUrl url(address, QUrl::TolerantMode);
    if (!ServiceAddresses::isSafe(url)) {
        endCreation(kMappingFailed);
        return;
    }
    // The token fully encoded: a "+" in it would arrive as a blank.
    Net::setQuery(url, {{QStringLiteral("auth"), idToken}});
    // PUT replaces whatever is stored at the address. The check in lookUpName is what keeps this
    // from hitting an existing record.
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("uid"), uid}};
    Net::send(network, "PUT", ServiceAddresses::request(url, QByteArrayLiteral("application/json")),
              QJsonDocument(body).toJson(QJsonDocument::Indented),
              Net::kServiceLimits, this, [=, this](const Net::Answer& answer) {
                  if (!succeeded(answer)) {
                      endCreation(kMappingFailed);
                      return;
                  }
                  // The fields are cleared on success alone, so after a failure the input can be
                  // corrected and sent again. The PIN stays for the next account.
                  nameInput->clear();
                  emailInput->clear();
                  passwordInput->clear();
                  endCreation(QStringLiteral("Konto ") + name + QStringLiteral(" erstellt."));
                  reload();
              });
}
