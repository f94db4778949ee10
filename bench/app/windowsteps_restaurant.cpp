// The restaurant's workspace in the window, as a cashier goes through a service: the order
// screen's first show and a show again, the table picker opened (and looked at for a moment),
// a menu search typed a letter at a time and erased, a dish tapped into the cart twice, the
// order placed, then the ongoing board, the kitchen display and today's orders opened from
// their tabs and shown again; last the kitchen display's own page. The steps run only on a
// file in the Restaurant business mode; on another file the group notes that and measures
// nothing. Make such a file with bench_restaurantshop (100,000 past orders by default):
//
//   build/bench/pages/bench_restaurantshop /work/tmp-x/rst.db 100000
//   BENCH_WINDOW_GROUPS=restaurant build/bench/app/bench_window /work/tmp-x/rst.db

#include "windowmeter.h"

#include "app/fontwarmup.h"
#include "app/mainwindow.h"

#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace WindowMeter;

namespace {

constexpr int kWorkspacePage = 37;
constexpr int kKitchenPage = 39;

struct Service
{
    bool open = false; // the file is a restaurant's and its workspace may be opened
};

QWidget* workspace(MainWindow& window)
{
    return window.isPageBuilt(kWorkspacePage) ? window.page(kWorkspacePage) : nullptr;
}

template<typename T>
T* workspaceChild(MainWindow& window, const char* name)
{
    QWidget* page = workspace(window);
    return page ? page->findChild<T*>(QLatin1String(name)) : nullptr;
}

// The first card of the menu grid that takes an order.
QPushButton* firstDishCard(MainWindow& window)
{
    QWidget* page = workspace(window);
    if (!page)
        return nullptr;
    for (QPushButton* card : page->findChildren<QPushButton*>(QStringLiteral("rstMenuCard"))) {
        if (card->isVisible() && !card->property("soldOut").toBool())
            return card;
    }
    return nullptr;
}

// A dialog the page runs is shown as the user sees it, looked at for a moment, then closed.
Dialogs::Reply lookAndClose(const Dialogs::Request& request)
{
    Dialogs::Reply reply;
    if (request.kind != Dialogs::Kind::Exec) {
        reply.button = request.buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
        return reply;
    }
    if (QPointer<QDialog> dialog = request.dialog) {
        dialog->show();
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        if (dialog)
            dialog->hide();
    }
    reply.button = QDialog::Rejected;
    return reply;
}

const Registrar restaurant(40, "restaurant", [](WindowBench& bench) {
    MainWindow& window = bench.window();
    auto service = std::make_shared<Service>();

    Step check;
    check.name = QStringLiteral("restaurant: the file's mode");
    // Settled as a measured step is (an unmeasured one runs straight into the next), but
    // not printed.
    check.printed = false;
    // What the window does once it is up (its fonts warmed, its first sync) is over first:
    // on a busy machine the warm-up of the fonts takes longer than the three seconds, and its
    // steps then land in the workspace's first show.
    check.minSettleMs = 3000;
    check.done = [&window] {
        const FontWarmup* warmup = window.findChild<FontWarmup*>();
        return !warmup || !warmup->isRunning();
    };
    check.run = [&window, service] {
        service->open = window.canViewPage(kWorkspacePage);
        if (!service->open)
            std::printf("restaurant: the file is not in the Restaurant business mode; its steps do nothing\n");
    };
    bench.add(std::move(check));

    const auto step = [&bench, service](const QString& name, std::function<void()> run, int settleMs = 400) {
        Step s;
        s.name = QStringLiteral("Restaurant › ") + name;
        s.minSettleMs = settleMs;
        s.run = [service, run = std::move(run)] {
            if (service->open)
                run();
        };
        bench.add(std::move(s));
    };
    const auto quiet = [&bench, service](const QString& name, std::function<void()> run) {
        Step s;
        s.name = name;
        s.measured = false;
        s.run = [service, run = std::move(run)] {
            if (service->open)
                run();
        };
        bench.add(std::move(s));
    };
    // A move between pages that is not measured itself, settled before the next step as a
    // measured one is (a quiet step runs straight into the next): leaving the full-screen
    // workspace resizes and repaints the window, which is that move's work, not the next
    // page's.
    const auto settle = [&bench, service](const QString& name, std::function<void()> run) {
        Step s;
        s.name = name;
        s.printed = false;
        s.run = [service, run = std::move(run)] {
            if (service->open)
                run();
        };
        bench.add(std::move(s));
    };
    const auto tab = [&window](int index) {
        if (QWidget* page = workspace(window))
            QMetaObject::invokeMethod(page, "showSubPage", Qt::DirectConnection, Q_ARG(int, index));
    };

    step(QStringLiteral("workspace, first show"), [&window] { window.showPage(kWorkspacePage); });
    settle(QStringLiteral("restaurant: to the dashboard"), [&window] { window.showPage(0); });
    step(QStringLiteral("workspace, shown again"), [&window] { window.showPage(kWorkspacePage); });

    step(QStringLiteral("table picker, opened and closed"), [&bench, &window] {
        bench.answerDialogs(lookAndClose);
        if (auto* persons = workspaceChild<QPushButton>(window, "rstPersonBtn"))
            persons->click();
    });
    quiet(QStringLiteral("restaurant: dialogs cancelled again"), [&bench] { bench.answerDialogs({}); });

    // The menu search waits for the typing to pause (250-300 ms).
    const auto type = [&window](Qt::Key key) {
        return [&window, key] {
            if (auto* search = workspaceChild<QLineEdit>(window, "rstMenuSearch"))
                QTest::keyClick(search, key);
        };
    };
    step(QStringLiteral("menu search: a letter"), type(Qt::Key_C), 900);
    step(QStringLiteral("menu search: a second letter"), type(Qt::Key_H), 900);
    step(QStringLiteral("menu search: a letter erased"), type(Qt::Key_Backspace), 900);
    step(QStringLiteral("menu search: erased"), type(Qt::Key_Backspace), 900);

    const auto tapDish = [&bench, &window] {
        if (QPushButton* card = firstDishCard(window))
            card->click();
        else
            bench.note(QStringLiteral("no dish card on show"));
    };
    step(QStringLiteral("a dish added"), tapDish);
    step(QStringLiteral("the same dish again"), tapDish);
    step(QStringLiteral("the order placed"), [&bench, &window] {
        auto* waiter = workspaceChild<QComboBox>(window, "rstWaiter");
        auto* table = workspaceChild<QComboBox>(window, "rstTable");
        if (!waiter || !table || waiter->count() < 2 || table->count() < 1) {
            bench.note(QStringLiteral("no waiter or table to choose"));
            return;
        }
        waiter->setCurrentIndex(0);
        table->setCurrentIndex(0);
        if (auto* place = workspaceChild<QPushButton>(window, "rstPlaceOrder"))
            place->click();
    });

    step(QStringLiteral("ongoing board, first open"), [tab] { tab(1); });
    step(QStringLiteral("kitchen display, first open"), [tab] { tab(2); });
    step(QStringLiteral("today's orders, first open"), [tab] { tab(3); });
    step(QStringLiteral("new order, again"), [tab] { tab(0); });
    step(QStringLiteral("ongoing board, again"), [tab] { tab(1); });
    step(QStringLiteral("kitchen display, again"), [tab] { tab(2); });
    quiet(QStringLiteral("restaurant: back to the new order"), [tab] { tab(0); });
    settle(QStringLiteral("restaurant: to the dashboard again"), [&window] { window.showPage(0); });

    step(QStringLiteral("kitchen page, first show"), [&window] { window.showPage(kKitchenPage); });
    settle(QStringLiteral("restaurant: to the dashboard, last"), [&window] { window.showPage(0); });
    step(QStringLiteral("kitchen page, shown again"), [&window] { window.showPage(kKitchenPage); });
    quiet(QStringLiteral("restaurant: leave"), [&window] { window.showPage(0); });
});

} // namespace
