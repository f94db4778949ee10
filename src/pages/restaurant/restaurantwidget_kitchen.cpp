#include "pages/restaurant/restaurantwidget.h"

#include "pages/restaurant/restaurantkit.h"
#include "restaurant/restaurantservice.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

// The kitchen display: one ticket per open order with the lines the kitchen has still to
// cook or serve, each with its next step and a menu for any other state. A refresh reads
// the kitchen queue once, through the running orders alone, so the display costs what is
// on it and not what the restaurant has sold.

namespace RK = RestaurantKit;

namespace {

struct KitchenLook
{
    const char* key; // the "look" property the display's style sheet picks the colours by
    const char* accent;
    const char* soft;
};

constexpr KitchenLook kKitchenLooks[] = {
    {"new", "#E5484D", "#FEE2E2"}, {"ready", "#16A34A", "#DCFCE7"}, {"other", "#F59E0B", "#FEF3C7"}};

const KitchenLook& kitchenLookOf(const QString& state)
{
    if (state == QLatin1String("Not Accepted"))
        return kKitchenLooks[0];
    if (state == QLatin1String("Ready"))
        return kKitchenLooks[1];
    return kKitchenLooks[2];
}

struct KitchenStep
{
    QString text;
    QString sets;
    QString colour; // also the "step" property the style sheet picks the button's colour by
};

KitchenStep kitchenNextStep(const QString& state)
{
    if (state == QLatin1String("Not Accepted"))
        return {QStringLiteral("\u2713 Accept"), QStringLiteral("Accepted"), QStringLiteral("#16A34A")};
    if (state == QLatin1String("Accepted"))
        return {QStringLiteral("\U0001F525 Start Cooking"), QStringLiteral("Cooking"), QStringLiteral("#F59E0B")};
    if (state == QLatin1String("Cooking"))
        return {QStringLiteral("\u2714 Ready"), QStringLiteral("Ready"), QStringLiteral("#16A34A")};
    if (state == QLatin1String("Ready"))
        return {QStringLiteral("\U0001F37D Serve"), QStringLiteral("Served"), QStringLiteral("#2B6CF6")};
    return {};
}

QString kitchenLabel(const QString& s)
{
    if (s == QLatin1String("Not Accepted"))
        return QStringLiteral("Kitchen Not Accept");
    if (s == QLatin1String("Accepted"))
        return QStringLiteral("Kitchen Accepted");
    if (s == QLatin1String("Ready"))
        return QStringLiteral("Ready to Serve");
    return s;
}

QString kitchenAge(const QDateTime& since)
{
    qint64 minutes = since.isValid() ? since.secsTo(QDateTime::currentDateTime()) / 60 : 0;
    minutes = std::max<qint64>(0, minutes);
    if (minutes < 60)
        return LanguageManager::currentText(QStringLiteral("%1 min")).arg(minutes);
    return LanguageManager::currentText(QStringLiteral("%1h %2m")).arg(minutes / 60).arg(minutes % 60);
}

bool kitchenMayAct()
{
    // The kitchen's own right, or the right to change orders that the service accepts too.
    return RK::perm(QStringLiteral("restaurant.kitchen"), QStringLiteral("restaurant.order.edit"));
}

QString kitchenStr(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

// What a ticket shows, as text: equal texts, equal tickets. The order's age is not part of
// it: it is written into the ticket as it is (kitchenMetaText), or every ticket would be
// built again each minute.
QString kitchenTicketKey(const QString& orderNo, const QList<QVariantMap>& items, bool open)
{
    const QVariantMap& first = items.first();
    QStringList parts{orderNo, open ? QStringLiteral("open") : QStringLiteral("closed"), kitchenStr(first, "table_name"),
                      kitchenStr(first, "waiter_name"), kitchenStr(first, "token_no")};
    for (const QVariantMap& it : items) {
        for (const char* key : {"id", "kitchen_status", "qty", "name", "portion", "modifiers", "notes"})
            parts << kitchenStr(it, key);
    }
    return parts.join(QChar(0x1F));
}

// The ticket's line of its item count and the order's age, written again every minute after
// the page's language pass: in the machine's language as it is made.
QString kitchenMetaText(const QList<QVariantMap>& items)
{
    return LanguageManager::currentText(QStringLiteral("%1 item(s)  \u00B7  \u23F1 %2"))
        .arg(items.size())
        .arg(kitchenAge(RK::parseDt(kitchenStr(items.first(), "order_time"))));
}

// About the height of a ticket with the grid's spacing: what the first tickets are counted in.
constexpr int kKitchenTicketHeight = 360;

// The whole look of the tickets in one sheet on the display's host, the colours chosen by
// the widgets' "tone", "look" and "step" properties: a rebuild then styles each widget once
// instead of parsing a sheet of its own per label and button.
QString kitchenHostSheet()
{
    const QString onHead = QStringLiteral("background:transparent;color:#fff;border:none;");
    QString css = QStringLiteral(
        "QWidget#rstHost{background:#EAEFF5;}"
        "QFrame#rstKCard{background:#FFFFFF;border:1px solid #D5DCE6;border-radius:12px;}"
        "QFrame#rstKHead{border:none;border-top-left-radius:11px;border-top-right-radius:11px;}"
        "QFrame#rstKHead[tone=\"ready\"]{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #16A34A,stop:1 #15803D);}"
        "QFrame#rstKHead[tone=\"started\"]{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #F59E0B,stop:1 #D97706);}"
        "QFrame#rstKHead[tone=\"new\"]{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #E5484D,stop:1 #C2272D);}");
    css += QStringLiteral("QLabel#rstKTitle{%1font-weight:800;font-size:20px;}"
                          "QLabel#rstKWaiter{%1font-weight:700;font-size:14px;}"
                          "QLabel#rstKNumber{%1font-weight:700;font-size:13px;}"
                          "QLabel#rstKMeta{%1font-size:13px;font-weight:600;}")
               .arg(onHead);
    css += QStringLiteral(
        "QLabel#rstKToken{background:rgba(255,255,255,0.24);color:#fff;border:none;border-radius:10px;padding:3px 10px;"
        "font-weight:700;font-size:13px;}"
        "QPushButton#rstKAcceptAll{background:#FFFFFF;color:#15803D;border:none;border-radius:15px;font-size:13px;"
        "font-weight:800;padding:0 14px;}QPushButton#rstKAcceptAll:hover{background:#DCFCE7;}"
        "QPushButton#rstKToggle{background:rgba(255,255,255,0.24);color:#fff;border:none;border-radius:15px;font-size:12px;"
        "font-weight:800;padding:0 12px;}QPushButton#rstKToggle:hover{background:rgba(255,255,255,0.40);}"
        "QScrollArea#rstKBodyScroll{background:#fff;border:none;border-bottom-left-radius:11px;"
        "border-bottom-right-radius:11px;}"
        "QScrollArea#rstKBodyScroll QScrollBar:vertical{width:8px;background:#EEF1F6;margin:0;}"
        "QScrollArea#rstKBodyScroll QScrollBar::handle:vertical{background:#B6C0D2;border-radius:4px;min-height:30px;}"
        "QScrollArea#rstKBodyScroll QScrollBar::add-line:vertical,"
        "QScrollArea#rstKBodyScroll QScrollBar::sub-line:vertical{height:0;}"
        "QWidget#rstKBody{background:#fff;}"
        "QFrame#rstKRow{background:#FAFBFD;border:1px solid #E3E9F2;border-radius:8px;}"
        "QLabel#rstKQty{color:#fff;border:none;border-radius:8px;font-weight:800;font-size:15px;}"
        "QLabel#rstKName{background:transparent;border:none;font-size:14px;font-weight:700;color:#1E2A5A;}"
        "QLabel#rstKPortion{background:transparent;border:none;font-size:12px;color:#64748B;}"
        "QLabel#rstKState{border:none;border-radius:10px;padding:3px 10px;font-weight:800;font-size:11px;}"
        "QPushButton#rstKNext{color:#fff;border:none;border-radius:6px;padding:0 14px;font-weight:600;font-size:13px;}"
        "QPushButton#rstKNext:hover{border:1px solid rgba(0,0,0,60);}"
        "QPushButton#rstKMore{background:#EEF1F7;color:#2B3674;border:none;border-radius:6px;font-size:18px;"
        "font-weight:800;}QPushButton#rstKMore:hover{background:#DDE3EF;}"
        "QLabel#rstKNote{background:#FFF7E0;color:#92400E;border:none;border-radius:6px;padding:4px 8px;font-size:12px;}"
        "QLabel#rstKEmpty{color:#94A3B8;font-size:16px;font-weight:600;padding:60px;background:transparent;}");
    for (const KitchenLook& look : kKitchenLooks) {
        css += QStringLiteral("QFrame#rstKRow[look=\"%1\"]{border-left:5px solid %2;}"
                              "QLabel#rstKQty[look=\"%1\"]{background:%2;}"
                              "QLabel#rstKState[look=\"%1\"]{background:%3;color:%2;}")
                   .arg(QLatin1String(look.key), QLatin1String(look.accent), QLatin1String(look.soft));
    }
    for (const char* colour : {"#16A34A", "#F59E0B", "#2B6CF6"})
        css += QStringLiteral("QPushButton#rstKNext[step=\"%1\"]{background:%1;}").arg(QLatin1String(colour));
    return css;
}

} // namespace

QWidget* RestaurantWidget::buildKitchenTitleBar()
{
    // Made in its place, as its buttons are: a bar joining the workspace only once built
    // has every widget of it styled again.
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("rstTopBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#rstTopBar{background:#FFFFFF;border-bottom:2px solid #D5DCE6;}"));
    auto* lay = new QHBoxLayout(bar);
    lay->setContentsMargins(24, 12, 24, 12);
    lay->setSpacing(10);
    // Markup, so written in the machine's language here: the window's language pass puts
    // the words of a label into Bengali only when the label's whole text is one phrase.
    auto* title = new QLabel(QStringLiteral("<b style='font-size:22px;color:#2B3674'>\U0001F373 %1</b><br>"
                                            "<span style='color:#6B7280'>%2</span>")
                                 .arg(LanguageManager::currentText(QStringLiteral("Kitchen Dashboard")).toHtmlEscaped(),
                                      LanguageManager::currentText(QStringLiteral("Accept, cook and serve incoming orders"))
                                          .toHtmlEscaped()),
                             bar);
    title->setObjectName(QStringLiteral("rstKTitleBar"));
    title->setTextFormat(Qt::RichText);
    lay->addWidget(title);
    lay->addStretch(1);
    m_kCounts = new QLabel(bar);
    m_kCounts->setObjectName(QStringLiteral("rstKCounts"));
    m_kCounts->setTextFormat(Qt::RichText);
    lay->addWidget(m_kCounts);
    QPushButton* acceptAll = RK::mkBtn(QStringLiteral("\u2713 Accept All New"), QLatin1String(RK::C_HOME), 42,
                                       QStringLiteral("#fff"), 15, bar);
    acceptAll->setObjectName(QStringLiteral("rstKAcceptAllNew"));
    QPushButton* refresh = RK::mkBtn(QStringLiteral("\u27F3 Refresh"), QLatin1String(RK::C_TODAY), 42,
                                     QStringLiteral("#fff"), 15, bar);
    refresh->setObjectName(QStringLiteral("rstKRefresh"));
    for (QPushButton* b : {acceptAll, refresh})
        lay->addWidget(b);
    connect(acceptAll, &QPushButton::clicked, this, [this] { acceptAllNew(0); });
    connect(refresh, &QPushButton::clicked, this, &RestaurantWidget::refreshKitchen);
    return bar;
}

QWidget* RestaurantWidget::buildKitchenPage(QWidget* parent)
{
    // Made in its place in the workspace from the start: a page put into the styled
    // workspace only once it is built has every widget of it styled a second time.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("rstKitchenPage"));
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(16, 10, 16, 10);
    m_kitchenScroll = new QScrollArea(page);
    m_kitchenScroll->setObjectName(QStringLiteral("rstKitchenScroll"));
    m_kitchenScroll->setWidgetResizable(true);
    m_kitchenScroll->setFrameShape(QFrame::NoFrame);
    m_kitchenScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_kitchenScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_kitchenScroll->setStyleSheet(QStringLiteral(
        "QScrollArea{background:#EAEFF5;border:none;}"
        "QScrollBar:vertical{width:12px;background:#DCE3EE;margin:0;}"
        "QScrollBar::handle:vertical{background:#9AA8C0;border-radius:6px;min-height:40px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"));
    m_kitchenHost = new QWidget(m_kitchenScroll->viewport());
    m_kitchenHost->setObjectName(QStringLiteral("rstHost"));
    m_kitchenHost->setStyleSheet(kitchenHostSheet());
    m_kitchenGrid = new QGridLayout(m_kitchenHost);
    m_kitchenGrid->setContentsMargins(4, 4, 8, 12);
    m_kitchenGrid->setHorizontalSpacing(18);
    m_kitchenGrid->setVerticalSpacing(18);
    m_kitchenScroll->setWidget(m_kitchenHost);
    lay->addWidget(m_kitchenScroll, 1);
    m_kitchenSlice = new QTimer(page);
    m_kitchenSlice->setObjectName(QStringLiteral("rstKitchenSlice"));
    m_kitchenSlice->setSingleShot(true);
    m_kitchenSlice->setInterval(0);
    connect(m_kitchenSlice, &QTimer::timeout, this, &RestaurantWidget::buildPendingKitchenTickets);
    return page;
}

void RestaurantWidget::refreshKitchen()
{
    if (!m_kitchenGrid)
        return;
    const QList<QVariantMap> queue = Restaurant::RestaurantService::instance().kitchenQueue(QString());
    QStringList orderNos;
    QMap<QString, QList<QVariantMap>> byOrder;
    int fresh = 0;
    int ready = 0;
    for (const QVariantMap& it : queue) {
        const QString no = kitchenStr(it, "order_no");
        if (!byOrder.contains(no))
            orderNos << no;
        byOrder[no].append(it);
        const QString state = kitchenStr(it, "kitchen_status");
        if (state == QLatin1String("Not Accepted"))
            ++fresh;
        else if (state == QLatin1String("Ready"))
            ++ready;
    }
    std::sort(orderNos.begin(), orderNos.end());
    if (m_kCounts) {
        // Set on every refresh, after the window's language pass: in the machine's language
        // here. The marked words are the display's own, never the stored kitchen states.
        const auto word = [](const char* english) {
            return LanguageManager::currentText(QString::fromUtf8(english)).toHtmlEscaped();
        };
        m_kCounts->setText(QStringLiteral("<span style='font-size:14px'><b style='color:#E5484D'>%1 %4</b> &nbsp; "
                                          "<b style='color:#F59E0B'>%2 %5</b> &nbsp; <b "
                                          "style='color:#16A34A'>%3 %6</b></span>")
                               .arg(word("\u25CF New"), word("\u25CF In progress"), word("\u25CF Ready"))
                               .arg(fresh)
                               .arg(int(queue.size()) - fresh - ready)
                               .arg(ready));
    }

    int gap = m_kitchenGrid->horizontalSpacing();
    if (gap <= 0)
        gap = 18;
    const int cols = std::max(1, (m_kitchenScroll->viewport()->width() - 16 + gap) / (gap + 360));
    QList<int> ids;
    ids.reserve(orderNos.size());
    for (const QString& no : std::as_const(orderNos))
        ids << byOrder.value(no).first().value(QStringLiteral("order_id")).toInt();

    // The same orders in the same places: the tickets whose order changed are swapped in
    // their cells and the others keep theirs, so a change costs the tickets it touched.
    if (cols == m_kitchenCols && ids == m_kitchenPlaced && m_kitchenPending.isEmpty()) {
        for (int i = 0; i < orderNos.size(); ++i) {
            const QList<QVariantMap>& items = byOrder.value(orderNos.at(i));
            const int orderId = ids.at(i);
            const QString key = kitchenTicketKey(orderNos.at(i), items, !m_kitchenClosed.contains(orderId));
            QPointer<QWidget> ticket = m_kitchenTickets.value(orderId);
            if (ticket && m_kitchenTicketKeys.value(orderId) == key) {
                if (auto* meta = ticket->findChild<QLabel*>(QStringLiteral("rstKMeta"))) {
                    const QString text = kitchenMetaText(items);
                    if (meta->text() != text)
                        meta->setText(text);
                }
                continue;
            }
            QWidget* renewed = buildKitchenTicket(orderNos.at(i), items);
            if (ticket) {
                delete m_kitchenGrid->replaceWidget(ticket, renewed);
                // In the old one's place among the host's children too, which stand in the
                // grid's order.
                renewed->stackUnder(ticket);
                ticket->hide();
                ticket->deleteLater();
            } else {
                m_kitchenGrid->addWidget(renewed, i / cols, i % cols, Qt::AlignTop);
            }
            renewed->show();
            m_kitchenTickets.insert(orderId, renewed);
            m_kitchenTicketKeys.insert(orderId, key);
        }
        return;
    }

    const int scroll = m_kitchenScroll->verticalScrollBar()->value();
    // The grid is emptied; its tickets are kept for the loop below, anything else goes.
    while (QLayoutItem* item = m_kitchenGrid->takeAt(0)) {
        QWidget* w = item->widget();
        delete item;
        if (w && w->objectName() != QLatin1String("rstKCard"))
            w->deleteLater();
        else if (w)
            w->hide();
    }
    // A display on screen builds its first screenful of tickets now and the others from the
    // event loop, a few at a time; one not on screen builds them all. A display on screen
    // with no ticket yet (its first show) builds none now: it comes on screen empty, at once,
    // and its tickets follow a turn or two each, so its first show never holds the window
    // for a screenful of tickets laid out and drawn at once.
    const bool firstFill = m_kitchenTickets.isEmpty();
    const int eager = !m_kitchenScroll->isVisible() ? std::numeric_limits<int>::max()
                      : firstFill                   ? 0
                                                    : cols * (m_kitchenScroll->viewport()->height() / kKitchenTicketHeight + 1);
    m_kitchenPending.clear();
    // The tickets of orders still in the queue stay, and are built again only when what
    // they show changed; the others go.
    QHash<int, QPointer<QWidget>> kept;
    QHash<int, QString> keptKeys;
    for (int i = 0; i < orderNos.size(); ++i) {
        const QList<QVariantMap>& items = byOrder.value(orderNos.at(i));
        const int orderId = ids.at(i);
        const QString key = kitchenTicketKey(orderNos.at(i), items, !m_kitchenClosed.contains(orderId));
        QPointer<QWidget> ticket = m_kitchenTickets.take(orderId);
        if (!ticket || m_kitchenTicketKeys.value(orderId) != key) {
            if (ticket)
                ticket->deleteLater();
            if (i >= eager) {
                m_kitchenPending.append({i, orderNos.at(i), items});
                keptKeys.insert(orderId, key);
                continue;
            }
            ticket = buildKitchenTicket(orderNos.at(i), items);
        } else if (auto* meta = ticket->findChild<QLabel*>(QStringLiteral("rstKMeta"))) {
            const QString text = kitchenMetaText(items);
            if (meta->text() != text)
                meta->setText(text);
        }
        kept.insert(orderId, ticket);
        keptKeys.insert(orderId, key);
        m_kitchenGrid->addWidget(ticket, i / cols, i % cols, Qt::AlignTop);
        ticket->show();
        // Kept and new tickets alike stand among the host's children in the grid's order.
        ticket->raise();
    }
    for (const QPointer<QWidget>& gone : std::as_const(m_kitchenTickets)) {
        if (gone)
            gone->deleteLater();
    }
    m_kitchenTickets = kept;
    m_kitchenTicketKeys = keptKeys;
    m_kitchenPlaced = ids;
    m_kitchenCols = cols;
    if (orderNos.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("Nothing for the kitchen right now."));
        empty->setObjectName(QStringLiteral("rstKEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        m_kitchenGrid->addWidget(empty, 0, 0, 1, cols);
    }
    for (int c = 0; c < 12; ++c)
        m_kitchenGrid->setColumnStretch(c, c < cols ? 1 : 0);
    m_kitchenGrid->setRowStretch(int(orderNos.size()) / cols + 1, 1);
    m_kitchenScroll->verticalScrollBar()->setValue(scroll);
    if (!m_kitchenPending.isEmpty())
        m_kitchenSlice->start();
}

void RestaurantWidget::buildPendingKitchenTickets()
{
    if (!m_kitchenGrid || m_kitchenPending.isEmpty())
        return;
    const int cols = std::max(1, m_kitchenCols);
    QElapsedTimer spent;
    spent.start();
    // Two tickets a turn at most, fewer when they are slow to make: what a ticket costs is
    // mostly laid out and styled after the turn, once it is placed.
    int built = 0;
    do {
        const KitchenPending next = m_kitchenPending.takeFirst();
        QWidget* ticket = buildKitchenTicket(next.orderNo, next.items);
        const int orderId = next.items.first().value(QStringLiteral("order_id")).toInt();
        m_kitchenTickets.insert(orderId, ticket);
        m_kitchenGrid->addWidget(ticket, next.place / cols, next.place % cols, Qt::AlignTop);
        ticket->show();
        ticket->raise();
    } while (!m_kitchenPending.isEmpty() && ++built < 2 && spent.elapsed() < 4);
    if (!m_kitchenPending.isEmpty())
        m_kitchenSlice->start();
}

QWidget* RestaurantWidget::buildKitchenTicket(const QString& orderNo, const QList<QVariantMap>& items)
{
    const QVariantMap& first = items.first();
    const int orderId = first.value(QStringLiteral("order_id")).toInt();
    bool allReady = true;
    bool anyNew = false;
    bool anyStarted = false;
    for (const QVariantMap& it : items) {
        const QString s = kitchenStr(it, "kitchen_status");
        allReady = allReady && s == QLatin1String("Ready");
        anyNew = anyNew || s == QLatin1String("Not Accepted");
        anyStarted = anyStarted || s == QLatin1String("Accepted") || s == QLatin1String("Cooking")
            || s == QLatin1String("Ready");
    }

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("rstKCard"));
    card->setProperty("orderId", orderId);
    card->setMinimumWidth(340);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* cardLay = new QVBoxLayout(card);
    cardLay->setContentsMargins(0, 0, 0, 0);
    cardLay->setSpacing(0);

    auto* head = new QFrame(card);
    head->setObjectName(QStringLiteral("rstKHead"));
    head->setProperty("tone", allReady ? "ready" : anyStarted ? "started" : "new");
    auto* headLay = new QVBoxLayout(head);
    headLay->setContentsMargins(16, 12, 16, 12);
    headLay->setSpacing(8);
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(10);
    // A table's name comes from the data (and by sync): never markup.
    auto* title = new QLabel(QStringLiteral("\U0001F37D  %1").arg(kitchenStr(first, "table_name")), head);
    title->setObjectName(QStringLiteral("rstKTitle"));
    title->setTextFormat(Qt::PlainText);
    QLabel* waiter = RK::wrapLabel(kitchenStr(first, "waiter_name"), head);
    waiter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    waiter->setObjectName(QStringLiteral("rstKWaiter"));
    row1->addWidget(title);
    row1->addStretch(1);
    row1->addWidget(waiter, 1);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(8);
    auto* token = new QLabel(LanguageManager::currentText(QStringLiteral("Token %1")).arg(first.value(QStringLiteral("token_no")).toInt(), 2, 10,
                                                            QLatin1Char('0')),
                             head);
    token->setObjectName(QStringLiteral("rstKToken"));
    auto* number = new QLabel(QStringLiteral("#%1").arg(orderNo), head);
    number->setTextFormat(Qt::PlainText);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    number->setObjectName(QStringLiteral("rstKNumber"));
    row2->addWidget(token);
    row2->addStretch(1);
    row2->addWidget(number);
    auto* row3 = new QHBoxLayout;
    row3->setSpacing(8);
    auto* meta = new QLabel(kitchenMetaText(items), head);
    meta->setObjectName(QStringLiteral("rstKMeta"));
    row3->addWidget(meta, 1);
    if (anyNew) {
        auto* acceptTicket = new QPushButton(QStringLiteral("\u2713 ") + LanguageManager::currentText(QStringLiteral("Accept All")), head);
        acceptTicket->setObjectName(QStringLiteral("rstKAcceptAll"));
        acceptTicket->setCursor(Qt::PointingHandCursor);
        acceptTicket->setFixedHeight(30);
        connect(acceptTicket, &QPushButton::clicked, this, [this, orderId] { acceptAllNew(orderId); });
        row3->addWidget(acceptTicket);
    }
    const bool open = !m_kitchenClosed.contains(orderId);
    auto* toggle = new QPushButton(open ? QStringLiteral("\u25B2 ") + LanguageManager::currentText(QStringLiteral("Hide"))
                                          : QStringLiteral("\u25BC ") + LanguageManager::currentText(QStringLiteral("Items")),
                                     head);
    toggle->setObjectName(QStringLiteral("rstKToggle"));
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setFixedHeight(30);
    connect(toggle, &QPushButton::clicked, this, [this, orderId, open] {
        if (open)
            m_kitchenClosed.insert(orderId);
        else
            m_kitchenClosed.remove(orderId);
        refreshKitchen();
    });
    row3->addWidget(toggle);
    headLay->addLayout(row1);
    headLay->addLayout(row2);
    headLay->addLayout(row3);
    // The cook sees what the recipes want that the store does not hold.
    const QStringList shortages = Restaurant::RestaurantService::instance().ingredientShortages(orderId);
    if (!shortages.isEmpty()) {
        auto* shortLabel = new QLabel(shortages.join(QLatin1Char('\n')), head);
        shortLabel->setObjectName(QStringLiteral("rstKShort"));
        shortLabel->setTextFormat(Qt::PlainText);
        shortLabel->setWordWrap(true);
        shortLabel->setStyleSheet(QStringLiteral("color:#B42318; font-weight:700;"));
        headLay->addWidget(shortLabel);
    }
    cardLay->addWidget(head);

    if (open) {
        auto* bodyScroll = new QScrollArea(card);
        bodyScroll->setWidgetResizable(true);
        bodyScroll->setFrameShape(QFrame::NoFrame);
        bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        bodyScroll->setObjectName(QStringLiteral("rstKBodyScroll"));
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("rstKBody"));
        auto* bodyLay = new QVBoxLayout(body);
        bodyLay->setContentsMargins(12, 12, 12, 12);
        bodyLay->setSpacing(10);
        int estimate = 24;
        for (const QVariantMap& it : items) {
            const QString state = kitchenStr(it, "kitchen_status");
            const KitchenLook& look = kitchenLookOf(state);
            const int itemId = it.value(QStringLiteral("id")).toInt();
            const QString name = kitchenStr(it, "name");
            const QString portion = kitchenStr(it, "portion").trimmed();
            const QString modifiers = kitchenStr(it, "modifiers").trimmed();
            const QString notes = kitchenStr(it, "notes").trimmed();
            const QString note = modifiers.isEmpty() ? notes
                                 : notes.isEmpty()   ? modifiers
                                                     : modifiers + QStringLiteral(" \u00B7 ") + notes;
            const bool showPortion = !portion.isEmpty() && portion.compare(name, Qt::CaseInsensitive) != 0;

            auto* row = new QFrame(body);
            row->setObjectName(QStringLiteral("rstKRow"));
            row->setProperty("orderItemId", itemId);
            row->setProperty("look", look.key);
            auto* grid = new QGridLayout(row);
            grid->setContentsMargins(10, 8, 10, 8);
            grid->setHorizontalSpacing(10);
            grid->setVerticalSpacing(6);
            grid->setColumnStretch(1, 1);
            auto* qty = new QLabel(QStringLiteral("%1\u00D7").arg(QString::number(it.value(QStringLiteral("qty")).toDouble(), 'g', 6)), row);
            qty->setObjectName(QStringLiteral("rstKQty"));
            qty->setAlignment(Qt::AlignCenter);
            qty->setFixedSize(46, 34);
            qty->setProperty("look", look.key);
            grid->addWidget(qty, 0, 0, Qt::AlignTop);
            // The dish and its portion as plain text, each styled by the display's sheet: a
            // label of markup lays out a document of its own on every layout of the ticket.
            auto* nameCol = new QVBoxLayout;
            nameCol->setContentsMargins(0, 0, 0, 0);
            nameCol->setSpacing(0);
            QLabel* nameLbl = RK::wrapLabel(name, row);
            nameLbl->setObjectName(QStringLiteral("rstKName"));
            nameLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            nameCol->addWidget(nameLbl);
            if (showPortion) {
                QLabel* portionLbl = RK::wrapLabel(portion, row);
                portionLbl->setObjectName(QStringLiteral("rstKPortion"));
                portionLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                nameCol->addWidget(portionLbl);
            }
            grid->addLayout(nameCol, 0, 1);
            // The state is a stored word: the chip shows it in the machine's language, the
            // language pass (which leaves stored words alone) keeps what it is given.
            auto* chip = new QLabel(Phrasebook::shownOnlyText(kitchenLabel(state)), row);
            chip->setObjectName(QStringLiteral("rstKState"));
            chip->setAlignment(Qt::AlignCenter);
            chip->setProperty("look", look.key);
            grid->addWidget(chip, 0, 2, Qt::AlignTop | Qt::AlignRight);

            auto* actions = new QHBoxLayout;
            actions->setSpacing(8);
            const KitchenStep step = kitchenNextStep(state);
            if (!step.sets.isEmpty()) {
                auto* next = new QPushButton(step.text, row);
                next->setObjectName(QStringLiteral("rstKNext"));
                next->setCursor(Qt::PointingHandCursor);
                next->setFixedHeight(30);
                next->setProperty("step", step.colour);
                const QString sets = step.sets;
                connect(next, &QPushButton::clicked, this, [this, itemId, sets] { kitchenAction(itemId, sets); });
                actions->addWidget(next);
            }
            auto* more = new QPushButton(QStringLiteral("\u22EF"), row);
            more->setObjectName(QStringLiteral("rstKMore"));
            more->setCursor(Qt::PointingHandCursor);
            more->setFixedSize(36, 30);
            more->setToolTip(LanguageManager::currentText(QStringLiteral("Change status / Reject")));
            auto* menu = new QMenu(more);
            menu->setObjectName(QStringLiteral("rstKMenu"));
            const std::pair<const char*, const char*> entries[] = {{"Kitchen Accepted", "Accepted"},
                                                                   {"Cooking", "Cooking"},
                                                                   {"Ready to Serve", "Ready"},
                                                                   {"Served", "Served"},
                                                                   {"\u2715 Reject", "Cancelled"}};
            for (const auto& [caption, sets] : entries) {
                const QString target = QLatin1String(sets);
                menu->addAction(Phrasebook::shownOnlyText(QString::fromUtf8(caption)), this, [this, itemId, target] { kitchenAction(itemId, target); });
            }
            connect(more, &QPushButton::clicked, more, [more, menu] {
                menu->popup(more->mapToGlobal(QPoint(0, more->height())));
            });
            actions->addWidget(more);
            actions->addStretch(1);
            grid->addLayout(actions, 1, 1, 1, 2);
            int height = 96;
            if (!note.isEmpty()) {
                QLabel* noteLbl = RK::wrapLabel(QStringLiteral("\U0001F4DD %1").arg(note), row);
                noteLbl->setObjectName(QStringLiteral("rstKNote"));
                grid->addWidget(noteLbl, 2, 1, 1, 2);
                height += 30;
            }
            if (showPortion)
                height += 16;
            estimate += height + 10;
            bodyLay->addWidget(row);
        }
        bodyLay->addStretch(1);
        bodyScroll->setWidget(body);
        bodyScroll->setFixedHeight(std::min(estimate, 340));
        cardLay->addWidget(bodyScroll);
    }
    return card;
}

void RestaurantWidget::acceptAllNew(int orderId)
{
    if (!kitchenMayAct()) {
        RK::toast(this, QStringLiteral("You do not have kitchen permission."), true);
        return;
    }
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    int accepted = 0;
    for (const QVariantMap& it : service.kitchenQueue(QString())) {
        if (kitchenStr(it, "kitchen_status") != QLatin1String("Not Accepted"))
            continue;
        if (orderId > 0 && it.value(QStringLiteral("order_id")).toInt() != orderId)
            continue;
        QString err;
        if (service.updateItemKitchenStatus(it.value(QStringLiteral("id")).toInt(), QStringLiteral("Accepted"), QString(),
                                            &err))
            ++accepted;
    }
    if (accepted > 0)
        RK::toast(this, LanguageManager::currentText(QStringLiteral("%1 item(s) accepted")).arg(accepted), false);
    else
        RK::toast(this, QStringLiteral("Nothing to accept"), true);
    refreshKitchen();
}

void RestaurantWidget::kitchenAction(int orderItemId, const QString& action)
{
    if (!kitchenMayAct()) {
        RK::toast(this, QStringLiteral("You do not have kitchen permission."), true);
        return;
    }
    QString reason;
    if (action == QLatin1String("Cancelled")) {
        bool ok = false;
        reason = Dialogs::getText(this, QStringLiteral("Reject item"), QStringLiteral("Reason:"), QLineEdit::Normal,
                                  QString(), &ok);
        if (!ok)
            return;
    }
    QString err;
    if (!Restaurant::RestaurantService::instance().updateItemKitchenStatus(orderItemId, action, reason, &err))
        RK::toast(this, err, true);
    refreshKitchen();
}
