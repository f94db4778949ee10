#include "pages/restaurant/restaurantwidget.h"

#include "pages/restaurant/restaurantkit.h"
#include "restaurant/restaurantservice.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"
#include "ui/styleimages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

// The ongoing orders board: a filter bar over a grid of cards, one per running order,
// each with its running time, amount and the order's actions. A refresh reads the running
// orders once; the filters narrow that list without going back to the database.

namespace RK = RestaurantKit;

namespace {

const char* const kBoardEditCss =
    "QLineEdit{background:#FFFFFF;border:1px solid #DDE1E8;border-radius:8px;min-height:36px;padding:0 10px;"
    "font-size:14px;color:#2B3674;}QLineEdit:focus{border:1px solid #2B6CF6;}";
const char* const kBoardComboCss =
    "QComboBox{background:#FFFFFF;border:1px solid #DDE1E8;border-radius:8px;min-height:36px;max-height:36px;"
    "padding-left:10px;font-size:14px;color:#2B3674;}QComboBox:focus{border:1px solid #2B6CF6;}"
    "QComboBox::drop-down{width:26px;border:none;}"
    "QComboBox QAbstractItemView{background:#FFFFFF;selection-background-color:#E8F8EF;selection-color:#2B3674;}";

QWidget* filterColumn(const QString& caption, QWidget* control, QWidget* parent)
{
    auto* col = new QWidget(parent);
    col->setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QVBoxLayout(col);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    lay->addWidget(RK::fieldLabelSlim(caption, false, col));
    lay->addWidget(control);
    return col;
}

struct BoardLook
{
    const char* tone; // the "tone" property the board's style sheet picks the card head by
    const char* accent;
    const char* accent2;
};

constexpr BoardLook kBoardLooks[] = {{"pending", "#2B6CF6", "#1D4FD8"},
                                     {"cooking", "#F59E0B", "#D97706"},
                                     {"ready", "#16A34A", "#15803D"},
                                     {"served", "#8B46F0", "#6D28D9"}};

const BoardLook& boardLookOf(const QString& status)
{
    if (status == QLatin1String("Cooking"))
        return kBoardLooks[1];
    if (status == QLatin1String("Ready"))
        return kBoardLooks[2];
    if (status == QLatin1String("Served"))
        return kBoardLooks[3];
    return kBoardLooks[0];
}

struct BoardAction
{
    const char* name; // the button's object name, which the style sheet picks its colour by
    const char* colour;
};

constexpr BoardAction kBoardActions[] = {{"rstOEdit", RestaurantKit::C_TODAY},     {"rstOInvoice", RestaurantKit::C_KITCHEN},
                                         {"rstOSplit", RestaurantKit::C_NEW},      {"rstOComplete", RestaurantKit::C_HOME},
                                         {"rstOCancel", RestaurantKit::C_ORANGE}, {"rstODelete", RestaurantKit::C_RED}};

// The whole look of the cards in one sheet on the board's host, chosen by object names and
// the head's "tone": a rebuild then styles each widget once instead of parsing a sheet of
// its own for every label and button of every card.
QString boardHostSheet()
{
    QString css = QStringLiteral(
        "QWidget#rstHost{background:#EAEFF5;}"
        "QFrame#rstOrderCard{background:#FFFFFF;border:1px solid #D5DCE6;border-radius:12px;}"
        "QFrame#rstOHead{border:none;border-top-left-radius:11px;border-top-right-radius:11px;}"
        "QLabel#rstOTitle{color:#FFFFFF;font-weight:800;font-size:19px;background:transparent;}"
        "QLabel#rstONumber{color:#FFFFFF;background:rgba(255,255,255,61);border-radius:10px;padding:3px 10px;"
        "font-weight:700;font-size:12px;}"
        "QCheckBox#rstOTick::indicator{width:20px;height:20px;border:2px solid #FFFFFF;border-radius:5px;"
        "background:rgba(255,255,255,51);}"
        "QLabel#rstOWaiter,QLabel#rstOStatus,QLabel#rstOCaption{background:transparent;border:none;}"
        "QLabel#rstOCaption{font-size:12px;color:#64748B;}"
        "QLabel#rstOWaiter{font-size:15px;font-weight:700;color:#1E2A5A;}"
        "QLabel#rstOAmount{font-size:18px;font-weight:700;color:#0FA550;}"
        "QLabel#rstODue{font-size:16px;font-weight:700;color:#DC2626;}"
        "QLabel#rstORunCaption{font-size:12px;color:#64748B;border:none;}"
        "QLabel#rstORunning{font-weight:700;font-size:14px;color:#1E2A5A;border:none;}"
        "QFrame#rstOPay{background:#F1F5FB;border:1px solid #E3E9F2;border-radius:8px;}"
        "QFrame#rstOPay QLabel{border:none;background:transparent;}"
        "QFrame#rstOrderCard QPushButton{color:#fff;border:none;border-radius:6px;padding:0 14px;font-weight:600;"
        "font-size:13px;}"
        "QFrame#rstOrderCard QPushButton:hover{border:1px solid rgba(0,0,0,60);}"
        "QFrame#rstOrderCard QPushButton:disabled{background:#CBD5E1;color:#F8FAFC;}"
        "QLabel#rstBoardEmpty{color:#94A3B8;font-size:16px;font-weight:600;padding:60px;background:transparent;}");
    // A ticked card shows a white tick on a dark box: a sheet that paints the box draws no
    // tick of its own, and a box filled white on its own reads as neither.
    css += QStringLiteral("QCheckBox#rstOTick::indicator:checked{background:#1E2A5A;border-color:#FFFFFF;%1}")
               .arg(StyleImages::checkMarkRule());
    for (const BoardLook& look : kBoardLooks)
        css += QStringLiteral("QFrame#rstOHead[tone=\"%1\"]{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                              "stop:0 %2,stop:1 %3);}")
                   .arg(QLatin1String(look.tone), QLatin1String(look.accent), QLatin1String(look.accent2));
    for (const BoardAction& action : kBoardActions)
        css += QStringLiteral("QPushButton#%1{background:%2;}").arg(QLatin1String(action.name), QLatin1String(action.colour));
    return css;
}

QLabel* infoLabel(const QString& caption, const QString& valueHtml, const char* name)
{
    QLabel* l = RestaurantKit::wrapLabel(QStringLiteral("<span style='font-size:12px;color:#64748B'>%1</span><br><span "
                                                       "style='font-size:15px;font-weight:700;color:#1E2A5A'>%2</span>")
                                            .arg(caption, valueHtml),
                                        nullptr, Qt::RichText);
    l->setObjectName(QLatin1String(name));
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

// A caption over its value, both plain text: a label of markup lays out a document of its
// own, which a board of many cards pays for on every layout.
QWidget* captionedValue(const QString& caption, const QString& value, const char* valueName, QWidget* parent,
                        Qt::Alignment align = Qt::AlignLeft)
{
    auto* box = new QWidget(parent);
    box->setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* top = new QLabel(caption, box);
    top->setObjectName(QStringLiteral("rstOCaption"));
    top->setTextFormat(Qt::PlainText);
    top->setAlignment(align | Qt::AlignVCenter);
    auto* shown = new QLabel(value, box);
    shown->setObjectName(QLatin1String(valueName));
    shown->setTextFormat(Qt::PlainText);
    shown->setAlignment(align | Qt::AlignVCenter);
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lay->addWidget(top);
    lay->addWidget(shown);
    return box;
}

// About the height of a card with the grid's spacing: what the first cards are counted in.
constexpr int kBoardCardHeight = 300;

// An action the user may not take is shown, disabled, with the reason in its tooltip.
void gateButton(QPushButton* b, bool allowed, const QString& what)
{
    if (allowed)
        return;
    b->setEnabled(false);
    // Tooltips are no text the window's language pass looks at: each is written in the
    // machine's language where it is set.
    b->setToolTip(LanguageManager::currentText(QStringLiteral("You do not have permission to %1.").arg(what)));
}

QString boardStr(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

// The states an order runs through, as stored: the status filter's entries carry them.
constexpr const char* kBoardStates[] = {"Pending", "Cooking", "Ready", "Served"};

// A state as the board shows it: the stored word in the machine's language.
QString boardStateText(const QString& state)
{
    return Phrasebook::shownOnlyText(state);
}

} // namespace

QWidget* RestaurantWidget::buildOngoingPage(QWidget* parent)
{
    // Made in its place in the workspace from the start: a page put into the styled
    // workspace only once it is built has every widget of it styled a second time.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("rstOngoingPage"));
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(16, 14, 16, 12);
    lay->setSpacing(12);

    // The filters are made in their places on the page too, each widget styled once there.
    QFrame* filters = RK::makeCard(page);
    auto* row = new QHBoxLayout(filters);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    m_fSearch = new QLineEdit(filters);
    m_fSearch->setObjectName(QStringLiteral("rstBoardSearch"));
    m_fSearch->setPlaceholderText(QStringLiteral("\U0001F50D  Search order no, table, waiter or customer\u2026"));
    m_fSearch->setClearButtonEnabled(true);
    m_fSearch->setMinimumWidth(220);
    m_fSearch->setStyleSheet(QLatin1String(kBoardEditCss));
    m_fTable = new QComboBox(filters);
    m_fTable->setObjectName(QStringLiteral("rstBoardTable"));
    m_fTable->setMinimumWidth(130);
    m_fStatus = new QComboBox(filters);
    m_fStatus->setObjectName(QStringLiteral("rstBoardStatus"));
    m_fStatus->setMinimumWidth(130);
    m_fWaiter = new QComboBox(filters);
    m_fWaiter->setObjectName(QStringLiteral("rstBoardWaiter"));
    m_fWaiter->setMinimumWidth(150);
    for (QComboBox* c : {m_fTable, m_fStatus, m_fWaiter})
        c->setStyleSheet(QLatin1String(kBoardComboCss));
    // Each state carries its stored word; what the entries show is written by the lookups.
    m_fStatus->addItem(QStringLiteral("All Status"), QString());
    for (const char* s : kBoardStates)
        m_fStatus->addItem(QLatin1String(s), QLatin1String(s));

    m_fReset = RK::mkBtn(QStringLiteral("\u2715 Clear"), QStringLiteral("#E2E8F0"), 36, QStringLiteral("#2B3674"), 13, filters);
    m_fReset->setObjectName(QStringLiteral("rstBoardClear"));
    m_fReset->setToolTip(LanguageManager::currentText(QStringLiteral("Clear all filters and show every running order")));
    m_fReset->setEnabled(false);
    m_fCount = new QLabel(filters);
    m_fCount->setObjectName(QStringLiteral("rstBoardCount"));
    m_fCount->setMinimumWidth(120);
    m_fCount->setStyleSheet(QStringLiteral("font-weight:700;font-size:13px;color:#64748B;background:transparent;border:none;"));
    m_mergeBtn = RK::mkBtn(QStringLiteral("Merge Order"), QLatin1String(RK::C_HOME), 40, QStringLiteral("#fff"), 14, filters);
    m_mergeBtn->setObjectName(QStringLiteral("rstBoardMerge"));
    m_mergeBtn->setMinimumWidth(130);

    row->addWidget(filterColumn(QStringLiteral("Search"), m_fSearch, filters), 3);
    row->addWidget(filterColumn(QStringLiteral("Table"), m_fTable, filters), 1);
    row->addWidget(filterColumn(QStringLiteral("Status"), m_fStatus, filters), 1);
    row->addWidget(filterColumn(QStringLiteral("Waiter"), m_fWaiter, filters), 1);
    row->addWidget(m_fReset, 0, Qt::AlignBottom);
    row->addSpacing(8);
    row->addWidget(m_fCount, 0, Qt::AlignBottom);
    row->addStretch(1);
    row->addWidget(m_mergeBtn, 0, Qt::AlignBottom);
    lay->addWidget(filters, 0);

    connect(m_mergeBtn, &QPushButton::clicked, this, &RestaurantWidget::mergeSelected);
    connect(m_fReset, &QPushButton::clicked, this, &RestaurantWidget::resetOngoingFilters);
    const auto rebuild = [this] { rebuildOrderCards(m_ongoingGrid, m_ongoingHost, QString(), &m_ongoingChecks); };
    connect(m_fSearch, &QLineEdit::textChanged, this, rebuild);
    for (QComboBox* c : {m_fTable, m_fStatus, m_fWaiter})
        connect(c, &QComboBox::currentIndexChanged, this, rebuild);

    // The table and waiter choices are filled by the board's refresh, which its tab runs.
    updateMergeButton();

    m_ongoingScroll = new QScrollArea(page);
    m_ongoingScroll->setObjectName(QStringLiteral("rstBoardScroll"));
    m_ongoingScroll->setWidgetResizable(true);
    m_ongoingScroll->setFrameShape(QFrame::NoFrame);
    m_ongoingScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ongoingScroll->setStyleSheet(QStringLiteral("QScrollArea{background:#EAEFF5;border:none;}"));
    m_ongoingHost = new QWidget(m_ongoingScroll->viewport());
    m_ongoingHost->setObjectName(QStringLiteral("rstHost"));
    m_ongoingHost->setStyleSheet(boardHostSheet());
    m_ongoingGrid = new QGridLayout(m_ongoingHost);
    m_ongoingGrid->setContentsMargins(0, 0, 4, 0);
    m_ongoingGrid->setSpacing(18);
    m_ongoingScroll->setWidget(m_ongoingHost);
    lay->addWidget(m_ongoingScroll, 1);
    m_boardSlice = new QTimer(page);
    m_boardSlice->setObjectName(QStringLiteral("rstBoardSlice"));
    m_boardSlice->setSingleShot(true);
    m_boardSlice->setInterval(0);
    connect(m_boardSlice, &QTimer::timeout, this, &RestaurantWidget::buildPendingBoardCards);
    return page;
}

void RestaurantWidget::refreshOngoingLookups()
{
    if (!m_fTable || !m_fWaiter)
        return;
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    const int keepTable = m_fTable->currentIndex() >= 1 ? m_fTable->currentData().toInt() : -1;
    const QString keepWaiter = m_fWaiter->currentIndex() >= 1 ? m_fWaiter->currentData().toString() : QString();
    const QSignalBlocker blockTable(m_fTable);
    const QSignalBlocker blockWaiter(m_fWaiter);

    QSet<int> busy;
    QStringList names;
    for (const QVariantMap& o : std::as_const(m_ongoingAll)) {
        busy.insert(o.value(QStringLiteral("table_id")).toInt());
        names << boardStr(o, "waiter_name");
    }
    // The choices are filled after the window's language pass: their own words are written
    // in the machine's language here, the tables' and waiters' names as they are (the
    // waiter's entry carries the name it filters by).
    m_fTable->clear();
    m_fTable->addItem(LanguageManager::currentText(QStringLiteral("All Tables")), 0);
    for (const QVariantMap& t : service.tables(-1)) {
        const int id = t.value(QStringLiteral("id")).toInt();
        const QString name = boardStr(t, "name");
        m_fTable->addItem(busy.contains(id) ? QStringLiteral("\u25CF %1").arg(name) : name, id);
    }
    const int tableAt = keepTable >= 1 ? m_fTable->findData(keepTable, Qt::UserRole, Qt::MatchExactly) : 0;
    m_fTable->setCurrentIndex(std::max(0, tableAt));

    for (const QVariantMap& w : service.waiters())
        names << boardStr(w, "name");
    names.removeAll(QString());
    names.removeDuplicates();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    m_fWaiter->clear();
    m_fWaiter->addItem(LanguageManager::currentText(QStringLiteral("All Waiters")), QString());
    for (const QString& name : std::as_const(names))
        m_fWaiter->addItem(name, name);
    const int waiterAt =
        keepWaiter.isEmpty() ? 0 : m_fWaiter->findData(keepWaiter, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_fWaiter->setCurrentIndex(std::max(0, waiterAt));

    const QSignalBlocker blockStatus(m_fStatus);
    m_fStatus->setItemText(0, LanguageManager::currentText(QStringLiteral("All Status")));
    for (int i = 1; i < m_fStatus->count(); ++i)
        m_fStatus->setItemText(i, boardStateText(m_fStatus->itemData(i).toString()));
}

void RestaurantWidget::resetOngoingFilters()
{
    {
        const QSignalBlocker b1(m_fSearch);
        const QSignalBlocker b2(m_fTable);
        const QSignalBlocker b3(m_fStatus);
        const QSignalBlocker b4(m_fWaiter);
        m_fSearch->clear();
        m_fTable->setCurrentIndex(0);
        m_fStatus->setCurrentIndex(0);
        m_fWaiter->setCurrentIndex(0);
    }
    rebuildOrderCards(m_ongoingGrid, m_ongoingHost, QString(), &m_ongoingChecks);
    m_fSearch->setFocus();
}

void RestaurantWidget::updateMergeButton()
{
    if (!m_mergeBtn)
        return;
    // Set again on every change of the ticks, after the window's language pass.
    m_mergeBtn->setText(m_mergeSel.isEmpty()
                            ? LanguageManager::currentText(QStringLiteral("Merge Order"))
                            : LanguageManager::currentText(QStringLiteral("Merge Order (%1)")).arg(m_mergeSel.size()));
    m_mergeBtn->setToolTip(LanguageManager::currentText(QStringLiteral("Tick two or more order cards, then press to combine them into one order")));
}

void RestaurantWidget::refreshOngoing()
{
    if (!m_ongoingGrid)
        return;
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    m_ongoingAll = service.ongoingOrders(-1);
    // The cards' line counts in one read for the whole board, not one per card; a filter
    // change then rebuilds the cards from what this read, as it does their amounts.
    QList<int> ids;
    ids.reserve(m_ongoingAll.size());
    for (const QVariantMap& o : std::as_const(m_ongoingAll))
        ids << o.value(QStringLiteral("id")).toInt();
    m_ongoingLines = service.orderLineCounts(ids);
    refreshOngoingLookups();
    const int scroll = m_ongoingScroll->verticalScrollBar()->value();
    rebuildOrderCards(m_ongoingGrid, m_ongoingHost, QString(), &m_ongoingChecks);
    m_ongoingScroll->verticalScrollBar()->setValue(scroll);
}

void RestaurantWidget::rebuildOrderCards(QGridLayout* grid, QWidget* host, const QString& source,
                                         QList<QCheckBox*>* checks)
{
    if (!grid)
        return;
    const bool board = source.isEmpty() && grid == m_ongoingGrid;
    if (board) {
        // The cards leave the grid and are kept for the loop below; anything else goes.
        while (QLayoutItem* item = grid->takeAt(0)) {
            QWidget* w = item->widget();
            delete item;
            if (w && w->objectName() == QLatin1String("rstOrderCard"))
                w->hide();
            else
                delete w;
        }
    } else {
        RK::clearLayout(grid);
    }
    if (checks)
        checks->clear();
    for (int i = int(m_runLabels.size()) - 1; i >= 0; --i) {
        QLabel* l = m_runLabels.at(i).first;
        if (!l || host->isAncestorOf(l))
            m_runLabels.removeAt(i);
    }
    const int cols = RK::columnsFor(m_ongoingScroll->viewport()->width(), 320);
    if (board)
        m_ongoingCols = cols;

    const QStringList tokens = board ? m_fSearch->text().trimmed().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                     : QStringList();
    const int tableF = board && m_fTable->currentIndex() >= 1 ? m_fTable->currentData().toInt() : -1;
    const QString statusF = board && m_fStatus->currentIndex() >= 1 ? m_fStatus->currentData().toString() : QString();
    const QString waiterF = board && m_fWaiter->currentIndex() >= 1 ? m_fWaiter->currentData().toString() : QString();
    const bool filtered = !tokens.isEmpty() || tableF > 0 || !statusF.isEmpty() || !waiterF.isEmpty();
    if (board)
        m_fReset->setEnabled(filtered);

    int shown = 0;
    int total = 0;
    QSet<int> alive;
    // What every card's buttons depend on besides its order: the user's rights.
    const QString rights = board ? boardRightsKey() : QString();
    // A board on screen builds the cards of its first screenful now and the others from the
    // event loop, a few at a time, so that opening it costs what it shows. A board not on
    // screen has no screenful to count: it builds every card.
    if (board) {
        m_boardPending.clear();
        m_boardPendingRights = rights;
    }
    // A board on screen with no card yet (its first open) builds none now: its filters come
    // on screen at once and its cards follow, two a turn.
    const bool onScreen = board && m_ongoingScroll->isVisible();
    const int eager = !onScreen                ? std::numeric_limits<int>::max()
                      : m_boardCards.isEmpty() ? 0
                                               : cols * (m_ongoingScroll->viewport()->height() / kBoardCardHeight + 1);
    for (const QVariantMap& o : std::as_const(m_ongoingAll)) {
        ++total;
        alive.insert(o.value(QStringLiteral("id")).toInt());
        if (tableF >= 1 && o.value(QStringLiteral("table_id")).toInt() != tableF)
            continue;
        if (!statusF.isEmpty() && boardStr(o, "status") != statusF)
            continue;
        if (!waiterF.isEmpty() && boardStr(o, "waiter_name") != waiterF)
            continue;
        if (!tokens.isEmpty()) {
            const QString hay = QStringList{boardStr(o, "order_no"), boardStr(o, "table_name"), boardStr(o, "waiter_name"),
                                            boardStr(o, "customer_name"), boardStr(o, "token_no")}
                                    .join(QLatin1Char(' '))
                                    .toLower();
            if (!std::all_of(tokens.begin(), tokens.end(), [&hay](const QString& t) { return hay.contains(t); }))
                continue;
        }
        // Past the first screenful, from the first card to build on, the cards are placed
        // from the event loop in the grid's order, so the host's children keep that order.
        if (board && shown >= eager && (!m_boardPending.isEmpty() || !boardCardIsCurrent(o, rights))) {
            m_boardPending.append({shown, o});
            ++shown;
            continue;
        }
        QWidget* card = board ? boardCard(o, rights, checks) : makeOrderCard(o, checks);
        grid->addWidget(card, shown / cols, shown % cols, Qt::AlignTop);
        // Kept and new cards alike stand among the host's children in the grid's order.
        card->raise();
        ++shown;
    }
    if (board && !m_boardPending.isEmpty())
        m_boardSlice->start();
    if (!board)
        return;
    // The cards of orders no longer running go.
    for (auto it = m_boardCards.begin(); it != m_boardCards.end();) {
        if (alive.contains(it.key()) && it.value()) {
            ++it;
            continue;
        }
        if (it.value())
            it.value()->deleteLater();
        m_boardCardKeys.remove(it.key());
        it = m_boardCards.erase(it);
    }
    for (auto it = m_mergeSel.begin(); it != m_mergeSel.end();) {
        if (alive.contains(*it))
            ++it;
        else
            it = m_mergeSel.erase(it);
    }
    updateMergeButton();
    m_fCount->setText(shown == total ? LanguageManager::currentText(QStringLiteral("%1 order(s)")).arg(total)
                                     : LanguageManager::currentText(QStringLiteral("%1 of %2 order(s)")).arg(shown).arg(total));
    if (shown == 0) {
        auto* empty = new QLabel(m_fReset->isEnabled()
                                     ? QStringLiteral("No order matches the current filter.\nPress \u201C\u2715 Clear\u201D "
                                                      "to see all running orders.")
                                     : QStringLiteral("No running orders right now."));
        empty->setObjectName(QStringLiteral("rstBoardEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        grid->addWidget(empty, 0, 0, 1, std::max(1, cols));
    }
    for (int c = 0; c < cols; ++c)
        grid->setColumnStretch(c, 1);
    grid->setRowStretch(shown / cols + 1, 1);
}

void RestaurantWidget::buildPendingBoardCards()
{
    if (!m_ongoingGrid || m_boardPending.isEmpty())
        return;
    const int cols = std::max(1, m_ongoingCols);
    QElapsedTimer spent;
    spent.start();
    // Two new cards a turn at most, fewer when they are slow to make: what a card costs is
    // mostly laid out and styled after the turn, once it is placed. A card still as its
    // order is only placed, and does not count.
    int built = 0;
    do {
        const auto [place, order] = m_boardPending.takeFirst();
        if (!boardCardIsCurrent(order, m_boardPendingRights))
            ++built;
        QWidget* card = boardCard(order, m_boardPendingRights, &m_ongoingChecks);
        m_ongoingGrid->addWidget(card, place / cols, place % cols, Qt::AlignTop);
        card->raise();
    } while (!m_boardPending.isEmpty() && built < 2 && spent.elapsed() < 4);
    if (!m_boardPending.isEmpty())
        m_boardSlice->start();
}

QString RestaurantWidget::boardRightsKey() const
{
    QString key;
    for (bool right : {RK::perm(QStringLiteral("restaurant.order.create"), QStringLiteral("restaurant.create")),
                       RK::perm(QStringLiteral("restaurant.order.edit")),
                       RK::perm(QStringLiteral("sales.create")),
                       RK::perm(QStringLiteral("restaurant.order.delete"))})
        key += right ? QLatin1Char('1') : QLatin1Char('0');
    return key;
}

QString RestaurantWidget::boardCardKey(const QVariantMap& o, const QString& rights) const
{
    const int orderId = o.value(QStringLiteral("id")).toInt();
    // Everything the card shows: its order's fields, its line count, its tick and the rights
    // its buttons follow.
    QStringList parts{rights, QString::number(m_ongoingLines.value(orderId)),
                      m_mergeSel.contains(orderId) ? QStringLiteral("ticked") : QString()};
    for (auto it = o.cbegin(); it != o.cend(); ++it)
        parts << it.key() << it.value().toString();
    return parts.join(QChar(0x1F));
}

bool RestaurantWidget::boardCardIsCurrent(const QVariantMap& o, const QString& rights) const
{
    const int orderId = o.value(QStringLiteral("id")).toInt();
    return m_boardCards.value(orderId) && m_boardCardKeys.value(orderId) == boardCardKey(o, rights);
}

QWidget* RestaurantWidget::boardCard(const QVariantMap& o, const QString& rights, QList<QCheckBox*>* checks)
{
    const int orderId = o.value(QStringLiteral("id")).toInt();
    const QString key = boardCardKey(o, rights);
    QPointer<QWidget> card = m_boardCards.value(orderId);
    if (card && m_boardCardKeys.value(orderId) == key) {
        // As it was built; its tick joins the board's and its running time ticks again.
        if (auto* tick = card->findChild<QCheckBox*>(QStringLiteral("rstOTick"))) {
            const QSignalBlocker quiet(tick);
            tick->setChecked(m_mergeSel.contains(orderId));
            if (checks)
                checks->append(tick);
        }
        if (auto* running = card->findChild<QLabel*>(QStringLiteral("rstORunning"))) {
            const QDateTime created = RK::parseDt(boardStr(o, "created_at"));
            running->setText(RK::fmtRunning(created, RK::runningPattern()));
            m_runLabels.append({QPointer<QLabel>(running), created});
        }
        card->show();
        return card;
    }
    if (card)
        card->deleteLater();
    card = makeOrderCard(o, checks);
    m_boardCards.insert(orderId, card);
    m_boardCardKeys.insert(orderId, key);
    return card;
}

QWidget* RestaurantWidget::makeOrderCard(const QVariantMap& o, QList<QCheckBox*>* checks)
{
    const int orderId = o.value(QStringLiteral("id")).toInt();
    const QString status = boardStr(o, "status");
    const BoardLook& look = boardLookOf(status);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("rstOrderCard"));
    card->setProperty("orderId", orderId);
    card->setMinimumWidth(300);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* head = new QFrame(card);
    head->setObjectName(QStringLiteral("rstOHead"));
    head->setProperty("tone", QLatin1String(look.tone));
    auto* headLay = new QHBoxLayout(head);
    headLay->setContentsMargins(14, 10, 12, 10);
    headLay->setSpacing(10);
    // A table's name comes from the data (and by sync): never markup.
    auto* title = new QLabel(QStringLiteral("\U0001F37D  %1").arg(boardStr(o, "table_name")), head);
    title->setObjectName(QStringLiteral("rstOTitle"));
    title->setTextFormat(Qt::PlainText);
    auto* pill = new QLabel(QStringLiteral("#%1").arg(boardStr(o, "order_no")), head);
    pill->setObjectName(QStringLiteral("rstONumber"));
    pill->setTextFormat(Qt::PlainText);
    auto* tick = new QCheckBox(head);
    tick->setObjectName(QStringLiteral("rstOTick"));
    tick->setProperty("oid", orderId);
    tick->setToolTip(LanguageManager::currentText(QStringLiteral("Select for Merge Order")));
    tick->setChecked(m_mergeSel.contains(orderId));
    connect(tick, &QCheckBox::toggled, this, [this, orderId](bool on) {
        if (on)
            m_mergeSel.insert(orderId);
        else
            m_mergeSel.remove(orderId);
        updateMergeButton();
    });
    if (checks)
        checks->append(tick);
    headLay->addWidget(title);
    headLay->addStretch(1);
    headLay->addWidget(pill);
    headLay->addWidget(tick);
    lay->addWidget(head);

    auto* body = new QWidget(card);
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(captionedValue(QStringLiteral("Waiter"), boardStr(o, "waiter_name"), "rstOWaiter", body), 0, 0);
    const int lines = m_ongoingLines.value(orderId);
    // The state is a stored word and the count a figure: both are written in the machine's
    // language here, the language pass puts only the caption into Bengali.
    QLabel* statusLbl =
        infoLabel(QStringLiteral("Status"),
                  QStringLiteral("<span style='color:%1'>\u25CF %2</span> &nbsp;<span "
                                 "style='font-size:12px;color:#64748B'>%3</span>")
                      .arg(QLatin1String(look.accent), boardStateText(status).toHtmlEscaped(),
                           LanguageManager::currentText(QStringLiteral("%1 item(s)")).arg(lines).toHtmlEscaped()),
                  "rstOStatus");
    grid->addWidget(statusLbl, 0, 1);

    auto* runBox = new QWidget(body);
    runBox->setAttribute(Qt::WA_TranslucentBackground);
    auto* runLay = new QVBoxLayout(runBox);
    runLay->setContentsMargins(0, 0, 0, 0);
    runLay->setSpacing(0);
    auto* runCaption = new QLabel(QStringLiteral("Running Time"), runBox);
    runCaption->setObjectName(QStringLiteral("rstORunCaption"));
    const QDateTime created = RK::parseDt(boardStr(o, "created_at"));
    // Written again every second, after the window's language pass: in the machine's
    // language here.
    auto* runValue = new QLabel(RK::fmtRunning(created, RK::runningPattern()), runBox);
    runValue->setObjectName(QStringLiteral("rstORunning"));
    runLay->addWidget(runCaption);
    runLay->addWidget(runValue);
    m_runLabels.append({QPointer<QLabel>(runValue), created});
    grid->addWidget(runBox, 1, 0, 1, 2);

    const RK::PayInfo pi = RK::payInfoOf(o);
    auto* pay = new QFrame(body);
    pay->setObjectName(QStringLiteral("rstOPay"));
    auto* payLay = new QHBoxLayout(pay);
    payLay->setContentsMargins(12, 8, 12, 8);
    // The symbol is read once for both amounts.
    const QString symbol = RK::currency();
    payLay->addWidget(captionedValue(QStringLiteral("Amount"), RK::money(pi.total, symbol), "rstOAmount", pay), 1);
    payLay->addWidget(captionedValue(QStringLiteral("Unpaid \u00B7 Due"), RK::money(pi.due, symbol), "rstODue", pay,
                                     Qt::AlignRight),
                      1);
    grid->addWidget(pay, 2, 0, 1, 2);

    // Styled by the host's sheet through their object names (kBoardActions).
    const auto button = [orderId](const QString& text, const char* name) {
        auto* b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(38);
        b->setProperty("orderId", orderId);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumWidth(0);
        return b;
    };
    QPushButton* edit = button(QStringLiteral("\u270E Edit"), "rstOEdit");
    edit->setToolTip(LanguageManager::currentText(QStringLiteral("Open this order in POS: change qty, remove items, add new items")));
    QPushButton* invoice = button(QStringLiteral("\U0001F9FE Invoice"), "rstOInvoice");
    QPushButton* split = button(QStringLiteral("Split"), "rstOSplit");
    QPushButton* complete = button(QStringLiteral("\u2713 Complete"), "rstOComplete");
    QPushButton* cancel = button(QStringLiteral("\u29C9 Cancel"), "rstOCancel");
    cancel->setToolTip(LanguageManager::currentText(QStringLiteral("Cancel Order (with reason)")));
    QPushButton* remove = button(QStringLiteral("\U0001F5D1 Delete"), "rstODelete");
    // The card offers only what the user may do; each action checks again when it runs.
    gateButton(edit, RK::perm(QStringLiteral("restaurant.order.create"), QStringLiteral("restaurant.create")),
               QStringLiteral("edit restaurant orders"));
    // A split changes this order and opens another, so it takes both rights.
    gateButton(split,
               RK::perm(QStringLiteral("restaurant.order.edit"))
                   && RK::perm(QStringLiteral("restaurant.order.create"), QStringLiteral("restaurant.create")),
               QStringLiteral("split orders"));
    // Billing makes the order's sale: it takes the right to sell.
    gateButton(complete, RK::perm(QStringLiteral("sales.create")),
               QStringLiteral("complete orders"));
    const bool mayDelete = RK::perm(QStringLiteral("restaurant.order.delete"));
    gateButton(cancel, mayDelete, QStringLiteral("cancel orders"));
    gateButton(remove, mayDelete, QStringLiteral("delete orders"));
    connect(edit, &QPushButton::clicked, this, [this, orderId] { startEdit(orderId); });
    connect(invoice, &QPushButton::clicked, this, [this, orderId] { showInvoice(orderId); });
    connect(split, &QPushButton::clicked, this, [this, orderId] { splitOrder(orderId); });
    connect(complete, &QPushButton::clicked, this, [this, orderId] { completeOrder(orderId); });
    connect(cancel, &QPushButton::clicked, this, [this, orderId] { deleteOrder(orderId, true); });
    connect(remove, &QPushButton::clicked, this, [this, orderId] { deleteOrder(orderId, false); });
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(8);
    row1->addWidget(edit, 0);
    row1->addWidget(invoice, 0);
    row1->addWidget(split, 0);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(8);
    row2->addWidget(complete, 2);
    row2->addWidget(cancel, 1);
    row2->addWidget(remove, 1);
    grid->addLayout(row1, 3, 0, 1, 2);
    grid->addLayout(row2, 4, 0, 1, 2);
    lay->addWidget(body);
    return card;
}
