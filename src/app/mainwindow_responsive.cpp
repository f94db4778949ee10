#include "app/mainwindow.h"

#include "pages/branches/branchselector.h"
#include "ui/brandlogo.h"

#include <QEasingCurve>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

template <typename T = QWidget>
T* below(QWidget* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

void setShown(QWidget* widget, bool shown)
{
    if (widget)
        widget->setVisible(shown);
}

} // namespace

void MainWindow::updateHeaderResponsive()
{
    if (!headerFrame || !headerFrame->layout() || m_headerAdjusting)
        return;
    m_headerAdjusting = true;

    QWidget* crumb = below(headerFrame, "pageCrumb");
    QWidget* guide = below(headerFrame, "headerGuideBtn");
    QWidget* item = below(headerFrame, "headerItemAction");
    QWidget* name = below(headerFrame, "headerUserName");
    QWidget* role = below(headerFrame, "headerUserRole");
    QWidget* fullScreen = below(headerFrame, "headerIconBtn");
    QWidget* heading = below(headerFrame, "pageHeading");
    auto* sale = below<QPushButton>(headerFrame, "headerNewSaleAction");
    auto* pos = below<QPushButton>(headerFrame, "headerPosAction");
    auto* purchase = below<QPushButton>(headerFrame, "headerNewPurchaseAction");

    // The full text of a quick action in the window's language: from its English source
    // when the language pass has met it, else from the text it had when first seen here.
    const auto fullText = [this](QPushButton* button) {
        if (!button)
            return QString();
        if (!button->property("fullText").isValid())
            button->setProperty("fullText", button->text());
        const QString source = button->property("i18nOriginalText").toString();
        return source.isEmpty() ? button->property("fullText").toString() : translateText(source);
    };
    const QString saleText = fullText(sale);
    const QString posText = fullText(pos);
    const QString purchaseText = fullText(purchase);

    for (QWidget* w : {crumb, guide, item, name, role, fullScreen, heading})
        setShown(w, true);
    // The buttons' style sheets say "min-width: 0" (the theme's button minimum would make
    // them too wide), and polishing them applies it over the sizes they were built with: give
    // them their sizes back so the fit below counts what they really need.
    if (toggleBtn)
        toggleBtn->setFixedSize(36, 36);
    if (guide)
        guide->setFixedSize(64, 34);
    if (fullScreen)
        fullScreen->setFixedSize(34, 34);
    if (auto* itemButton = qobject_cast<QPushButton*>(item)) {
        itemButton->setMinimumWidth(0);
        itemButton->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    const auto restore = [](QPushButton* button, const QString& text) {
        if (!button)
            return;
        button->setText(text);
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
    };
    restore(sale, saleText);
    restore(pos, posText);
    restore(purchase, purchaseText);
    if (branchSelector)
        branchSelector->setCompact(false);
    if (btnRefresh) {
        btnRefresh->setText(translateText(QStringLiteral("Refresh")));
        btnRefresh->setFixedSize(92, 34);
    }

    QLayout* layout = headerFrame->layout();
    const auto fits = [this, layout, heading] {
        // The heading's own minimum follows its breadcrumb only once its layout is asked again.
        if (heading && heading->layout()) {
            heading->layout()->invalidate();
            heading->layout()->activate();
        }
        layout->invalidate();
        layout->activate();
        return headerFrame->width() >= layout->minimumSize().width();
    };
    const auto iconOnly = [](QPushButton* button, const QString& text) {
        if (!button)
            return;
        button->setText(text);
        button->setFixedWidth(34);
    };
    const QList<std::function<void()>> steps{
        [&] { setShown(crumb, false); },
        [&] {
            if (branchSelector)
                branchSelector->setCompact(true);
        },
        [&] { setShown(guide, false); },
        [&] { setShown(item, false); },
        [&] {
            if (btnRefresh) {
                btnRefresh->setText(QString());
                btnRefresh->setFixedSize(34, 34);
            }
        },
        [&] { iconOnly(purchase, QString()); },
        [&] { iconOnly(pos, QString()); },
        [&] { iconOnly(sale, QString()); },
        [&] {
            setShown(name, false);
            setShown(role, false);
        },
        [&] { setShown(fullScreen, false); },
        [&] { setShown(heading, false); },
    };
    bool ok = fits();
    for (int step = 0; !ok && step < steps.size(); ++step) {
        steps.at(step)();
        ok = fits();
    }
    // The breadcrumb sits under the title, so hiding it gains room only when it is the wider
    // of the two: where it gains nothing, the header keeps it.
    if (crumb && crumb->isHidden() && heading && !heading->isHidden()) {
        const int without = layout->minimumSize().width();
        setShown(crumb, true);
        fits();
        if (layout->minimumSize().width() > without) {
            setShown(crumb, false);
            fits();
        }
    }
    m_headerFittedMinimum = layout->minimumSize().width();
    m_headerAdjusting = false;
}

void MainWindow::toggleSidebar()
{
    sidebarExpanded = !sidebarExpanded;
    m_sidebarHeldGroups.clear();
    const int target = sidebarExpanded ? 280 : 76;
    // While the sidebar widens, its names are drawn at their own size and cut where they do
    // not fit yet: fitted to every width on the way, each frame loaded fonts of other sizes.
    sidebarList->setProperty("sidebarResizing", true);
    for (const char* property : {"minimumWidth", "maximumWidth"}) {
        auto* animation = new QPropertyAnimation(sidebarFrame, property, sidebarFrame);
        animation->setDuration(220);
        animation->setStartValue(sidebarFrame->width());
        animation->setEndValue(target);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        if (QByteArray(property) == "maximumWidth") {
            connect(animation, &QAbstractAnimation::finished, sidebarList, [list = sidebarList] {
                list->setProperty("sidebarResizing", false);
                list->viewport()->update();
            });
        }
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (logoLabel) {
        const QSize box = sidebarExpanded ? QSize(252, 60) : QSize(52, 52);
        const QSize logo = sidebarExpanded ? QSize(252, 60) : QSize(42, 42);
        logoLabel->setFixedSize(box);
        logoLabel->setPixmap(BrandLogo::pixmap(logo, devicePixelRatioF()));
    }
    setShown(sidebarFrame->findChild<QWidget*>(QStringLiteral("statusArea")), sidebarExpanded);
    for (int row = 0; row < sidebarList->count(); ++row) {
        QListWidgetItem* item = sidebarList->item(row);
        item->setText(sidebarExpanded ? item->data(kTitleRole).toString() : QString());
    }
    sidebarList->setProperty("sidebarCollapsed", !sidebarExpanded);
    updateSidebarVisibility();
}
