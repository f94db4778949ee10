#include "app/mainwindow.h"
#include "app/startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

// ORVANE_SCREENSHOT=<file.png>: saves the shown main window there and quits;
// ORVANE_SCREENSHOT_PAGE=<n> shows page n first and ORVANE_SCREENSHOT_SIZE=<w>x<h> sets the
// window's size (say 1280x720); ORVANE_SCREENSHOT_SUBPAGE=<n> picks the page's own sub-page
// n (its left-hand list, as on the Backup & Sync page, else its tabs, else the page's own
// showSubPage(n)) and ORVANE_SCREENSHOT_DELAY_MS=<ms> waits that long before the picture
// (1500 ms when not given); ORVANE_SCREENSHOT_CLICK=<name> presses the shown page's button of
// that object name or text first and pictures the dialog it opens, if any;
// ORVANE_SCREENSHOT_TAB=<text> picks the shown page's tab of that text.
// ORVANE_SCREENSHOT_LANGUAGE=bn (or en) switches the window to Bangla (or English) first,
// as the header's language switch does.
// ORVANE_STARTUP_PROBE=1: prints the time from the start of main() to the main window
// shown and quits; ORVANE_STARTUP_PROBE=baseline quits right after the application object.
Startup::Options optionsFromEnvironment(const QElapsedTimer& sinceStart)
{
    Startup::Options options;
    const QString screenshot = qEnvironmentVariable("ORVANE_SCREENSHOT");
    const bool probe = !qEnvironmentVariableIsEmpty("ORVANE_STARTUP_PROBE");
    if (screenshot.isEmpty() && !probe)
        return options;
    options.onMainWindowShown = [screenshot, probe, &sinceStart](MainWindow& window) {
        if (probe) {
            std::printf("ORVANE_MAIN_WINDOW_SHOWN_MS=%.1f\n", double(sinceStart.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
        }
        if (screenshot.isEmpty()) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return;
        }
        const QStringList size = qEnvironmentVariable("ORVANE_SCREENSHOT_SIZE").split(QLatin1Char('x'));
        if (size.size() == 2 && size.at(0).toInt() > 0 && size.at(1).toInt() > 0) {
            window.showNormal();
            window.resize(size.at(0).toInt(), size.at(1).toInt());
        }
        const QString language = qEnvironmentVariable("ORVANE_SCREENSHOT_LANGUAGE");
        if (language == QLatin1String("bn") || language == QLatin1String("en"))
            window.switchLanguage(language == QLatin1String("bn"));
        bool pageGiven = false;
        const int page = qEnvironmentVariable("ORVANE_SCREENSHOT_PAGE").toInt(&pageGiven);
        if (pageGiven)
            window.showPage(page);
        bool subPageGiven = false;
        const int subPage = qEnvironmentVariable("ORVANE_SCREENSHOT_SUBPAGE").toInt(&subPageGiven);
        if (subPageGiven) {
            // The page's own list of sub-pages, not the sidebar; or its own row of sub-page
            // buttons (the HR page's); else its tabs.
            bool picked = false;
            for (QListWidget* list : window.findChildren<QListWidget*>()) {
                if (list->objectName() != QLatin1String("sidebarList") && list->isVisible() && list->count() > subPage) {
                    list->setCurrentRow(subPage);
                    picked = true;
                    break;
                }
            }
            for (QButtonGroup* group : window.findChildren<QButtonGroup*>()) {
                QAbstractButton* button = group->button(subPage);
                if (picked || !group->exclusive() || !button || !button->isVisible() || !button->isCheckable())
                    continue;
                button->click();
                picked = true;
                break;
            }
            for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
                if (picked)
                    break;
                if (tabs->isVisible() && tabs->count() > subPage) {
                    tabs->setCurrentIndex(subPage);
                    picked = true;
                }
            }
            // A page with sub-pages of its own making offers showSubPage(int).
            auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("contentStack"));
            if (!picked && pages && pages->currentWidget())
                QMetaObject::invokeMethod(pages->currentWidget(), "showSubPage", Q_ARG(int, subPage));
        }
        // A tab of the shown page by its text, for a tab that is not among the first ones.
        const QString tabText = qEnvironmentVariable("ORVANE_SCREENSHOT_TAB").trimmed();
        if (!tabText.isEmpty()) {
            for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
                if (!tabs->isVisible())
                    continue;
                for (int i = 0; i < tabs->count(); ++i) {
                    if (tabs->tabText(i).trimmed() == tabText && tabs->isTabVisible(i))
                        tabs->setCurrentIndex(i);
                }
            }
        }
        // A button of the shown page to press first (its object name or its text), so that
        // a form or a dialog it opens is pictured.
        const QString press = qEnvironmentVariable("ORVANE_SCREENSHOT_CLICK");
        if (!press.isEmpty()) {
            QTimer::singleShot(300, &window, [&window, press] {
                for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
                    if (button->isVisible() && (button->objectName() == press || button->text().trimmed() == press)) {
                        button->click();
                        break;
                    }
                }
            });
        }
        bool delayGiven = false;
        const int delay = qEnvironmentVariable("ORVANE_SCREENSHOT_DELAY_MS").toInt(&delayGiven);
        // Give the window a moment to lay out and paint at its final size.
        QTimer::singleShot(delayGiven && delay > 0 ? delay : 1500, &window, [&window, screenshot] {
            // A dialog the press opened is what is pictured.
            QWidget* shown = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &window;
            const bool saved = shown->grab().save(screenshot, "PNG");
            std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "screenshot saved:" : "screenshot failed:",
                         qPrintable(screenshot));
            QCoreApplication::exit(saved ? 0 : 2);
        });
    };
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    if (qEnvironmentVariable("ORVANE_STARTUP_PROBE") == QLatin1String("baseline")) {
        std::printf("ORVANE_APPLICATION_READY_MS=%.1f\n", double(sinceStart.nsecsElapsed()) / 1e6);
        return 0;
    }
    Startup::setIdentity();
    Startup::configureApiClient();
    Startup::applyLook(app);
    return Startup::run(optionsFromEnvironment(sinceStart));
}
