#pragma once
// How the client handlers misbehave, as scripted through the control
// interface. Lives in the hub, on the main thread.
#include <QList>
#include <QString>

struct ChBehaviour
{
    // Persistent settings.
    int gapMs = 50;       // pause between two writes, so each arrives as a read of its own
    bool noPong = false;  // pings are recorded but never answered
    bool noReply = false; // signals are recorded but never answered

    // One-shots for the next JSON signal sent on any connection.
    int splitNext = 0;     // cut the ciphertext into this many writes
    QString coalesceNext;  // "announce": announcement and ciphertext in one write;
                           // "messages": this and the following message in one write
    int dropAfterNext = 0; // only the first N writes go out, then the connection is aborted

    // The key hand-over of the next connections.
    int keyFaultCount = 0;
    QString keyFaultMode; // "normal", "length" (a key of keyFaultLength bytes), "none", "garbage"
    int keyFaultLength = 31;
    QList<int> keySplitAt; // the key message is cut at these offsets, one write per piece

    // Scripted answers.
    int connectAnswerCount = 0;
    QString connectAnswer; // "connectError", "alreadyLoggedIn" or "none" (no answer)
    int forceLogoutResultCount = 0;
    QString forceLogoutResult;
    int forceLogoutSilentCount = 0; // so many "forceLogoutRequest" get no answer
};
