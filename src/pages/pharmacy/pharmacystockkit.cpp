#include "pages/pharmacy/pharmacystockkit.h"

#include "core/csvwriter.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QGridLayout>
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

CsvWriter stockTableCsv(QTableWidget* t)
{
    CsvWriter::Options options;
    options.byteOrderMark = true;
    options.lineEnd = CsvWriter::LineEnd::Lf;
    options.quoting = CsvWriter::Quoting::Always;
    CsvWriter csv(options);
    for (int c = 0; c < t->columnCount(); ++c) {
        const QTableWidgetItem* head = t->horizontalHeaderItem(c);
        csv.text(head ? head->text() : QString());
    }
    csv.endRow();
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
    return csv;
}

} // namespace

QByteArray tableCsv(QTableWidget* t)
{
    return stockTableCsv(t).data();
}

bool exportTableCsv(QWidget* parent, QTableWidget* t, const QString& defName)
{
    const QString path = Dialogs::getSaveFileName(
        parent, QObject::tr("Export CSV"),
        defName + QLatin1Char('_') + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv"),
        QObject::tr("CSV files (*.csv)"));
    if (path.isEmpty())
        return false;
    // Saved whole or not at all, so the count below is only told for a written file.
    QString err;
    if (!stockTableCsv(t).save(path, &err)) {
        Dialogs::warning(parent, QObject::tr("Export"), QObject::tr("Cannot write file."));
        return false;
    }
    Dialogs::information(parent, QObject::tr("Export"), QObject::tr("Exported %1 row(s).").arg(t->rowCount()));
    return true;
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
