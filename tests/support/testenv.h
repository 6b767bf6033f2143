#pragma once
#include <QTemporaryDir>

// Gives a test its own configuration, runtime, state and temporary folders, opens
// the client's two stores there and points the deployment values at a
// defaults file of its own.
class TestEnv
{
public:
    TestEnv();
    QString root() const { return dir.path(); }
    // Removes both stores' contents and reopens them.
    void resetStores();

private:
    void useDeployment();

    QTemporaryDir dir;
};
