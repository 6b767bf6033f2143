#pragma once
// The client-handler bootstrap key and IV of a state folder: 32 and 16
// hexadecimal digits, drawn at random at first start and kept owner-only in
// "bootstrap.json", so no key is ever built into the simulator and a demo
// keeps its pair from one start to the next.
#include <QString>

class BootstrapPair
{
public:
    // Reads the pair, or makes and saves a new one when it is missing or
    // unusable; false with a reason on failure.
    bool ensure(const QString &stateDir, QString *error);

    QString key() const { return keyText; }
    QString iv() const { return ivText; }

private:
    bool read(const QString &path);

    QString keyText;
    QString ivText;
};
