/*
 * Turns numbers into display text and builds the styled cells, tables, buttons, cards and fields
 * that the expiry pages are put together from, along with helpers for column widths and print
 * previews. Nearly everything is a free function that keeps nothing between calls. The exception
 * is the column fitting: fitColumnToWidgets leaves a small helper object on the table, which
 * watches the cell widgets and resizes their column later. Put the cell widgets in place before
 * calling it, and call it again when rows gain new ones.
 */
#include "pages/expiry/expirypagekit.h"

#include "pages/shared/listpagekit.h"

#include "printing/printutil.h"
#include "ui/languagemanager.h"
#include "ui/styleimages.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ExpiryPageKit {

// Two decimals, with no currency sign or thousands separator: 1234.5 gives "1234.50".
QString moneyText(double v)
{
    return QString::number(v, 'f', 2);
}

// Whole quantities lose their decimals and others keep both: 12 gives "12" and 2.5 gives "2.50".
QString qtyText(double v)
{
    QString text = QString::number(v, 'f', 2);
    if (text.endsWith(QLatin1String(".00")))
        text.chop(3);
    // A tiny negative such as -0.001 is rounded to "-0.00" and cut to "-0", which is shown as
    // plain 0.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Pass the phrase with its %1 marks and call arg() on the result, so that the lookup sees the same
// text whatever the numbers are.
QString said(const char* english)
{
    return LanguageManager::currentText(QString::fromUtf8(english));
}

// The item has no owner until the caller gives it to a table with setItem.
QTableWidgetItem* textCell(const QString& text, bool right)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return item;
}

// Rows are selected whole and one at a time, and cells can't be edited by typing. The style sheet
// dresses editors placed inside cells, not the cells themselves.
void styleExpiryTable(QTableWidget* table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(46);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setMinimumHeight(40);
    // A style sheet takes its arrow image from a path, so the triangle is painted to an image and
    // its path is written into the rule. Without a path the rule is empty and no image is named.
    const auto arrowRule = [](const char* name, bool up) {
        const QString path = StyleImages::imagePath(QLatin1String(name), QSize(8, 5), [up](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(QStringLiteral("#334155")));
            // y grows downwards, so the up arrow has its tip at y = 0 and the down arrow at y = 5.
            const QPolygonF triangle = up ? QPolygonF({QPointF(0, 5), QPointF(8, 5), QPointF(4, 0)})
                                          : QPolygonF({QPointF(0, 0), QPointF(8, 0), QPointF(4, 5)});
            p.drawPolygon(triangle);
        });
        return path.isEmpty() ? QString() : QStringLiteral("image: url(\"%1\"); width: 8px; height: 5px;").arg(path);
    };
    // Both arrow rules go in through a single arg() call, so a percent mark inside the first path
    // can't be taken for the second placeholder.
    table->setStyleSheet(
        QStringLiteral("QTableWidget QLineEdit, QTableWidget QDateEdit, QTableWidget QDoubleSpinBox { min-height: 24px; "
                       "max-height: 34px; padding: 2px 6px; margin: 4px 4px; border-radius: 6px; font-size: 13px; }"
                       "QTableWidget QDoubleSpinBox { padding-right: 24px; }"
                       "QTableWidget QDoubleSpinBox::up-button, QTableWidget QDoubleSpinBox::down-button { width: 22px; "
                       "background: #F1F5F9; border: 1px solid #CBD5E1; }"
                       "QTableWidget QDoubleSpinBox::up-button { subcontrol-position: top right; "
                       "border-top-right-radius: 6px; }"
                       "QTableWidget QDoubleSpinBox::down-button { subcontrol-position: bottom right; "
                       "border-bottom-right-radius: 6px; }"
                       "QTableWidget QDoubleSpinBox::up-button:hover, QTableWidget QDoubleSpinBox::down-button:hover { "
                       "background: #DBEAFE; }"
                       "QTableWidget QDoubleSpinBox::up-arrow { %1 }"
                       "QTableWidget QDoubleSpinBox::down-arrow { %2 }")
            .arg(arrowRule("expiry-spin-up", true), arrowRule("expiry-spin-down", false)));
}

namespace {

// Widens a column to its cell widgets whenever one of them asks for more room.
class ColumnWidgetFit : public QObject
{
public:
    // The table is the parent and deletes this object with itself. The column is set to Fixed so
    // that neither the user nor the header's automatic sizing changes the width set here.
    ColumnWidgetFit(QTableWidget* table, int column)
        : QObject(table)
        , m_table(table)
        , m_column(column)
    {
        setObjectName(QStringLiteral("expiryColumnFit%1").arg(column));
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    }

    // Rows without a cell widget are passed over. Installing the filter again on a widget already
    // watched doesn't double its events, so repeated calls do no harm.
    void watchRows()
    {
        for (int r = 0; r < m_table->rowCount(); ++r) {
            if (QWidget* w = m_table->cellWidget(r, m_column))
                w->installEventFilter(this);
        }
        schedule();
    }

    // A widget asks for layout when its contents change size, and its size hint may settle only
    // once it is shown. The event is passed on, so the widget still handles it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
            schedule();
        return QObject::eventFilter(watched, event);
    }

private:
    // Many requests in one turn become one measurement: fifty widgets shown together queue a
    // single call. Being queued, it runs after their own event handling.
    void schedule()
    {
        if (m_queued)
            return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before measuring, so a request raised by the resize itself can queue
                // another pass.
                m_queued = false;
                // A cell widget is laid inside the cell's padding (10 pixels a side in the
                // application's table style), so the column is that much wider.
                constexpr int kCellPadding = 2 * 10;
                // The header's own hint is the least width. With a hint of 90 and a widest widget
                // of 100, the column becomes 120; with no widgets it stays at 90.
                int width = m_table->horizontalHeader()->sectionSizeHint(m_column);
                for (int r = 0; r < m_table->rowCount(); ++r) {
                    if (QWidget* w = m_table->cellWidget(r, m_column))
                        width = std::max(width, w->sizeHint().width() + kCellPadding);
                }
                // Resizing only on a real change keeps an unchanged column from causing more
                // layout work.
                if (m_table->horizontalHeader()->sectionSize(m_column) != width)
                    m_table->horizontalHeader()->resizeSection(m_column, width);
            },
            Qt::QueuedConnection);
    }

    QTableWidget* m_table;
    int m_column;
    // True from the moment a measurement is queued until it starts.
    bool m_queued = false;
};

} // namespace

void keepColumnRoom(QTableWidget* table, int column, int minimum)
{
    table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    // The namespace must stay: without it this function would call itself without end.
    ListPageKit::keepColumnRoom(table, column, minimum);
}

void fitColumnToWidgets(QTableWidget* table, int column)
{
    // ColumnWidgetFit declares no meta-object of its own, so it is the name that identifies it.
    // The name must match the one set in its constructor, such as "expiryColumnFit3" for column 3.
    auto* fit = table->findChild<ColumnWidgetFit*>(QStringLiteral("expiryColumnFit%1").arg(column),
                                                   Qt::FindDirectChildrenOnly);
    if (!fit)
        fit = new ColumnWidgetFit(table, column);
    // Runs for a helper found as well as for a new one, so widgets added since the last call are
    // watched too.
    fit->watchRows();
}

// The frame owns both labels, so the pointer handed out through valueOut is good only while the
// card exists. Pass null if the value will never change from 0.
QFrame* summaryCard(const QString& title, QLabel** valueOut, const QString& color, const QString& tint,
                    const QString& edge)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("expCard"));
    // The rule names this one object because QLabel is itself a QFrame, and a plain QFrame rule
    // would draw the border round both labels as well.
    frame->setStyleSheet(QStringLiteral("QFrame#expCard { background: %1; border: 1px solid %2; border-left: 4px solid "
                                        "%3; border-radius: 12px; }")
                             .arg(tint, edge, color));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(2);
    auto* caption = new QLabel(title, frame);
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600; color: #475569; border: none; "
                                          "background: transparent;"));
    auto* value = new QLabel(QStringLiteral("0"), frame);
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800; color: %1; border: none; "
                                        "background: transparent;")
                             .arg(color));
    layout->addWidget(caption);
    layout->addWidget(value);
    if (valueOut)
        *valueOut = value;
    return frame;
}

// The button has no parent until the caller places it in a layout.
QPushButton* pageButton(const QString& text, bool primary)
{
    auto* button = new QPushButton(text);
    button->setFixedHeight(34);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        primary ? QStringLiteral("QPushButton { background: #2563eb; color: white; border: none; border-radius: 8px; "
                                 "font-weight: 600; padding: 0 16px; } QPushButton:hover { background: #1d4ed8; } "
                                 "QPushButton:disabled { background: #e2e8f0; color: #94a3b8; }")
                : QStringLiteral("QPushButton { background: white; color: #475569; border: 1px solid #e2e8f0; "
                                 "border-radius: 8px; font-weight: 600; padding: 0 14px; } QPushButton:hover { "
                                 "background: #f8fafc; } QPushButton:disabled { background: #e2e8f0; color: #94a3b8; }"));
    return button;
}

// A lower button for use inside table rows, which styleExpiryTable makes 46 pixels high.
// min-height is set to 0 so that a larger minimum from the application's style can't override the
// 28 pixels.
QPushButton* rowButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setFixedHeight(28);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: #475569; border: 1px solid #e2e8f0; border-radius: 8px; "
        "font-weight: 600; font-size: 12px; padding: 0 6px; min-height: 0px; } QPushButton:hover { background: #f8fafc; } "
        "QPushButton:disabled { background: #e2e8f0; color: #94a3b8; }"));
    return button;
}

// Replaces any style sheet the field already had. The minimum height is cleared first, as one from
// a wider style could win over the fixed height.
void fixFieldHeight(QWidget* field, int height)
{
    field->setStyleSheet(QStringLiteral("min-height: 0px; padding-top: 2px; padding-bottom: 2px;"));
    field->setFixedHeight(height);
}

// Gives the first day of the current month as text that sorts in date order.
QString monthStart()
{
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1).toString(QStringLiteral("yyyy-MM-dd"));
}

void printChallanOn(QPrinter& printer, const QString& html)
{
    PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A5, 8);
}

// Opens at 860 by 760, or at nine tenths of the screen's free area where that is less, each side
// taken alone: a free area of 1280 by 720 gives 860 by 648.
void fitPreviewToWidth(QPrintPreviewDialog& preview)
{
    QSize size(860, 760);
    if (const QScreen* screen = preview.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    preview.resize(size);
    // The preview widget is found among the dialog's children, and without one only the size is
    // set.
    if (auto* view = preview.findChild<QPrintPreviewWidget*>()) {
        view->setZoomMode(QPrintPreviewWidget::FitToWidth);
        // Once laid out at its real size the page is fitted again.
        QTimer::singleShot(0, view, [view] { view->fitToWidth(); });
    }
}

} // namespace ExpiryPageKit
