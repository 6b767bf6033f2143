/*
 * Checks what becomes of an incoming alert: dropped, recorded, or shown small or in full, and with
 * which sound, icon and site name. DispatchDecision works on an Inputs value alone, in which the
 * active list and the file cache are functions, so the tests need neither a window nor files. The
 * helper inputs() builds the same groups, sites and locations for every test, and a row changes
 * the alert and the switches. New alerts go through decide, a clicked mini popup through expand,
 * and mayShow answers for a group alone.
 */
#include "alerts/dispatchdecision.h"
#include <QtTest>

using Outcome = DispatchDecision::Outcome;
// Lets the enum travel through QVariant, which the outcome column and its QFETCH need.
Q_DECLARE_METATYPE(Outcome)

namespace {

// The name is the id without its first four characters, so grp-fire is named fire; ids passed here
// need the grp- prefix.
alert_group group(const QString &id, const QString &icon, const QString &audio, bool silent = false,
                  bool receiveonly = false)
{
    alert_group g;
    g.id = id;
    g.name = id.mid(4);
    g.icon = icon;
    g.audio = audio;
    g.silent = silent;
    g.receiveonly = receiveonly;
    return g;
}

// Sets nothing but the id and the group; location, site name and message keep their defaults.
alert_info activeAlert(const QString &initid)
{
    alert_info a;
    a.initid = initid;
    a.alertgroupid = "grp-fire";
    return a;
}

// The user's groups, the organisation and the cache a row starts from;
// `flags` names the preferences and switches that are on.
DispatchDecision::Inputs inputs(const QString &flags)
{
    DispatchDecision::Inputs in;
    // One group for each case: grp-medical has no sound, grp-silent has one that must not be
    // played, grp-drill is receive-only, and the names of grp-odd contain folders.
    in.groups = {group("grp-fire", "fire.png", "fire.wav"), group("grp-medical", "medical.png", ""),
                 group("grp-silent", "panic.png", "panic.wav", true),
                 group("grp-drill", "drill.png", "drill.wav", false, true),
                 group("grp-odd", "../../etc/odd.png", "sub/odd.wav")};
    // site-north comes second on purpose: a lookup that just took the first site would give South
    // Campus and fail most rows.
    in.sites = {{"site-south", "South Campus", "127.0.0.1:18502"},
                {"site-north", "North Campus", "127.0.0.1:18501"}};
    in.locations
        = {{"loc-n-lab", "Laboratory", "site-north"}, {"loc-ghost", "Nowhere", "site-gone"}};
    in.seen = [](const QString &initid) { return initid.toUpper() == "A1B2-EARLIER"; };
    in.cacheDir = "/cache/";
    // The files of the drill group are not fetched yet.
    in.isCached = [](const QString &path) { return !path.startsWith("/cache/drill."); };
    // Whole words are compared, so "nopopup" does not also switch on another flag; an unknown word
    // is ignored without a message.
    const QStringList on = flags.split(' ', Qt::SkipEmptyParts);
    in.muted = on.contains("muted");
    in.flashing = on.contains("flashing");
    in.floodModeOn = on.contains("flood");
    in.floodNoPopup = on.contains("nopopup");
    in.historyOpen = on.contains("history");
    return in;
}

} // namespace

// The outcome of one alert from the alert, the active list, the groups and
// the preferences, without a window.
class DispatchDecisionTest : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void expandedMiniPopup();
    void mayShow_data();
    void mayShow();
};

// Each row gives the alert, the switches and everything expected of the decision. An alert that is
// dropped or silent keeps its site name as sent and has no sound, icon or effects.
void DispatchDecisionTest::decide_data()
{
    QTest::addColumn<QString>("initid");
    QTest::addColumn<QString>("groupid");
    QTest::addColumn<QString>("locationid");
    QTest::addColumn<bool>("mini");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("sound");    // path played, empty for none
    QTest::addColumn<QString>("icon");     // icon path of a full popup
    QTest::addColumn<QString>("sitename"); // of the alert as it goes on
    QTest::addColumn<QString>("effects");  // noflash, killable, history

    // The alert's site name as received is "Sent Site".
    QTest::newRow("full, flashing")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << false << "flashing" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "North Campus"
        << "";
    // An empty list of flags means that flashing is off, hence noflash. It is expected for full
    // popups: the mini and duplicate rows without the flag leave it out.
    QTest::newRow("u_flashing false never flashes")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << false << "" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "North Campus"
        << "noflash";
    QTest::newRow("duplicate initid in other letter case")
        << "A1B2-EARLIER"
        << "grp-fire"
        << "loc-n-lab" << false << "flashing" << Outcome::Duplicate << ""
        << ""
        << "Sent Site"
        << "";
    // The mini setting does not get round the check for duplicates, so an alert already in the
    // list is not announced a second time in small form.
    QTest::newRow("duplicate as a mini alert too")
        << "a1b2-earlier"
        << "grp-fire"
        << "loc-n-lab" << true << "" << Outcome::Duplicate << ""
        << ""
        << "Sent Site"
        << "";
    QTest::newRow("unknown group")
        << "i-1"
        << "grp-none"
        << "loc-n-lab" << false << "flashing" << Outcome::UnknownGroup << ""
        << ""
        << "Sent Site"
        << "";
    QTest::newRow("group id in other letter case")
        << "i-1"
        << "GRP-Fire"
        << "loc-n-lab" << false << "flashing" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "North Campus"
        << "";
    // History is open here, yet no refresh is expected: a silent alert is not recorded, so the
    // list has nothing new to show.
    QTest::newRow("silent group sounds nothing, even unmuted with a sound")
        << "i-1"
        << "grp-silent"
        << "loc-n-lab" << false << "flashing history" << Outcome::Silent << ""
        << ""
        << "Sent Site"
        << "";
    QTest::newRow("silent group as a mini alert")
        << "i-1"
        << "grp-silent"
        << "loc-n-lab" << true << "" << Outcome::Silent << ""
        << ""
        << "Sent Site"
        << "";
    // The icon path stays empty because it belongs to a full popup; expand supplies it if the user
    // clicks.
    QTest::newRow("mini popup sounds and is recorded")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << true << "flashing history" << Outcome::MiniPopup << "/cache/fire.wav"
        << ""
        << "North Campus"
        << "history";
    QTest::newRow("mini popup muted") << "i-1"
                                      << "grp-fire"
                                      << "loc-n-lab" << true << "muted" << Outcome::MiniPopup << ""
                                      << ""
                                      << "North Campus"
                                      << "";
    // Muting removes the sound alone; the popup, its icon and its flashing stay.
    QTest::newRow("muted full alert")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << false << "muted flashing" << Outcome::FullPopup << ""
        << "/cache/fire.png"
        << "North Campus"
        << "";
    // A group with no sound name stays quiet. The built-in sound is for a name that is given but
    // cannot be used, as with grp-drill.
    QTest::newRow("group without a sound")
        << "i-1"
        << "grp-medical"
        << "loc-n-lab" << false << "flashing" << Outcome::FullPopup << ""
        << "/cache/medical.png"
        << "North Campus"
        << "";
    QTest::newRow("receive-only group is shown like any other")
        << "i-1"
        << "grp-medical"
        << "loc-n-lab" << false << "flashing" << Outcome::FullPopup << ""
        << "/cache/medical.png"
        << "North Campus"
        << "";
    // Each file falls back by itself to one compiled into the program, so an alert that arrives
    // before the download is still seen and heard.
    QTest::newRow("files not fetched yet: the built-in sound and icon")
        << "i-1"
        << "grp-drill"
        << "loc-n-lab" << false << "flashing" << Outcome::FullPopup << ":/sounds/alert.wav"
        << ":/icons/icon.png"
        << "North Campus"
        << "";
    QTest::newRow("history open is refreshed")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << false << "flashing history" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "North Campus"
        << "history";
    // The location finds no site, so the name sent with the alert is kept instead of being
    // emptied.
    QTest::newRow("unknown location keeps the site name")
        << "i-1"
        << "grp-fire"
        << "loc-elsewhere" << false << "flashing" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "Sent Site"
        << "";
    QTest::newRow("location of an unknown site keeps the site name")
        << "i-1"
        << "grp-fire"
        << "LOC-GHOST" << false << "flashing" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "Sent Site"
        << "";
    QTest::newRow("location in other letter case")
        << "i-1"
        << "grp-fire"
        << "LOC-N-LAB" << false << "flashing" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "North Campus"
        << "";
    // Flood mode overrules the flashing preference and marks the popup as one that KillPopups may
    // close.
    QTest::newRow("flood mode never flashes and goes on KillPopups")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << false << "flashing flood" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "North Campus"
        << "noflash killable";
    // RecordOnly has no popup, so noflash and killable are absent although flood mode is on. The
    // sound and the history refresh do not depend on a popup.
    QTest::newRow("flood without popups still records and sounds")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << false << "flashing flood nopopup history" << Outcome::RecordOnly
        << "/cache/fire.wav"
        << ""
        << "North Campus"
        << "history";
    QTest::newRow("no-popup switch outside flood mode shows the popup")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << false << "flashing nopopup" << Outcome::FullPopup << "/cache/fire.wav"
        << "/cache/fire.png"
        << "North Campus"
        << "";
    // Mini popups take precedence over the no-popup switch, and they are not marked killable even
    // in flood mode.
    QTest::newRow("flood mode with mini popups")
        << "i-1"
        << "grp-fire"
        << "loc-n-lab" << true << "flood nopopup" << Outcome::MiniPopup << "/cache/fire.wav"
        << ""
        << "North Campus"
        << "";
    QTest::newRow("file names outside the cache are not used")
        << "i-1"
        << "grp-odd"
        << "loc-n-lab" << false << "flashing" << Outcome::FullPopup << ":/sounds/alert.wav"
        << ":/icons/icon.png"
        << "North Campus"
        << "";
}

// Compares the whole decision, not just its outcome, so that a side effect in the wrong case is
// noticed.
void DispatchDecisionTest::decide()
{
    QFETCH(QString, initid);
    QFETCH(QString, groupid);
    QFETCH(QString, locationid);
    QFETCH(bool, mini);
    QFETCH(QString, flags);
    QFETCH(Outcome, outcome);
    QFETCH(QString, sound);
    QFETCH(QString, icon);
    QFETCH(QString, sitename);
    QFETCH(QString, effects);

    alert_info alert;
    alert.initid = initid;
    alert.alertgroupid = groupid;
    alert.locationid = locationid;
    alert.sitename = "Sent Site";
    alert.message = "Smoke in the east stairwell";
    const DispatchDecision d = DispatchDecision::decide(alert, mini, inputs(flags));

    QCOMPARE(d.outcome, outcome);
    QCOMPARE(d.soundPath, sound);
    QCOMPARE(d.iconPath, icon);
    QCOMPARE(d.alert.sitename, sitename);
    // The site name is the one field that may be replaced; text and id must come through as
    // received, with the letter case of the id unchanged.
    QCOMPARE(d.alert.message, alert.message);
    QCOMPARE(d.alert.initid, initid);
    // These search for a part of the text, so no effect word may be contained in another one.
    QCOMPARE(d.noFlash, effects.contains("noflash"));
    QCOMPARE(d.killable, effects.contains("killable"));
    QCOMPARE(d.refreshHistory, effects.contains("history"));
    // Recording follows from the outcome. Duplicate, UnknownGroup and Silent must leave no entry,
    // while a mini popup does leave one.
    QCOMPARE(d.records(), outcome == Outcome::FullPopup || outcome == Outcome::RecordOnly
                              || outcome == Outcome::MiniPopup);
    if (groupid == "grp-odd")
        QCOMPARE(d.refusedNames, QStringList({"sub/odd.wav", "../../etc/odd.png"}));
    else
        QVERIFY(d.refusedNames.isEmpty());
}

// A clicked mini popup: shown in full, its sound again, even when its id is
// in the active list; without its group, silently with the built-in icon.
void DispatchDecisionTest::expandedMiniPopup()
{
    // This id is one that seen() reports as known; decide would call the alert a duplicate, but a
    // mini popup's alert was recorded on arrival, so expand must not be stopped by that.
    alert_info alert = activeAlert("a1b2-earlier");
    const DispatchDecision d = DispatchDecision::expand(alert, inputs("flashing"));
    QCOMPARE(d.outcome, Outcome::Expanded);
    QCOMPARE(d.soundPath, QString("/cache/fire.wav"));
    QCOMPARE(d.iconPath, QString("/cache/fire.png"));
    QVERIFY(!d.noFlash);
    // The entry was made when the mini popup appeared; recording again would list one alert twice.
    QVERIFY(!d.records());
    // The group can disappear between arrival and click. decide would answer UnknownGroup, but
    // here the user has asked for the alert, so it opens all the same.
    alert.alertgroupid = "grp-gone";
    const DispatchDecision gone = DispatchDecision::expand(alert, inputs("muted"));
    QCOMPARE(gone.outcome, Outcome::Expanded);
    QCOMPARE(gone.soundPath, QString());
    QCOMPARE(gone.iconPath, QString(":/icons/icon.png"));
}

// Membership and the silent mark decide: receive-only does not hide an alert, while a silent group
// and one the user is not in both do.
void DispatchDecisionTest::mayShow_data()
{
    QTest::addColumn<QString>("groupid");
    QTest::addColumn<bool>("shown");
    QTest::newRow("the user's group") << "grp-fire" << true;
    QTest::newRow("in other letter case") << "GRP-FIRE" << true;
    QTest::newRow("receive-only") << "grp-drill" << true;
    QTest::newRow("silent") << "grp-silent" << false;
    QTest::newRow("a group of other users") << "grp-other" << false;
}

void DispatchDecisionTest::mayShow()
{
    QFETCH(QString, groupid);
    QFETCH(bool, shown);
    alert_info alert = activeAlert("i-1");
    alert.alertgroupid = groupid;
    // Only the groups are passed on, so preferences and the active list have no part in this
    // answer.
    QCOMPARE(DispatchDecision::mayShow(alert, inputs("").groups), shown);
}

QTEST_GUILESS_MAIN(DispatchDecisionTest)
#include "test_dispatchdecision.moc"
