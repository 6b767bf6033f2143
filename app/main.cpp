#include "app/startup.h"
#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The images live in the static client library: pull them in.
    Q_INIT_RESOURCE(resources);
    return startup::run(app.arguments());
}
