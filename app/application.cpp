/*
 * Sets the application names and Qt's translations, then runs the main window as a modal dialog
 * under a per-user single-instance lock. RunApplication takes the lock, opens the window at the
 * medium path and hands it to RunWindow. If a job is still ending after the modal loop, RunWindow
 * releases the lock and waits for the worker. If the worker outlasts the wait, the process ends
 * through the function stored by SetProcessEnd, or std::_Exit(0).
 */
#include "app/application.h"

#include "app/main_window.h"
#include "app/progress_dialog.h"
#include "app/prompts.h"
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdlib>

const char* const kAlreadyRunningText = "Lumetra Didoはすでに起動しています。";

void SetApplicationNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrion"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumetra"));
}

bool InstallQtTranslations()
{
    // Once set, later calls return true without loading again; the translator's parent is the
    // application instance.
    static QTranslator* installed = nullptr;
    if (installed != nullptr)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    // By name, not by the user's locale: under LANG=C a locale-based lookup would find nothing.
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

bool AcquireSingleInstance(CSingleInstanceLock& lock)
{
    if (lock.TryLock())
        return true;
    ShowPrompt(nullptr, QString::fromUtf8(kAlreadyRunningText), QStringLiteral("Lumetra Dido"));
    return false;
}

namespace {

std::function<void()>& ProcessEnd()
{
    static std::function<void()> end;
    return end;
}

} // namespace

void SetProcessEnd(std::function<void()> end)
{
    ProcessEnd() = std::move(end);
}

void RunWindow(CTarnwick_MFCDlg& window, CSingleInstanceLock& lock)
{
    window.RunModal();
    if (!window.JobStillEnding())
        return;
    // Released before the wait, so a new copy can start while this one waits.
    lock.Unlock();
    if (window.WaitForLateJob(CComProgDLG::WorkerWaitLimit()))
        return;
    if (ProcessEnd())
        ProcessEnd()();
    else
        std::_Exit(0);
}

int RunApplication(const QString& mediumPath)
{
    CSingleInstanceLock lock;
    if (!AcquireSingleInstance(lock))
        return 1;
    CTarnwick_MFCDlg window;
    window.OpenAtStart(mediumPath);
    RunWindow(window, lock);
    return 0;
}
