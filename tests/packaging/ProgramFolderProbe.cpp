// Prints the program folder as the program itself finds it, so that the
// installation check can start this probe through a link the way a menu
// starts bin/chorusdeck.
#include "platform/Paths.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    std::printf("%s\n", qPrintable(platform::executableFolder()));
    return 0;
}
