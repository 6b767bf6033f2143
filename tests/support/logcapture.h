#pragma once
#include <QStringList>
#include <QtGlobal>

// Collects every message of Qt's debug stream while it lives (and still
// passes them on to the previous handler, so test output keeps them).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    QString text() const { return lines().join(QLatin1Char('\n')); }
    bool contains(const QString &fragment) const;
    // How many lines contain the fragment.
    int count(const QString &fragment) const;
    void clear();

private:
    QtMessageHandler previous;
};
