// The balance sheet page: the statement as it stood at the end of the To date, read on the
// figures job's own connection, stored as the rows of a hidden two-column table (what
// print and export read) and drawn as two cards, assets and liabilities with equity.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/loans/loanservice.h"
#include "data/money/ledgerreach.h"
#include "data/reports/balancesheetreads.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

QWidget* ReportsWidget::createBalanceSheetPage()
{
    QScrollArea* scroll = makeScrollPage(&balanceSheetLayout, 14, QMargins(8, 8, 8, 12));
    QWidget* w = balanceSheetLayout->parentWidget();
    // The statement's rows live in a table never shown: the engine keeps and prints them.
    QTableWidget* dataTable = makeStyledTable({QStringLiteral("Account"), QStringLiteral("Amount (Tk)")});
    dataTable->setParent(w);
    dataTable->hide();
    tables.insert(QStringLiteral("balance_sheet"), dataTable);
    return scroll;
}

void ReportsWidget::refreshBalanceSheet()
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return;
    LoanService::ensureSchema();
    // The stock at the average costs as they stand (only items moved since are worked out).
    dm.recalculateChangedItemWeightedAverageCosts();
    const BalanceSheetReads::Scope scope = BalanceSheetReads::branchViewScope();
    const QString asOf = dateToStr();
    // The sheet stands on the accounts' balances: not shown to a user whose device cannot add
    // them up whole.
    if (!LedgerReach::readsEveryPosting()) {
        balanceSheetAsOf.clear();
        balanceSheetTodayOnly.clear();
        setReportRows(QStringLiteral("balance_sheet"),
                      {{LanguageManager::currentText(UiStyle::balanceNotShownCaption()), UiStyle::balanceNotShown()}});
        showBalancesNotShown();
        return;
    }
    if (balanceSheetLayout && !reportStates.contains(QStringLiteral("balance_sheet"))) {
        auto* wait = new QLabel(QStringLiteral("Calculating…"));
        wait->setObjectName(QStringLiteral("balanceSheetCalculating"));
        wait->setStyleSheet(QStringLiteral("color:#64748b; font-size:13px;"));
        balanceSheetLayout->addWidget(wait);
    }
    startStatement([this, scope, asOf](const QSqlDatabase& db) -> std::function<void()> {
        const BalanceSheetReads::Figures figures = BalanceSheetReads::read(db, scope, asOf);
        return [this, figures] {
            const BalanceSheetReads::Figures& f = figures;
            balanceSheetAsOf = f.asOf;
            balanceSheetTodayOnly = f.todayOnly;
            setReportRows(QStringLiteral("balance_sheet"),
                          BalanceSheetReads::statementRows(f, [this](double v) { return money(v); }));
            if (bsCashBalance)
                setMoney(bsCashBalance, f.cashBal);
            if (bsBankBalance)
                setMoney(bsBankBalance, f.bankBal);
        };
    });
}

void ReportsWidget::renderBalanceSheetCards()
{
    if (!balanceSheetLayout || !reportStates.contains(QStringLiteral("balance_sheet")))
        return;
    while (QLayoutItem* item = balanceSheetLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }
    // The day the sheet stands on, said above it, and the lines that could only be read as
    // they stand today.
    if (!balanceSheetAsOf.isEmpty()) {
        const QDate day = QDate::fromString(balanceSheetAsOf, QStringLiteral("yyyy-MM-dd"));
        auto* asOf = new QLabel(LanguageManager::currentText(QStringLiteral("As of %1")).arg(LanguageManager::dayText(day)));
        asOf->setObjectName(QStringLiteral("balanceSheetAsOf"));
        asOf->setTextFormat(Qt::PlainText);
        asOf->setStyleSheet(QStringLiteral("color:#64748b; font-size:13px;"));
        balanceSheetLayout->addWidget(asOf);
        if (!balanceSheetTodayOnly.isEmpty()) {
            QStringList lines;
            for (const QString& line : std::as_const(balanceSheetTodayOnly))
                lines << LanguageManager::currentText(line);
            auto* note = new QLabel(LanguageManager::currentText(QStringLiteral("Read as they stand today: %1"))
                                        .arg(lines.join(QStringLiteral("; "))));
            note->setObjectName(QStringLiteral("balanceSheetTodayOnly"));
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            note->setStyleSheet(QStringLiteral("color:#b45309; font-size:12px;"));
            balanceSheetLayout->addWidget(note);
        }
    }
    QFrame* card = nullptr;
    QVBoxLayout* cardLayout = nullptr;
    const auto startCard = [&](const QString& title) {
        card = new QFrame;
        card->setObjectName(QStringLiteral("card"));
        card->setStyleSheet(UiStyle::card());
        cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(18, 14, 18, 14);
        cardLayout->setSpacing(8);
        // Labels are plain text: an account's name is the user's, never markup.
        auto* t = new QLabel(title, card);
        t->setTextFormat(Qt::PlainText);
        t->setStyleSheet(QStringLiteral("font-weight:700; font-size:15px; border:none;"));
        cardLayout->addWidget(t);
        balanceSheetLayout->addWidget(card);
    };
    for (const QStringList& row : reportStates.value(QStringLiteral("balance_sheet")).rows) {
        if (row.isEmpty())
            continue;
        const QString label = row.at(0);
        const QString amount = row.value(1);
        if (amount.isEmpty()) {
            if (label.compare(QLatin1String("ASSETS"), Qt::CaseInsensitive) == 0
                || label.compare(QLatin1String("LIABILITIES & EQUITY"), Qt::CaseInsensitive) == 0) {
                startCard(label);
            } else if (card) {
                auto* sub = new QLabel(label, card);
                sub->setTextFormat(Qt::PlainText);
                sub->setStyleSheet(
                    QStringLiteral("color:#334155; font-weight:700; font-size:13px; border:none; margin-top:4px;"));
                cardLayout->addWidget(sub);
            }
            continue;
        }
        if (!card)
            startCard(QStringLiteral("Balance Sheet"));
        const bool total = ReportCells::isStatementTotal(label);
        auto* line = new QHBoxLayout;
        auto* name = new QLabel(label, card);
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        name->setStyleSheet(QStringLiteral("color:#64748b; font-size:13px; border:none;%1")
                                .arg(total ? QStringLiteral(" font-weight:700;") : QString()));
        auto* value = new QLabel(amount, card);
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setStyleSheet(QStringLiteral("font-weight:600; font-size:14px; border:none;%1")
                                 .arg(total ? QStringLiteral(" color:#1e3a8a;") : QString()));
        line->addWidget(name, 1);
        line->addWidget(value, 0);
        cardLayout->addLayout(line);
    }
    balanceSheetLayout->addStretch(1);
}
