#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class MainWindow;
class QApplication;

// The program from the application object to the event loop and back out. main() runs
// the steps in order; tests run them against a temporary home and answer the dialogs
// through the dialog seam.
namespace Startup {

struct Options
{
    // Runs once the main window is shown, right before the event loop starts (tests,
    // the screenshot and the start-up probe quit the loop from here).
    std::function<void(MainWindow& window)> onMainWindowShown;
    // Once the window is shown, the fonts of the program's symbols are made ready in short
    // steps (FontWarmup, a child of the window), so that a page's first visit need not.
    bool warmFonts = false;
};

// Logging rules and the application's name, version and organisation.
void setIdentity();
// The business API client from ORVANE_API_BASE_URL (blank: the default host, with the
// deployment's fallback host; a named server has none) and the request time-out.
void configureApiClient();
// Style, palette, the bundled Bengali fonts, the wheel and date filters, the date-edit
// style sheet.
void applyLook(QApplication& app);

// Database, sync layer, cloud configuration, sign-in, branches, splash, main window,
// updater, event loop and exit. Returns the exit code: 1 when the database cannot be
// opened or sign-in ends without a signed-in user, otherwise the event loop's result.
int run(const Options& options = {});

// "projectId", "apiKey", "email", "password" from the FIREBASE_* variables (trimmed),
// with the default project and Web API key when theirs are empty.
QVariantMap resolveFirebaseConfig();
// The text of the "Database Error" box for a failed open, in the language this machine is
// set to; the reason and the path as given.
QString databaseErrorText(const QString& error, const QString& path);

} // namespace Startup
