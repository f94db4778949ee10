#include "pages/restaurant/restaurantwidget.h"

#include "core/csvwriter.h"
#include "pages/restaurant/restaurantkit.h"
#include "restaurant/restaurantprint.h"
#include "restaurant/restaurantservice.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

// Today's orders: a table of ten rows a page over the day's orders (the cancelled ones
// left out), searched, sorted and paged in memory, with its exports. Only a refresh reads
// the database, through the creation-time index, so the page costs one day's orders.

namespace RK = RestaurantKit;

namespace {

// The fixed columns' widths (0: the customer's name, which takes the rest).
constexpr int kTodayWidths[] = {46, 128, 0, 140, 104, 80, 100, 80, 72, 72, 90, 168};

constexpr int kTodayPageSize = 10;
constexpr int kTodayExportCols = 11;

QString todayStr(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

QString dtCustomerType(const QString& t)
{
    if (t.isEmpty() || t.endsWith(QLatin1String("Customer"), Qt::CaseInsensitive))
        return t;
    return t + QStringLiteral(" Customer");
}

QString todayAmount(double v)
{
    return QString::number(v, 'f', 2);
}

// A column's caption as the list and its exports show it, in the machine's language (the
// serial's "SL." is "SL" there: its dot marks the English short form).
QString todayCaption(int col)
{
    const QString& english = RestaurantKit::kTodayCols().at(col);
    return LanguageManager::currentText(col == 0 && LanguageManager::bengaliInForce() ? QStringLiteral("SL") : english);
}

// The heading of the exported and printed list.
QString todayHeading()
{
    return LanguageManager::currentText(QStringLiteral("Today Orders"));
}

// What a column shows of an order (the "SL." column is the caller's running number).
QString todayCell(const QVariantMap& o, int col, int serial)
{
    const RK::PayInfo pi = RK::payInfoOf(o);
    switch (col) {
    case 0: return QString::number(serial);
    case 1: return todayStr(o, "order_no");
    case 2: return todayStr(o, "customer_name");
    case 3: return dtCustomerType(todayStr(o, "customer_type"));
    case 4: return todayStr(o, "waiter_name");
    case 5: return todayStr(o, "table_name");
    case 6: return todayStr(o, "created_at").left(10);
    // What the order comes to as its sale stands, beside what was paid of it.
    case 7: return todayAmount(pi.total);
    case 8: return todayAmount(pi.paid);
    case 9: return todayAmount(pi.due);
    // The state as the badge shows it; the badge and the sort keep the English word.
    case 10: return LanguageManager::currentText(pi.label);
    default: return QString();
    }
}

// The sort key of a column: text for the text columns, a number otherwise.
QVariant todaySortKey(const QVariantMap& o, int col)
{
    const RK::PayInfo pi = RK::payInfoOf(o);
    switch (col) {
    case 0: return o.value(QStringLiteral("id")).toLongLong();
    case 1: return todayStr(o, "order_no");
    case 2: return todayStr(o, "customer_name").toLower();
    case 3: return todayStr(o, "customer_type").toLower();
    case 4: return todayStr(o, "waiter_name").toLower();
    case 5: return todayStr(o, "table_name").toLower();
    case 6: return todayStr(o, "created_at");
    case 7: return pi.total;
    case 8: return pi.paid;
    case 9: return pi.due;
    case 10: return pi.label;
    default: return QVariant();
    }
}

// -1, 0 or 1; text against text, numbers fuzzily (as the shown 2 decimals would).
int todayCompare(const QVariant& a, const QVariant& b)
{
    if (a.typeId() == QMetaType::QString) {
        const int c = a.toString().compare(b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    if (qFuzzyCompare(x + 1.0, y + 1.0))
        return 0;
    return x < y ? -1 : 1;
}

const char* const kTodayToolCss = "QPushButton{background:#fff;color:#333;border:1px solid #DDD;padding:5px 12px;"
                                  "font-size:13px;}QPushButton:hover{background:#F3F4F6;}";
// The rows' badges and buttons are styled by the table's sheet, by their object names and
// the badge's "pay" state: a page of rows then parses no sheet of its own per widget.
const char* const kTodayRowCss =
    "QWidget#rstTodayActions QPushButton{background:#3AA505;color:#fff;border:none;border-radius:2px;"
    "font-size:12px;}QWidget#rstTodayActions QPushButton:hover{background:#2F8604;}"
    "QLabel#rstTodayBadge{color:#fff;border-radius:12px;font-size:11px;font-weight:700;padding:0 10px;}";

// A badge's colour by its state, as payInfoOf colours the state.
QString todayBadgeRules()
{
    QString css;
    for (const auto& [state, colour] : {std::pair{"PAID", "#16A34A"}, std::pair{"DUE", "#DC2626"},
                                        std::pair{"PARTIAL", "#F59E0B"}, std::pair{"RUNNING", "#2B6CF6"},
                                        std::pair{"RETURNED", "#6B7280"}})
        css += QStringLiteral("QLabel#rstTodayBadge[pay=\"%1\"]{background:%2;}")
                   .arg(QLatin1String(state), QLatin1String(colour));
    return css;
}

// A column the list has no flag for counts as shown.
bool todayColumnShown(const QList<bool>& flags, int c)
{
    return c >= flags.size() || flags.at(c);
}

QTableWidgetItem* todayItem(const QString& text, const QString& colour = QString())
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long name is cut to its column; the whole of it shows on hovering.
    item->setToolTip(text);
    if (!colour.isEmpty())
        item->setForeground(QColor(colour));
    return item;
}

} // namespace

QWidget* RestaurantWidget::buildTodayPage(QWidget* parent)
{
    // Made in its place in the workspace from the start: a page put into the styled
    // workspace only once it is built has every widget of it styled a second time.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("rstTodayPage"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 14, 16, 12);
    QFrame* card = RK::makeCard(page);
    outer->addWidget(card);
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    for (const char* kind : {"Copy", "CSV", "Excel", "Pdf", "Print"}) {
        auto* b = new QPushButton(QLatin1String(kind), card);
        b->setObjectName(QStringLiteral("rstTodayExport%1").arg(QLatin1String(kind)));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QLatin1String(kTodayToolCss));
        const QString k = QLatin1String(kind);
        connect(b, &QPushButton::clicked, this, [this, k] { exportToday(k); });
        top->addWidget(b);
    }
    auto* columns = new QPushButton(QStringLiteral("Column Visibility"), card);
    columns->setObjectName(QStringLiteral("rstTodayColumns"));
    columns->setCursor(Qt::PointingHandCursor);
    columns->setStyleSheet(QLatin1String(kTodayToolCss));
    auto* columnMenu = new QMenu(columns);
    columnMenu->setObjectName(QStringLiteral("rstTodayColumnMenu"));
    const QStringList& cols = RK::kTodayCols();
    for (int c = 0; c < cols.size() - 1; ++c) {
        QAction* a = columnMenu->addAction(cols.at(c));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::toggled, this, [this, c](bool on) {
            if (c < m_colVisible.size())
                m_colVisible[c] = on;
            renderTodayTable();
        });
    }
    connect(columns, &QPushButton::clicked, columns,
            [columns, columnMenu] { columnMenu->popup(columns->mapToGlobal(QPoint(0, columns->height()))); });
    top->addWidget(columns);
    top->addStretch(1);
    auto* searchLbl = new QLabel(QStringLiteral("Search"), card);
    searchLbl->setStyleSheet(QStringLiteral("font-size:15px;color:#333;padding-right:8px;"));
    m_todaySearch = new QLineEdit(card);
    m_todaySearch->setObjectName(QStringLiteral("rstTodaySearch"));
    m_todaySearch->setFixedSize(167, 32);
    m_todaySearch->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid #DDD;padding:5px;font-size:13px;min-height:0;"
                                                "max-height:32px;}"));
    connect(m_todaySearch, &QLineEdit::textChanged, this, [this] {
        m_todayPage = 0;
        renderTodayTable();
    });
    top->addWidget(searchLbl);
    top->addWidget(m_todaySearch);
    lay->addLayout(top);

    m_colVisible = QList<bool>(cols.size() - 1, true);
    m_todaySlice = new QTimer(page);
    m_todaySlice->setObjectName(QStringLiteral("rstTodaySlice"));
    m_todaySlice->setSingleShot(true);
    m_todaySlice->setInterval(0);
    connect(m_todaySlice, &QTimer::timeout, this, &RestaurantWidget::makePendingTodayRowWidgets);

    m_todayTable = new QTableWidget(0, int(cols.size()), card);
    m_todayTable->setObjectName(QStringLiteral("rstTodayTable"));
    m_todayTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_todayTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_todayTable->setShowGrid(false);
    m_todayTable->verticalHeader()->hide();
    QHeaderView* hh = m_todayTable->horizontalHeader();
    // Twelve columns with their sort marks must fit a 1280 px window: each column has the
    // width its longest usual value needs, and the customer's name takes the rest.
    hh->setMinimumSectionSize(40);
    for (int c = 0; c < int(std::size(kTodayWidths)); ++c) {
        hh->setSectionResizeMode(c, c == 2 ? QHeaderView::Stretch : QHeaderView::Fixed);
        if (kTodayWidths[c] > 0)
            m_todayTable->setColumnWidth(c, kTodayWidths[c]);
    }
    hh->setSectionsClickable(true);
    hh->setHighlightSections(false);
    hh->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_todayTable->setStyleSheet(QStringLiteral(
        "QTableWidget{border:none;background:#FFFFFF;font-size:13px;color:#2B3674;}"
        "QHeaderView::section{background:#E9F7F1;color:#2B3674;border:none;padding:10px 4px;font-size:13px;"
        "font-weight:700;}"
        "QTableWidget::item{border-bottom:1px solid #F1F2F6;padding:6px;}")
        + QLatin1String(kTodayRowCss) + todayBadgeRules());
    connect(hh, &QHeaderView::sectionClicked, this, [this](int c) {
        if (c >= int(RK::kTodayCols().size()) - 1)
            return;
        if (c == m_todaySortCol) {
            m_todaySortAsc = !m_todaySortAsc;
        } else {
            m_todaySortCol = c;
            m_todaySortAsc = true;
        }
        renderTodayTable();
    });
    lay->addWidget(m_todayTable, 1);

    auto* bottom = new QHBoxLayout;
    m_todayInfo = new QLabel(card);
    m_todayInfo->setObjectName(QStringLiteral("rstTodayInfo"));
    m_todayInfo->setStyleSheet(QStringLiteral("font-size:15px;color:#2B3674;"));
    m_todayPager = new QWidget(card);
    m_todayPager->setObjectName(QStringLiteral("rstTodayPager"));
    auto* pagerLay = new QHBoxLayout(m_todayPager);
    pagerLay->setContentsMargins(0, 0, 0, 0);
    pagerLay->setSpacing(0);
    bottom->addWidget(m_todayInfo);
    bottom->addStretch(1);
    bottom->addWidget(m_todayPager);
    lay->addLayout(bottom);
    return page;
}

void RestaurantWidget::refreshToday()
{
    if (!m_todayTable)
        return;
    m_todayAll = Restaurant::RestaurantService::instance().todayOrders();
    renderTodayTable();
}

void RestaurantWidget::makeTodayRowWidgets(int row, const QVariantMap& o)
{
    const RK::PayInfo pi = RK::payInfoOf(o);
    // Made on the table's viewport, where the table puts them: each styled once, there.
    auto* badgeCell = new QWidget(m_todayTable->viewport());
    auto* badgeLay = new QHBoxLayout(badgeCell);
    badgeLay->setContentsMargins(0, 0, 0, 0);
    // Shown in the machine's language; styled by the stored word.
    auto* badge = new QLabel(LanguageManager::currentText(pi.label), badgeCell);
    badge->setObjectName(QStringLiteral("rstTodayBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedHeight(24);
    badge->setProperty("pay", pi.label);
    badgeLay->addWidget(badge);
    badgeLay->addStretch(1);
    m_todayTable->setCellWidget(row, 10, badgeCell);

    const int id = o.value(QStringLiteral("id")).toInt();
    const bool completed = todayStr(o, "status") == QLatin1String("Completed");
    auto* actions = new QWidget(m_todayTable->viewport());
    actions->setObjectName(QStringLiteral("rstTodayActions"));
    auto* actLay = new QHBoxLayout(actions);
    actLay->setContentsMargins(0, 0, 0, 0);
    actLay->setSpacing(4);
    const auto addAction = [&](const QString& text, const QString& tip, const char* name, auto run) {
        auto* b = new QPushButton(text, actions);
        b->setObjectName(QLatin1String(name));
        b->setProperty("orderId", id);
        b->setFixedSize(26, 24);
        b->setCursor(Qt::PointingHandCursor);
        // Tooltips are no text the window's language pass looks at.
        b->setToolTip(LanguageManager::currentText(tip));
        connect(b, &QPushButton::clicked, this, run);
        actLay->addWidget(b);
    };
    addAction(QStringLiteral("\u270E"), QStringLiteral("Edit"), "rstTodayEdit", [this, id, completed] {
        if (completed)
            RK::toast(this, QStringLiteral("Completed orders cannot be edited."), true);
        else
            startEdit(id);
    });
    addAction(QStringLiteral("\u29C9"), QStringLiteral("Duplicate to new order"), "rstTodayDuplicate",
              [this, id] { duplicateOrder(id); });
    addAction(QStringLiteral("\u25AD"), QStringLiteral("Kitchen ticket (KOT)"), "rstTodayKot",
              [this, id] { showKotText(id); });
    addAction(QStringLiteral("\U0001F441"), QStringLiteral("View"), "rstTodayView",
              [this, id] { showOrderDetails(id); });
    addAction(QStringLiteral("\U0001F5B6"), QStringLiteral("Print invoice"), "rstTodayInvoice",
              [this, id] { showInvoice(id); });
    actLay->addStretch(1);
    m_todayTable->setCellWidget(row, 11, actions);
}

void RestaurantWidget::makePendingTodayRowWidgets()
{
    if (!m_todayTable)
        return;
    for (int made = 0; made < 3 && !m_todayCellsPending.isEmpty(); ++made) {
        const auto [row, order] = m_todayCellsPending.takeFirst();
        if (row < m_todayTable->rowCount())
            makeTodayRowWidgets(row, order);
    }
    if (!m_todayCellsPending.isEmpty())
        m_todaySlice->start();
}

void RestaurantWidget::renderTodayTable()
{
    if (!m_todayTable)
        return;
    const QString needle = m_todaySearch->text().trimmed();
    m_todayView.clear();
    m_todayCellsPending.clear();
    for (const QVariantMap& o : std::as_const(m_todayAll)) {
        if (todayStr(o, "status") == QLatin1String("Cancelled"))
            continue;
        if (!needle.isEmpty()) {
            const QString hay = QStringList{todayStr(o, "order_no"), todayStr(o, "customer_name"),
                                            todayStr(o, "customer_type"), todayStr(o, "waiter_name"),
                                            todayStr(o, "table_name")}
                                    .join(QLatin1Char(' '));
            if (!hay.contains(needle, Qt::CaseInsensitive))
                continue;
        }
        m_todayView.append(o);
    }
    const int sortCol = m_todaySortCol;
    const bool asc = m_todaySortAsc;
    std::stable_sort(m_todayView.begin(), m_todayView.end(), [sortCol, asc](const QVariantMap& a, const QVariantMap& b) {
        const int c = todayCompare(todaySortKey(a, sortCol), todaySortKey(b, sortCol));
        return asc ? c < 0 : c > 0;
    });

    const int total = int(m_todayView.size());
    const int pages = std::max(1, (total + kTodayPageSize - 1) / kTodayPageSize);
    m_todayPage = std::clamp(m_todayPage, 0, pages - 1);
    const int from = m_todayPage * kTodayPageSize;
    const int to = std::min(total, from + kTodayPageSize);

    const QStringList& cols = RK::kTodayCols();
    // The list is refilled after the window's language pass: its captions are written in the
    // machine's language here, the sort marks after them.
    const bool bengali = LanguageManager::bengaliInForce();
    QStringList captions;
    QStringList headers;
    for (int c = 0; c < cols.size(); ++c) {
        captions << todayCaption(c);
        QString h = captions.last();
        if (c < cols.size() - 1)
            h += c == m_todaySortCol ? (m_todaySortAsc ? QStringLiteral("  \u2191") : QStringLiteral("  \u2193"))
                                     : QStringLiteral("  \u21C5");
        headers << h;
    }
    m_todayTable->setUpdatesEnabled(false);
    m_todayTable->clearContents();
    m_todayTable->setColumnCount(int(cols.size()));
    m_todayTable->setHorizontalHeaderLabels(headers);
    // A Bengali caption can be longer than the English the widths were measured for: its
    // column takes what the caption's words need (its sort mark may be cut), out of the
    // customer's name; back in English the widths are the measured ones again. The captions'
    // font is the one the table's sheet sets, with its 4 px padding each side.
    QFont bold = m_todayTable->horizontalHeader()->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (int c = 0; c < int(std::size(kTodayWidths)) && c < captions.size(); ++c) {
        if (kTodayWidths[c] > 0)
            m_todayTable->setColumnWidth(
                c, bengali ? std::max(kTodayWidths[c], metrics.horizontalAdvance(captions.at(c)) + 12) : kTodayWidths[c]);
    }
    m_todayTable->setRowCount(0);

    double allAmount = 0.0;
    double allPaid = 0.0;
    double allDue = 0.0;
    for (const QVariantMap& o : std::as_const(m_todayView)) {
        const RK::PayInfo pi = RK::payInfoOf(o);
        allAmount += pi.total;
        allPaid += pi.paid;
        allDue += pi.due;
    }
    double pageAmount = 0.0;
    double pagePaid = 0.0;
    double pageDue = 0.0;
    for (int i = from; i < to; ++i) {
        const QVariantMap& o = m_todayView.at(i);
        const RK::PayInfo pi = RK::payInfoOf(o);
        const int row = m_todayTable->rowCount();
        m_todayTable->insertRow(row);
        m_todayTable->setRowHeight(row, 46);
        for (int c = 0; c < 10; ++c) {
            QString colour;
            if (c == 3)
                colour = QStringLiteral("#2B6CF6");
            else if (c == 8)
                colour = QStringLiteral("#16A34A");
            else if (c == 9)
                colour = pi.due > 0.004 ? QStringLiteral("#DC2626") : QStringLiteral("#6B7280");
            m_todayTable->setItem(row, c, todayItem(todayCell(o, c, i + 1), colour));
        }
        // A table on screen gets its rows' badges and buttons from the event loop, a few rows a
        // turn: its figures show at once and the page never holds the window for a page of
        // widgets made, styled and laid out together. One not on screen gets them now.
        if (m_todayTable->isVisible())
            m_todayCellsPending.append({row, o});
        else
            makeTodayRowWidgets(row, o);
        pageAmount += pi.total;
        pagePaid += pi.paid;
        pageDue += pi.due;
    }
    if (total > 0) {
        const int row = m_todayTable->rowCount();
        m_todayTable->insertRow(row);
        m_todayTable->setRowHeight(row, 42);
        // The caption spans the columns before the amounts: the serial column alone is too
        // narrow for it.
        m_todayTable->setItem(row, 0, todayItem(LanguageManager::currentText(QStringLiteral("Total:"))));
        m_todayTable->setSpan(row, 0, 1, 7);
        const auto boldItem = [](const QString& text, const QString& colour) {
            QTableWidgetItem* item = todayItem(text, colour);
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            return item;
        };
        m_todayTable->setItem(row, 7, boldItem(todayAmount(pageAmount), QString()));
        m_todayTable->setItem(row, 8, boldItem(todayAmount(pagePaid), QStringLiteral("#16A34A")));
        m_todayTable->setItem(row, 9, boldItem(todayAmount(pageDue), pageDue > 0.004 ? QStringLiteral("#DC2626")
                                                                                     : QStringLiteral("#6B7280")));
    }
    for (int c = 0; c < cols.size() - 1; ++c)
        m_todayTable->setColumnHidden(c, c < m_colVisible.size() && !m_colVisible.at(c));
    m_todayTable->setUpdatesEnabled(true);
    if (!m_todayCellsPending.isEmpty())
        m_todaySlice->start();

    m_todayInfo->setText(total > 0 ? LanguageManager::currentText(
                                         QStringLiteral("Showing %1 to %2 of %3 entries     |     All orders:  Amount %4   "
                                                        "\u00B7   Paid %5   \u00B7   Due %6"))
                                         .arg(from + 1)
                                         .arg(to)
                                         .arg(total)
                                         .arg(todayAmount(allAmount), todayAmount(allPaid), todayAmount(allDue))
                                   : LanguageManager::currentText(QStringLiteral("Showing 0 to 0 of 0 entries")));

    RK::clearLayout(m_todayPager->layout());
    const auto pagerButton = [this](const QString& text, bool active, bool enabled, int page) {
        auto* b = new QPushButton(text, m_todayPager);
        b->setObjectName(QStringLiteral("rstTodayPageBtn"));
        b->setCursor(Qt::PointingHandCursor);
        b->setEnabled(enabled);
        b->setProperty("active", active);
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid #DDD;padding:7px 14px;"
                                        "font-size:15px;}QPushButton:disabled{color:#9CA3AF;}")
                             .arg(active ? QStringLiteral("#337AB7") : QStringLiteral("#fff"),
                                  active ? QStringLiteral("#fff") : QStringLiteral("#337AB7")));
        connect(b, &QPushButton::clicked, this, [this, page] {
            m_todayPage = page;
            renderTodayTable();
        });
        m_todayPager->layout()->addWidget(b);
    };
    pagerButton(QStringLiteral("Previous"), false, m_todayPage > 0, m_todayPage - 1);
    for (int p = 0; p < pages; ++p)
        pagerButton(QString::number(p + 1), p == m_todayPage, true, p);
    pagerButton(QStringLiteral("Next"), false, m_todayPage < pages - 1, m_todayPage + 1);
}

QString RestaurantWidget::todayAsText(const QString& sep) const
{
    const bool csv = sep == QLatin1String(",");
    const auto visible = [this](int c) { return todayColumnShown(m_colVisible, c); };
    const auto quoted = [csv](const QString& cell) {
        if (!csv || (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"'))))
            return cell;
        QString inner = cell;
        inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + inner + QLatin1Char('"');
    };
    QStringList titles;
    for (int c = 0; c < kTodayExportCols; ++c) {
        if (visible(c))
            titles << quoted(todayCaption(c));
    }
    QString out = titles.join(sep) + QLatin1Char('\n');
    for (int i = 0; i < m_todayView.size(); ++i) {
        QStringList cells;
        for (int c = 0; c < kTodayExportCols; ++c) {
            if (visible(c))
                cells << quoted(todayCell(m_todayView.at(i), c, i + 1));
        }
        out += cells.join(sep) + QLatin1Char('\n');
    }
    return out;
}

QString RestaurantWidget::todayAsHtml(bool paper) const
{
    const auto visible = [this](int c) { return todayColumnShown(m_colVisible, c); };
    // On paper a cell keeps its words whole (an order number broken in two reads as two)
    // and the amounts add up on a last row, as they do on the screen.
    const QString cellOpen = paper ? QStringLiteral("<td style='white-space:nowrap;'>") : QStringLiteral("<td>");
    const QString amountOpen = paper ? QStringLiteral("<td align='right' style='white-space:nowrap;'>") : cellOpen;
    QString html = QStringLiteral("<h3>%1</h3>").arg(todayHeading().toHtmlEscaped())
        + (paper ? QStringLiteral("<table border='1' cellspacing='0' cellpadding='3' "
                                  "style='font-size:8pt;border-collapse:collapse;'><tr>")
                 : QStringLiteral("<table border='1' cellspacing='0' cellpadding='4'><tr>"));
    for (int c = 0; c < kTodayExportCols; ++c) {
        if (visible(c))
            html += (paper ? QStringLiteral("<th style='white-space:nowrap;'>%1</th>") : QStringLiteral("<th>%1</th>"))
                        .arg(todayCaption(c).toHtmlEscaped());
    }
    html += QStringLiteral("</tr>");
    double sums[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < m_todayView.size(); ++i) {
        const QVariantMap& o = m_todayView.at(i);
        const RK::PayInfo pi = RK::payInfoOf(o);
        sums[0] += pi.total;
        sums[1] += pi.paid;
        sums[2] += pi.due;
        html += QStringLiteral("<tr>");
        for (int c = 0; c < kTodayExportCols; ++c) {
            if (visible(c))
                html += (c >= 7 && c <= 9 ? amountOpen : cellOpen) + todayCell(o, c, i + 1).toHtmlEscaped()
                    + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    if (paper && !m_todayView.isEmpty()) {
        int before = 0;
        for (int c = 0; c < 7; ++c)
            before += visible(c) ? 1 : 0;
        html += QStringLiteral("<tr style='font-weight:bold;'>");
        if (before > 0)
            html += QStringLiteral("<td colspan='%1' style='white-space:nowrap;'>%2</td>")
                        .arg(before)
                        .arg(LanguageManager::currentText(QStringLiteral("Total:")).toHtmlEscaped());
        for (int c = 7; c <= 9; ++c) {
            if (visible(c))
                html += amountOpen + todayAmount(sums[c - 7]) + QStringLiteral("</td>");
        }
        if (visible(10))
            html += QStringLiteral("<td></td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}

void RestaurantWidget::exportToday(const QString& kind)
{
    if (kind == QLatin1String("Copy")) {
        QApplication::clipboard()->setText(todayAsText(QStringLiteral("\t")));
        RK::toast(this, LanguageManager::currentText(QStringLiteral("Copied %1 rows")).arg(m_todayView.size()), false);
        return;
    }
    if (kind == QLatin1String("CSV") || kind == QLatin1String("Excel")) {
        const bool csv = kind == QLatin1String("CSV");
        const QString path = Dialogs::getSaveFileName(this, kind,
                                                      csv ? QStringLiteral("today_orders.csv")
                                                          : QStringLiteral("today_orders.xls"),
                                                      csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("Excel (*.xls)"));
        if (path.isEmpty())
            return;
        QString why;
        bool saved = false;
        if (csv) {
            // The file is written whole or not at all, and a cell a spreadsheet would run as
            // a formula is kept as text.
            const auto visible = [this](int c) { return todayColumnShown(m_colVisible, c); };
            CsvWriter writer;
            QStringList titles;
            for (int c = 0; c < kTodayExportCols; ++c) {
                if (visible(c))
                    titles << todayCaption(c);
            }
            writer.row(titles);
            for (int i = 0; i < m_todayView.size(); ++i) {
                for (int c = 0; c < kTodayExportCols; ++c) {
                    if (!visible(c))
                        continue;
                    const QString cell = todayCell(m_todayView.at(i), c, i + 1);
                    if (c == 0 || (c >= 7 && c <= 9))
                        writer.numberText(cell);
                    else
                        writer.text(cell);
                }
                writer.endRow();
            }
            saved = writer.save(path, &why);
        } else {
            QSaveFile file(path);
            const QByteArray bytes = (QStringLiteral("<html><head><meta charset='utf-8'></head><body>") + todayAsHtml(false)
                                      + QStringLiteral("</body></html>"))
                                         .toUtf8();
            saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        }
        if (saved)
            RK::toast(this, LanguageManager::currentText(QStringLiteral("Saved %1")).arg(path), false);
        else
            RK::toast(this, why.isEmpty() ? QStringLiteral("Cannot write file") : why, true);
        return;
    }
    if (kind == QLatin1String("Pdf") || kind == QLatin1String("Print")) {
        QTextDocument doc;
        doc.setHtml(todayAsHtml(true));
        if (kind == QLatin1String("Print")) {
            Restaurant::Print::printDocument(this, todayHeading(), doc);
            return;
        }
        const QString path = Dialogs::getSaveFileName(this, QStringLiteral("PDF"), QStringLiteral("today_orders.pdf"),
                                                      QStringLiteral("PDF (*.pdf)"));
        if (path.isEmpty())
            return;
        QString why;
        // Eleven columns of a day's orders fit across a landscape sheet.
        if (Restaurant::Print::saveDocumentPdf(doc, path, &why, QPageLayout::Landscape))
            RK::toast(this, LanguageManager::currentText(QStringLiteral("Saved %1")).arg(path), false);
        else
            RK::toast(this, why, true);
    }
}
