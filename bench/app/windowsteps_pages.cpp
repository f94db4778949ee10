// The window's everyday steps: every sidebar entry shown twice (the first visit builds its
// page), each page's tabs and a one-letter search on each list, the sidebar's own clicks and
// timer, and page switches in Bangla.

#include "windowmeter.h"

#include "app/mainwindow.h"
#include "pages/settings/settingswidget.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace WindowMeter;

namespace {

QString plain(QString text)
{
    return text.remove(QLatin1Char('&')).trimmed();
}

// The tabs and the search box of the page on screen, as steps that follow its show.
std::vector<Step> pageDetailSteps(WindowBench& bench, const QString& title)
{
    std::vector<Step> steps;
    QWidget* page = bench.currentPage();
    if (!page)
        return steps;
    for (QTabWidget* found : page->findChildren<QTabWidget*>()) {
        if (!found->isVisible())
            continue;
        QPointer<QTabWidget> tabs(found);
        const int first = tabs->currentIndex();
        bool any = false;
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == first || !tabs->isTabEnabled(i) || !tabs->isTabVisible(i))
                continue;
            any = true;
            Step tab;
            tab.name = QStringLiteral("%1 › tab %2").arg(title, plain(tabs->tabText(i)));
            tab.run = [tabs, i] {
                if (tabs)
                    tabs->setCurrentIndex(i);
            };
            steps.push_back(tab);
        }
        if (any) {
            Step back;
            back.name = QStringLiteral("%1 › tab %2 again").arg(title, plain(tabs->tabText(first)));
            back.run = [tabs, first] {
                if (tabs)
                    tabs->setCurrentIndex(first);
            };
            steps.push_back(back);
        }
    }
    if (QLineEdit* found = bench.searchBox()) {
        QPointer<QLineEdit> search(found);
        Step type;
        type.name = QStringLiteral("%1 › search: one letter").arg(title);
        type.run = [search] {
            if (search)
                QTest::keyClick(search, Qt::Key_A);
        };
        // Lists search once the typing pauses (250-300 ms).
        type.minSettleMs = 900;
        steps.push_back(type);
        Step erase;
        erase.name = QStringLiteral("%1 › search: letter erased").arg(title);
        erase.run = [search] {
            if (search)
                QTest::keyClick(search, Qt::Key_Backspace);
        };
        erase.minSettleMs = 900;
        steps.push_back(erase);
    }
    return steps;
}

void visitAll(WindowBench& bench, const QString& suffix, bool details)
{
    auto seen = std::make_shared<QSet<int>>();
    for (QListWidgetItem* entry : bench.pageEntries()) {
        for (Step& step : bench.clickEntrySteps(entry, suffix))
            bench.add(std::move(step));
        if (!details)
            continue;
        const int page = entry->data(MainWindow::kPageIndexRole).toInt();
        const QString title = WindowBench::entryTitle(entry);
        Step probe;
        probe.name = QStringLiteral("details of ") + title;
        probe.measured = false;
        probe.run = [&bench, seen, page, title] {
            if (seen->contains(page))
                return;
            seen->insert(page);
            bench.addNext(pageDetailSteps(bench, title));
        };
        bench.add(std::move(probe));
    }
}

const Registrar firstVisits(20, "pages: first visit", [](WindowBench& bench) {
    visitAll(bench, QStringLiteral("(first visit)"), false);
});

const Registrar secondVisits(30, "pages: second visit, tabs, search", [](WindowBench& bench) {
    visitAll(bench, QStringLiteral("(second visit)"), true);
});

const Registrar sidebar(60, "sidebar and timers", [](WindowBench& bench) {
    MainWindow& window = bench.window();
    bench.add(QStringLiteral("sidebar: Dashboard"), [&window] { window.showPage(0); });
    // A group header opened and closed again.
    for (QListWidgetItem* entry : bench.pageEntries()) {
        if (entry->data(MainWindow::kKindRole).toInt() != 2)
            continue;
        const QString group = entry->data(MainWindow::kGroupRole).toString();
        for (const char* what : {"open", "close"}) {
            bench.add(QStringLiteral("sidebar: %1 group %2").arg(QLatin1String(what), group), [&bench, group] {
                if (QListWidgetItem* header = bench.groupHeader(group))
                    bench.window().onSidebarItemClicked(header);
            });
        }
        break;
    }
    bench.add(QStringLiteral("sidebar: collapse"), [&window] { window.toggleSidebar(); });
    bench.add(QStringLiteral("sidebar: expand"), [&window] { window.toggleSidebar(); });
    // The window's minute timer (the employee's access read again), fired now.
    bench.add(QStringLiteral("access timer tick"), [&window, &bench] {
        for (QTimer* timer : window.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
            if (timer->interval() == 60000) {
                QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
                return;
            }
        }
        bench.note(QStringLiteral("no access timer found"));
    });
});

const Registrar bangla(80, "language", [](WindowBench& bench) {
    MainWindow& window = bench.window();
    const auto settings = [&window] { return static_cast<SettingsWidget*>(window.page(21)); };
    // The switch is on the Settings page, which is built by the time it is reached: its
    // building is its own first visit's, not the switch's.
    Step built;
    built.name = QStringLiteral("the Settings page built");
    built.measured = false;
    built.run = [settings] { settings(); };
    bench.add(built);
    bench.add(QStringLiteral("language: Bangla"), [settings] { emit settings()->languageChanged(true); });
    // A few pages in Bangla, each twice: the second switch is an everyday one.
    int shown = 0;
    for (QListWidgetItem* entry : bench.pageEntries()) {
        if (entry->data(MainWindow::kKindRole).toInt() != 0 || ++shown > 6)
            continue;
        for (const char* visit : {"(Bangla)", "(Bangla, again)"}) {
            const QString title = WindowBench::entryTitle(entry);
            bench.add(QStringLiteral("%1 %2").arg(title, QLatin1String(visit)),
                      [&window, entry] { window.onSidebarItemClicked(entry); });
        }
    }
    bench.add(QStringLiteral("language: English"), [settings] { emit settings()->languageChanged(false); });
});

} // namespace
