#pragma once
#include <QString>

// The script that installs the checked copy once the client has quit. It is
// started with the old client's process id as its one argument and, writing
// every step to the support log:
//
//  1. waits for that process to end (at most `exitWaitSeconds`; otherwise it
//     changes nothing);
//  2. renames the installed bundle aside and the copy into its place; when
//     the copy lacks its executable or a rename fails, it puts the installed
//     bundle back and starts it;
//  3. starts the new bundle and waits (at most `startWaitSeconds`) for it to
//     create `startedFile`; without that word it ends the new client where
//     it can, puts the old bundle back and starts it;
//  4. deletes the old bundle only then, and the working folder (image,
//     signature, marker and the script itself) in every case.
struct SwapScript
{
    static constexpr int ExitWaitSeconds = 30;
    static constexpr int StartWaitSeconds = 60;

    QString bundle;      // the installed bundle
    QString fresh;       // the checked copy beside it
    QString aside;       // where the installed bundle waits meanwhile
    QString appFileName; // the executable in Contents/MacOS
    QString folder;      // the update's working folder
    QString scriptFile;  // this script, inside the folder
    QString startedFile; // the new client's word, inside the folder
    QString logFile;     // the support log
    QString startOld;    // the script line that starts the installed bundle
    QString startNew;    // the line that starts the new one, asking for word
    int exitWaitSeconds = ExitWaitSeconds;
    int startWaitSeconds = StartWaitSeconds;

    // The script: an empty first line, then one line per step, the last one
    // without a line break.
    QString text() const;
};
