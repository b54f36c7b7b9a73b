// Set-up shared by the benchmarks that run the real main window over a program tree of their own.
#ifndef BENCHMAINWINDOW_H
#define BENCHMAINWINDOW_H

#include "mainwindowfixture.h"

#include "core/languagemanage.h"
#include "data/datamanager.h"
#include "mainwindow/mainwidget.h"

#include <cstdio>
#include <unistd.h>

// The figures keep the standard output; what the program prints there itself goes to the error output. The stream
// for the figures, null on failure (told on the error output).
inline FILE *FiguresOnStandardOutput()
{
    const int figures = dup(STDOUT_FILENO);
    FILE *out = nullptr;
    if (figures < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !(out = fdopen(figures, "w")))
        std::perror("standard output");
    return out;
}

// The tree's data store logged in as the administrator with these devices, and the main window over it with the
// alarm log's database in the tree's program folder; the caller shows it.
inline CMainWidget *OpenMainWindow(CMainWindowTree &tree, const QList<FixtureDevice> &devices)
{
    tree.Login(QStringLiteral("admin"), 0, devices);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_logDb.Open(tree.Bin());
    dm->m_logDb.CreateTables();
    return w;
}

#endif
