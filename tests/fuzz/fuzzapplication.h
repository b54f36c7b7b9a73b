#ifndef FUZZAPPLICATION_H
#define FUZZAPPLICATION_H

#include <QApplication>

// The targets that make widgets need one offscreen application, made on the first input.
inline void EnsureFuzzApplication(const char *programName)
{
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(programName), nullptr};
    if (!qApp) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A message box (a stored file set aside) is answered, not waited on.
        qputenv("ORV3_TIPS_AUTOCLOSE", "1");
        new QApplication(argc, argv);
    }
}

#endif
