/*
 * Runs the first-use guide, a dialog of cards, and the tours that lead the user through the real
 * pages. The tours are runners in m_pageTours, set through setPageTour; one that is not registered
 * is passed over. showOnboardingGuide either gives a card's target to openGuideTarget and returns
 * to the next card afterwards, or starts runInteractiveTour, which chains product, account and
 * sale. Both put their tours between GuideTour::begin and GuideTour::end and ask
 * GuideTour::aborted whether the user broke off.
 */
#include "app/mainwindow.h"

#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "pages/accounts/accountwidget.h"
#include "pages/backup/backupwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pages/pos/poswidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/repairs/jobsheetwidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/settings/settingswidget.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/dialogs.h"
#include "ui/guidecoach.h"
#include "ui/onboardingguide.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QTimer>

namespace {

// The pause between the guide closing and the first tour, so the dialog is gone from the
// screen before the window dims.
constexpr int kTourChainDelayMs = 200;

QString tourBoxTitle()
{
    return GuideTour::t("Guided tour", "গাইডেড ট্যুর");
}

} // namespace

void MainWindow::setPageTour(PageTour tour, PageTourRunner run)
{
    // An empty runner removes the entry, so each stored runner can be called and hasPageTour needs
    // to look only at the key.
    if (run)
        m_pageTours.insert(int(tour), std::move(run));
    else
        m_pageTours.remove(int(tour));
}

bool MainWindow::hasPageTour(PageTour tour) const
{
    return m_pageTours.contains(int(tour));
}

void MainWindow::showOnboardingGuide()
{
    // General is the fallback when the pharmacy service does not start; the guide opens all the
    // same.
    Pharmacy::BusinessMode mode = Pharmacy::General;
    Pharmacy::PharmacyService& pharmacy = Pharmacy::PharmacyService::instance();
    if (pharmacy.initialize(nullptr))
        mode = Pharmacy::businessMode(pharmacy.db());

    // The dialogs and tours below run event loops, in which the window may be destroyed. This
    // pointer then turns null, which a plain this would not.
    const QPointer<MainWindow> alive(this);
    for (int card = 0;;) {
        OnboardingGuideDialog guide(mode, this);
        guide.showCard(card);
        QString target;
        // Only notes the key. The page is opened after exec has returned, so its tour does not
        // compete with the dialog.
        connect(&guide, &OnboardingGuideDialog::openRequested, this, [&target](const QString& key) { target = key; });
        const int result = Dialogs::exec(&guide);
        // Shown once is enough, however it was closed: later it opens from the Guide button.
        OnboardingGuideDialog::setPending(false);

        // Closed without a card's button: accepting starts the tour chain, any other way of
        // closing ends the guide.
        if (target.isEmpty()) {
            if (result == QDialog::Accepted)
                QTimer::singleShot(kTourChainDelayMs, this, &MainWindow::runInteractiveTour);
            return;
        }
        // A card's button used to end the guide: the page's tour ran and the cards after it
        // were gone. A tour followed to its end brings the guide back where it left off; a
        // skipped tour, or a page without one, leaves the user on the page.
        const int next = guide.currentIndex() + 1;
        // With 9 cards, a button on index 2 brings the guide back at index 3; on index 8, next is
        // 9 and the guide is done.
        const qsizetype cards = guide.steps().size();
        if (!openGuideTarget(target) || !alive || next >= cards)
            return;
        card = next;
    }
}

// Each way out after begin() has to pass GuideTour::end(). Breaking off ends the chain without a
// message, while a tour that cannot run only costs the closing one.
void MainWindow::runInteractiveTour()
{
    GuideTour::begin();
    // Whether every tour of the chain exists and ran; only then does the closing box tell
    // the user what they have done.
    bool wholeChain = true;
    // Returns whether the tour ran; how it went goes to result. If page 22 is barred, for
    // instance, the account tour is left out, wholeChain turns false and the sale tour still has
    // its turn.
    const auto runOn = [this, &wholeChain](int pageIndex, PageTour tour, bool switchPage, bool* result) {
        // A page the user may not open is neither built nor toured.
        const PageTourRunner run = m_pageTours.value(int(tour));
        QWidget* page = run && canViewPage(pageIndex) ? this->page(pageIndex) : nullptr;
        if (!run || !page) {
            wholeChain = false;
            return false;
        }
        // With switchPage false, a page already in front stays as the tour before left it.
        if (switchPage || (contentStack && contentStack->currentWidget() != page)) {
            navigateTo(page);
            // Lets waiting show and layout events through before the tour starts pointing at the
            // page.
            QCoreApplication::processEvents();
        }
        const bool ok = run();
        if (result)
            *result = ok;
        return true;
    };

    bool saved = false;
    if (runOn(7, PageTour::AddProduct, true, &saved)) {
        // Asked before saved, since a tour broken off may also leave no product and should end
        // without the box below.
        if (GuideTour::aborted()) {
            GuideTour::end();
            return;
        }
        if (!saved) {
            GuideTour::end();
            Dialogs::information(this, tourBoxTitle(),
                                 GuideTour::t("The tour stopped because no product was saved. Press the Guide button "
                                              "to start again.",
                                              "প্রোডাক্ট সংরক্ষণ না হওয়ায় ট্যুর থেমে গেছে। আবার শুরু করতে Guide "
                                              "বাটন চাপুন।"));
            return;
        }
    }
    runOn(7, PageTour::ProductList, false, nullptr);
    if (GuideTour::aborted()) {
        GuideTour::end();
        return;
    }
    runOn(22, PageTour::CreateAccount, true, nullptr);
    if (GuideTour::aborted()) {
        GuideTour::end();
        return;
    }
    runOn(26, PageTour::Sale, true, nullptr);
    if (GuideTour::aborted()) {
        GuideTour::end();
        return;
    }
    GuideTour::end();
    if (wholeChain) {
        Dialogs::information(this, tourBoxTitle(),
                             GuideTour::t("Great job! You have added a product, added stock, created an account and "
                                          "learned how to make a sale. Open the Guide button any time to repeat this "
                                          "tour.",
                                          "চমৎকার! আপনি প্রোডাক্ট যোগ, স্টক যোগ, অ্যাকাউন্ট তৈরি এবং বিক্রি করা শিখে "
                                          "ফেলেছেন। এই ট্যুর আবার দেখতে যেকোনো সময় Guide বাটন চাপুন।"));
    }
}

// True means that a tour was run and not broken off, which brings the guide back. An unknown key,
// a barred page or a page without a registered tour gives false.
bool MainWindow::openGuideTarget(const QString& routeKey)
{
    int pageIndex = -1;
    QList<PageTour> tours;
    if (routeKey == QLatin1String("business")) {
        pageIndex = 21;
        tours = {PageTour::ShopInvoice};
    } else if (routeKey == QLatin1String("products")) {
        pageIndex = 7;
        tours = {PageTour::AddProduct, PageTour::ProductList};
    } else if (routeKey == QLatin1String("customers")) {
        pageIndex = 1;
        tours = {PageTour::AddCustomer};
    } else if (routeKey == QLatin1String("payments")) {
        pageIndex = 22;
        tours = {PageTour::CreateAccount};
    } else if (routeKey == QLatin1String("pos")) {
        pageIndex = 26;
        tours = {PageTour::Sale};
    } else if (routeKey == QLatin1String("jobs")) {
        pageIndex = 4;
        tours = {PageTour::JobSheet};
    } else if (routeKey == QLatin1String("pharmacy")) {
        // No tour is listed here, so the page opens and the result is false: the user stays on it.
        pageIndex = 33;
    } else if (routeKey == QLatin1String("purchases")) {
        pageIndex = 12;
        tours = {PageTour::Purchase};
    } else if (routeKey == QLatin1String("backup")) {
        pageIndex = 25;
        tours = {PageTour::Backup};
    }
    QWidget* page = pageIndex >= 0 && canViewPage(pageIndex) ? this->page(pageIndex) : nullptr;
    if (!page)
        return false;

    navigateTo(page);
    QCoreApplication::processEvents();

    QList<PageTourRunner> runners;
    for (PageTour tour : tours) {
        if (const PageTourRunner run = m_pageTours.value(int(tour)))
            runners << run;
    }
    if (runners.isEmpty())
        return false;

    GuideTour::begin();
    // Only "products" lists two tours, and the second depends on the first one's result, so the
    // plain loop would not do. Without a registered AddProduct, the loop runs what is left.
    if (tours.size() > 1 && hasPageTour(PageTour::AddProduct)) {
        // The product list tour follows only a product that was really saved.
        const bool saved = m_pageTours.value(int(PageTour::AddProduct))();
        if (saved && !GuideTour::aborted() && hasPageTour(PageTour::ProductList))
            m_pageTours.value(int(PageTour::ProductList))();
    } else {
        for (const PageTourRunner& run : runners) {
            run();
            if (GuideTour::aborted())
                break;
        }
    }
    // A product left unsaved without breaking off still counts as followed, so the guide goes on
    // to its next card.
    const bool followed = !GuideTour::aborted();
    GuideTour::end();
    return followed;
}
