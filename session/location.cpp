// MainWindow: choosing the site and location the client registers at.
#include "comms/apicalls.h"
#include "core/log.h"
#include "core/svar.h"
#include "session/MainWindow.h"
#include "settings/settings.h"

namespace {

const QString Separator = QStringLiteral("~");

QString storedLocationText()
{
    if (svar::np_ss.flag(gset::StaticLocation))
        return svar::np_ss.text(gset::StaticLocationId);
    return svar::np_us.text(QStringLiteral("u_remloc"));
}

// Fills the site and location from a stored location text; false when the
// text has fewer than four fields.
bool readStoredLocation(const QString &stored, site &s, location &l)
{
    const QStringList fields = stored.split(Separator);
    if (fields.size() < 4)
        return false;
    s.id = fields.at(0);
    s.name = fields.at(1);
    l.id = fields.at(2);
    l.name = fields.at(3);
    l.siteid = s.id;
    for (const site &known : qAsConst(svar::sites)) {
        if (known.id == s.id)
            s.jclih = known.jclih;
    }
    return true;
}

} // namespace

void MainWindow::pickLocation(bool forced, bool displayChanged)
{
    if (pickerOpen)
        return;
    if (!locationRequested) {
        jlog() << "Checking for stored location";
        const QString stored = storedLocationText();
        site s = svar::current_site;
        location l = svar::current_location;
        bool tried = false;
        if (!stored.isEmpty() && svar::FirstLogin) {
            if (stored.split(Separator).size() == 4)
                jlog() << "Trying stored location";
            readStoredLocation(stored, s, l);
            tried = true;
        }
        if (locationValidate(s.id, l.id)) {
            locationPicked(s, l);
            return;
        }
        forced = true;
        if (tried || !svar::FirstLogin) {
            jlog() << "Current location invalid";
            displayChanged = true;
        }
    }
    settings *card = cardBesideBar(5);
    pickerOpen = true;
    card->populateDropDowns(svar::current_site.id, forced, displayChanged);
    card->show();
    connect(card, &settings::LocationSet, this, &MainWindow::locationPicked);
    connect(card, &QObject::destroyed, this, &MainWindow::locationNotPicked);
}

// A receive-only station never asks its user: it takes its current location,
// else its stored one (static, then remembered); when none is valid the
// location card opens forced, once, so an administrator can set it.
void MainWindow::pickStationLocation()
{
    if (locationValidate(svar::current_site.id, svar::current_location.id)) {
        finishConnectScript();
        return;
    }
    QStringList candidates;
    if (svar::np_ss.flag(gset::StaticLocation))
        candidates << svar::np_ss.text(gset::StaticLocationId);
    candidates << svar::np_us.text(QStringLiteral("u_remloc"));
    for (const QString &stored : candidates) {
        if (acceptStoredLocation(stored))
            return;
    }
    if (!stationCardShown) {
        stationCardShown = true;
        jlog() << "Current location invalid";
        pickLocation(true, false);
        return;
    }
    finishConnectScript();
}

bool MainWindow::acceptStoredLocation(const QString &stored)
{
    site s;
    location l;
    if (stored.isEmpty() || !readStoredLocation(stored, s, l) || !locationValidate(s.id, l.id))
        return false;
    jlog() << "Trying stored location";
    locationPicked(s, l);
    return true;
}

bool MainWindow::locationValidate(QString siteID, QString locationID)
{
    if (svar::sites.isEmpty() || svar::locations.isEmpty()) {
        jlog() << "Empty site and location lists...";
        if (!svar::api->getSitesAndLocations())
            jlog() << "Sites and locations query failed!";
    }
    bool siteFound = false;
    for (const site &s : qAsConst(svar::sites))
        siteFound = siteFound || s.id == siteID;
    bool locationFound = false;
    for (const location &l : qAsConst(svar::locations))
        locationFound = locationFound || l.id == locationID;
    return siteFound && locationFound;
}

void MainWindow::locationPicked(site chosenSite, location chosenLocation)
{
    svar::current_site = chosenSite;
    svar::current_location = chosenLocation;
    if (svar::np_ss.flag(gset::StaticLocation)) {
        svar::np_ss.setValue(
            gset::StaticLocationId,
            QStringList {chosenSite.id, chosenSite.name, chosenLocation.id, chosenLocation.name}
                .join(Separator));
    } else {
        svar::np_ss.setValue(gset::StaticLocationId, QString());
    }
    setLoadIcon(false);
    jlog() << "Load icon call - set location picked";
    jlog() << "Location set complete" << chosenSite.name << chosenLocation.name;
    pickerOpen = false;
    locationRequested = false;
    emit LocationSet();
    finishConnectScript();
}

void MainWindow::locationNotPicked()
{
    pickerOpen = false;
    jlog() << "Load icon call - set location refused";
    locationRequested = false;
    setupRunning = false;
}

void MainWindow::setLocation()
{
    if (setupRunning) {
        jlog() << "Connect script is in use";
        return;
    }
    jlog() << "User wants to set location";
    locationRequested = true;
    configureScript();
}

void MainWindow::on_btnLocation_clicked()
{
    setLocation();
}
