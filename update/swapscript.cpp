/*
 * Builds a shell script as a list of lines joined by line breaks. The script first sets its
 * variables from the struct's paths, then defines its functions, then runs the steps from top to
 * bottom. A step that cannot go on ends in finish(), directly or through give_up(), and finish()
 * exits, so each later step can rely on the earlier ones.
 */
#include "update/swapscript.h"
#include "platform/updateplatform.h"
#include <QStringList>

// How often a wait looks again: five times a second.
static constexpr int ChecksPerSecond = 5;

// Needs every field filled in. startOld and startNew go in unchanged and must be whole shell
// lines. startNew has to leave the client in the background: the next line takes its process id
// from $!, and the wait for the marker begins only after that.
QString SwapScript::text() const
{
    // The result stands bare after "bundle=" and the like, so it must be a single shell word even
    // for a path with blanks.
    const auto word = [](const QString &path) { return UpdatePlatform::scriptArgument(path); };
    // The executable inside the fresh copy, tested before anything is renamed.
    const QString executable = word(UpdatePlatform::executablePath(fresh, appFileName));
    // Waits count looks: 30 s at 5 a second are 150, 60 s are 300. If the old client does not
    // quit, the script calls finish() and not give_up(), as that client still runs and must not be
    // started again. A leftover $aside is removed first, because mv would put the bundle inside an
    // existing folder. If the second mv fails, $aside is moved back before give_up() starts it.
    // finish() deletes the script and exits within one function, which the shell has already read.
    const QStringList lines {
        QString(),
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("# Installs the new version once the client has quit."),
        QStringLiteral("bundle=") + word(bundle),
        QStringLiteral("fresh=") + word(fresh),
        QStringLiteral("aside=") + word(aside),
        QStringLiteral("folder=") + word(folder),
        QStringLiteral("started=") + word(startedFile),
        QStringLiteral("log=") + word(logFile),
        QStringLiteral("old_pid=${1-}"),
        QStringLiteral("new_pid="),
        QStringLiteral("say() { printf '%s info Update script: %s\\n' \"$(date "
                       "'+%Y-%m-%dT%H:%M:%S')\" \"$*\" >>\"$log\" 2>/dev/null; }"),
        QStringLiteral("old_gone() { [ -z \"$old_pid\" ] || ! kill -0 \"$old_pid\" 2>/dev/null; }"),
        QStringLiteral("new_started() { [ -e \"$started\" ]; }"),
        // wait_for TEST CHECKS: true once TEST holds, false after CHECKS looks.
        QStringLiteral("wait_for() { n=0; until \"$1\"; do [ \"$n\" -ge \"$2\" ] && return 1; "
                       "sleep 0.2; n=$((n + 1)); done; }"),
        // The start line may end in "&": it stands on a line of its own.
        QStringLiteral("start_old() {"),
        QStringLiteral("say \"Starting the installed version\""),
        startOld,
        QStringLiteral("}"),
        QStringLiteral("finish() { rm -rf \"$folder\"; rm -f ") + word(scriptFile)
            + QStringLiteral("; exit \"$1\"; }"),
        QStringLiteral("give_up() { say \"$1: the installed version stays\"; rm -rf \"$fresh\" "
                       "2>/dev/null; start_old; finish 1; }"),
        QStringLiteral("say \"Waiting for the client (process $old_pid) to quit\""),
        QStringLiteral("if ! wait_for old_gone %1; then say \"The client did not quit: nothing "
                       "was changed\"; finish 1; fi")
            .arg(exitWaitSeconds * ChecksPerSecond),
        QStringLiteral("if [ ! -f %1 ] || [ ! -x %1 ]; then give_up \"The new version has no "
                       "executable\"; fi")
            .arg(executable),
        QStringLiteral("if [ -e \"$aside\" ] || [ -L \"$aside\" ]; then say \"Removing $aside\"; "
                       "rm -rf \"$aside\" || give_up \"An earlier old version could not be "
                       "removed\"; fi"),
        QStringLiteral("say \"Moving $bundle aside to $aside\""),
        QStringLiteral("mv \"$bundle\" \"$aside\" || give_up \"The installed version could not "
                       "be moved aside\""),
        QStringLiteral("say \"Moving $fresh into place\""),
        QStringLiteral("if ! mv \"$fresh\" \"$bundle\"; then mv \"$aside\" \"$bundle\"; give_up "
                       "\"The new version could not be moved into place\"; fi"),
        QStringLiteral("say \"Starting the new version\""),
        startNew,
        QStringLiteral("new_pid=$!"),
        QStringLiteral("if wait_for new_started %1; then say \"The new version has started: "
                       "removing $aside\"; rm -rf \"$aside\" || say \"The old version could not "
                       "be removed\"; finish 0; fi")
            .arg(startWaitSeconds * ChecksPerSecond),
        QStringLiteral("say \"The new version did not report its start within %1 s: putting the "
                       "installed version back\"")
            .arg(startWaitSeconds),
        QStringLiteral("[ -n \"$new_pid\" ] && kill \"$new_pid\" 2>/dev/null"),
        QStringLiteral("mv \"$bundle\" \"$fresh\" || rm -rf \"$bundle\""),
        QStringLiteral("mv \"$aside\" \"$bundle\" || say \"The installed version could not be "
                       "put back\""),
        QStringLiteral("rm -rf \"$fresh\""),
        QStringLiteral("start_old"),
        QStringLiteral("finish 1"),
    };
    // The empty first entry keeps "#!/bin/sh" off the first line, so the system does not pick the
    // shell by it; shellReboot() names sh itself.
    return lines.join(QLatin1Char('\n'));
}
