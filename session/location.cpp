// MainWindow: location selection, handed over to the session, and the
// location card it opens.
#include "core/cards.h"
#include "core/svar.h"
#include "session/MainWindow.h"
#include "settings/settings.h"

void MainWindow::pickLocation(bool forced, bool displayChanged)
{
    control->pickLocation(forced, displayChanged);
}

bool MainWindow::locationValidate(QString siteID, QString locationID)
{
    return control->locationValidate(siteID, locationID);
}

void MainWindow::locationPicked(site chosenSite, location chosenLocation)
{
    control->locationPicked(chosenSite, chosenLocation);
}

void MainWindow::locationNotPicked()
{
    control->locationNotPicked();
}
void MainWindow::setLocation()
{
    control->setLocation();
}
void MainWindow::on_btnLocation_clicked()
{
    setLocation();
}

void MainWindow::openLocationCard(bool forced, bool displayChanged)
{
    settings *dialog = cardBesideBar(card::Location);
    // Filled and given its site check before it is shown, so the user cannot choose from an
    // unprepared card.
    dialog->populateDropDowns(svar::current_site.id, forced, displayChanged);
    dialog->setSiteCheck([this](const site &chosen) { return control->siteAcceptable(chosen); });
    dialog->show();
    // Both signals go straight to the session, bypassing the window's slots of the same names.
    // destroyed() fires however the card ended, so locationNotPicked() also runs after a
    // successful pick and must cope with that.
    connect(dialog, &settings::LocationSet, control, &SessionControl::locationPicked);
    connect(dialog, &QObject::destroyed, control, &SessionControl::locationNotPicked);
}
