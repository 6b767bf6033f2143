/*
 * Plays sequences of steps against an AlertDispatcher and compares what it does with a separate
 * model. generate draws a sequence from a seed, run plays it in a fresh Run, and shrink replays
 * shorter variants of a failing one until nothing more can be left out. Run plays server and link
 * at once: its Alert records hold what was raised, pushed and due, while Screen writes down what
 * would have been displayed, and check compares the two after each step. svar::groups and the
 * alert file in the folder lie outside Run, so runs must follow one another.
 */
#include "alertchecker.h"
#include "alerts/alertdispatcher.h"
#include "alerts/alertfile.h"
#include "alerts/alertreceivers.h"
#include "alerts/idmatch.h"
#include "comms/apianswers.h"
#include "comms/lenientjson.h"
#include "comms/signalenvelope.h"
#include "core/svar.h"
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <functional>
#include <memory>

namespace alertchecker {

namespace {

// Only Silent changes what the checker expects on the screen; ReceiveOnly alerts must be shown
// just like Normal ones.
enum class Nature { Normal, Silent, ReceiveOnly };

struct GroupSpec
{
    const char *id;
    const char *name;
    const char *audio;
    Nature nature;
};

// The organisation's groups. The user starts with the first four; a
// rebuild of the bar gains or loses one of the toggled ones; the last is
// never the user's (another user's group, for this client unknown).
const GroupSpec Catalogue[] = {
    {"grp-fire", "Fire", "fire.wav", Nature::Normal},
    {"grp-medical", "Medical", "", Nature::Normal},
    {"grp-silent", "Silent Panic", "", Nature::Silent},
    {"grp-drill", "Drill", "drill.wav", Nature::ReceiveOnly},
    {"grp-gained", "Gained", "gained.wav", Nature::Normal},
    {"grp-hush", "Hush", "", Nature::Silent},
    {"grp-other", "Other", "", Nature::Normal},
};
constexpr int GroupCount = int(sizeof(Catalogue) / sizeof(Catalogue[0]));
// Indices into Catalogue: one normal and one silent group the user starts with (1, 2), and one of
// each to gain (4, 5). Groups 0 and 3 stay known and 6 stays unknown for the whole run.
const int Toggled[] = {1, 2, 4, 5};
// Must match the length of Toggled. It also serves as the b of a setup without a rebuild, since 4
// % 6 is not below 4.
constexpr int ToggledCount = 4;
const QSet<int> FirstGroups {0, 1, 2, 3};

enum IdForm { EmptyId, MissingId, NumberId, TextId };

// Shared by raise and describe, so the printed text names the form really used. Five of the eight
// remainders give a text id: 10 % 8 = 2 is a number, 13 % 8 = 5 a text.
IdForm idForm(int choice)
{
    switch (choice % 8) {
    case 0: return EmptyId;
    case 1: return MissingId;
    case 2: return NumberId;
    default: return TextId;
    }
}

const char *formName(IdForm form)
{
    switch (form) {
    case EmptyId: return "empty id";
    case MissingId: return "no id";
    case NumberId: return "number id";
    case TextId: return "text id";
    }
    return "";
}

// One alert the server has, and what the checker knows of it.
struct Alert
{
    // Also the alert's index in Run::alerts. Entries are never removed there, so alerts[token]
    // stays valid for the whole run.
    int token = 0; // in its message: "alert #token"
    int group = 0; // of the catalogue
    // The group id is then sent as, say, GRP-FIRE. mayShow takes no notice of this, so the
    // dispatcher has to match group ids whatever their case.
    bool groupInCapitals = false;
    bool latin1 = false; // its pushes carry a byte that is not UTF-8
    QJsonValue initid;   // Undefined when it has none
    bool active = true;

    int shown = 0;      // live popups, mini popups and old popups from the notice
    bool owed = false;  // it must be shown by the end
    bool filed = false; // its id must be in the alert file
    // Counted before the message is read, while acks is counted after the dispatch. A push the
    // client cannot read therefore leaves acks behind, which check reports.
    int pushes = 0;
    int acks = 0;

    // False for an empty id and for a missing one alike, as toString gives an empty string for
    // Undefined.
    bool usableId() const { return !idText().isEmpty(); }
    // The id as text: the checker's own reading (its number ids are whole).
    QString idText() const
    {
        // Goes through qint64 because QString::number on a double keeps six significant digits:
        // 1234567 would become 1.23457e+06.
        return initid.isDouble() ? QString::number(qint64(initid.toDouble())) : initid.toString();
    }
    Nature nature() const { return Catalogue[group].nature; }
    QString groupId() const
    {
        const QString id = QLatin1String(Catalogue[group].id);
        return groupInCapitals ? id.toUpper() : id;
    }
    // The members a push and the active-alerts list have in common. A missing id leaves its key
    // out, while an empty id is sent as "".
    QJsonObject fields(const QString &message) const
    {
        QJsonObject object {{"alertid", QStringLiteral("al-%1").arg(token)},
                            {"clientid", "cl-bob"},
                            {"clientname", "Bob Hansen"},
                            {"message", message},
                            {"locationid", "loc-n-lab"},
                            {"locationname", "Laboratory"},
                            {"alertgroupid", groupId()},
                            {"alertgroupname", Catalogue[group].name},
                            {"chat", false}};
        if (!initid.isUndefined())
            object.insert("initid", initid);
        return object;
    }
};

// Finds an alert again by its message: "alert #12 live!" is cut after the # and at the next space,
// giving 12. A message without # gives -1.
int tokenOf(const alert_info &alert)
{
    const int at = alert.message.indexOf(QLatin1Char('#'));
    return at < 0 ? -1 : alert.message.mid(at + 1).section(QLatin1Char(' '), 0, 0).toInt();
}

// What would be on the screen, written down.
class Screen : public AlertReceivers
{
public:
    // Expanded is a mini popup opened by its click. It is kept apart because it is the same
    // showing continued, and countShown leaves it out.
    struct Event
    {
        enum Kind { Live, Mini, Old, Expanded } kind;
        int token;
    };

    // Sounds and the silent alert window are not recorded, so nothing here checks them.
    void playSound(const QString &) override { }
    void showSilentAlert() override { }
    void showMiniPopup(const alert_info &alert, const MiniClicked &clicked) override
    {
        events.append({Event::Mini, tokenOf(alert)});
        // The callback is kept with its alert so that clickMini can click it at any later step.
        minis.append({alert, clicked});
    }
    QObject *showFullPopup(const alert_info &alert, const QString &, bool, bool,
                           const Place &) override
    {
        const int token = tokenOf(alert);
        // expanding is set only while clickMini runs a callback, which tells the popup opened by
        // that click from one for a live alert.
        events.append({token == expanding ? Event::Expanded : Event::Live, token});
        return nullptr;
    }
    QObject *showOldAlert(const alert_info &alert, const Place &) override
    {
        events.append({Event::Old, tokenOf(alert)});
        return nullptr;
    }
    void showOfflineNotice(int count, const NoticeClicked &clicked) override
    {
        noticeCount = count;
        // Replaces the notice shown before. An empty callback means that no notice is up, which is
        // how clickNotice and finish read it.
        notice = clicked;
    }
    void refreshHistory(const QList<alert_info> &) override { }

    QList<Event> events;
    QList<QPair<alert_info, MiniClicked>> minis; // not clicked yet
    NoticeClicked notice;
    int noticeCount = 0;
    int expanding = -1; // the token of the mini popup being clicked
};

// One run: the alert layer under test, the server and the checker's books.
class Run
{
public:
    explicit Run(const QString &folder)
        : filePath(folder + QStringLiteral("/alerts.txt"))
    {
        // Removed before the dispatcher gets the path, so that no run begins with ids a former run
        // has seen.
        QFile::remove(filePath);
        dispatcher = makeDispatcher();
        known = FirstGroups;
        // Overwrites the global group list, which may still hold what the last run left there.
        applyGroups();
    }

    Result play(const QList<Step> &steps)
    {
        // Stops after the first failing step, as the books and the dispatcher no longer agree from
        // there on.
        for (int i = 0; i < steps.size() && result.ok; ++i) {
            perform(steps[i]);
            check();
            if (!result.ok)
                result.failedStep = i;
        }
        if (result.ok)
            finish(steps.size());
        return result;
    }

private:
    void fail(const QString &why)
    {
        // Only the first failure is kept; later ones may just follow from it.
        if (result.ok) {
            result.ok = false;
            result.failure = why;
        }
    }

    void perform(const Step &step)
    {
        // Also counts the steps nested in a late answer and the closing setup. An outage counts as
        // one step, as it calls raise directly.
        ++result.steps;
        switch (step.kind) {
        case Step::RaiseAlert: raise(step); break;
        case Step::RepeatPush: repeat(step); break;
        case Step::DropLink: linkUp = false; break;
        case Step::Setup: setup(step); break;
        case Step::ClickNotice: clickNotice(); break;
        case Step::ClickMini: clickMini(step.a); break;
        case Step::RebuildBar: rebuild(step.a); break;
        case Step::Resolve: resolve(step.a); break;
        case Step::Restart: restart(); break;
        case Step::Outage: outage(step); break;
        }
    }

    // The link drops and 1 to 9 alerts are raised while it is down.
    void outage(const Step &step)
    {
        linkUp = false;
        Step each = step;
        // Runs once more than the remainder: a = 17 gives 17 % 9 = 8 and so nine alerts, the 1 + a
        // % 9 that describe prints.
        for (int i = 0; i <= step.a % 9; ++i) {
            // Shifting a and b gives neighbouring alerts different groups and id forms; c, and
            // with it the capitals and the Latin-1 byte, stays the same.
            each.a = step.a + i;
            each.b = step.b + i;
            raise(each);
        }
    }

    // The client stops and starts again on the same alert file, and sets up:
    // what it remembered and had on the screen is gone. Alerts that were
    // waiting for the notice are due again only if the server still lists
    // them.
    void restart()
    {
        // These callbacks came from the dispatcher about to be replaced and may refer to it, so
        // they must go before it does.
        screen.minis.clear();
        screen.notice = nullptr;
        dispatcher = makeDispatcher();
        // The new dispatcher has taken no answer yet. The request numbers go on counting, so its
        // first answer is newer than 0.
        newestTaken = 0;
        // Screen keeps its events over a restart, so an alert shown before still counts as shown.
        // It has to stay owed, or check would report it as shown without being due.
        for (Alert &alert : alerts)
            alert.owed = alert.shown > 0;
        Step start;
        start.kind = Step::Setup;
        // 2 % 5 is an outcome that succeeds at once.
        start.a = 2;
        start.b = ToggledCount; // no rebuild
        setup(start);
    }

    std::unique_ptr<AlertDispatcher> makeDispatcher()
    {
        // Each dispatcher gets the same screen, area and file, so after a restart only what the
        // old one held in memory is lost.
        return std::make_unique<AlertDispatcher>(
            &screen,
            []() {
                return AlertCascade::Screens {QRect(0, 0, 1920, 1080), QRect()};
            },
            nullptr, filePath);
    }

    void applyGroups()
    {
        // Rebuilt from known each time, in catalogue order. Ids are written as in the catalogue
        // even when an alert spells its group in capitals.
        svar::groups.clear();
        for (int g = 0; g < GroupCount; ++g) {
            if (!known.contains(g))
                continue;
            alert_group group;
            group.id = QLatin1String(Catalogue[g].id);
            group.name = QLatin1String(Catalogue[g].name);
            group.icon = group.id + QStringLiteral(".png");
            group.audio = QLatin1String(Catalogue[g].audio);
            group.silent = Catalogue[g].nature == Nature::Silent;
            group.receiveonly = Catalogue[g].nature == Nature::ReceiveOnly;
            svar::groups.append(group);
        }
    }

    // Judged when a push or an answer arrives. An alert that became due then stays due even if its
    // group is lost later.
    bool mayShow(const Alert &alert) const
    {
        return known.contains(alert.group) && alert.nature() != Nature::Silent;
    }

    void raise(const Step &step)
    {
        Alert alert;
        alert.token = alerts.size();
        alert.group = step.a % GroupCount;
        // c is read as bits: 1 a mini popup, 2 a Latin-1 byte, 4 capitals. With c = 5 the alert is
        // a mini popup with its group in capitals and plain UTF-8.
        alert.groupInCapitals = step.c & 4;
        alert.latin1 = step.c & 2;
        switch (idForm(step.b)) {
        case EmptyId: alert.initid = QString(); break;
        case MissingId: alert.initid = QJsonValue(QJsonValue::Undefined); break;
        case NumberId: alert.initid = 4700 + alert.token; break;
        case TextId:
            // The fixed part has letters, so the id differs in upper and lower case, and the token
            // makes it unique. Token 3 with b = 255 gives 5e0a6c1d-3-ff.
            alert.initid = QStringLiteral("5e0a6c1d-%1-%2").arg(alert.token).arg(step.b, 0, 16);
        }
        alerts.append(alert);
        // With the link down only the server knows the alert. The client can learn of it from the
        // list a later setup fetches.
        if (!linkUp)
            return;
        const int before = countShown(alert.token);
        push(alerts[alert.token], alerts[alert.token].initid, step.c & 1);
        const Alert &pushed = alerts[alert.token];
        const int now = countShown(alert.token) - before;
        // Only what must appear is tested here. An alert that must not appear, of a silent or an
        // unknown group, is caught by check.
        if (mayShow(pushed) && now != 1)
            fail(QStringLiteral("alert #%1 of %2 (%3), pushed live, was shown %4 times")
                     .arg(alert.token)
                     .arg(pushed.groupId(), formName(idForm(step.b)))
                     .arg(now));
    }

    // The server sends an active alert with an id again, in other letter
    // case (a number id as its digits).
    void repeat(const Step &step)
    {
        // An alert without a usable id is not repeated: nothing in the second push would tell it
        // from a new alert.
        QList<int> candidates;
        for (const Alert &alert : qAsConst(alerts)) {
            if (alert.active && alert.usableId())
                candidates << alert.token;
        }
        if (!linkUp || candidates.isEmpty())
            return;
        Alert &alert = alerts[candidates.at(step.a % candidates.size())];
        const QString text = alert.idText();
        // 5e0a6c1d-3-ff goes out as 5E0A6C1D-3-FF, and the number 4703 as the text "4703". The
        // stored id is not changed. If the alert was shown before, a second showing makes check
        // fail.
        const QJsonValue again
            = alert.initid.isString() && text == text.toUpper() ? text.toLower() : text.toUpper();
        push(alert, again, step.b & 1);
    }

    // The link's handling of one "alert" signal: the bytes read as the link
    // reads them, the alert dispatched, the acknowledgement made.
    void push(Alert &alert, const QJsonValue &initid, bool mini)
    {
        // The @ holds the place of one byte that is put in once the JSON is written. It stands
        // after "live", clear of the token.
        QJsonObject payload = alert.fields(QStringLiteral("alert #%1 live@").arg(alert.token));
        // The id to send is passed in because repeat sends it in another spelling than the alert's
        // own.
        payload.remove("initid");
        if (!initid.isUndefined())
            payload.insert("initid", initid);
        const QJsonObject envelope {{"clientID", "cl-alice"},
                                    {"instanceID", "{srv}"},
                                    {"signalType", "alert"},
                                    {"payload", payload}};
        QByteArray bytes = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
        // Done on the finished bytes because the JSON writer would encode é as the two bytes c3
        // a9. A lone e9 before the closing quote is not valid UTF-8, which is the case wanted.
        bytes.replace('@', alert.latin1 ? QByteArray("\xe9") : QByteArray("!"));
        ++alert.pushes;
        // The books are written before the dispatch. A live push is due at once whether or not it
        // has an id; one of a known silent group counts as seen and must be filed if its id is
        // usable.
        if (mayShow(alert))
            alert.owed = true;
        else if (alert.nature() == Nature::Silent && known.contains(alert.group))
            alert.filed = alert.usableId(); // seen as it arrives

        const SignalEnvelope signal = SignalEnvelope::fromJson(lenientjson::parse(bytes).object());
        if (signal.signalType != QLatin1String("alert"))
            return; // no alert, no acknowledgement
        dispatcher->incomingAlert(signal.alert(), mini);
        ++alert.acks;
        // The acknowledgement must echo the id as it was pushed, type included: a number stays a
        // number and changed letter case stays changed. A missing id is acknowledged as "".
        const QJsonValue acked = signal.alertAck().value(QLatin1String("initid"));
        const QJsonValue expected = initid.isUndefined() ? QJsonValue(QString()) : initid;
        if (acked != expected)
            fail(
                QStringLiteral("alert #%1 acknowledged with %2, not %3")
                    .arg(alert.token)
                    .arg(QString::fromUtf8(
                             QJsonDocument(QJsonArray {acked}).toJson(QJsonDocument::Compact)),
                         QString::fromUtf8(
                             QJsonDocument(QJsonArray {expected}).toJson(QJsonDocument::Compact))));
    }

    // The server's active alerts, newest first, as its answer lists them.
    QByteArray listed(QList<int> *tokens) const
    {
        QJsonArray list;
        // Alerts are appended as they are raised, so walking backwards gives the newest first.
        // Silent and unknown groups are listed too; leaving them out is the client's part.
        for (int i = alerts.size() - 1; i >= 0; --i) {
            const Alert &alert = alerts[i];
            if (!alert.active)
                continue;
            QJsonObject object = alert.fields(QStringLiteral("alert #%1 listed").arg(alert.token));
            object.insert("sitename", "North Campus");
            object.insert("inittime", "2019-03-07T14:05:00");
            list.append(object);
            tokens->append(alert.token);
        }
        return QJsonDocument(list).toJson(QJsonDocument::Compact);
    }

    struct Request
    {
        ActiveAlertsAnswer answer;
        QList<int> tokens;
    };

    // Takes the server's list at the moment of asking. Alerts raised while a late answer is under
    // way are therefore not in it. A failed call is an empty body put through the same readers.
    Request request(bool answered)
    {
        Request r;
        r.answer.request = ++requests;
        const QByteArray body = answered ? listed(&r.tokens) : QByteArray();
        r.answer.read = apianswers::isList(body);
        r.answer.alerts = apianswers::readActiveAlerts(body);
        return r;
    }

    // a: 0 the call fails, 1 its answer comes late (after what happens
    // during the wait), otherwise it succeeds. b: a group gained or lost
    // when the bar is built first.
    void setup(const Step &step)
    {
        linkUp = true;
        // Remainders 0 to 3 toggle a group, 4 and 5 leave the bar alone. The change comes before
        // the request, so the answer meets the new groups.
        if (step.b % 6 < ToggledCount)
            rebuild(step.b % 6);
        const int outcome = step.a % 5;
        Request r = request(outcome != 0);
        if (outcome == 1) {
            // A setup in here takes a higher request number. If the outer request is 5 and the
            // inner 6 succeeds, newestTaken is 6 and answer must then see 5 ignored. If the inner
            // one fails, 5 is still taken.
            for (const Step &meanwhile : step.during) {
                perform(meanwhile);
                check();
            }
        }
        answer(r);
    }

    void answer(const Request &r)
    {
        const QStringList before = listedTokens();
        // The rule for a taken answer, worked out apart from the dispatcher: it could be read, and
        // no newer one was taken before it.
        const bool taken = r.answer.read && r.answer.request >= newestTaken;
        QStringList expected;
        if (taken) {
            newestTaken = r.answer.request;
            for (int token : r.tokens) {
                Alert &alert = alerts[token];
                if (!mayShow(alert))
                    continue;
                // The history's list is cut at ActiveAlerts::Listed, but the alerts beyond it are
                // still due.
                if (expected.size() < ActiveAlerts::Listed)
                    expected << QString::number(token);
                // An alert found only in the list is due only if it has a usable id. One without
                // must not be shown from the list, and check fails if it is.
                if (alert.usableId())
                    alert.owed = true;
            }
        }
        dispatcher->HistoryLogQuery(r.answer);
        const QStringList after = listedTokens();
        // An answer that is not taken must leave the list exactly as it was, order included.
        if (!taken && after != before)
            fail(QStringLiteral("an answer %1 changed the history's list from %2 to %3")
                     .arg(r.answer.read ? "older than one taken" : "not read", before.join(','),
                          after.join(',')));
        if (taken && after != expected)
            fail(QStringLiteral("the history lists %1 after an answer listing %2")
                     .arg(after.join(','), expected.join(',')));
    }

    // One click opens at most five of the alerts missed.
    void clickNotice()
    {
        const AlertReceivers::NoticeClicked clicked = screen.notice;
        // Cleared before the call because the callback may put up a new notice for the alerts
        // still left. Clearing afterwards would wipe that one out.
        screen.notice = nullptr;
        if (!clicked)
            return;
        // Only events added after this point belong to the click.
        const int before = screen.events.size();
        clicked();
        int opened = 0;
        for (int i = before; i < screen.events.size(); ++i)
            opened += screen.events[i].kind == Screen::Event::Old ? 1 : 0;
        if (opened > 5)
            fail(QStringLiteral("one click on the offline notice opened %1 popups").arg(opened));
    }

    void clickMini(int choice)
    {
        if (screen.minis.isEmpty())
            return;
        // Taken out of the list, so that each mini popup is clicked at most once.
        const QPair<alert_info, AlertReceivers::MiniClicked> mini
            = screen.minis.takeAt(choice % screen.minis.size());
        const int token = tokenOf(mini.first);
        const int before = screen.events.size();
        // Set just around the callback, so the popup it opens is recorded as Expanded and does not
        // count as a second showing.
        screen.expanding = token;
        mini.second(mini.first);
        screen.expanding = -1;
        int opened = 0;
        for (int i = before; i < screen.events.size(); ++i)
            opened += screen.events[i].kind == Screen::Event::Expanded ? 1 : 0;
        if (opened != 1)
            fail(QStringLiteral("the mini popup of alert #%1, clicked, opened %2 popups")
                     .arg(token)
                     .arg(opened));
    }

    // Toggles one group: a known one is lost, an unknown one gained. The dispatcher gets no call;
    // only svar::groups changes.
    void rebuild(int choice)
    {
        const int group = Toggled[choice % ToggledCount];
        if (known.contains(group))
            known.remove(group);
        else
            known.insert(group);
        applyGroups();
    }

    void resolve(int choice)
    {
        QList<int> active;
        for (const Alert &alert : qAsConst(alerts)) {
            if (alert.active)
                active << alert.token;
        }
        // Only the later lists and repeats change. An alert that is already due stays due until a
        // restart, even though it has ended.
        if (!active.isEmpty())
            alerts[active.at(choice % active.size())].active = false;
    }

    // Counts over the whole run, as events are not cleared by a restart. An alert shown once
    // before a restart and once after it counts as 2.
    int countShown(int token) const
    {
        int n = 0;
        for (const Screen::Event &e : screen.events)
            n += e.token == token && e.kind != Screen::Event::Expanded ? 1 : 0;
        return n;
    }

    QStringList listedTokens() const
    {
        QStringList tokens;
        for (const alert_info &alert : dispatcher->activeAlerts())
            tokens << QString::number(tokenOf(alert));
        return tokens;
    }

    // The rules that hold after every step.
    void check()
    {
        for (Alert &alert : alerts) {
            alert.shown = countShown(alert.token);
            // Never taken back, since the file outlasts a restart.
            if (alert.shown && alert.usableId())
                alert.filed = true; // seen, so filed
            const QString name
                = QStringLiteral("alert #%1 of %2").arg(alert.token).arg(alert.groupId());
            // Holds for alerts without a usable id too, and across restarts.
            if (alert.shown > 1)
                fail(QStringLiteral("%1 was shown %2 times").arg(name).arg(alert.shown));
            if (alert.shown && alert.nature() == Nature::Silent)
                fail(QStringLiteral("%1, a silent alert, was shown").arg(name));
            if (alert.shown && !alert.owed)
                fail(QStringLiteral("%1 was shown without being due").arg(name));
            if (alert.acks != alert.pushes)
                fail(QStringLiteral("%1 was pushed %2 times and acknowledged %3 times")
                         .arg(name)
                         .arg(alert.pushes)
                         .arg(alert.acks));
        }
        for (const QString &token : listedTokens()) {
            // value() gives a default Alert for a token outside the list, such as -1, where
            // indexing would be out of range. The test for a negative token then reports it.
            const Alert &alert = alerts.value(token.toInt());
            if (alert.nature() == Nature::Silent || token.toInt() < 0)
                fail(QStringLiteral("the history lists alert #%1 of %2")
                         .arg(token, alert.groupId()));
        }
        checkFile();
    }

    void checkFile()
    {
        QStringList lines = AlertFile(filePath).LoadAlerts();
        // One empty line at the start is accepted; an empty line after it counts as an empty id.
        if (!lines.isEmpty() && lines.first().isEmpty())
            lines.removeFirst();
        QSet<QString> keys;
        for (const QString &line : qAsConst(lines)) {
            if (line.isEmpty())
                fail(QStringLiteral("the alert file holds an empty id"));
            // Compared by idmatch::key and not as text, because repeat sends ids in other letter
            // case and such a pair must not be filed twice.
            if (keys.contains(idmatch::key(line)))
                fail(QStringLiteral("the alert file holds %1 twice").arg(line));
            keys.insert(idmatch::key(line));
        }
        // Goes one way only: an id seen must be in the file, while further ids in it are not
        // reported.
        for (const Alert &alert : qAsConst(alerts)) {
            if (alert.filed && !keys.contains(idmatch::key(alert.idText())))
                fail(QStringLiteral("alert #%1 (%2) was seen but is not in the alert file")
                         .arg(alert.token)
                         .arg(alert.idText()));
        }
    }

    // The link comes back, a setup succeeds, and the user clicks the notice
    // until it is gone: every alert due must have been shown once.
    void finish(int index)
    {
        Step last;
        last.kind = Step::Setup;
        last.a = 2;
        last.b = ToggledCount; // no rebuild
        perform(last);
        check();
        // Each click may bring the next notice. The limit of 1000 ends the loop if it keeps coming
        // back, and the test after it reports that.
        for (int clicks = 0; screen.notice && clicks < 1000 && result.ok; ++clicks) {
            clickNotice();
            check();
        }
        for (const Alert &alert : qAsConst(alerts)) {
            // Now every due alert has had its chance, so a count of 0 is a failure as well as a
            // count of 2.
            if (alert.owed && alert.shown != 1)
                fail(QStringLiteral("alert #%1 of %2 was due but shown %3 times")
                         .arg(alert.token)
                         .arg(alert.groupId())
                         .arg(alert.shown));
        }
        if (screen.notice)
            fail(QStringLiteral("the offline notice never went"));
        // The index given is the number of steps, one past the last, which marks a failure in this
        // closing part.
        if (!result.ok)
            result.failedStep = index;
    }

    QString filePath;
    // Declared before dispatcher, which holds a pointer to it, so the dispatcher is destroyed
    // first.
    Screen screen;
    std::unique_ptr<AlertDispatcher> dispatcher;
    QList<Alert> alerts;
    QSet<int> known;
    bool linkUp = true;
    // Goes on counting over restarts, so no two requests of a run share a number.
    quint64 requests = 0;
    quint64 newestTaken = 0;
    Result result;
};

Step randomStep(QRandomGenerator &random, bool nested)
{
    Step step;
    // One draw out of 100, with the branches as running totals: 30 in 100 raise an alert, 18 set
    // up, 2 are outages and the last 3 restarts. Nested steps are only raises (70) and setups
    // (30).
    const int pick = int(random.bounded(100));
    if (nested)
        step.kind = pick < 70 ? Step::RaiseAlert : Step::Setup;
    else if (pick < 30)
        step.kind = Step::RaiseAlert;
    else if (pick < 40)
        step.kind = Step::RepeatPush;
    else if (pick < 50)
        step.kind = Step::DropLink;
    else if (pick < 68)
        step.kind = Step::Setup;
    else if (pick < 78)
        step.kind = Step::ClickNotice;
    else if (pick < 86)
        step.kind = Step::ClickMini;
    else if (pick < 92)
        step.kind = Step::RebuildBar;
    else if (pick < 95)
        step.kind = Step::Resolve;
    else if (pick < 97)
        step.kind = Step::Outage;
    else
        step.kind = Step::Restart;
    // Raw numbers whatever the kind. The step reduces them by a remainder when it is played, so it
    // still finds a valid target after shrink has taken out other steps.
    step.a = int(random.bounded(1000));
    step.b = int(random.bounded(1000));
    step.c = int(random.bounded(8));
    // A nested 6 becomes 7, and 7 % 5 = 2 succeeds. Without this a nested setup could be late
    // itself, with an empty list of steps.
    if (step.kind == Step::Setup && nested && step.a % 5 == 1)
        step.a += 1; // a setup during a wait answers in time or fails
    // Only a late answer has a meantime, so only then are 1 to 3 nested steps drawn. The nesting
    // goes no deeper than this.
    if (step.kind == Step::Setup && !nested && step.a % 5 == 1) {
        const int count = 1 + int(random.bounded(3));
        for (int i = 0; i < count; ++i)
            step.during << randomStep(random, true);
    }
    return step;
}

} // namespace

// Uses the same remainders as Run, and the two must change together or the printed sequence would
// not be the one played.
QString Step::describe() const
{
    switch (kind) {
    case RaiseAlert:
        return QStringLiteral("raise an alert of %1%2, %3%4%5")
            .arg(QLatin1String(Catalogue[a % GroupCount].id))
            .arg(c & 4 ? " (id in capitals)" : "", formName(idForm(b)), c & 1 ? ", mini popup" : "",
                 c & 2 ? ", a Latin-1 byte" : "");
    case RepeatPush:
        // a is printed as it is, because the number of alerts to choose from is known only while
        // playing.
        return QStringLiteral("push active alert %1 again%2").arg(a).arg(b & 1 ? ", mini" : "");
    case DropLink: return QStringLiteral("drop the link");
    case Setup: {
        // Indexed by a % 5, in the order setup reads it: 0 fails, 1 is late, 2 to 4 succeed.
        static const char *outcomes[]
            = {"fails", "answers late", "succeeds", "succeeds", "succeeds"};
        QString text = QStringLiteral("setup whose active-alert call %1").arg(outcomes[a % 5]);
        if (b % 6 < ToggledCount)
            text += QStringLiteral(", the bar gaining or losing %1")
                        .arg(QLatin1String(Catalogue[Toggled[b % 6]].id));
        if (a % 5 == 1) {
            QStringList meanwhile;
            for (const Step &s : during)
                meanwhile << s.describe();
            text += QStringLiteral("; meanwhile: ") + meanwhile.join(QStringLiteral("; "));
        }
        return text;
    }
    case ClickNotice: return QStringLiteral("click the offline notice");
    case ClickMini: return QStringLiteral("click mini popup %1").arg(a);
    case RebuildBar:
        return QStringLiteral("rebuild the bar, gaining or losing %1")
            .arg(QLatin1String(Catalogue[Toggled[a % ToggledCount]].id));
    case Resolve: return QStringLiteral("active alert %1 ends").arg(a);
    case Restart: return QStringLiteral("the client stops and starts again");
    case Outage:
        return QStringLiteral("the link drops and %1 alerts are raised meanwhile").arg(1 + a % 9);
    }
    return QString();
}

QList<Step> generate(quint64 seed, int length)
{
    // Both halves of the seed are used, so seeds that differ only in the upper 32 bits give
    // different sequences. A seed always gives the same steps, and a greater length only adds to
    // their end.
    const quint32 words[] = {quint32(seed), quint32(seed >> 32)};
    QRandomGenerator random(words, words + 2);
    QList<Step> steps;
    for (int i = 0; i < length; ++i)
        steps << randomStep(random, false);
    return steps;
}

Result run(const QList<Step> &steps, const QString &folder)
{
    return Run(folder).play(steps);
}

// Meant for a sequence that fails. A cut is kept when the shorter run fails for any reason, which
// need not be the first one.
QList<Step> shrink(const QList<Step> &steps, const QString &folder)
{
    QList<Step> best = steps;
    // Passes repeat until one removes nothing, as a late cut can make an earlier one possible.
    // Each cut kept takes out at least one step, so this ends.
    for (bool fewer = true; fewer;) {
        fewer = false;
        // Chunks of the sequence left out, halving their size.
        for (int chunk = qMax(1, int(best.size()) / 2); chunk >= 1; chunk /= 2) {
            // Eight steps are tried in chunks of 4, 2 and 1. After a cut from stays where it is,
            // since the next chunk has moved up to it; a chunk reaching past the end is just
            // shorter.
            for (int from = 0; from < best.size();) {
                const QList<Step> without = best.mid(0, from) + best.mid(from + chunk);
                if (run(without, folder).ok) {
                    // Without this chunk the run passes, so it is kept and the next one tried.
                    from += chunk;
                    continue;
                }
                best = without;
                fewer = true;
            }
        }
        // What happens during a late answer, step by step.
        for (int i = 0; i < best.size(); ++i) {
            // The same method with single steps. A setup may end up with nothing in its meantime
            // and is then still a late answer.
            for (int j = 0; j < best[i].during.size();) {
                QList<Step> without = best;
                without[i].during.removeAt(j);
                if (run(without, folder).ok) {
                    ++j;
                    continue;
                }
                best = without;
                fewer = true;
            }
        }
    }
    return best;
}

// Numbers from 1, while failedStep counts from 0: a failedStep of 4 is the line numbered 5.
QString describe(const QList<Step> &steps)
{
    QStringList lines;
    for (int i = 0; i < steps.size(); ++i)
        lines << QStringLiteral("  %1. %2").arg(i + 1).arg(steps[i].describe());
    return lines.join(QLatin1Char('\n'));
}

} // namespace alertchecker
