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
// (1500 ms when not given); ORVANE_SCREENSHOT_CLICK=<name>[;<name>…] presses the shown page's
// buttons of those object names or texts (English or shown) one after the other, 0.7 s
// apart, and pictures the dialog they open, if any (count the presses in the delay);
// ORVANE_SCREENSHOT_TAB=<text> picks the shown page's tab of that text.
// ORVANE_SCREENSHOT_LANGUAGE=bn (or en) switches the window to Bangla (or English) first,
// as the header's language switch does.
// ORVANE_STARTUP_PROBE=1: prints the time from the start of main() to the main window
// shown and quits; ORVANE_STARTUP_PROBE=baseline quits right after the application object.
Startup::Options optionsFromEnvironment(const QElapsedTimer& sinceStart)
{
    Startup::Options options;
    options.warmFonts = true;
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
        // A tab of the shown page by its text (its English text in either language), for a
        // tab that is not among the first ones.
        const QString tabText = qEnvironmentVariable("ORVANE_SCREENSHOT_TAB").trimmed();
        if (!tabText.isEmpty()) {
            for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
                if (!tabs->isVisible())
                    continue;
                for (int i = 0; i < tabs->count(); ++i) {
                    const QString english = tabs->tabBar()->property(("i18nTab_" + QByteArray::number(i)).constData()).toString();
                    if ((tabs->tabText(i).trimmed() == tabText || english.trimmed() == tabText) && tabs->isTabVisible(i))
                        tabs->setCurrentIndex(i);
                }
            }
        }
        // Buttons to press first, one after the other (object names or texts, English ones
        // too, separated by ";"), so that a form or a dialog they open is pictured. A press
        // inside an open dialog looks in that dialog.
        const QStringList presses = qEnvironmentVariable("ORVANE_SCREENSHOT_CLICK").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (int step = 0; step < presses.size(); ++step) {
            const QString press = presses.at(step).trimmed();
            QTimer::singleShot(300 + 700 * step, &window, [&window, press] {
                QWidget* within = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &window;
                for (QAbstractButton* button : within->findChildren<QAbstractButton*>()) {
                    const QString english = button->property("i18nOriginalText").toString();
                    if (button->isVisible()
                        && (button->objectName() == press || button->text().trimmed() == press
                            || button->text().remove(QLatin1Char('&')).trimmed() == press || english.trimmed() == press)) {
                        button->click();
                        return;
                    }
                }
                std::fprintf(stderr, "screenshot: no button \"%s\" to press\n", qPrintable(press));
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
