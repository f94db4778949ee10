/*
 * Builds a modal dialog that shows one floor at a time as a grid of table cards and ends either
 * with a chosen table and a number of persons or with a running order to open. The constructor
 * makes the frame and calls `buildFloorTabs`, which picks the starting floor and hands it to
 * `showFloor`; that reads tables and running orders from the restaurant service and has
 * `buildTableCard` make each card. The tick boxes and person spinners of the shown floor are kept
 * in `m_checks` and `m_spins` by table id, and the summary line, Done and a rebuild all read them
 * there. A choice goes through `confirm`, which checks the seats again before it sets the result
 * fields and accepts.
 */
#include "restaurant/tablepickerdialog.h"

#include "restaurant/restaurantservice.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/styleimages.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Restaurant {

namespace {

// The words and colours a table's state is drawn with. `key` points at a string literal, so copies
// of the struct can share it without owning it.
struct StatusLook
{
    const char* key; // the "look" property the grid's sheet picks a card's colours by
    QString accent;
    QString accent2;
    QString soft;
    QString text;
};

// One tab of the floor row. An id of 0 is the "No Floor" tab, which gathers the tables whose
// `floor_id` is zero or less.
struct FloorTab
{
    int id = 0;
    QString name;
};

// The status is compared exactly, case included, and whatever is neither "Full" nor "Partial" gets
// the green look, an empty status too. The text shown can differ from the status word: "Partial"
// reads "Partly Occupied".
StatusLook lookFor(const QString& status)
{
    if (status == QLatin1String("Full"))
        return {"full", QStringLiteral("#E5484D"), QStringLiteral("#C2272D"), QStringLiteral("#FFF1F1"),
                QStringLiteral("Full")};
    if (status == QLatin1String("Partial"))
        return {"partial", QStringLiteral("#F59E0B"), QStringLiteral("#D97706"), QStringLiteral("#FFF8E6"),
                QStringLiteral("Partly Occupied")};
    return {"free", QStringLiteral("#16A34A"), QStringLiteral("#15803D"), QStringLiteral("#EFFBF3"),
            QStringLiteral("Available")};
}

// A table state as its chip and the picker's legend show it ("\u25CF Available"): with its
// mark it is a text of its own, never the status word the tables store and compare.
QString chipText(const QString& state)
{
    return QStringLiteral("\u25CF ") + state;
}

// A text the picker writes in markup, in the language this machine is set to.
QString shownText(const QString& english)
{
    return LanguageManager::currentText(english);
}

// The tab's place in the row picks the colour, and the palette repeats after six: index 7 gives
// entry 1. Adding 6 before the second modulo keeps a negative index inside the array, as -1
// becomes 5.
QString floorColor(int index)
{
    static const char* const palette[] = {"#2E9A0F", "#2B6CF6", "#8B46F0", "#F59E0B", "#E5484D", "#0891B2"};
    return QLatin1String(palette[((index % 6) + 6) % 6]);
}

// An active tab is filled with its colour; an inactive one is white with coloured text and shows
// the filled look while the mouse is over it. `showFloor` calls this again for every tab at each
// change of floor.
QString tabCss(bool active, const QString& colour)
{
    // The colour goes into the shared part first, so `base` has no placeholder left when it is put
    // into the rules below.
    const QString base = QStringLiteral("border:2px solid %1;border-radius:10px;font-size:16px;font-weight:800;"
                                        "padding:8px 22px;")
                             .arg(colour);
    if (active)
        return QStringLiteral("QPushButton{background:%1;color:#FFFFFF;%2}").arg(colour, base);
    return QStringLiteral("QPushButton{background:#FFFFFF;color:%1;%2}QPushButton:hover{background:%1;color:#FFFFFF;}")
        .arg(colour, base);
}

// A card's frame, head and running-orders box in the colours of its table's state, and the
// frame of the ticked card: rules of the grid's sheet, so a card has no sheet of its own.
QString cardLookRules()
{
    QString css = QStringLiteral("QFrame#tblCard{background:#FFFFFF;border-radius:14px;}"
                                 "QFrame#tblHead{border:none;border-top-left-radius:11px;border-top-right-radius:11px;}"
                                 "QFrame#tblOrders{border:1px solid #E3E9F2;border-radius:10px;}");
    // These are the stored status words, since `lookFor` compares with them; "Available" gets its
    // look through the fallback there. The selectors then use the look's `key`, which
    // `buildTableCard` sets as the "look" property on the card, its head and its orders box. A new
    // state needs an entry both here and in `lookFor`, or its cards have no coloured frame.
    for (const char* status : {"Full", "Partial", "Available"}) {
        const StatusLook look = lookFor(QLatin1String(status));
        css += QStringLiteral("QFrame#tblCard[look=\"%1\"]{border:2px solid %2;}"
                              "QFrame#tblHead[look=\"%1\"]{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %2,"
                              "stop:1 %3);}"
                              "QFrame#tblOrders[look=\"%1\"]{background:%4;}")
                   .arg(QLatin1String(look.key), look.accent, look.accent2, look.soft);
    }
    // After the state's rules: a ticked card's frame wins whatever its state.
    css += QStringLiteral("QFrame#tblCard[ticked=\"true\"]{border:3px solid #2B6CF6;}");
    return css;
}

// A figure of the card on its tile, coloured by its tone ("seat", "occupied", "free",
// "none") through the grid's sheet (pickerCardSheet).
QFrame* statTile(const QString& caption, int value, const char* tone, QWidget* parent)
{
    // The tile and its labels have no sheet of their own. They take their look from the object
    // names and the "tone" property, so a renamed object or an unknown tone loses its colours
    // without any error.
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("tblTile"));
    tile->setProperty("tone", QLatin1String(tone));
    auto* lay = new QVBoxLayout(tile);
    lay->setContentsMargins(10, 8, 10, 8);
    lay->setSpacing(0);
    auto* cap = new QLabel(caption, tile);
    cap->setAlignment(Qt::AlignCenter);
    cap->setObjectName(QStringLiteral("tblTileCaption"));
    auto* val = new QLabel(QString::number(value), tile);
    val->setObjectName(QStringLiteral("tblTileValue"));
    val->setAlignment(Qt::AlignCenter);
    // The tone is set on the number as well as on the tile, because a property selector looks at
    // the widget it styles and not at its parent.
    val->setProperty("tone", QLatin1String(tone));
    lay->addWidget(cap);
    lay->addWidget(val);
    return tile;
}

// With an empty `css` the button gets no sheet and is styled by its object name through the grid's
// sheet. It is made without a parent; the layout it is added to gives it one.
QPushButton* pickerButton(const QString& text, const QString& css)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    if (!css.isEmpty())
        b->setStyleSheet(css);
    return b;
}

// `name` is a selector suffix such as "#tblMinus", which makes "QPushButton#tblMinus" out of each
// rule. The disabled rule comes last, so that it wins over the others where they are equally
// specific.
QString stepCss(const char* name, const char* bg, const char* fg, const char* border, const char* hover)
{
    return QStringLiteral("QPushButton%5{background:%1;color:%2;border:1px solid %3;border-radius:10px;font-size:26px;"
                          "font-weight:800;}QPushButton%5:hover{background:%4;color:#FFFFFF;}"
                          "QPushButton%5:disabled{background:#F1F5F9;color:#CBD5E1;border:1px solid #E2E8F0;}")
        .arg(QLatin1String(bg), QLatin1String(fg), QLatin1String(border), QLatin1String(hover), QLatin1String(name));
}

// The look of every part of the table cards in one sheet on the grid's host, picked by
// object names and the tiles' tones: a card is then styled once as it is placed instead of
// parsing a sheet of its own for each of its labels and buttons.
QString pickerCardSheet()
{
    QString css = QStringLiteral(
        "QFrame#tblTile{border:none;border-radius:10px;}"
        "QFrame#tblTile[tone=\"seat\"]{background:#EAF1FF;}QFrame#tblTile[tone=\"occupied\"]{background:#FFF3D6;}"
        "QFrame#tblTile[tone=\"free\"]{background:#DCFCE7;}QFrame#tblTile[tone=\"none\"]{background:#FEE2E2;}"
        "QLabel#tblTileCaption{color:#64748B;font-size:12px;font-weight:700;background:transparent;}"
        "QLabel#tblTileValue{font-size:22px;font-weight:800;background:transparent;}"
        "QLabel#tblTileValue[tone=\"seat\"]{color:#2B6CF6;}QLabel#tblTileValue[tone=\"occupied\"]{color:#B45309;}"
        "QLabel#tblTileValue[tone=\"free\"]{color:#15803D;}QLabel#tblTileValue[tone=\"none\"]{color:#DC2626;}"
        "QLabel#tblIcon{background:rgba(255,255,255,0.92);border-radius:23px;font-size:24px;}"
        "QLabel#tblName{color:#FFFFFF;font-size:24px;font-weight:800;background:transparent;}"
        "QLabel#tblChip{color:#FFFFFF;background:rgba(255,255,255,0.26);border-radius:11px;padding:4px 12px;"
        "font-size:12px;font-weight:800;}"
        "QCheckBox#tblSelect{font-size:16px;font-weight:800;color:#1E2A5A;spacing:10px;}"
        "QCheckBox#tblSelect::indicator{width:24px;height:24px;border:2px solid #94A3B8;border-radius:6px;"
        "background:#FFFFFF;}"
        "QCheckBox#tblSelect::indicator:hover{border:2px solid #2B6CF6;}"
        "QCheckBox#tblSelect::indicator:checked{background:#2B6CF6;border:2px solid #2B6CF6;}"
        "QLabel#tblOrdersTitle{color:#64748B;font-size:11px;font-weight:800;letter-spacing:1px;background:transparent;"
        "border:none;}"
        "QLabel#tblNone{color:#94A3B8;background:transparent;border:none;}"
        "QFrame#tblOrderRow{background:#FFFFFF;border:1px solid #E3E9F2;border-radius:8px;}"
        "QLabel#tblOrderNo{color:#1E2A5A;font-size:13px;font-weight:700;background:transparent;border:none;}"
        "QLabel#tblOrderWhen{color:#64748B;font-size:12px;background:transparent;border:none;}"
        "QPushButton#tblOpenOrder{background:#2B6CF6;color:#FFFFFF;border:none;border-radius:6px;padding:0 14px;"
        "font-size:12px;font-weight:800;}QPushButton#tblOpenOrder:hover{background:#1D4FD8;}"
        "QScrollArea#tblOrdersScroll{background:transparent;border:none;}"
        "QScrollArea#tblOrdersScroll QScrollBar:vertical{width:8px;background:#EEF1F6;border-radius:4px;}"
        "QScrollArea#tblOrdersScroll QScrollBar::handle:vertical{background:#B6C0D2;border-radius:4px;min-height:30px;}"
        "QScrollArea#tblOrdersScroll QScrollBar::add-line:vertical,"
        "QScrollArea#tblOrdersScroll QScrollBar::sub-line:vertical{height:0;}"
        "QLabel#tblPersonCaption{color:#1E2A5A;font-size:14px;font-weight:800;background:transparent;}"
        "QSpinBox#tblPersons{background:#FFFFFF;border:2px solid #CBD5E1;border-radius:10px;padding:0;min-height:0;"
        "font-size:20px;font-weight:800;color:#1E2A5A;}"
        "QSpinBox#tblPersons:focus{border:2px solid #2B6CF6;}"
        "QSpinBox#tblPersons:disabled{background:#F1F5F9;color:#94A3B8;}"
        "QPushButton#tblConfirm{background:#2B2D31;color:#FFFFFF;font-size:14px;font-weight:800;border:none;"
        "border-radius:10px;padding:0 16px;}"
        "QPushButton#tblConfirm:hover{background:#2B6CF6;}QPushButton#tblConfirm:disabled{background:#B8BCC4;}"
        "QLabel#tblFull{color:#DC2626;font-weight:800;font-size:13px;background:transparent;border:none;}");
    // The card sheet holds the two step buttons in red and green: the hover background is a
    // stronger shade of each button's own colour.
    css += stepCss("#tblMinus", "#FEE2E2", "#DC2626", "#FCA5A5", "#DC2626");
    css += stepCss("#tblPlus", "#DCFCE7", "#15803D", "#86EFAC", "#16A34A");
    css += StyleImages::tickRule(QStringLiteral("QCheckBox#tblSelect"));
    css += cardLookRules();
    return css;
}

// A text shown in the grid in place of cards. Its object name differs from "tblCard", and
// `placeCards` relies on that to tell a message from a card. Plain text still honours the line
// break in the messages.
QLabel* gridMessage(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("tpMessage"));
    label->setStyleSheet(QStringLiteral("color:#64748B;font-size:16px;padding:60px;"));
    return label;
}

} // namespace

// `currentTableId` and `currentPersons` preset the choice when a table was picked before; zero or
// less means no preset. They are stored first because `buildFloorTabs`, called at the end, already
// uses them for the starting floor and its cards.
TablePickerDialog::TablePickerDialog(QWidget* parent, int currentTableId, int currentPersons)
    : QDialog(parent)
    , m_initTable(currentTableId)
    , m_initPersons(currentPersons)
{
    setWindowTitle(QStringLiteral("Select Table & Person"));
    setModal(true);
    resize(1180, 760);
    setMinimumSize(760, 520);
    setStyleSheet(QStringLiteral("QDialog{background:#EAEFF5;}"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* top = new QFrame(this);
    top->setObjectName(QStringLiteral("tpTop"));
    top->setStyleSheet(QStringLiteral("QFrame#tpTop{background:#FFFFFF;border-bottom:1px solid #D5DCE6;}"));
    auto* topLay = new QVBoxLayout(top);
    topLay->setContentsMargins(24, 14, 20, 12);
    topLay->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    // The title and the legend are markup the window's language pass cannot read word by
    // word, so they are written in the window's language here; the legend's words are the
    // chips' texts, which never stand for the stored table status.
    auto* title = new QLabel(QStringLiteral("<b style='font-size:20px;color:#1E2A5A'>\U0001F37D  %1</b>")
                                 .arg(shownText(QStringLiteral("Select Table & Person")).toHtmlEscaped()),
                             top);
    title->setObjectName(QStringLiteral("tpTitle"));
    title->setTextFormat(Qt::RichText);
    auto* legend = new QLabel(QStringLiteral("<span style='font-size:13px;font-weight:700'><span style='color:#16A34A'>"
                                             "%1</span> &nbsp;&nbsp; <span style='color:#F59E0B'>%2</span> "
                                             "&nbsp;&nbsp; <span style='color:#E5484D'>%3</span></span>")
                                  .arg(shownText(chipText(QStringLiteral("Available"))).toHtmlEscaped(),
                                       shownText(chipText(QStringLiteral("Partly Occupied"))).toHtmlEscaped(),
                                       shownText(chipText(QStringLiteral("Full"))).toHtmlEscaped()),
                              top);
    legend->setObjectName(QStringLiteral("tpLegend"));
    legend->setTextFormat(Qt::RichText);
    QPushButton* close = pickerButton(QStringLiteral("\u2715"),
                                      QStringLiteral("QPushButton{background:#F1F5FB;color:#64748B;border:none;"
                                                     "border-radius:17px;font-size:16px;font-weight:800;}"
                                                     "QPushButton:hover{background:#E5484D;color:#FFFFFF;}"));
    close->setObjectName(QStringLiteral("tpClose"));
    close->setFixedSize(34, 34);
    // The cross and Cancel both reject the dialog, and neither writes the result fields. Those are
    // set just before `accept`, in `confirm` and in a running order's Open button.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(legend);
    titleRow->addSpacing(12);
    titleRow->addWidget(close);
    topLay->addLayout(titleRow);
    auto* tabRow = new QHBoxLayout;
    // The tabs have a layout of their own inside the row, so `buildFloorTabs` can empty it without
    // losing the stretch that keeps the tabs to the left.
    m_tabLayout = new QHBoxLayout;
    m_tabLayout->setSpacing(10);
    tabRow->addLayout(m_tabLayout);
    tabRow->addStretch(1);
    topLay->addLayout(tabRow);
    root->addWidget(top, 0);

    m_scroll = new QScrollArea(this);
    // The host follows the width of the view, so the columns share what there is. There is no
    // horizontal scroll bar to reach a card that does not fit, which is why the count of columns
    // is worked out from the width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea{background:#EAEFF5;border:none;}"
        "QScrollBar:vertical{width:12px;background:#DCE3EE;}"
        "QScrollBar::handle:vertical{background:#9AA8C0;border-radius:6px;min-height:40px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"));
    // Made without a parent: `setWidget` below gives it to the scroll area, which then owns it and
    // the cards on it.
    m_host = new QWidget;
    m_host->setObjectName(QStringLiteral("tpHost"));
    // The background is bound to the host's object name; a bare QWidget rule would colour every
    // widget inside the cards too.
    m_host->setStyleSheet(QStringLiteral("QWidget#tpHost{background:#EAEFF5;}") + pickerCardSheet());
    m_grid = new QGridLayout(m_host);
    // `columnsForWidth` counts with these side margins, the spacing below and the cards' minimum
    // width of 330. A change to one of them needs a change there as well.
    m_grid->setContentsMargins(20, 18, 24, 18);
    m_grid->setSpacing(18);
    m_scroll->setWidget(m_host);
    root->addWidget(m_scroll, 1);

    auto* foot = new QFrame(this);
    foot->setObjectName(QStringLiteral("tpFoot"));
    foot->setStyleSheet(QStringLiteral("QFrame#tpFoot{background:#FFFFFF;border-top:1px solid #D5DCE6;}"));
    auto* footLay = new QHBoxLayout(foot);
    footLay->setContentsMargins(24, 12, 24, 12);
    footLay->setSpacing(12);
    auto* info = new QVBoxLayout;
    info->setSpacing(2);
    m_summary = new QLabel(foot);
    m_summary->setObjectName(QStringLiteral("tpSummary"));
    // `updateSummary` writes markup into this label, so it escapes the table names it puts there.
    m_summary->setTextFormat(Qt::RichText);
    auto* hint = new QLabel(QStringLiteral("Tick \u201CSelect This Table\u201D, set persons with  \u2212  /  +  and "
                                           "press Select (or Done)."),
                            foot);
    hint->setStyleSheet(QStringLiteral("color:#64748B;font-size:12px;"));
    info->addWidget(m_summary);
    info->addWidget(hint);
    footLay->addLayout(info);
    footLay->addStretch(1);
    QPushButton* doneBtn = pickerButton(QStringLiteral("\u2713 Done"),
                                        QStringLiteral("QPushButton{background:#16A34A;color:#FFFFFF;font-size:15px;"
                                                       "font-weight:800;border:none;border-radius:8px;padding:0 30px;}"
                                                       "QPushButton:hover{background:#15803D;}"));
    doneBtn->setObjectName(QStringLiteral("tpDone"));
    doneBtn->setMinimumSize(130, 42);
    connect(doneBtn, &QPushButton::clicked, this, &TablePickerDialog::finishWithTicked);
    QPushButton* cancel = pickerButton(QStringLiteral("Cancel"),
                                       QStringLiteral("QPushButton{background:#64748B;color:#FFFFFF;font-size:15px;"
                                                      "font-weight:800;border:none;border-radius:8px;padding:0 24px;}"
                                                      "QPushButton:hover{background:#475569;}"));
    cancel->setObjectName(QStringLiteral("tpCancel"));
    cancel->setMinimumSize(110, 42);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footLay->addWidget(doneBtn);
    footLay->addWidget(cancel);
    root->addWidget(foot, 0);

    // This has to wait until the tab layout, the grid and its host, and the summary label exist,
    // since it fills the tabs and goes straight on to show a floor.
    buildFloorTabs();
    updateSummary();
}

TablePickerDialog::~TablePickerDialog() = default;

// The Done button. A tick clears the others (see `buildTableCard`), so the first ticked box found
// is the choice. `confirm` may still refuse it for lack of seats, and then the dialog stays open.
void TablePickerDialog::finishWithTicked()
{
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
        if (!it.value()->isChecked())
            continue;
        QSpinBox* spin = m_spins.value(it.key());
        // The persons come from the ticked table's own spinner; with none to read, one person is
        // taken, and the number passed on is never below 1.
        confirm(it.key(), std::max(1, spin ? spin->value() : 1));
        return;
    }
    Dialogs::information(this, QStringLiteral("Select table"),
                         QStringLiteral("Please tick \u201CSelect This Table\u201D on a table first."));
}

// Makes a tab for each floor in the order the service gives them, adds "No Floor" if it is needed,
// and opens the starting floor.
void TablePickerDialog::buildFloorTabs()
{
    UiStyle::clearLayout(m_tabLayout, true);
    // Emptied together with the layout, so that `showFloor` does not restyle buttons of an earlier
    // build.
    m_tabBtns.clear();
    RestaurantService& service = RestaurantService::instance();
    QList<FloorTab> tabs;
    for (const QVariantMap& f : service.floors())
        tabs.append({f.value(QStringLiteral("id")).toInt(), f.value(QStringLiteral("name")).toString()});
    const QList<QVariantMap> all = service.tables(-1);
    // A missing or unreadable `floor_id` becomes 0 through `toInt`, so such a table counts as
    // having no floor and can still be reached.
    const bool unfloored = std::any_of(all.cbegin(), all.cend(), [](const QVariantMap& t) {
        return t.value(QStringLiteral("floor_id")).toInt() <= 0;
    });
    if (unfloored)
        tabs.append({0, QStringLiteral("No Floor")});

    // With no floors and no tables without a floor there is no tab at all, and -1 makes
    // `showFloor` put up its message instead of cards.
    int start = tabs.isEmpty() ? -1 : tabs.first().id;
    // A table picked before opens on its own floor. If that floor has no tab, `start` stays on the
    // first one.
    if (m_initTable > 0) {
        const int initFloor = service.tableById(m_initTable).value(QStringLiteral("floor_id")).toInt();
        for (const FloorTab& tab : tabs) {
            if (tab.id == initFloor)
                start = tab.id;
        }
    }
    for (int i = 0; i < tabs.size(); ++i) {
        auto* b = new QPushButton(tabs.at(i).name);
        b->setObjectName(QStringLiteral("tpFloorTab"));
        b->setCursor(Qt::PointingHandCursor);
        // The floor id and colour travel with the button, so `showFloor` can restyle the tabs
        // without the local list, which is gone by then.
        b->setProperty("floorId", tabs.at(i).id);
        b->setProperty("tabColor", floorColor(i));
        b->setStyleSheet(tabCss(false, floorColor(i)));
        // A copy for the handler: it runs after this loop has ended, when neither `i` nor `tabs`
        // exists any more.
        const int id = tabs.at(i).id;
        connect(b, &QPushButton::clicked, this, [this, id] { showFloor(id); });
        m_tabLayout->addWidget(b);
        m_tabBtns.append(b);
    }
    showFloor(start);
}

// Fills the grid with the cards of one floor: an id above 0 is a floor, 0 stands for the tables
// without one and a negative id for nothing to show. Showing the same floor again reads fresh data
// and keeps the tick and the persons; moving to another floor drops both.
void TablePickerDialog::showFloor(int floorId)
{
    // The tick and the persons have to be read here, before the cards are cleared below.
    // `buildTableCard` puts them back from `m_checkedTable` and `m_spinVals`.
    if (floorId == m_floorId) {
        m_checkedTable = 0;
        for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
            if (it.value()->isChecked())
                m_checkedTable = it.key();
        }
        for (auto it = m_spins.cbegin(); it != m_spins.cend(); ++it)
            m_spinVals.insert(it.key(), it.value()->value());
    } else {
        m_checkedTable = 0;
        m_spinVals.clear();
    }
    m_floorId = floorId;
    // `as_const` keeps the loop from detaching the list, which would copy it if it were shared.
    for (QPushButton* tab : std::as_const(m_tabBtns))
        tab->setStyleSheet(tabCss(tab->property("floorId").toInt() == floorId, tab->property("tabColor").toString()));
    UiStyle::clearLayout(m_grid, true);
    // These maps hold pointers into the cards just cleared. They must be empty before new cards
    // are made, as `updateSummary` and the tick handler go through them.
    m_checks.clear();
    m_spins.clear();
    m_tableNames.clear();
    // The grid keeps its stretch factors after its items are gone. Going from four columns to
    // three, the old fourth would still claim a share of the width.
    for (int c = 0; c < 12; ++c)
        m_grid->setColumnStretch(c, 0);
    // The same for rows: the filler row of an earlier floor could fall between the new cards and
    // pull them apart.
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->setRowStretch(r, 0);

    if (floorId < 0) {
        m_grid->addWidget(gridMessage(QStringLiteral("No floor / table found.\nAdd floors and tables from  Settings \u2192 "
                                                     "Restaurant.")),
                          0, 0);
        updateSummary();
        return;
    }
    RestaurantService& service = RestaurantService::instance();
    QList<QVariantMap> tables;
    // A real floor is asked for by its id. For id 0 the whole list is read and filtered, with the
    // same test by which `buildFloorTabs` decided to show the "No Floor" tab.
    if (floorId > 0) {
        tables = service.tables(floorId);
    } else {
        for (const QVariantMap& t : service.tables(-1)) {
            if (t.value(QStringLiteral("floor_id")).toInt() <= 0)
                tables.append(t);
        }
    }
    if (tables.isEmpty()) {
        m_grid->addWidget(gridMessage(QStringLiteral("No tables on this floor.\nAdd tables from  Settings \u2192 Restaurant.")),
                          0, 0);
        updateSummary();
        return;
    }
    // The running orders of every table in one read (they are few), grouped by table.
    QHash<int, QList<QVariantMap>> running;
    for (const QVariantMap& o : service.ongoingOrders(-1))
        running[o.value(QStringLiteral("table_id")).toInt()].append(o);

    const int cols = columnsForWidth();
    // Remembered so that a resize moves the cards only if the count of columns really changes.
    m_cols = cols;
    for (int i = 0; i < tables.size(); ++i) {
        const QVariantMap& t = tables.at(i);
        // The name is stored before the card is made, because a tick put back inside
        // `buildTableCard` updates the summary at once and looks the name up here.
        m_tableNames.insert(t.value(QStringLiteral("id")).toInt(), t.value(QStringLiteral("name")).toString());
        m_grid->addWidget(buildTableCard(t, running.value(t.value(QStringLiteral("id")).toInt())), i / cols, i % cols,
                          Qt::AlignTop);
    }
    for (int c = 0; c < cols; ++c)
        m_grid->setColumnStretch(c, 1);
    // An empty row below the cards takes the spare height, so they stay at the top. With 7 tables
    // in 3 columns the cards fill rows 0 to 2 and row 7 / 3 + 1 = 3 stretches; with 6 tables they
    // fill rows 0 and 1, and row 3 stretches all the same.
    m_grid->setRowStretch(int(tables.size()) / cols + 1, 1);
    updateSummary();
}

int TablePickerDialog::columnsForWidth() const
{
    // Before the dialog shows, its scroll area has no size of its own yet: the dialog's
    // width less a scroll bar stands for it, so that showing it does not build the cards again
    // for another count of columns.
    const int w = m_scroll && m_scroll->isVisible() ? m_scroll->viewport()->width() : width() - 12;
    // With n columns the grid needs 330n for the cards, 18(n - 1) for the gaps and 44 for the side
    // margins, which is 348n + 26. At the dialog's own width of 1180, w is 1168 before it shows
    // and 1142 / 348 gives 3 columns; a fourth would need 1418. A very narrow view still gets one
    // column, which also keeps the callers from dividing by zero.
    return std::max(1, (w - 26) / 348);
}

void TablePickerDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Without a floor the grid holds just a message, and without the scroll area there is nothing
    // to measure yet.
    if (m_floorId < 0 || !m_scroll)
        return;
    // Put off until the event loop runs again, when the scroll area has its new size. The count is
    // checked at that moment, so of several resizes in a row the first call to run moves the cards
    // and the others find nothing to do. With `this` as context, the call is dropped if the dialog
    // is gone.
    QTimer::singleShot(0, this, [this] {
        if (columnsForWidth() != m_cols)
            placeCards(columnsForWidth());
    });
}

void TablePickerDialog::placeCards(int cols)
{
    // The cards made stay as they are (their ticks and persons too) and only move to their
    // cells for the new count of columns: making them again cost the dialog's first show
    // twice when it opened on a screen smaller than its own size.
    cols = std::max(1, cols);
    // Collected before anything moves. The layout lists its items in the order they were added, so
    // the cards keep the order of the tables.
    QList<QWidget*> cards;
    for (int i = 0; i < m_grid->count(); ++i) {
        QWidget* w = m_grid->itemAt(i)->widget();
        // Something other than a card, such as the message of an empty floor, cannot be laid out
        // this way, so the floor is shown afresh. Nothing has been moved yet at this point.
        if (!w || w->objectName() != QLatin1String("tblCard"))
            return showFloor(m_floorId);
        cards << w;
    }
    if (cards.isEmpty())
        return;
    // `removeWidget` takes the card out of the layout and no more: it remains a child of the host,
    // with its state and its connections.
    for (QWidget* card : std::as_const(cards))
        m_grid->removeWidget(card);
    for (int c = 0; c < 12; ++c)
        m_grid->setColumnStretch(c, 0);
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->setRowStretch(r, 0);
    // Set to the count now in use, so the next resize compares with it.
    m_cols = cols;
    for (int i = 0; i < cards.size(); ++i)
        m_grid->addWidget(cards.at(i), i / cols, i % cols, Qt::AlignTop);
    for (int c = 0; c < cols; ++c)
        m_grid->setColumnStretch(c, 1);
    // The same filler row as in `showFloor`, worked out for the new count of columns.
    m_grid->setRowStretch(int(cards.size()) / cols + 1, 1);
}

// Makes the card of one table from its record `t` and its running orders, enters its tick box and
// spinner in the maps, and then puts back an earlier or preset choice. That order matters, since
// the handlers fired by the last step read the maps.
QWidget* TablePickerDialog::buildTableCard(const QVariantMap& t, const QList<QVariantMap>& orders)
{
    RestaurantService& service = RestaurantService::instance();
    const int id = t.value(QStringLiteral("id")).toInt();
    const int seats = t.value(QStringLiteral("seats")).toInt();
    const int occupied = t.value(QStringLiteral("occupied")).toInt();
    const int available = t.value(QStringLiteral("available")).toInt();
    const bool enforce = service.enforceSeats();
    const StatusLook look = lookFor(t.value(QStringLiteral("display_status")).toString());
    // A table without free seats is closed to new guests only while seats are enforced. With 4
    // seats and 4 occupied it can otherwise still be chosen, for up to 100 persons. The colour of
    // the card does not depend on this; it follows `display_status`.
    const bool full = enforce && available <= 0;

    // Made on the grid's host, where it is placed: its widgets are styled once, there, not
    // again as a finished card joins the dialog.
    auto* card = new QFrame(m_host);
    card->setObjectName(QStringLiteral("tblCard"));
    card->setProperty("tableId", id);
    card->setMinimumWidth(330);
    // The card grows in width with its column but keeps its own height, so a card with few orders
    // is not drawn out to match a taller one beside it.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->setProperty("look", QLatin1String(look.key));
    // Starts as false and is changed by the tick handler below; the sheet's blue frame waits for
    // the value true.
    card->setProperty("ticked", false);
    auto* cardLay = new QVBoxLayout(card);
    cardLay->setContentsMargins(0, 0, 0, 0);
    cardLay->setSpacing(0);

    auto* head = new QFrame(card);
    head->setObjectName(QStringLiteral("tblHead"));
    head->setProperty("look", QLatin1String(look.key));
    auto* headLay = new QHBoxLayout(head);
    headLay->setContentsMargins(16, 10, 14, 10);
    headLay->setSpacing(10);
    auto* icon = new QLabel(QStringLiteral("\U0001F37D"), head);
    icon->setFixedSize(46, 46);
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(QStringLiteral("tblIcon"));
    // A table's name comes from the data (and by sync): never markup.
    auto* name = new QLabel(t.value(QStringLiteral("name")).toString(), head);
    name->setObjectName(QStringLiteral("tblName"));
    name->setTextFormat(Qt::PlainText);
    auto* chip = new QLabel(shownText(chipText(look.text)), head);
    chip->setObjectName(QStringLiteral("tblChip"));
    chip->setTextFormat(Qt::PlainText);
    headLay->addWidget(icon);
    headLay->addWidget(name, 1);
    headLay->addWidget(chip);
    cardLay->addWidget(head);

    auto* body = new QWidget(card);
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto* bodyLay = new QVBoxLayout(body);
    bodyLay->setContentsMargins(14, 12, 14, 14);
    bodyLay->setSpacing(12);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    tiles->addWidget(statTile(QStringLiteral("SEAT"), seats, "seat", body));
    tiles->addWidget(statTile(QStringLiteral("OCCUPIED"), occupied, "occupied", body));
    tiles->addWidget(statTile(QStringLiteral("AVAILABLE"), available, available > 0 ? "free" : "none", body));
    bodyLay->addLayout(tiles);

    auto* tick = new QCheckBox(QStringLiteral("Select This Table"), body);
    tick->setObjectName(QStringLiteral("tblSelect"));
    tick->setCursor(Qt::PointingHandCursor);
    // A full table cannot be ticked, but the Open buttons of its running orders stay usable.
    tick->setEnabled(!full);
    bodyLay->addWidget(tick);

    auto* ordersTitle = new QLabel(QStringLiteral("RUNNING ORDERS  (%1)").arg(orders.size()), body);
    ordersTitle->setObjectName(QStringLiteral("tblOrdersTitle"));
    bodyLay->addWidget(ordersTitle);
    auto* box = new QFrame(body);
    box->setObjectName(QStringLiteral("tblOrders"));
    box->setProperty("look", QLatin1String(look.key));
    auto* boxLay = new QVBoxLayout(box);
    boxLay->setContentsMargins(8, 8, 8, 8);
    boxLay->setSpacing(6);
    if (orders.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No Customer"), box);
        none->setAlignment(Qt::AlignCenter);
        none->setObjectName(QStringLiteral("tblNone"));
        boxLay->addWidget(none);
    }
    for (const QVariantMap& o : orders) {
        auto* row = new QFrame(box);
        row->setObjectName(QStringLiteral("tblOrderRow"));
        auto* rowLay = new QHBoxLayout(row);
        rowLay->setContentsMargins(10, 6, 8, 6);
        rowLay->setSpacing(8);
        // If the stored time does not match this format, the date is invalid and its text empty:
        // the line then shows the persons without a time.
        const QDateTime created = QDateTime::fromString(o.value(QStringLiteral("created_at")).toString(),
                                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Two plain lines, not one of markup: a colour emoji laid out as rich text has its
        // picture decoded again for every label, about 3 ms each.
        auto* text = new QWidget(row);
        text->setAttribute(Qt::WA_TranslucentBackground);
        auto* textLay = new QVBoxLayout(text);
        textLay->setContentsMargins(0, 0, 0, 0);
        textLay->setSpacing(0);
        auto* orderNo = new QLabel(o.value(QStringLiteral("order_no")).toString(), text);
        orderNo->setObjectName(QStringLiteral("tblOrderNo"));
        orderNo->setTextFormat(Qt::PlainText);
        auto* when = new QLabel(QStringLiteral("\U0001F552 %1   \U0001F465 %2")
                                    .arg(created.toString(QStringLiteral("hh:mm AP")))
                                    .arg(o.value(QStringLiteral("persons")).toInt()),
                                text);
        when->setObjectName(QStringLiteral("tblOrderWhen"));
        when->setTextFormat(Qt::PlainText);
        textLay->addWidget(orderNo);
        textLay->addWidget(when);
        // The width the text asks for is ignored, so a long order number is cut off rather than
        // widening the card past what `columnsForWidth` counts with.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QPushButton* open = pickerButton(QStringLiteral("\u270E Open"), QString());
        open->setObjectName(QStringLiteral("tblOpenOrder"));
        open->setFixedHeight(30);
        const int orderId = o.value(QStringLiteral("id")).toInt();
        // Opening an order ends the dialog without a seat check, as its guests are seated already.
        // It clears the table and persons, just as `confirm` clears the order, so one kind of
        // result is set at a time.
        connect(open, &QPushButton::clicked, this, [this, orderId] {
            m_editOrder = orderId;
            m_selTable = 0;
            m_persons = 0;
            accept();
        });
        rowLay->addWidget(text, 1);
        rowLay->addWidget(open);
        boxLay->addWidget(row);
    }
    // From three orders on the box scrolls in a fixed height, so a busy table does not make its
    // card ever taller. A row is at least 42 high (the 30 of the button and margins of 6 and 6),
    // so three need 3 x 42 + 2 x 6 + 16 = 154, more than the 126 given.
    if (orders.size() >= 3) {
        auto* scroll = new QScrollArea(body);
        scroll->setObjectName(QStringLiteral("tblOrdersScroll"));
        scroll->setFixedHeight(126);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(box);
        bodyLay->addWidget(scroll);
    } else {
        box->setParent(body);
        bodyLay->addWidget(box);
    }

    auto* personsRow = new QHBoxLayout;
    personsRow->setSpacing(8);
    auto* personLbl = new QLabel(QStringLiteral("Person"), body);
    personLbl->setObjectName(QStringLiteral("tblPersonCaption"));
    QPushButton* minus = pickerButton(QStringLiteral("\u2212"), QString());
    minus->setObjectName(QStringLiteral("tblMinus"));
    minus->setFixedSize(42, 42);
    QPushButton* plus = pickerButton(QStringLiteral("+"), QString());
    plus->setObjectName(QStringLiteral("tblPlus"));
    plus->setFixedSize(42, 42);
    auto* spin = new QSpinBox(body);
    spin->setObjectName(QStringLiteral("tblPersons"));
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setAlignment(Qt::AlignCenter);
    spin->setFixedSize(64, 42);
    // With seats enforced the free seats are the limit: 3 available gives 1 to 3. The lower bound
    // of 1 keeps the range valid when none is free or the figure is negative.
    spin->setRange(1, enforce ? std::max(available, 1) : 100);
    spin->setValue(1);
    QPushButton* select = pickerButton(QStringLiteral("\u2713 Select"), QString());
    select->setObjectName(QStringLiteral("tblConfirm"));
    select->setFixedHeight(42);
    // The spinner keeps a value within its range by itself, so minus at 1 and plus at the maximum
    // change nothing.
    connect(minus, &QPushButton::clicked, spin, [spin] { spin->setValue(spin->value() - 1); });
    connect(plus, &QPushButton::clicked, spin, [spin] { spin->setValue(spin->value() + 1); });
    // Select takes this card's table with this card's persons, whether or not its box is ticked
    // and even if another table is.
    connect(select, &QPushButton::clicked, this, [this, id, spin] { confirm(id, std::max(1, spin->value())); });
    // The casts give the list one element type; a braced list of different pointer types would not
    // compile here.
    for (QWidget* w : {static_cast<QWidget*>(spin), static_cast<QWidget*>(minus), static_cast<QWidget*>(plus),
                       static_cast<QWidget*>(select)})
        w->setEnabled(!full);
    personsRow->addWidget(personLbl);
    personsRow->addWidget(minus);
    personsRow->addWidget(spin);
    personsRow->addWidget(plus);
    personsRow->addStretch(1);
    personsRow->addWidget(select);
    bodyLay->addLayout(personsRow);
    if (full) {
        auto* fullLine = new QLabel(QStringLiteral("\u26D4 Table is full \u2014 no seat available"), body);
        fullLine->setObjectName(QStringLiteral("tblFull"));
        bodyLay->addWidget(fullLine);
    }
    cardLay->addWidget(body);

    // Entered before the connections and the restored values below, because the handlers look for
    // this card in both maps.
    m_checks.insert(id, tick);
    m_spins.insert(id, spin);
    connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { updateSummary(); });
    connect(tick, &QCheckBox::toggled, this, [this, id, card](bool on) {
        // The sheet's ticked frame: the card's own rules are read again for the new value.
        card->setProperty("ticked", on);
        card->style()->unpolish(card);
        card->style()->polish(card);
        card->update();
        // Keeps a single table ticked. Clearing another box runs this handler for that card with
        // `on` false, which resets its frame and skips this loop, so the calls do not go round in
        // circles.
        if (on) {
            for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
                if (it.key() != id && it.value()->isChecked())
                    it.value()->setChecked(false);
            }
        }
        updateSummary();
    });

    // The free seats may have gone down since the value was kept: 6 persons on a table that now
    // takes 4 become 4.
    if (m_spinVals.contains(id))
        spin->setValue(std::min(m_spinVals.value(id), spin->maximum()));
    bool ticked = m_checkedTable == id;
    // The preset is applied once. Without the flag, coming back to this floor would tick the first
    // table again over the user's own choice. Its persons replace a value put back above, within
    // the same limit. While the table is full the flag stays unset, so a later rebuild can still
    // apply it.
    if (!m_initApplied && id == m_initTable && !full) {
        m_initApplied = true;
        ticked = true;
        if (m_initPersons > 0)
            spin->setValue(std::min(m_initPersons, spin->maximum()));
    }
    // Ticked through the box itself, so the handler above draws the frame and updates the summary.
    // A table that has filled up in the meantime loses its tick.
    if (ticked && !full)
        tick->setChecked(true);
    return card;
}

// Writes the ticked table and its persons into the foot, or that none is chosen. It runs at each
// tick, at each change of persons and at the end of each `showFloor`.
void TablePickerDialog::updateSummary()
{
    if (!m_summary)
        return;
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
        if (!it.value()->isChecked())
            continue;
        // The spinner is looked up by the same id as the tick. The name and the number go into
        // their translated texts first and the result is escaped, so a name with "<" or "&" is
        // shown as it is written and not read as markup.
        QSpinBox* spin = m_spins.value(it.key());
        // Set after the window's language pass has been over the dialog: written in the
        // window's language here.
        m_summary->setText(
            QStringLiteral("<b style='font-size:15px;color:#16A34A'>\u2714 %1 &nbsp;\u00B7&nbsp; %2</b>")
                .arg(shownText(QStringLiteral("Selected: %1")).arg(m_tableNames.value(it.key())).toHtmlEscaped(),
                     shownText(QStringLiteral("%1 person(s)")).arg(spin ? spin->value() : 1).toHtmlEscaped()));
        return;
    }
    m_summary->setText(QStringLiteral("<b style='font-size:15px;color:#64748B'>%1</b>")
                           .arg(shownText(QStringLiteral("No table selected")).toHtmlEscaped()));
}

// The one way to a chosen table, used by Select on a card and by Done. With too few seats it warns
// and returns, and the dialog stays open with the choice as it was.
void TablePickerDialog::confirm(int tableId, int persons)
{
    RestaurantService& service = RestaurantService::instance();
    if (service.enforceSeats()) {
        // Asked afresh: another till may have seated guests since the dialog opened.
        const int free = service.tableAvailableSeats(tableId);
        // With 2 seats free and 4 persons asked for, the choice is refused; exactly as many seats
        // as persons is enough. The cards are not redrawn here, so they can still show the earlier
        // figures.
        if (free < persons) {
            Dialogs::warning(this, QStringLiteral("Not enough seats"),
                             QStringLiteral("Only %1 seat(s) available on this table.").arg(free));
            return;
        }
    }
    // The results are set before `accept`, which closes the dialog, so they are ready when the
    // caller goes on. Zeroing the order marks this as a new seating and not an order to open.
    m_selTable = tableId;
    m_persons = persons;
    m_editOrder = 0;
    accept();
}

} // namespace Restaurant
