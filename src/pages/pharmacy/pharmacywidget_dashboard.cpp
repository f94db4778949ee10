// The workspace's "Dashboard" tab: today's pharmacy figures as cards that open the report
// behind them, the cards that call for action marked, and the fast and slow movers of the
// last thirty days.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacydashboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// showDashboard picks one of these two styles for each button it creates, so a card's look follows
// the latest figures and nothing has to be reset between refreshes.
const char* const kDashboardAlertStyle = "QPushButton{font-weight:bold;background:#fde8e8;border:1px solid #d33}";
const char* const kPharmacyCardStyle = "QPushButton{font-weight:bold;background:#eef4ff;border:1px solid #88a}";

// The test goes by the card's key, not its label, so a changed caption cannot affect it. A listed
// key still needs a figure above zero: "expired" with 3 is marked, "expired" with 0 keeps the
// ordinary style.
bool dashboardAlertCard(const Pharmacy::DashboardCard& card)
{
    return card.value > 0
        && (card.key == QLatin1String("near_expiry") || card.key == QLatin1String("expired")
            || card.key == QLatin1String("expired_value") || card.key == QLatin1String("low_stock"));
}

// Money shows two decimals, so 1234.5 becomes "1234.50". Other figures are rounded to a whole
// number, halves away from zero, so 2.5 shows as "3".
QString dashboardCardValue(const Pharmacy::DashboardCard& card)
{
    if (card.money)
        return QString::number(card.value, 'f', 2);
    return QString::number(std::llround(card.value));
}

} // namespace

QWidget* PharmacyWidget::buildDashboard()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // The grid stays empty here; showDashboard fills it once figures arrive.
    m_cards = new QGridLayout;
    // Five cards of one width to a row, whatever their captions.
    for (int column = 0; column < 5; ++column)
        m_cards->setColumnStretch(column, 1);
    layout->addLayout(m_cards);
    m_dashboardStatus = new QLabel(page);
    m_dashboardStatus->setObjectName(QStringLiteral("pharmacyDashboardStatus"));
    layout->addWidget(m_dashboardStatus);

    auto* movers = new QHBoxLayout;
    // The table is given the page as its parent, and showDashboard later finds the page again
    // through that parent.
    const auto column = [page, movers](const QString& title, QTableWidget* table, const char* name) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(title, page));
        table->setParent(page);
        table->setObjectName(QLatin1String(name));
        box->addWidget(table);
        movers->addLayout(box);
    };
    m_fast = PharmacyTableKit::makeTable();
    m_slow = PharmacyTableKit::makeTable();
    column(tr("<b>Fast Moving (30 days)</b>"), m_fast, "pharmacyFastMoving");
    column(tr("<b>Slow Moving (30 days)</b>"), m_slow, "pharmacySlowMoving");
    // The stretch hands spare height to the mover tables, so the cards are not pulled tall.
    layout->addLayout(movers, 1);
    return page;
}

void PharmacyWidget::refreshDashboard()
{
    // The figures on show stay until the new ones are in.
    m_dashboardStatus->setText(tr("Loading…"));
    // Taken before the background read starts and copied into it, so a branch switch in the
    // meantime cannot mix two selections in one result.
    const Pharmacy::ReportBranches branches = Pharmacy::ReportBranches::current();
    // The read uses the connection it is handed, because a Qt database connection may only be used
    // in the thread that created it.
    runInBackground(
        m_dashboardRead,
        [branches](const QSqlDatabase& db) {
            return QVariant::fromValue(
                Pharmacy::pharmacyDashboard(db, QDate(), QDate(), QDate(), Pharmacy::MoverLists::Include, branches));
        },
        [this](const QVariant& result) { showDashboard(result.value<Pharmacy::Dashboard>()); });
}

void PharmacyWidget::showDashboard(const Pharmacy::Dashboard& d)
{
    m_dashboardStatus->clear();
    // takeAt only detaches the layout item. The button has to be deleted as well, or the old cards
    // would stay visible on the page beneath the new ones.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* page = m_fast->parentWidget();
    for (int i = 0; i < d.cards.size(); ++i) {
        const Pharmacy::DashboardCard& card = d.cards.at(i);
        QPushButton* b = PharmacyTableKit::btn(QStringLiteral("%1\n%2").arg(card.label, dashboardCardValue(card)), page);
        b->setObjectName(QStringLiteral("pharmacyCard_") + card.key);
        b->setMinimumHeight(70);
        b->setStyleSheet(QLatin1String(dashboardAlertCard(card) ? kDashboardAlertStyle : kPharmacyCardStyle));
        // Copied because the click comes long after d, which card refers to, may be gone.
        const Pharmacy::ReportId drill = card.drill;
        connect(b, &QPushButton::clicked, this, [this, drill] { openReport(drill); });
        // Five to a row, matching the columns stretched in buildDashboard: card 7 lands in row 1,
        // column 2, counting from zero.
        m_cards->addWidget(b, i / 5, i % 5);
    }
    PharmacyTableKit::fill(m_fast, {tr("Medicine"), tr("Qty"), tr("Amount")},
                           {QStringLiteral("medicine"), QStringLiteral("qty"), QStringLiteral("amount")}, d.fastMoving,
                           QString());
    PharmacyTableKit::fill(m_slow, {tr("Medicine"), tr("Sold"), tr("Stock")},
                           {QStringLiteral("medicine"), QStringLiteral("sold"), QStringLiteral("stock")}, d.slowMoving,
                           QString());
}
