/*
 * Enables high-DPI handling before QApplication exists, then runs the client.
 */
#include "app/startup.h"
#include "settings/hidpi.h"
#include <QApplication>

int main(int argc, char *argv[])
{
    hidpi::enable();
    QApplication app(argc, argv);
    return startup::run(app.arguments());
}
