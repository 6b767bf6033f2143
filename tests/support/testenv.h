#pragma once
#include <QTemporaryDir>

// Gives a test its own configuration, runtime and temporary folders, and
// opens the client's two stores there.
class TestEnv
{
public:
    TestEnv();
    QString root() const { return dir.path(); }
    // Removes both stores' contents and reopens them.
    void resetStores();

private:
    QTemporaryDir dir;
};
