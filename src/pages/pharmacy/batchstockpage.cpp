#include "pages/pharmacy/batchstockpage.h"

#include "data/branches/branchcontext.h"
#include "pages/pharmacy/pharmacybatchactions.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockreads.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Pharmacy {

namespace {

constexpr int kBatchStockPageSize = 100;
constexpr int kBatchStockGoodRole = Qt::UserRole + 2;
constexpr int kBatchStockNameRole = Qt::UserRole + 3;

QTableWidgetItem* batchStockCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QString batchStockMoney(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("N/A") : QString::number(v.toDouble(), 'f', 2);
}

} // namespace

BatchStockPage::BatchStockPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("batchStockPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    m_stats = new QLabel(this);
    m_stats->setObjectName(QStringLiteral("batchStockStats"));
    m_stats->setWordWrap(true);
    m_stats->setTextFormat(Qt::PlainText);
    m_stats->setStyleSheet(QStringLiteral("background:#F0FDF4; border:1px solid #BBF7D0; border-radius:8px; "
                                          "padding:10px 12px; color:#166534; font-size:12px; font-weight:600;"));
    layout->addWidget(m_stats);

    auto* top = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("batchStockSearch"));
    m_search->setPlaceholderText(tr("Medicine / generic / batch no…"));
    top->addWidget(m_search, 1);
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("batchStockFilter"));
    const QList<QPair<QString, QString>> filters{{tr("All batches"), QStringLiteral("all")},
                                                 {tr("Active sellable"), QStringLiteral("active")},
                                                 {tr("Near expiry"), QStringLiteral("near")},
                                                 {tr("Expired"), QStringLiteral("expired")},
                                                 {tr("Zero stock"), QStringLiteral("zero")},
                                                 {tr("Quarantine / Damaged"), QStringLiteral("hold")}};
    for (const auto& [text, key] : filters)
        m_filter->addItem(text, key);
    top->addWidget(m_filter);
    auto* search = new QPushButton(tr("Search"), this);
    auto* opening = new QPushButton(tr("Opening → Batch"), this);
    auto* refresh = new QPushButton(tr("Refresh"), this);
    for (QPushButton* b : {search, opening, refresh})
        top->addWidget(b);
    gateWidget(opening, QStringLiteral("inventory"), QStringLiteral("edit"));
    layout->addLayout(top);

    auto* actions = new QHBoxLayout;
    const QStringList captions{tr("Adjust"),  tr("Transfer"), tr("Damaged"),   tr("Quarantine"), tr("Release"),
                               tr("Dispose"), tr("Status"),   tr("Movements"), tr("Sales"),      tr("Purchases")};
    for (int i = 0; i < captions.size(); ++i) {
        auto* b = new QPushButton(captions.at(i), this);
        b->setCursor(Qt::PointingHandCursor);
        actions->addWidget(b);
        if (i < 7) {
            connect(b, &QPushButton::clicked, this, [this, i] { runAction(i); });
            gateWidget(b, QStringLiteral("inventory"), QStringLiteral("edit"));
            continue;
        }
        connect(b, &QPushButton::clicked, this, [this, i] {
            static const char* const titles[] = {QT_TRANSLATE_NOOP("Pharmacy::BatchStockPage", "History"),
                                                 QT_TRANSLATE_NOOP("Pharmacy::BatchStockPage", "Sales"),
                                                 QT_TRANSLATE_NOOP("Pharmacy::BatchStockPage", "Purchases")};
            const qint64 batch = selectedBatchId();
            if (batch <= 0) {
                Dialogs::information(this, tr(titles[i - 7]), tr("Select a batch row first."));
                return;
            }
            const QString name = selectedMedicineName();
            if (i == 7)
                showHistoryQuery(tr("Batch movements — %1").arg(name),
                                 QStringLiteral("SELECT created_at, movement_type, bucket, qty_delta, ref_type, ref_id, "
                                                "note FROM medicine_batch_movements WHERE batch_id=? AND branch_id=? "
                                                "ORDER BY id DESC LIMIT 200"),
                                 {batch, m_branch});
            else if (i == 8)
                showHistoryQuery(tr("Sales from batch — %1").arg(name),
                                 QStringLiteral("SELECT sale_id, qty, returned_qty, unit_price, unit_cost, expiry_date "
                                                "FROM sale_line_batches WHERE batch_id=? ORDER BY id DESC LIMIT 200"),
                                 {batch});
            else
                showHistoryQuery(tr("Purchase movements — %1").arg(name),
                                 QStringLiteral("SELECT created_at, movement_type, qty_delta, ref_id, note FROM "
                                                "medicine_batch_movements WHERE batch_id=? AND branch_id=? AND "
                                                "ref_type='PURCHASE' ORDER BY id DESC LIMIT 200"),
                                 {batch, m_branch});
        });
    }
    actions->addStretch(1);
    layout->addLayout(actions);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("batchStockTable"));
    m_table->setColumnCount(11);
    m_table->setHorizontalHeaderLabels({tr("ID"), tr("Medicine"), tr("Batch"), tr("Expiry"), tr("State"), tr("Status"),
                                        tr("Good"), tr("Quarantine"), tr("Damaged"), tr("Cost"), tr("MRP")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->setAlternatingRowColors(true);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The state and the figures take what their captions and values need (a page of rows
    // at a time), which leaves the medicine its room in either language.
    for (int column = 4; column < m_table->columnCount(); ++column)
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_table->setColumnWidth(0, 50);
    m_table->setColumnWidth(2, 90);
    m_table->setColumnWidth(3, 95);
    layout->addWidget(m_table, 1);

    auto* bottom = new QHBoxLayout;
    auto* note = new QLabel(tr("Quantity is never edited directly — use Adjust / Transfer / Damaged / Quarantine / "
                               "Dispose so the audit trail stays intact."),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#64748b; font-size:11px;"));
    bottom->addWidget(note, 1);
    m_pager.bar = ListPageKit::buildPageBar(this, QStringLiteral("batchStockPager"));
    {
        const QSignalBlocker block(m_pager.bar.pageSize);
        m_pager.bar.pageSize->setCurrentIndex(m_pager.bar.pageSize->findData(kBatchStockPageSize));
    }
    // The shop-wide field look would leave the page-size box too narrow for "100".
    ListPageKit::compactFields(m_pager.bar.frame);
    m_pager.pageSize = kBatchStockPageSize;
    bottom->addWidget(m_pager.bar.frame);
    layout->addLayout(bottom);
    // Paging keeps the figures; only the rows of the other page are read.
    m_pager.wire(this, [this] { loadRows(false); });

    connect(search, &QPushButton::clicked, this, [this] { onSearch(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { onSearch(); });
    connect(m_filter, &QComboBox::currentIndexChanged, this, [this] { onSearch(); });
    connect(opening, &QPushButton::clicked, this, [this] { onOpeningStock(); });
    connect(refresh, &QPushButton::clicked, this, [this] { onSearch(); });
}

BatchStockPage::~BatchStockPage() = default;

void BatchStockPage::reload()
{
    onSearch();
}

void BatchStockPage::onSearch()
{
    m_pager.page = 0;
    loadRows();
}

void BatchStockPage::loadRows(bool withStats)
{
    PharmacyService& service = PharmacyService::instance();
    QString err;
    if (!service.initialize(&err)) {
        m_stats->setText(err);
        return;
    }
    const BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.branchId();
    if (branch < 1 || !ctx.canAccessBranch(branch)) {
        m_stats->setText(LanguageManager::currentText(tr("Select an authorized branch to view batch stock.")));
        return;
    }
    m_branch = branch;
    m_warehouse = service.mainWarehouse();
    m_warnDays = StockReads::warningDays(service.db());
    StockReads::BranchBatchFilter filter;
    filter.search = m_search->text().trimmed();
    filter.key = m_filter->currentData().toString();
    filter.branchId = m_branch;
    filter.warehouseId = m_warehouse;
    filter.warnDays = m_warnDays;
    // A newer read drops the one under way, and with it figures still coming.
    withStats = withStats || m_counting;
    m_counting = withStats;
    if (withStats)
        m_stats->setText(LanguageManager::currentText(tr("Reading the batches…")));
    const int offset = m_pager.offset();
    const int limit = m_pager.pageSize;
    // Both the figures and the page (in expiry order over every batch of the branch's
    // medicines) go through the whole branch: they are read off the interface thread.
    m_read.run(
        [filter, offset, limit, withStats](const QSqlDatabase& db) {
            QVariantMap read;
            QString readError;
            StockReads::BranchBatchStats stats;
            QList<QVariantMap> rows;
            if ((!withStats || StockReads::branchBatchStats(db, filter, &stats, &readError))
                && StockReads::branchBatchPage(db, filter, offset, limit, &rows, &readError)) {
                read.insert(QStringLiteral("rows"), QVariant::fromValue(rows));
                if (withStats)
                    read.insert(QStringLiteral("stats"), QVariant::fromValue(stats));
            } else {
                read.insert(QStringLiteral("error"), readError);
            }
            return QVariant(read);
        },
        [this, withStats](const QVariant& result) {
            const QVariantMap read = result.toMap();
            if (withStats)
                m_counting = false;
            if (read.contains(QStringLiteral("error"))) {
                m_stats->setText(read.value(QStringLiteral("error")).toString());
                return;
            }
            if (withStats)
                m_shownStats = read.value(QStringLiteral("stats")).value<StockReads::BranchBatchStats>();
            const int page = m_pager.page;
            m_pager.show(m_shownStats.shown);
            if (m_pager.page != page) {
                loadRows(false); // fewer batches than the page stood on: the last page left
                return;
            }
            showRows(read.value(QStringLiteral("rows")).value<QList<QVariantMap>>());
        });
}

void BatchStockPage::showRows(const QList<QVariantMap>& rows)
{
    const StockReads::BranchBatchStats& stats = m_shownStats;
    m_table->clearContents();
    m_table->setRowCount(int(rows.size()));
    // The machine's language is read once for the page, not at each row's cells.
    const LanguageManager language;
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const qint64 id = row.value(QStringLiteral("batch_id")).toLongLong();
        auto* idItem = batchStockCell(QString::number(id));
        idItem->setData(Qt::UserRole, id);
        idItem->setData(Qt::UserRole + 1, row.value(QStringLiteral("warehouse_id")).toInt());
        idItem->setData(kBatchStockGoodRole, row.value(QStringLiteral("qty_good")).toDouble());
        const QString medicine = row.value(QStringLiteral("medicine")).toString();
        const QString generic = row.value(QStringLiteral("generic")).toString();
        const QString shownName = generic.isEmpty() ? medicine : QStringLiteral("%1 (%2)").arg(medicine, generic);
        idItem->setData(kBatchStockNameRole, shownName);
        m_table->setItem(r, 0, idItem);
        m_table->setItem(r, 1, batchStockCell(shownName));
        m_table->setItem(r, 2, batchStockCell(row.value(QStringLiteral("batch_no")).toString()));
        m_table->setItem(r, 3, batchStockCell(row.value(QStringLiteral("expiry_date")).toString()));
        // A batch's state and status are the program's words: shown in the machine's language,
        // compared as read.
        const QString state = row.value(QStringLiteral("state")).toString();
        auto* stateItem = batchStockCell(language.translate(language.language(), state));
        if (state == QLatin1String("Expired"))
            stateItem->setForeground(QColor(QStringLiteral("#B91C1C")));
        else if (state == QLatin1String("Near Expiry"))
            stateItem->setForeground(QColor(QStringLiteral("#B45309")));
        m_table->setItem(r, 4, stateItem);
        m_table->setItem(
            r, 5, batchStockCell(language.translate(language.language(), row.value(QStringLiteral("status")).toString())));
        int c = 6;
        for (const char* key : {"qty_good", "qty_quarantine", "qty_damaged"})
            m_table->setItem(r, c++, batchStockCell(QString::number(row.value(QLatin1String(key)).toDouble(), 'f', 2)));
        m_table->setItem(r, 9, batchStockCell(batchStockMoney(row.value(QStringLiteral("cost")))));
        m_table->setItem(r, 10, batchStockCell(batchStockMoney(row.value(QStringLiteral("mrp")))));
    }
    // The figures come after the window's language pass: the line is written in the
    // machine's language here.
    const QString figures =
        LanguageManager::currentText(tr("Shown: %1   |   Active sellable: %2   |   Near expiry: %3 (value %4)   |   "
                                        "Expired: %5 (value %6)   |   Zero: %7   |   Hold (Q/D): %8   |   Good stock "
                                        "value: %9"))
            .arg(QString::number(stats.shown), QString::number(stats.activeSellable), QString::number(stats.nearExpiry),
                 QString::number(stats.nearValue, 'f', 2), QString::number(stats.expired),
                 QString::number(stats.expiredValue, 'f', 2), QString::number(stats.zero), QString::number(stats.hold),
                 QString::number(stats.goodValue, 'f', 2));
    m_stats->setText(figures + QStringLiteral("   |   ")
                     + LanguageManager::currentText(tr("Unvalued batches: %1")).arg(stats.unvalued));
}

qint64 BatchStockPage::selectedBatchId() const
{
    const int row = m_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

int BatchStockPage::selectedWarehouseId() const
{
    const int row = m_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole + 1).toInt() : 0;
}

double BatchStockPage::selectedGoodQty() const
{
    const int row = m_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? item->data(kBatchStockGoodRole).toDouble() : 0;
}

QString BatchStockPage::selectedMedicineName() const
{
    const int row = m_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? item->data(kBatchStockNameRole).toString() : QString();
}

void BatchStockPage::runAction(int kind)
{
    int warehouse = selectedWarehouseId();
    if (selectedBatchId() > 0 && warehouse < 1)
        warehouse = PharmacyService::instance().mainWarehouse();
    if (PharmacyBatchActions::run(this, PharmacyBatchActions::Screen::ProductsPage, kind,
                                  {selectedBatchId(), warehouse, selectedGoodQty()}))
        loadRows();
}

void BatchStockPage::onOpeningStock()
{
    if (PharmacyBatchActions::openingStock(this, PharmacyBatchActions::Screen::ProductsPage) > 0)
        onSearch();
}

void BatchStockPage::showHistoryQuery(const QString& title, const QString& sql, const QVariantList& binds)
{
    PharmacyService& service = PharmacyService::instance();
    QString err;
    if (!service.initialize(&err)) {
        Dialogs::warning(this, tr("Pharmacy"), err);
        return;
    }
    QSqlQuery q(service.db());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        Dialogs::warning(this, title, q.lastError().text());
        return;
    }
    QStringList lines;
    while (q.next() && lines.size() < 200) {
        QStringList parts;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            parts << QStringLiteral("%1=%2").arg(rec.fieldName(i), q.value(i).toString());
        lines << parts.join(QStringLiteral(" | "));
    }
    Dialogs::information(this, title, lines.isEmpty() ? tr("No records found.") : lines.join(QLatin1Char('\n')));
}

} // namespace Pharmacy
