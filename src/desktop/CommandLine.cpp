/*
 * Reads the command line in two stages. requestOf scans the raw argv for help and version before
 * the application is set up, and stops at "--". parseArguments later walks the toolkit-filtered
 * list and turns each remaining argument into an absolute path in native form. Arguments it cannot
 * use become messages in errors rather than stopping the parse, and an unknown option also sets
 * unknownOption. Both functions skip argument 0, the program name.
 */
#include "desktop/CommandLine.h"

#include "platform/FileNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace desktop {

Request requestOf(int argc, char **argv)
{
    // The first match wins, so "-v --help" yields Version and "--help -v" yields Help.
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // After "--" nothing counts as an option, so "prog -- --help" runs and later treats
        // "--help" as a file name.
        if (std::strcmp(a, "--") == 0)
            break;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "-?") == 0)
            return Request::Help;
#ifdef _WIN32
        if (std::strcmp(a, "/?") == 0) // how Windows programs are asked
            return Request::Help;
#endif
        if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-v") == 0)
            return Request::Version;
    }
    return Request::Run;
}

QString helpText(const QString &programName)
{
    return QCoreApplication::translate("desktop::CommandLine",
                                       "Usage: %1 [FILE | FOLDER]...\n"
                                       "Plays many audio files at once.\n"
                                       "\n"
                                       "The files and folders named are added to the playlist: each file as it\n"
                                       "is, each folder with every file in it and in its subfolders. When the\n"
                                       "program is running already, they are added to its playlist and its\n"
                                       "window comes to the front.\n"
                                       "\n"
                                       "  -h, --help     show this help and exit\n"
                                       "  -v, --version  show the version and exit\n"
                                       "  --verbose      write what goes wrong out of sight (files refused,\n"
                                       "                 a lost sound server) to standard error\n"
                                       "  --             take every argument after this as a file or folder\n")
        .arg(programName);
}

QString versionText()
{
    return QStringLiteral("Chorusdeck %1\n").arg(QStringLiteral(CHORUS_VERSION));
}

namespace {

// True when something of that name is there, a link that leads nowhere too
// (a drop names it, and the list shows it as missing). Asked with the
// name's own bytes.
bool present(const QString &path)
{
#ifdef Q_OS_WIN
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
#else
    struct stat st = {};
    // lstat does not follow links, so a link whose target is missing still counts as present. The
    // name is first turned into its own bytes.
    return ::lstat(platform::encodeFileName(path).constData(), &st) == 0;
#endif
}

} // namespace

Arguments parseArguments(const QStringList &arguments, const QString &workingFolder)
{
    Arguments result;
    const QDir here(workingFolder);
    bool optionsEnded = false;
    // Argument 0 is the program name, so the loop starts at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // Empty arguments are dropped without a message.
        if (a.isEmpty())
            continue;
        // Only the first "--" ends the options; a later "--" is taken as a path.
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && a == QLatin1String("--verbose")) {
            result.verbose = true;
            continue;
        }
        // A lone "-" has length 1, so it skips this test and goes on as a relative path.
        if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            result.errors << QCoreApplication::translate("desktop::CommandLine", "unknown option '%1'").arg(a);
            result.unknownOption = true;
            continue;
        }
        QString path = a;
        if (a.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(a);
            if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) {
                result.errors << QCoreApplication::translate("desktop::CommandLine", "not a local file: %1").arg(a);
                continue;
            }
            // Percent-encoded bytes stay the bytes of the name.
            path = platform::localPathOfUrl(url);
        } else if (!QDir::isAbsolutePath(a) && a.contains(QLatin1String("://"))) {
            result.errors << QCoreApplication::translate("desktop::CommandLine", "not a local file: %1").arg(a);
            continue;
        }
        // Relative paths are joined to the working folder and cleaned: "../a.wav" from
        // "/home/u/music" becomes "/home/u/a.wav".
        if (QDir::isRelativePath(path))
            path = QDir::cleanPath(here.absoluteFilePath(path));
        // A drop never names a missing item; say so here, where the user can read it.
        if (!present(path)) {
            // The message quotes the argument as typed, not the resolved path.
            result.errors << QCoreApplication::translate("desktop::CommandLine", "no such file or folder: %1").arg(a);
            continue;
        }
        // Paths keep the order they were given in and use the platform's separators.
        result.paths << QDir::toNativeSeparators(path);
    }
    return result;
}

} // namespace desktop
