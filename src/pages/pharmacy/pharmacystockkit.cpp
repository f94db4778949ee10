#include "pages/pharmacy/pharmacystockkit.h"

#include "core/csvwriter.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace PharmacyStockKit {

Pill pillFor(const QString& kind)
{
    const bool dark = UiStyle::isDark();
    if (kind == QLatin1String("Expired") || kind == QLatin1String("Out of Stock") || kind == QLatin1String("High"))
        return dark ? Pill{QStringLiteral("#450a0a"), QStringLiteral("#fca5a5")}
                    : Pill{QStringLiteral("#fde8ea"), QStringLiteral("#c62828")};
    if (kind == QLatin1String("Expiring Soon"))
        return dark ? Pill{QStringLiteral("#431407"), QStringLiteral("#fdba74")}
                    : Pill{QStringLiteral("#ffedd5"), QStringLiteral("#c2410c")};
    if (kind == QLatin1String("Near Expiry") || kind == QLatin1String("Low Stock") || kind == QLatin1String("Medium"))
        return dark ? Pill{QStringLiteral("#422006"), QStringLiteral("#fcd34d")}
                    : Pill{QStringLiteral("#fef3c7"), QStringLiteral("#b45309")};
    if (kind == QLatin1String("Valid") || kind == QLatin1String("Active"))
        return dark ? Pill{QStringLiteral("#052e16"), QStringLiteral("#86efac")}
                    : Pill{QStringLiteral("#dcfce7"), QStringLiteral("#15803d")};
    return dark ? Pill{QStringLiteral("#334155"), QStringLiteral("#cbd5e1")}
                : Pill{QStringLiteral("#e2e8f0"), QStringLiteral("#475569")};
}

QTableWidgetItem* textItem(const QString& t, Qt::Alignment a)
{
    auto* item = new QTableWidgetItem(t);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(a);
    return item;
}

QTableWidgetItem* numItem(double v, int decimals)
{
    if (decimals >= 0) {
        const double scale = std::pow(10.0, decimals);
        v = double(std::llround(v * scale)) / scale;
    }
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, v);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QTableWidgetItem* pillItem(const QString& text)
{
    auto* item = textItem(QStringLiteral("\u25CF  ") + text, Qt::AlignCenter);
    const Pill pill = pillFor(text);
    item->setBackground(QColor(pill.bg));
    item->setForeground(QColor(pill.fg));
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setData(kPillRole, text);
    return item;
}

QPushButton* statCard(const QString& title, const QString& value, const QString& sub, const QString& accent,
                      bool active)
{
    const UiStyle::Colors c = UiStyle::colors();
    auto* card = new QPushButton;
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(96);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-left:5px solid %3;"
                                       "border-radius:12px;text-align:left;}QPushButton:hover{border:1px solid %3;"
                                       "border-left:5px solid %3;background:%4;}")
                            .arg(active ? c.tableSelect : c.surface, active ? accent : c.border, accent, c.surface2));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(2);
    const auto addLabel = [&](const QString& text, const QString& style) {
        auto* label = new QLabel(text, card);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(style);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    };
    addLabel(title, QStringLiteral("font-size:12px;font-weight:600;color:%1;border:none;background:transparent;")
                        .arg(c.textMuted));
    addLabel(value,
             QStringLiteral("font-size:26px;font-weight:800;color:%1;border:none;background:transparent;").arg(accent));
    addLabel(sub, QStringLiteral("font-size:11px;color:%1;border:none;background:transparent;").arg(c.textMuted));
    return card;
}

void placeCards(QGridLayout* g, const QList<CardSpec>& cards, QComboBox* filter, const QString& namePrefix)
{
    clearLayout(g);
    const QString current = filter->currentData().toString();
    for (int i = 0; i < cards.size(); ++i) {
        const CardSpec& c = cards.at(i);
        QPushButton* card = statCard(c.title, c.value, c.sub, c.accent, !c.filter.isEmpty() && c.filter == current);
        card->setObjectName(namePrefix + QString::number(i));
        g->addWidget(card, 0, i);
        // Figures arriving on a page in view replace the cards at once, not a pass later
        // with a gap where they stood.
        if (g->parentWidget() && g->parentWidget()->isVisible())
            card->show();
        if (c.filter.isEmpty())
            continue;
        const QString value = c.filter;
        QObject::connect(card, &QPushButton::clicked, filter, [filter, value] {
            if (filter->currentData().toString() == value)
                filter->setCurrentIndex(0);
            else
                filter->setCurrentIndex(filter->findData(value));
        });
    }
}

void clearLayout(QGridLayout* g)
{
    UiStyle::clearLayout(g, true);
}

void styleTable(QTableWidget* t)
{
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->setWordWrap(false);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(40);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    t->setSortingEnabled(true);
    keepCellBackgrounds(t);
}

QPushButton* toolButton(const QString& text, bool primary)
{
    auto* b = new QPushButton(text);
    b->setObjectName(primary ? QStringLiteral("btnPrimary") : QStringLiteral("btnSecondary"));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(38);
    return b;
}

namespace {

CsvWriter::Options stockCsvOptions()
{
    CsvWriter::Options options;
    options.byteOrderMark = true;
    options.lineEnd = CsvWriter::LineEnd::Lf;
    options.quoting = CsvWriter::Quoting::Always;
    return options;
}

void writeStockCsvHeads(CsvWriter& csv, QTableWidget* t)
{
    for (int c = 0; c < t->columnCount(); ++c) {
        const QTableWidgetItem* head = t->horizontalHeaderItem(c);
        csv.text(head ? head->text() : QString());
    }
    csv.endRow();
}

void writeStockCsvRows(CsvWriter& csv, QTableWidget* t)
{
    for (int r = 0; r < t->rowCount(); ++r) {
        for (int c = 0; c < t->columnCount(); ++c) {
            const QTableWidgetItem* item = t->item(r, c);
            const QVariant shown = item ? item->data(Qt::DisplayRole) : QVariant();
            if (shown.typeId() == QMetaType::Double) {
                // A number as the cell shows it, in its shortest form.
                const QString text = QString::number(shown.toDouble());
                const qsizetype point = text.indexOf(QLatin1Char('.'));
                const bool plain = point >= 0 && !text.contains(QLatin1Char('e'));
                csv.number(shown.toDouble(), plain ? int(text.size() - point - 1) : 0);
                continue;
            }
            QString text = item ? item->text() : QString();
            csv.text(text.remove(QChar(0x25CF)).trimmed());
        }
        csv.endRow();
    }
}

CsvWriter stockTableCsv(QTableWidget* t)
{
    CsvWriter csv(stockCsvOptions());
    writeStockCsvHeads(csv, t);
    writeStockCsvRows(csv, t);
    return csv;
}

QString askStockCsvPath(QWidget* parent, const QString& defName)
{
    return Dialogs::getSaveFileName(
        parent, QObject::tr("Export CSV"),
        defName + QLatin1Char('_') + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv"),
        QObject::tr("CSV files (*.csv)"));
}

// Saved whole or not at all, so the count is only told for a written file.
bool saveStockCsv(QWidget* parent, const CsvWriter& csv, const QString& path, int rows)
{
    QString err;
    if (!csv.save(path, &err)) {
        Dialogs::warning(parent, QObject::tr("Export"), QObject::tr("Cannot write file."));
        return false;
    }
    Dialogs::information(parent, QObject::tr("Export"), QObject::tr("Exported %1 row(s).").arg(rows));
    return true;
}

} // namespace

QByteArray tableCsv(QTableWidget* t)
{
    return stockTableCsv(t).data();
}

bool exportTableCsv(QWidget* parent, QTableWidget* t, const QString& defName)
{
    const QString path = askStockCsvPath(parent, defName);
    if (path.isEmpty())
        return false;
    return saveStockCsv(parent, stockTableCsv(t), path, t->rowCount());
}

bool exportRowsCsv(QWidget* parent, QTableWidget* shown, const QString& defName, int total,
                   const std::function<bool(QTableWidget* chunk, int offset, int limit)>& fillChunk)
{
    const QString path = askStockCsvPath(parent, defName);
    if (path.isEmpty())
        return false;
    constexpr int kChunkRows = 1000;
    CsvWriter csv(stockCsvOptions());
    writeStockCsvHeads(csv, shown);
    int written = 0;
    // A thousand rows at a time, so a large branch never stands in cells all at once.
    QTableWidget chunk;
    for (int offset = 0; total < 0 || offset < total; offset += kChunkRows) {
        if (!fillChunk(&chunk, offset, kChunkRows)) {
            Dialogs::warning(parent, QObject::tr("Export"), QObject::tr("Cannot read the rows to export."));
            return false;
        }
        if (chunk.rowCount() == 0)
            break;
        writeStockCsvRows(csv, &chunk);
        written += chunk.rowCount();
        if (chunk.rowCount() < kChunkRows)
            break;
    }
    return saveStockCsv(parent, csv, path, written);
}

void countBatchesInBackground(PharmacyBackgroundRead& read, const Pharmacy::StockReads::BatchFilter& filter,
                              std::function<void(int count)> apply, std::function<void()> ended)
{
    const Pharmacy::StockReads::Scope scope = Pharmacy::StockReads::Scope::current();
    read.run(
        [scope, filter](const QSqlDatabase& db) {
            const Pharmacy::StockReads::UseScope use(scope);
            int count = 0;
            if (!Pharmacy::StockReads::batchCount(db, filter, &count))
                count = 0;
            return QVariant(count);
        },
        [apply](const QVariant& result) { apply(result.toInt()); }, std::move(ended));
}

void showCountingPager(ListPageKit::Pager& pager, int rowsOnPage)
{
    const int page = pager.page;
    pager.show(pager.offset() + rowsOnPage + (rowsOnPage >= pager.pageSize ? 1 : 0));
    if (pager.bar.info)
        pager.bar.info->setText(QStringLiteral("Page %1").arg(page + 1));
}

StockPageFrame buildPageTop(QWidget* page, const QList<QPushButton*>& tools)
{
    StockPageFrame f;
    f.root = UiStyle::pageLayout(page);
    f.root->setSpacing(14);
    auto* header = new QHBoxLayout;
    f.summary = new QLabel(page);
    f.summary->setStyleSheet(UiStyle::mutedText());
    f.summary->setWordWrap(true);
    header->addWidget(f.summary, 1);
    for (QPushButton* b : tools) {
        b->setParent(page);
        header->addWidget(b);
    }
    f.root->addLayout(header);
    f.cards = new QGridLayout;
    f.cards->setSpacing(12);
    f.root->addLayout(f.cards);
    f.bar = UiStyle::makeToolbar(page);
    f.filters = new QHBoxLayout(f.bar);
    f.filters->setContentsMargins(16, 12, 16, 12);
    f.filters->setSpacing(12);
    return f;
}

QPushButton* finishFilterBar(const StockPageFrame& frame)
{
    auto* clearBox = new QVBoxLayout;
    clearBox->addStretch(1);
    QPushButton* clear = toolButton(QObject::tr("Clear"), false);
    clear->setParent(frame.bar);
    clearBox->addWidget(clear);
    frame.filters->addLayout(clearBox);
    // Compact fields leave the table its rows on a 720-pixel window.
    ListPageKit::compactFields(frame.bar);
    frame.root->addWidget(frame.bar);
    return clear;
}

QLabel* addPagedFooter(QWidget* page, QVBoxLayout* root, ListPageKit::Pager& pager, const QString& barName,
                       const QString& countName, int pageSize)
{
    pager.bar = ListPageKit::buildPageBar(page, barName);
    {
        const QSignalBlocker block(pager.bar.pageSize);
        pager.bar.pageSize->setCurrentIndex(pager.bar.pageSize->findData(pageSize));
    }
    // The shop-wide field look would leave the page-size box too narrow for "100".
    ListPageKit::compactFields(pager.bar.frame);
    pager.pageSize = pageSize;
    auto* bottom = new QHBoxLayout;
    auto* count = new QLabel(page);
    count->setObjectName(countName);
    count->setStyleSheet(UiStyle::mutedText());
    // The paging bar keeps its width; the count line gives way on a narrow window.
    count->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom->addWidget(count, 1);
    bottom->addWidget(pager.bar.frame);
    root->addLayout(bottom);
    return count;
}

namespace {

class StockCellBackgroundDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant brush = index.data(Qt::BackgroundRole);
        if (brush.canConvert<QBrush>() && !(option.state & QStyle::State_Selected))
            painter->fillRect(option.rect, brush.value<QBrush>());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

} // namespace

void keepCellBackgrounds(QTableWidget* t)
{
    t->setItemDelegate(new StockCellBackgroundDelegate(t));
}

QString isoOr(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString().left(10);
}

} // namespace PharmacyStockKit
