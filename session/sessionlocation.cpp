// SessionControl: choosing the site and location the client registers at.
#include "comms/apicalls.h"
#include "core/locationtext.h"
#include "core/log.h"
#include "core/svar.h"
#include "session/sessioncontrol.h"
#include "session/sessionview.h"

namespace {

QString storedLocationText()
{
    if (svar::np_ss.flag(gset::StaticLocation))
        return svar::np_ss.text(gset::StaticLocationId);
    return svar::np_us.text(uset::rememberedLocation);
}

// Fills the site and location from a stored location text, with the site's
// client-handler address from the known sites; false when the text has too
// few fields.
bool readStoredLocation(const QString &stored, site &s, location &l)
{
    if (!locationtext::decode(stored, s, l))
        return false;
    for (const site &known : qAsConst(svar::sites)) {
        if (known.id == s.id)
            s.jclih = known.jclih;
    }
    return true;
}

} // namespace

void SessionControl::pickLocation(bool forced, bool displayChanged)
{
    if (pickerOpen) {
        // A setup that comes while the card is open (a reconnect's) goes on
        // with the current location; the card's answer comes after it.
        if (locationValidate(svar::current_site.id, svar::current_location.id))
            finishConnectScript();
        else
            setState(State::ChoosingLocation);
        return;
    }
    if (!locationRequested) {
        jlog() << "Checking for stored location";
        const QString stored = storedLocationText();
        site s = svar::current_site;
        location l = svar::current_location;
        bool tried = false;
        if (!stored.isEmpty() && svar::FirstLogin) {
            if (locationtext::fieldCount(stored) == 4)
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
    pickerOpen = true;
    setState(State::ChoosingLocation);
    view.openLocationCard(forced, displayChanged);
}

// A receive-only station never asks its user: it takes its current location,
// else its stored one (static, then remembered); when none is valid the
// location card opens forced, once, so an administrator can set it.
void SessionControl::pickStationLocation()
{
    if (locationValidate(svar::current_site.id, svar::current_location.id)) {
        finishConnectScript();
        return;
    }
    QStringList candidates;
    if (svar::np_ss.flag(gset::StaticLocation))
        candidates << svar::np_ss.text(gset::StaticLocationId);
    candidates << svar::np_us.text(uset::rememberedLocation);
    for (const QString &stored : candidates) {
        if (acceptStoredLocation(stored))
            return;
    }
    // The supervision test has nobody to answer a card.
    if (testMode) {
        jwarn() << "Supervision test: no valid location is stored";
        view.exitApplication(true);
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

bool SessionControl::acceptStoredLocation(const QString &stored)
{
    site s;
    location l;
    if (stored.isEmpty() || !readStoredLocation(stored, s, l) || !locationValidate(s.id, l.id))
        return false;
    jlog() << "Trying stored location";
    locationPicked(s, l);
    return true;
}

bool SessionControl::locationValidate(const QString &siteID, const QString &locationID)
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

void SessionControl::locationPicked(site chosenSite, location chosenLocation)
{
    svar::current_site = chosenSite;
    svar::current_location = chosenLocation;
    svar::np_ss.setValue(gset::StaticLocationId,
                         svar::np_ss.flag(gset::StaticLocation)
                             ? locationtext::encode(chosenSite, chosenLocation)
                             : QString());
    view.setLoadIcon(false);
    jlog() << "Load icon call - set location picked";
    jlog() << "Location set complete" << chosenSite.name << chosenLocation.name;
    pickerOpen = false;
    locationRequested = false;
    emit LocationSet();
    finishConnectScript();
}

void SessionControl::locationNotPicked()
{
    pickerOpen = false;
    jlog() << "Load icon call - set location refused";
    locationRequested = false;
    setupRunning = false;
    // The card also goes when a choice was made; the setup has moved on
    // then, as it has when a reconnect's setup finished behind the card.
    if (!svar::FirstLogin && current == State::ChoosingLocation)
        settle();
}

bool SessionControl::siteAcceptable(const site &chosen) const
{
    // During the first setup there is no site to keep: finishing it ends
    // the client on the fatal card instead.
    if (!chosen.jclih.isEmpty() || svar::FirstLogin)
        return true;
    jwarn() << "Site refused, it has no client handler address:" << chosen.name;
    return false;
}

void SessionControl::setLocation()
{
    if (setupRunning) {
        jlog() << "Connect script is in use";
        return;
    }
    jlog() << "User wants to set location";
    locationRequested = true;
    configureScript();
}
