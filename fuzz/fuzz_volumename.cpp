// The update's volume name, read from the mount tool's output: any output
// gives a name that, once accepted, names one folder right inside the
// volumes folder, stays one argument of a command line, and stays one word
// of the swap script that the shell reads back as the same text.
#include "fuzzsupport.h"
#include "platform/updateplatform.h"
#include "update/updatesteps.h"

namespace {

UpdatePlatform *platform = nullptr;

// A double-quoted word as a POSIX shell reads it; false when the shell
// would expand something in it or the word ends early.
bool readShellWord(const QString &word, QString *text)
{
    if (word.size() < 2 || !word.startsWith(QLatin1Char('"')) || !word.endsWith(QLatin1Char('"')))
        return false;
    const QString inner = word.mid(1, word.size() - 2);
    const QString special = QStringLiteral("$`\"\\");
    for (int i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c == QLatin1Char('\\') && i + 1 < inner.size() && special.contains(inner.at(i + 1))) {
            *text += inner.at(++i);
            continue;
        }
        if (special.contains(c))
            return false;
        *text += c;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::start(argc, argv);
    platform = new UpdatePlatform;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = updatesteps::volumeName(fuzzsupport::bytes(data, size));
    fuzzsupport::check(!name.contains(QLatin1Char('/')), "a volume name holds a path separator");
    if (!updatesteps::usableName(name))
        return 0;
    const QString volume = platform->volumePath(name);
    const QString root = platform->volumePath(QString());
    fuzzsupport::check(volume.startsWith(root) && volume.mid(root.size()) == name
                           && name != QLatin1String(".") && name != QLatin1String(".."),
                       "a volume leads out of the volumes folder");
    fuzzsupport::check(UpdatePlatform::commandArgument(volume).count(QLatin1Char('"')) == 2,
                       "a volume's path splits its command line");
    const QString source = updatesteps::copySource(volume, QStringLiteral("Jorvessen"));
    QString read;
    fuzzsupport::check(readShellWord(UpdatePlatform::scriptArgument(source), &read)
                           && read == source,
                       "a volume's path changes in the swap script");
    return 0;
}
