/*
 * Provides the two ways to hand an update over to another process: really starting it on Windows,
 * or just recording the command.
 */
#include "cloud/updatemanagerhooks.h"

#include <QDebug>
#include <QDir>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#endif

// Reports success without running anything, so callers continue as if the installer had started.
// The last field marks how the command came in: false here, true for shellOpen.
bool RecordingUpdateLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    qInfo() << "[UPDATE] installer hand-over recorded, not run:" << program << arguments;
    m_commands.append({program, arguments, false});
    return true;
}

bool RecordingUpdateLauncher::shellOpen(const QString& file, const QString& parameters)
{
    qInfo() << "[UPDATE] installer hand-over recorded, not run:" << file << parameters;
    m_commands.append({file, {parameters}, true});
    return true;
}

#ifdef Q_OS_WIN
namespace {

class WindowsUpdateLauncher : public UpdateLauncher
{
public:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }

    bool shellOpen(const QString& file, const QString& parameters) override
    {
        // Unlike a plain process start, the shell can show the elevation prompt when an installer
        // asks for administrator rights.
        const HINSTANCE result = ShellExecuteW(nullptr, L"open",
                                               reinterpret_cast<LPCWSTR>(file.utf16()),
                                               reinterpret_cast<LPCWSTR>(parameters.utf16()),
                                               nullptr, SW_SHOWNORMAL);
        // ShellExecuteW returns a number dressed up as a handle: values above 32 mean success, 32
        // and below are error codes.
        return reinterpret_cast<INT_PTR>(result) > 32;
    }
};

} // namespace

UpdateLauncher* UpdateLauncher::platformDefault()
{
    // Created on first use and kept until the program ends, so callers must not delete it.
    static WindowsUpdateLauncher launcher;
    return &launcher;
}
#else
UpdateLauncher* UpdateLauncher::platformDefault()
{
    static RecordingUpdateLauncher launcher;
    return &launcher;
}
#endif
