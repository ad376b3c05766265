#pragma once

#include <QString>
#include <QStringList>

namespace desktop {

// What the command line asks for.
enum class Request { Run, Help, Version };

// Looks for --help and --version in the raw arguments, before anything
// else starts: both are answered without a display. Arguments after "--"
// are files, whatever they look like.
Request requestOf(int argc, char **argv);

QString helpText(const QString &programName);
QString versionText();

struct Arguments {
    // Absolute paths of the files and folders named, in the order given.
    QStringList paths;
    // Messages for standard error: options not understood, addresses that
    // are not local files, names of nothing.
    QStringList errors;
    // An option that means nothing here: the launch ends, as a mistyped
    // command should.
    bool unknownOption = false;
    // --verbose: the log of what goes wrong out of sight, on standard error.
    bool verbose = false;
};

// Reads the files and folders of a command line (program name first, the
// toolkit's own options already taken out). Relative paths are resolved
// against `workingFolder`, so that a running program that receives them
// from another launch finds the same files; absolute paths stay as given.
// "file:" addresses, as some file managers pass them, name local files.
Arguments parseArguments(const QStringList &arguments, const QString &workingFolder);

} // namespace desktop
