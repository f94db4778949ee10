#include "pages/inventory/stockadjustmentwidget.h"

#include "data/databasemanager.h"
#include "pages/inventory/stockadjustmentdialog.h"
#include "pages/inventory/stockadjustmentkit.h"
#include "ui/combokeys.h"
#include "ui/phrasebook.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace StockAdjustmentPage {

namespace Kit = StockAdjustmentKit;

const QString kDate = QStringLiteral("yyyy-MM-dd");

QTableWidgetItem* textItem(const QString& text, Qt::Alignment align = Qt::AlignLeft)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

QLabel* infoValue(const QString& text)
{
    auto* l = new QLabel(text.isEmpty() ? QStringLiteral("\u2014") : text);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color:#0F172A; font-size:13px; font-weight:600; background:transparent; "
                                    "border:none;"));
    return l;
}

bool isDecrease(const QString& type)
{
    return type.contains(QStringLiteral("Decrease"), Qt::CaseInsensitive);
}

} // namespace StockAdjustmentPage

StockAdjustmentWidget::StockAdjustmentWidget(QWidget* parent)
    : QWidget(parent)
{
    m_pageSize = 25;
    m_total = 0;
    setupUI();
    refresh();
}

StockAdjustmentWidget::~StockAdjustmentWidget() = default;

void StockAdjustmentWidget::setupUI()
{
    namespace Kit = StockAdjustmentKit;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(14);

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Stock Adjustment"));
    title->setStyleSheet(UiStyle::pageTitle());
    auto* subtitle = new QLabel(QStringLiteral("Record stock increases, decreases and losses with a reason."));
    subtitle->setStyleSheet(QString::fromLatin1(Kit::kMutedCss));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    auto* btnNew = new QPushButton(QStringLiteral("+ New Adjustment"));
    btnNew->setObjectName(QStringLiteral("btnPrimary"));
    btnNew->setMinimumHeight(38);
    btnNew->setCursor(Qt::PointingHandCursor);
    gateWidget(btnNew, QStringLiteral("inventory"), QStringLiteral("create"));
    header->addWidget(btnNew, 0, Qt::AlignVCenter);
    root->addLayout(header);

    // Summary cards.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    struct SummaryCard
    {
        const char* title;
        const char* glyph;
        const char* colour;
        const char* tint;
        QLabel** value;
        const char* name;
    };
    const SummaryCard summaryCards[] = {
        {"Total Adjustment", "\U0001F9FE", "#2563eb", "#eff6ff", &cardTotal, "cardTotal"},
        {"Stock Increase", "\U0001F4C8", "#16a34a", "#f0fdf4", &cardIncrease, "cardIncrease"},
        {"Stock Decrease", "\U0001F4C9", "#d97706", "#fffbeb", &cardDecrease, "cardDecrease"},
        {"Loss Value", "\U0001F4B8", "#dc2626", "#fef2f2", &cardLoss, "cardLoss"},
    };
    for (const SummaryCard& entry : summaryCards) {
        QFrame* card = Kit::surface(QStringLiteral("summaryCard"), 14);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        row->addWidget(Kit::iconTile(QString::fromUtf8(entry.glyph), 42, QString::fromLatin1(entry.tint), 12, 18));
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        auto* cardTitle = new QLabel(QString::fromLatin1(entry.title));
        cardTitle->setStyleSheet(QStringLiteral(
            "color:#64748b; font-size:12px; font-weight:600; background:transparent; border:none;"));
        auto* value = new QLabel(QStringLiteral("0"));
        value->setObjectName(QString::fromLatin1(entry.name));
        value->setStyleSheet(QStringLiteral("color:%1; font-size:22px; font-weight:800; background:transparent; "
                                            "border:none;")
                                 .arg(QString::fromLatin1(entry.colour)));
        *entry.value = value;
        column->addWidget(cardTitle);
        column->addWidget(value);
        row->addLayout(column, 1);
        cards->addWidget(card, 1);
    }
    root->addLayout(cards);

    // Filters.
    QFrame* filterCard = Kit::surface(QStringLiteral("filterCard"), 14);
    auto* grid = new QGridLayout(filterCard);
    grid->setContentsMargins(16, 12, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(5);
    grid->setColumnStretch(0, 1);
    searchEdit = new QLineEdit;
    searchEdit->setPlaceholderText(QStringLiteral("Search Adjustment No / Reason..."));
    searchEdit->setClearButtonEnabled(true);
    searchEdit->setMinimumWidth(200);
    typeFilter = new QComboBox;
    // The filters carry their English words as data; "All" is shown in the window's language.
    ComboKeys::add(typeFilter, QStringLiteral("All"), Phrasebook::shownOnlyText(QStringLiteral("All")));
    ComboKeys::addAll(typeFilter, {QStringLiteral("Stock Increase"), QStringLiteral("Stock Decrease")});
    typeFilter->setMinimumWidth(150);
    reasonFilter = new QComboBox;
    ComboKeys::add(reasonFilter, QStringLiteral("All"), Phrasebook::shownOnlyText(QStringLiteral("All")));
    ComboKeys::addAll(reasonFilter, {QStringLiteral("Damaged"), QStringLiteral("Expired"),
                            QStringLiteral("Lost"), QStringLiteral("Theft"), QStringLiteral("Broken"),
                            QStringLiteral("Internal Use"), QStringLiteral("Sample"),
                            QStringLiteral("Physical Count Shortage"), QStringLiteral("Stock Found"),
                            QStringLiteral("Physical Count Excess"), QStringLiteral("Opening Stock Correction"),
                            QStringLiteral("Bonus / Free Stock"), QStringLiteral("Stock Correction"),
                            QStringLiteral("Other")});
    reasonFilter->setMinimumWidth(190);
    dateFrom = new QDateEdit(QDate::currentDate().addMonths(-3));
    dateTo = new QDateEdit(QDate::currentDate());
    for (QDateEdit* d : {dateFrom, dateTo}) {
        d->setCalendarPopup(true);
        UiStyle::setupCalendar(d);
        d->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
        d->setMinimumWidth(140);
    }
    auto* btnRefresh = new QPushButton(QStringLiteral("\u21BB  Refresh"));
    btnRefresh->setObjectName(QStringLiteral("btnSecondary"));
    Kit::prepareButton(btnRefresh, 100);
    const QStringList captions{QStringLiteral("Search"), QStringLiteral("Type"), QStringLiteral("Reason"),
                               QStringLiteral("From"), QStringLiteral("To")};
    const QList<QWidget*> fields{searchEdit, typeFilter, reasonFilter, dateFrom, dateTo};
    for (int c = 0; c < fields.size(); ++c) {
        grid->addWidget(Kit::caption(captions.at(c)), 0, c);
        Kit::polishField(fields.at(c));
        grid->addWidget(fields.at(c), 1, c);
    }
    grid->addWidget(btnRefresh, 1, 5);
    root->addWidget(filterCard);

    // Table.
    QFrame* tableCard = Kit::surface(QStringLiteral("tableCard"), 14);
    auto* tableLayout = new QVBoxLayout(tableCard);
    tableLayout->setContentsMargins(1, 1, 1, 1);
    table = new QTableWidget(0, 7);
    table->setObjectName(QStringLiteral("adjustmentTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("No"), QStringLiteral("Date"), QStringLiteral("Type"),
                                      QStringLiteral("Reason"), QStringLiteral("Qty"), QStringLiteral("Value"),
                                      QStringLiteral("Status")});
    Kit::styleTable(table, 42);
    QHeaderView* h = table->horizontalHeader();
    h->setStretchLastSection(false);
    const int widths[] = {130, 120, 140, 0, 90, 130, 120};
    for (int c = 0; c < 7; ++c) {
        if (c == 3) {
            h->setSectionResizeMode(c, QHeaderView::Stretch);
            continue;
        }
        h->setSectionResizeMode(c, QHeaderView::Fixed);
        table->setColumnWidth(c, widths[c]);
    }
    Kit::setHeaderAlign(table, 4, Qt::AlignRight);
    Kit::setHeaderAlign(table, 5, Qt::AlignRight);
    Kit::addEmptyState(table, QStringLiteral("No stock adjustments found for the selected filters."));
    tableLayout->addWidget(table);
    root->addWidget(tableCard, 1);

    // Bottom row.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    auto* btnView = new QPushButton(QStringLiteral("View"));
    btnView->setObjectName(QStringLiteral("btnSecondary"));
    Kit::prepareButton(btnView, 90);
    auto* btnReverse = new QPushButton(QStringLiteral("Reverse"));
    Kit::prepareButton(btnReverse, 90);
    Kit::styleDangerButton(btnReverse);
    auto* btnPrev = new QPushButton(QStringLiteral("\u2039"));
    auto* btnNext = new QPushButton(QStringLiteral("\u203A"));
    for (QPushButton* b : {btnPrev, btnNext}) {
        b->setObjectName(QStringLiteral("btnSecondary"));
        Kit::prepareButton(b, 0);
        b->setFixedWidth(40);
    }
    pageInfo = new QLabel(QStringLiteral("Page 1"));
    pageInfo->setObjectName(QStringLiteral("pageInfo"));
    pageInfo->setStyleSheet(QStringLiteral("color:#334155; font-size:13px; font-weight:600; background:transparent; "
                                           "border:none;"));
    bottom->addWidget(btnView);
    bottom->addWidget(btnReverse);
    bottom->addStretch();
    bottom->addWidget(btnPrev);
    bottom->addWidget(pageInfo);
    bottom->addWidget(btnNext);
    root->addLayout(bottom);

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(250);
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        m_page = 0;
        reloadTable();
    });

    connect(btnNew, &QPushButton::clicked, this, &StockAdjustmentWidget::onNewAdjustment);
    connect(searchEdit, &QLineEdit::textChanged, this, &StockAdjustmentWidget::onSearchChanged);
    connect(typeFilter, &QComboBox::currentIndexChanged, this, &StockAdjustmentWidget::onFilterChanged);
    connect(reasonFilter, &QComboBox::currentIndexChanged, this, &StockAdjustmentWidget::onFilterChanged);
    connect(dateFrom, &QDateEdit::dateChanged, this, &StockAdjustmentWidget::onFilterChanged);
    connect(dateTo, &QDateEdit::dateChanged, this, &StockAdjustmentWidget::onFilterChanged);
    connect(btnRefresh, &QPushButton::clicked, this, &StockAdjustmentWidget::refresh);
    connect(btnView, &QPushButton::clicked, this, &StockAdjustmentWidget::onView);
    connect(btnReverse, &QPushButton::clicked, this, &StockAdjustmentWidget::onReverse);
    connect(btnPrev, &QPushButton::clicked, this, &StockAdjustmentWidget::onPagePrev);
    connect(btnNext, &QPushButton::clicked, this, &StockAdjustmentWidget::onPageNext);
}

void StockAdjustmentWidget::refresh()
{
    m_searchTimer->stop();
    m_page = 0;
    updateSummaryCards();
    reloadTable();
}

void StockAdjustmentWidget::reloadTable()
{
    using namespace StockAdjustmentPage;
    m_searchTimer->stop();
    DatabaseManager& db = DatabaseManager::instance();
    const QString search = searchEdit->text().trimmed();
    const QString type = ComboKeys::key(typeFilter);
    const QString reason = ComboKeys::key(reasonFilter);
    const QString from = dateFrom->date().toString(kDate);
    const QString to = dateTo->date().toString(kDate);
    m_total = db.countStockAdjustments(search, type, reason, from, to);
    const QList<QVariantMap> rows =
        db.getStockAdjustments(search, type, reason, from, to, m_pageSize, m_page * m_pageSize);

    table->setRowCount(0);
    QFont bold = table->font();
    bold.setBold(true);
    for (const QVariantMap& r : rows) {
        const int row = table->rowCount();
        table->insertRow(row);
        auto* no = textItem(r.value(QStringLiteral("adjustment_no")).toString());
        no->setFont(bold);
        no->setForeground(QColor(QStringLiteral("#2563EB")));
        // The type and state are stored words; the cells show them in the machine's language
        // and keep the stored word beside (the reversal reads it).
        const QString adjType = r.value(QStringLiteral("adj_type")).toString();
        auto* typeItem = textItem(Phrasebook::shownOnlyText(adjType));
        typeItem->setData(Qt::UserRole, adjType);
        typeItem->setFont(bold);
        typeItem->setForeground(QColor(isDecrease(adjType) ? QStringLiteral("#B45309") : QStringLiteral("#15803D")));
        const QString status = r.value(QStringLiteral("status")).toString();
        auto* statusItem = textItem(Phrasebook::shownOnlyText(status));
        // The stored state, read back by the reversal whatever the cell shows.
        statusItem->setData(Qt::UserRole, status);
        statusItem->setFont(bold);
        statusItem->setForeground(
            QColor(status == QLatin1String("Reversed") ? QStringLiteral("#DC2626") : QStringLiteral("#15803D")));
        table->setItem(row, 0, no);
        table->setItem(row, 1, textItem(r.value(QStringLiteral("adjustment_date")).toString()));
        table->setItem(row, 2, typeItem);
        table->setItem(row, 3, textItem(r.value(QStringLiteral("reason")).toString()));
        table->setItem(row, 4, textItem(UiStyle::qty(r.value(QStringLiteral("total_qty")).toDouble()),
                                        Qt::AlignRight));
        table->setItem(row, 5, textItem(StockAdjustmentKit::money(r.value(QStringLiteral("total_value")).toDouble()),
                                        Qt::AlignRight));
        table->setItem(row, 6, statusItem);
    }
    StockAdjustmentKit::setEmptyVisible(table, table->rowCount() == 0);
    const int pages = qMax(1, (m_total + m_pageSize - 1) / m_pageSize);
    pageInfo->setText(QStringLiteral("Page %1 / %2  (%3)").arg(m_page + 1).arg(pages).arg(m_total));
}

void StockAdjustmentWidget::updateSummaryCards()
{
    const QVariantMap s = DatabaseManager::instance().getStockAdjustmentSummary(
        dateFrom->date().toString(StockAdjustmentPage::kDate), dateTo->date().toString(StockAdjustmentPage::kDate));
    cardTotal->setText(QString::number(s.value(QStringLiteral("total")).toInt()));
    cardIncrease->setText(QString::number(s.value(QStringLiteral("increase")).toInt()));
    cardDecrease->setText(QString::number(s.value(QStringLiteral("decrease")).toInt()));
    cardLoss->setText(StockAdjustmentKit::money(s.value(QStringLiteral("loss_value")).toDouble()));
}

void StockAdjustmentWidget::onSearchChanged(const QString&)
{
    m_searchTimer->start();
}

void StockAdjustmentWidget::onFilterChanged()
{
    m_page = 0;
    reloadTable();
    updateSummaryCards();
}

void StockAdjustmentWidget::onPagePrev()
{
    if (m_page <= 0)
        return;
    --m_page;
    reloadTable();
}

void StockAdjustmentWidget::onPageNext()
{
    if ((m_page + 1) * m_pageSize >= m_total)
        return;
    ++m_page;
    reloadTable();
}

void StockAdjustmentWidget::onNewAdjustment()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return;
    showNewDialog();
}

bool StockAdjustmentWidget::showNewDialog()
{
    StockAdjustmentDialog dialog(this);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return false;
    Dialogs::information(this, QStringLiteral("Success"),
                         QStringLiteral("Stock Adjustment Created Successfully\n\nAdjustment No: %1\n\nStock has been "
                                        "updated.")
                             .arg(dialog.savedAdjustmentNo()));
    refresh();
    return true;
}

void StockAdjustmentWidget::onView()
{
    const int row = table->currentRow();
    if (row < 0 || !table->item(row, 0)) {
        Dialogs::information(this, QStringLiteral("View"), QStringLiteral("Select a row first."));
        return;
    }
    showViewDialog(table->item(row, 0)->text());
}

void StockAdjustmentWidget::showViewDialog(const QString& adjNo)
{
    using namespace StockAdjustmentPage;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap adj = db.getStockAdjustment(adjNo);
    if (adj.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("View"), QStringLiteral("Adjustment not found."));
        return;
    }
    const QList<QVariantMap> lines = db.getStockAdjustmentLines(adj.value(QStringLiteral("id")).toInt());
    const bool reversed = adj.value(QStringLiteral("status")).toString() == QLatin1String("Reversed");
    const bool decrease = isDecrease(adj.value(QStringLiteral("adj_type")).toString());

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("adjustmentView"));
    dialog.setWindowTitle(QStringLiteral("Stock Adjustment \u2014 ") + adjNo);
    dialog.setStyleSheet(UiStyle::all());
    dialog.resize(780, 540);
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(22, 18, 22, 18);
    root->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(Kit::iconTile(QString::fromUtf8("\U0001F9FE"), 42, QStringLiteral("#EFF6FF"), 12, 20));
    auto* number = new QLabel(adjNo);
    number->setTextFormat(Qt::PlainText);
    number->setStyleSheet(QStringLiteral("color:#0F172A; font-size:18px; font-weight:800; background:transparent; "
                                         "border:none;"));
    head->addWidget(number);
    head->addStretch();
    QLabel* statusChip = Kit::chip(adj.value(QStringLiteral("status")).toString(),
                                   reversed ? QStringLiteral("#B91C1C") : QStringLiteral("#15803D"),
                                   reversed ? QStringLiteral("#FEF2F2") : QStringLiteral("#F0FDF4"));
    statusChip->setObjectName(QStringLiteral("statusChip"));
    head->addWidget(statusChip);
    root->addLayout(head);

    QFrame* info = Kit::surface(QStringLiteral("formCard"), 14);
    auto* infoGrid = new QGridLayout(info);
    infoGrid->setContentsMargins(18, 14, 18, 14);
    infoGrid->setHorizontalSpacing(16);
    infoGrid->setVerticalSpacing(4);
    const QList<QPair<QString, QString>> infoCols{
        {QStringLiteral("Date"), adj.value(QStringLiteral("adjustment_date")).toString()},
        {QStringLiteral("Type"), adj.value(QStringLiteral("adj_type")).toString()},
        {QStringLiteral("Reason"), adj.value(QStringLiteral("reason")).toString()},
        {QStringLiteral("Created By"), adj.value(QStringLiteral("created_by")).toString()},
    };
    for (int c = 0; c < infoCols.size(); ++c) {
        infoGrid->setColumnStretch(c, 1);
        infoGrid->addWidget(Kit::caption(infoCols.at(c).first), 0, c);
        infoGrid->addWidget(infoValue(infoCols.at(c).second), 1, c);
    }
    root->addWidget(info);

    QFrame* linesCard = Kit::surface(QStringLiteral("tableCard"), 14);
    auto* linesLayout = new QVBoxLayout(linesCard);
    linesLayout->setContentsMargins(1, 1, 1, 1);
    auto* linesTable = new QTableWidget(0, 5);
    linesTable->setObjectName(QStringLiteral("adjustmentLines"));
    linesTable->setHorizontalHeaderLabels({QStringLiteral("Product"), QStringLiteral("Before"), QStringLiteral("Qty"),
                                           QStringLiteral("Cost"), QStringLiteral("After")});
    Kit::styleTable(linesTable, 40);
    linesTable->horizontalHeader()->setStretchLastSection(false);
    linesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c <= 4; ++c) {
        linesTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        linesTable->setColumnWidth(c, 105);
        Kit::setHeaderAlign(linesTable, c, Qt::AlignRight);
    }
    QFont bold = linesTable->font();
    bold.setBold(true);
    for (const QVariantMap& line : lines) {
        const int row = linesTable->rowCount();
        linesTable->insertRow(row);
        linesTable->setItem(row, 0, textItem(line.value(QStringLiteral("item_name")).toString()));
        linesTable->setItem(row, 1, textItem(UiStyle::qty(line.value(QStringLiteral("qty_before")).toDouble()),
                                             Qt::AlignRight));
        auto* qty = textItem((decrease ? QStringLiteral("-") : QStringLiteral("+"))
                                 + UiStyle::qty(line.value(QStringLiteral("qty")).toDouble()),
                             Qt::AlignRight);
        qty->setFont(bold);
        qty->setForeground(QColor(decrease ? QStringLiteral("#DC2626") : QStringLiteral("#15803D")));
        linesTable->setItem(row, 2, qty);
        linesTable->setItem(row, 3, textItem(Kit::money(line.value(QStringLiteral("unit_cost")).toDouble()),
                                             Qt::AlignRight));
        linesTable->setItem(row, 4, textItem(UiStyle::qty(line.value(QStringLiteral("qty_after")).toDouble()),
                                             Qt::AlignRight));
    }
    linesLayout->addWidget(linesTable);
    root->addWidget(linesCard, 1);

    auto* totals = new QHBoxLayout;
    totals->setSpacing(8);
    totals->addWidget(Kit::chip(
        QStringLiteral("Total Qty: %1").arg(UiStyle::qty(adj.value(QStringLiteral("total_qty")).toDouble())),
        QStringLiteral("#334155"), QStringLiteral("#F1F5F9")));
    totals->addWidget(Kit::chip(
        QStringLiteral("Total Value: %1").arg(Kit::money(adj.value(QStringLiteral("total_value")).toDouble())),
        QStringLiteral("#1D4ED8"), QStringLiteral("#EFF6FF")));
    totals->addStretch();
    root->addLayout(totals);

    const QString note = adj.value(QStringLiteral("note")).toString();
    if (!note.isEmpty()) {
        auto* noteLabel = new QLabel(QStringLiteral("Note: ") + note);
        noteLabel->setTextFormat(Qt::PlainText);
        noteLabel->setWordWrap(true);
        noteLabel->setStyleSheet(QString::fromLatin1(Kit::kMutedCss));
        root->addWidget(noteLabel);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    if (!reversed) {
        auto* btnReverse = new QPushButton(QStringLiteral("Reverse Adjustment"));
        Kit::prepareButton(btnReverse, 150);
        Kit::styleDangerButton(btnReverse);
        buttons->addWidget(btnReverse);
        QDialog* dlg = &dialog;
        connect(btnReverse, &QPushButton::clicked, dlg, [dlg, adjNo] {
            if (!requireModuleAction(dlg, QStringLiteral("inventory"), QStringLiteral("create")))
                return;
            if (Dialogs::question(dlg, QStringLiteral("Reverse Adjustment?"),
                                  QStringLiteral("Reverse %1?\n\nThis will restore stock to previous quantities.")
                                      .arg(adjNo),
                                  QMessageBox::Yes | QMessageBox::No)
                != QMessageBox::Yes)
                return;
            QString err;
            if (DatabaseManager::instance().reverseStockAdjustment(adjNo, &err)) {
                Dialogs::information(dlg, QStringLiteral("Reversed"), QStringLiteral("Stock restored successfully."));
                dlg->accept();
            } else {
                Dialogs::warning(dlg, QStringLiteral("Error"), err);
            }
        });
    }
    auto* btnClose = new QPushButton(QStringLiteral("Close"));
    btnClose->setObjectName(QStringLiteral("btnSecondary"));
    Kit::prepareButton(btnClose, 100);
    buttons->addWidget(btnClose);
    connect(btnClose, &QPushButton::clicked, &dialog, &QDialog::reject);
    root->addLayout(buttons);

    Dialogs::exec(&dialog);
    refresh();
}

void StockAdjustmentWidget::onReverse()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return;
    const int row = table->currentRow();
    if (row < 0 || !table->item(row, 0)) {
        Dialogs::information(this, QStringLiteral("Reverse"), QStringLiteral("Select a row first."));
        return;
    }
    if (table->item(row, 6) && table->item(row, 6)->data(Qt::UserRole).toString() == QLatin1String("Reversed")) {
        Dialogs::information(this, QStringLiteral("Reverse"), QStringLiteral("Already reversed."));
        return;
    }
    const QString adjNo = table->item(row, 0)->text();
    if (Dialogs::question(this, QStringLiteral("Reverse Adjustment?"),
                          QStringLiteral("Reverse %1?\n\nThis will restore the stock to its previous quantity.")
                              .arg(adjNo),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    if (DatabaseManager::instance().reverseStockAdjustment(adjNo, &err)) {
        Dialogs::information(this, QStringLiteral("Reversed"), QStringLiteral("Stock restored successfully."));
        refresh();
    } else {
        Dialogs::warning(this, QStringLiteral("Error"), err);
    }
}
