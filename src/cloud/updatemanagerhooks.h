#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The update manager lives below the widget layer, so everything it shows the user goes
// through UpdateManagerUi, which the UI layer installs (message boxes and the progress
// dialog there). Without one the manager runs headless: prompts answer "Later" and
// messages go to the log.
class UpdateManagerUi
{
public:
    enum class PromptChoice { UpdateNow, Later, SkipVersion };

    struct Prompt
    {
        QString title;
        QString text;            // rich text
        QString informativeText;
        QString detailedText;    // empty when there are no release notes
        bool forced = false;     // offer "Update now" alone
    };

    virtual ~UpdateManagerUi() = default;

    // Modal; `parent` is the main window given to UpdateManager::start (may be null).
    virtual PromptChoice askToUpdate(QObject* parent, const Prompt& prompt) = 0;
    // Modal message boxes with an OK button.
    virtual void showInformation(QObject* parent, const QString& title, const QString& text) = 0;
    virtual void showWarning(QObject* parent, const QString& title, const QString& text) = 0;
    // Non-blocking "Update ready" notice; `restartNow` runs when the user picks
    // "Restart & update now".
    virtual void showReadyNotice(QObject* parent, const QString& title, const QString& text,
                                 std::function<void()> restartNow) = 0;
    // Window-modal progress of a visible download, 0 to 100; `cancel` runs on "Cancel".
    virtual void beginProgress(QObject* parent, const QString& title, const QString& label,
                               std::function<void()> cancel) = 0;
    virtual void setProgress(int percent) = 0;
    // Cuts the cancel hook before closing, so closing never cancels.
    virtual void endProgress() = 0;
};

// Starts the installation once the program has closed. The Windows form runs PowerShell
// or the shell; elsewhere the command is only recorded, so that the whole hand-over can
// be exercised without running an installer.
class UpdateLauncher
{
public:
    virtual ~UpdateLauncher() = default;
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
    virtual bool shellOpen(const QString& file, const QString& parameters) = 0;

    // The platform's launcher: real on Windows, recording elsewhere.
    static UpdateLauncher* platformDefault();
};

// The launcher used off Windows: keeps every command it was given.
class RecordingUpdateLauncher : public UpdateLauncher
{
public:
    struct Command
    {
        QString program;   // the program, or the file handed to the shell
        QStringList arguments;
        bool viaShell = false;
    };

    bool startDetached(const QString& program, const QStringList& arguments) override;
    bool shellOpen(const QString& file, const QString& parameters) override;

    QList<Command> commands() const { return m_commands; }
    void clear() { m_commands.clear(); }

private:
    QList<Command> m_commands;
};
