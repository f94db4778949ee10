/*
 * Turns stored ledger values into what the ledger pages show: dates, a range test, balances with
 * their side, table cells, row buttons and aging labels. The functions keep no state, so they can
 * be called in any order. Date reading and aging are passed on to PartyLedger, which holds the
 * rules for both.
 */
#include "pages/parties/ledgerrows.h"

#include "data/databasemanager.h"
#include "data/parties/partyledger.h"
#include "pages/parties/ledgerpagelayout.h"
#include "ui/dialogs.h"
#include "ui/duediscount.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QVBoxLayout>

QDate LedgerRows::rowDate(const QString& text)
{
    return PartyLedger::rowDay(text);
}

// A date that can't be read passes the test, so such a row shows under every range; a caller that
// must leave it out has to check rowDate itself.
bool LedgerRows::inRange(const QString& text, const QDate& from, const QDate& to)
{
    const QDate d = rowDate(text);
    return !d.isValid() || (d >= from && d <= to);
}

int LedgerRows::ageBucket(const QDate& date, const QDate& today)
{
    return PartyLedger::ageBucket(date, today);
}

QString LedgerRows::formatDate(const QString& dt)
{
    if (dt.isEmpty())
        return QStringLiteral("—");
    // 2024-05-01T09:30:15 becomes 2024-05-01 09:30, while a bare ten-character date comes through
    // unchanged.
    return dt.left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString LedgerRows::balanceText(double balance, bool supplier)
{
    // The minus sign is dropped here and the side carries it instead: -250 shows the amount 250
    // with CR for a customer, DR for a supplier.
    QString text = UiStyle::money(qAbs(balance));
    if (balance > 0.001)
        text += supplier ? QStringLiteral(" CR") : QStringLiteral(" DR");
    else if (balance < -0.001)
        text += supplier ? QStringLiteral(" DR") : QStringLiteral(" CR");
    return text;
}

QTableWidgetItem* LedgerRows::cell(const QString& text, const QString& color)
{
    auto* item = new QTableWidgetItem(text);
    if (!color.isEmpty())
        item->setForeground(QBrush(QColor(color)));
    return item;
}

QPushButton* LedgerRows::rowButton(bool supplier)
{
    auto* button = new QPushButton(supplier ? QStringLiteral("💸 Pay") : QStringLiteral("💰 Collect"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:#fff; border:none; border-radius:6px; "
                                         "padding:4px 10px; font-size:11px; font-weight:700; }"
                                         "QPushButton:hover { background:%2; }")
                              .arg(supplier ? QStringLiteral("#dc2626") : QStringLiteral("#16a34a"),
                                   supplier ? QStringLiteral("#b91c1c") : QStringLiteral("#15803d")));
    return button;
}

void LedgerRows::showAging(const LedgerPageLayout::Widgets& w, const double buckets[5], double total)
{
    // buckets[i] goes to labels[i], so this order must match the numbers ageBucket returns, 0 to
    // 4.
    QLabel* labels[5] = {w.lblAgeCurrent, w.lblAge1_30, w.lblAge30_60, w.lblAge60_90, w.lblAge90p};
    for (int i = 0; i < 5; ++i)
        labels[i]->setText(UiStyle::money(buckets[i]));
    w.lblAgeTotal->setText(UiStyle::money(total));
}

