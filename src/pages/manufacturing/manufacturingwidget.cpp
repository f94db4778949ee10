/*
 * Builds the frame of the page and decides when which section is loaded. The constructor settles
 * the wording, makes sure the tables exist, builds the widgets and then opens a section. After
 * that a sidebar row, a pause in typing, a date change and the Refresh button each end in
 * loadSection() with a section key, and the current sidebar row holds that key as its item data.
 * The date preset and the two date edits change one another, so their slots block signals while
 * they set each other. The static functions at the end pass numbering, stock and cost questions to
 * the Mfg helpers on the shared database connection.
 */
#include "pages/manufacturing/manufacturingwidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgschema.h"
#include "data/manufacturing/mfgstock.h"
#include "data/reports/backgroundread.h"
#include "data/settings/businessmode.h"
#include "pages/manufacturing/mfgkit.h"
#include "pages/manufacturing/mfglistmodel.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Each section with its name in a workshop and in a restaurant's kitchen, where the same
// ledger holds the ingredients the dishes are cooked from.
struct MfgSection
{
    // Identifies the section in code: it is stored on the sidebar row, keys m_sectionTitles and is
    // compared by name in setSection() and reloadIfDated(). A key changed here has to change there
    // too.
    const char* key;
    // Icons hold UTF-8 bytes, so they are read with QString::fromUtf8(); QLatin1String would turn
    // each byte of an emoji into a character of its own.
    const char* icon;
    const char* title;
    // Needed for each row even when both names are the same, because sectionTitle() has no
    // fallback to the workshop title.
    const char* kitchenTitle;
};

// The order here is the order of the sidebar rows. The section opened at start is chosen by key,
// so moving rows does not change it.
constexpr MfgSection kMfgSections[] = {
    {"raw", "📦", "Raw Materials", "Ingredients"},
    {"purchase", "🛒", "Material Purchase", "Ingredient Purchase"},
    {"return", "↩️", "Purchase Return", "Purchase Return"},
    {"recipe", "📋", "Recipe", "Recipes"},
    {"production", "🏭", "Production", "Production"},
    {"finished", "✅", "Finished Products", "Prepared Items"},
    {"reports", "📊", "Reports", "Reports"},
};

const char* sectionTitle(const MfgSection& s, bool kitchen)
{
    return kitchen ? s.kitchenTitle : s.title;
}

// The position is the meaning: the combo's index goes straight into the switch of
// datePresetRange(), and index 0 stands for no filter. An entry put in the middle would shift each
// preset after it to the wrong period.
constexpr const char* kMfgDatePresets[] = {"All Dates", "Today",      "Yesterday",  "Last 7 Days",
                                           "This Month", "Last Month", "This Year", "Custom Range"};
// Has to stay the index of "Custom Range" in the list above, the eighth entry counted from 0.
// datePresetRange() must have no case for it, so that choosing it leaves the dates as they are.
constexpr int kMfgCustomRange = 7;

struct MfgReportChoice
{
    const char* label;
    const char* key;
};

// The key becomes the combo's item data and is what showReport() receives. The number in the label
// is plain text, so reordering the rows means renumbering the labels by hand.
constexpr MfgReportChoice kMfgReports[] = {
    {"1. Raw Material Stock", "stock"}, {"2. Material Purchase", "purchase"}, {"3. Production", "production"},
    {"4. Finished Product", "finished"}, {"5. Manufacturing Cost", "cost"},  {"6. Waste", "waste"},
};

// A pause of this long in typing reloads the list.
constexpr int kMfgSearchPauseMs = 300;

// Set on the date bar and inherited by the combo and both date edits inside it. The disabled
// colours show while "All Dates" locks the edits.
constexpr char kMfgDateEditStyle[] =
    "QComboBox, QDateEdit { border: 1px solid #E2E8F0; border-radius: 9px; padding: 4px 10px; background: #F8FAFC; "
    "color: #0F172A; font-size: 13px; min-height: 0px; }"
    "QComboBox:focus, QDateEdit:focus { border: 1px solid #2563EB; background: white; }"
    "QComboBox:disabled, QDateEdit:disabled { background: #F1F5F9; color: #94A3B8; }"
    "QComboBox::drop-down, QDateEdit::drop-down { width: 22px; border: none; }";

// The fixed height of 38 matches the search box, the preset combo and the date edits, so the tool
// row lines up. The parent owns the button.
QPushButton* mfgHeaderButton(const QString& text, const QString& style, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(38);
    return button;
}

} // namespace

// The order matters: the wording flag comes before the titles and buildUi(), which read it, and
// the tables and widgets must be there before the first section is loaded.
ManufacturingWidget::ManufacturingWidget(QWidget* parent)
    : QWidget(parent)
{
    // The business mode is chosen once at setup and never changes afterwards.
    m_kitchenWords = Pharmacy::isRestaurantMode(Pharmacy::businessMode(DatabaseManager::instance().database()));
    for (const MfgSection& s : kMfgSections)
        m_sectionTitles.insert(QLatin1String(s.key), QString::fromUtf8(sectionTitle(s, m_kitchenWords)));
    ensureSchema();
    buildUi();
    loadSection(QStringLiteral("raw"));
}

// Defined here and not in the header because the unique_ptr member needs the full BackgroundRead
// type to delete it, and the header only declares that class.
ManufacturingWidget::~ManufacturingWidget() = default;

// The stack is created before the pages because each page, the report page included, takes it as
// its parent.
void ManufacturingWidget::buildUi()
{
    setObjectName(QStringLiteral("mfgRoot"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // #mfgRoot selector below keeps the colour from spreading to child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#mfgRoot { background: #F1F5F9; }"));
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Comes before the header, yet onSidebarClicked() reads the date bar that buildHeader()
    // creates. No sidebar row may be made current until the header is built.
    root->addWidget(buildSidebar());

    auto* right = new QVBoxLayout;
    right->setContentsMargins(20, 18, 20, 18);
    right->setSpacing(14);
    right->addWidget(buildHeader());

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("mfgStack"));

    m_tablePage = new QWidget(m_stack);
    auto* tableLayout = new QVBoxLayout(m_tablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableView(m_tablePage);
    m_table->setObjectName(QStringLiteral("mfgTable"));
    m_table->setStyleSheet(tableStyle());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(42);
    // The columns are shared out within the table's width as a list loads (names give way).
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setFixedHeight(42);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    // Without this policy the table does not send customContextMenuRequested, and
    // showRowContextMenu() would not run.
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // A view does not take ownership of its delegate; the table is passed as parent so that the
    // delegate is freed with it.
    m_table->setItemDelegate(new MfgKit::MfgDelegate(m_table));
    m_model = new MfgListModel(this);
    m_table->setModel(m_model);
    // Rows read as the list scrolls get their buttons too.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { placeRowButtons(first, last); });
    connect(m_table, &QTableView::doubleClicked, this, &ManufacturingWidget::onTableDoubleClicked);
    connect(m_table, &QWidget::customContextMenuRequested, this, &ManufacturingWidget::showRowContextMenu);
    tableLayout->addWidget(m_table);
    m_stack->addWidget(m_tablePage);

    m_finishedPage = new QWidget(m_stack);
    auto* finishedLayout = new QVBoxLayout(m_finishedPage);
    finishedLayout->setContentsMargins(0, 0, 0, 0);
    m_finishedScroll = new QScrollArea(m_finishedPage);
    m_finishedScroll->setObjectName(QStringLiteral("mfgFinishedScroll"));
    m_finishedScroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner widget follow the width of the viewport. The horizontal scroll bar is
    // switched off below, so content wider than that would be cut.
    m_finishedScroll->setWidgetResizable(true);
    m_finishedScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_finishedScroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: #CBD5E1; border-radius: 4px; min-height: 30px; }"
                       "QScrollBar::handle:vertical:hover { background: #94A3B8; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    finishedLayout->addWidget(m_finishedScroll);
    m_stack->addWidget(m_finishedPage);

    m_stack->addWidget(buildReportPage());
    // The stretch gives the stack all the spare height, so the header card keeps its natural size.
    right->addWidget(m_stack, 1);
    root->addLayout(right, 1);

    m_searchPause = new QTimer(this);
    m_searchPause->setSingleShot(true);
    m_searchPause->setInterval(kMfgSearchPauseMs);
    // The section key is read when the timer fires, not when the key was typed. If the user
    // changes section during the pause, the section then current is the one reloaded.
    connect(m_searchPause, &QTimer::timeout, this, [this] { loadSection(currentSectionKey()); });
}

QWidget* ManufacturingWidget::buildSidebar()
{
    auto* side = new QFrame(this);
    side->setObjectName(QStringLiteral("mfgSide"));
    side->setFixedWidth(240);
    side->setStyleSheet(QStringLiteral(
        "QFrame#mfgSide { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #0F172A, stop:1 #172554); }"));
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 22, 0, 16);
    layout->setSpacing(0);

    // The style is put inside the QLabel braces, so callers pass declarations only. The label is
    // returned so that a caller can give it an object name.
    const auto caption = [side, layout](const QString& text, const QString& style) {
        auto* label = new QLabel(text, side);
        label->setStyleSheet(QStringLiteral("QLabel { background: transparent; %1 }").arg(style));
        layout->addWidget(label);
        return label;
    };
    caption(m_kitchenWords ? QStringLiteral("🍳  Kitchen Stock") : QStringLiteral("⚙  ORVANE MFG"),
            QStringLiteral("color: white; font-size: 17px; font-weight: 800; padding: 0 22px;"))
        ->setObjectName(QStringLiteral("mfgBrand"));
    caption(m_kitchenWords ? QStringLiteral("Ingredients & Recipes") : QStringLiteral("Manufacturing Suite"),
            QStringLiteral("color: #64748B; font-size: 11px; padding: 2px 22px 18px 22px;"))
        ->setObjectName(QStringLiteral("mfgBrandSub"));
    caption(QStringLiteral("MENU"), QStringLiteral("color: #475569; font-size: 11px; font-weight: 700; "
                                                   "padding: 6px 22px 8px 22px;"));

    m_sidebar = new QListWidget(side);
    m_sidebar->setObjectName(QStringLiteral("mfgSections"));
    // Its rows are the page's sections, opened by their keys: shown in the window's language.
    m_sidebar->setProperty("i18nItems", true);
    // A click on a section leaves the keyboard focus where it was, for example in the search box.
    m_sidebar->setFocusPolicy(Qt::NoFocus);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setCursor(Qt::PointingHandCursor);
    m_sidebar->setStyleSheet(QStringLiteral(
        "QListWidget { background: transparent; border: none; color: #CBD5E1; font-size: 14px; outline: none; }"
        "QListWidget::item { padding: 10px 14px; border-radius: 10px; margin: 3px 12px; }"
        "QListWidget::item:hover:!selected { background: #1E293B; color: white; }"
        "QListWidget::item:selected { background: #2563EB; color: white; font-weight: bold; }"));
    for (const MfgSection& s : kMfgSections) {
        auto* item = new QListWidgetItem(QString::fromUtf8(s.icon) + QStringLiteral("   ")
                                             + QString::fromUtf8(sectionTitle(s, m_kitchenWords)),
                                         m_sidebar);
        // Opening a section goes by this key and not by the row's text, so the text can be
        // reworded or translated freely.
        item->setData(Qt::UserRole, QLatin1String(s.key));
        item->setSizeHint(QSize(0, 44));
    }
    // Both signals are connected after the rows are in, so filling the list cannot load a section.
    connect(m_sidebar, &QListWidget::itemClicked, this, &ManufacturingWidget::onSidebarClicked);
    // A row made current another way (the keyboard, a caller choosing a row) shows its
    // section too.
    connect(m_sidebar, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { onSidebarClicked(item); });
    layout->addWidget(m_sidebar, 1);

    caption(m_kitchenWords ? QStringLiteral("ORVANE  •  Restaurant kitchen") : QStringLiteral("ORVANE ERP  •  Manufacturing"),
            QStringLiteral("color: #475569; font-size: 11px; padding: 8px 22px 0 22px;"));
    return side;
}

// Lays out the title with the count badge, then the tool row, then a spare row that is used only
// when the date bar does not fit in the tool row.
QWidget* ManufacturingWidget::buildHeader()
{
    auto* head = new QFrame(this);
    head->setObjectName(QStringLiteral("mfgHead"));
    head->setStyleSheet(QStringLiteral("QFrame#mfgHead { background: white; border: 1px solid #E2E8F0; "
                                       "border-radius: 14px; }"));
    auto* layout = new QVBoxLayout(head);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* first = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(QStringLiteral("Raw Materials"), head);
    m_title->setObjectName(QStringLiteral("mfgTitle"));
    m_title->setStyleSheet(QStringLiteral("QLabel { font-size: 22px; font-weight: 800; color: #0F172A; "
                                          "background: transparent; border: none; }"));
    m_hint = new QLabel(QStringLiteral("Raw Materials"), head);
    m_hint->setObjectName(QStringLiteral("mfgHint"));
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("QLabel { color: #64748B; font-size: 12px; background: transparent; "
                                         "border: none; }"));
    titles->addWidget(m_title);
    titles->addWidget(m_hint);
    first->addLayout(titles, 1);
    m_count = new QLabel(QStringLiteral("0"), head);
    m_count->setObjectName(QStringLiteral("mfgCount"));
    m_count->setStyleSheet(QStringLiteral("QLabel { background: #EFF6FF; color: #1D4ED8; border: 1px solid #BFDBFE; "
                                          "border-radius: 12px; padding: 4px 14px; font-weight: 700; "
                                          "font-size: 12px; }"));
    first->addWidget(m_count, 0, Qt::AlignTop);
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    m_toolRow = second;
    m_search = new QLineEdit(head);
    m_search->setObjectName(QStringLiteral("mfgSearch"));
    m_search->setPlaceholderText(QStringLiteral("🔍  Search (no, name, status, date)…"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedHeight(38);
    // placeDateBar() counts the search box at this minimum, so the box may shrink from 300 to 200
    // before the date bar is moved below.
    m_search->setMinimumWidth(200);
    m_search->setMaximumWidth(300);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #E2E8F0; border-radius: 9px; "
                                           "padding: 6px 12px; background: #F8FAFC; color: #0F172A; font-size: 13px; "
                                           "min-height: 0px; }"
                                           "QLineEdit:focus { border: 1px solid #2563EB; background: white; }"));
    connect(m_search, &QLineEdit::textChanged, this, &ManufacturingWidget::onSearchChanged);
    second->addWidget(m_search);
    // Takes index 1, between the search box and the stretch; placeDateBar() puts it back at the
    // same index.
    second->addWidget(buildDateBar());
    second->addStretch(1);
    m_addBtn = mfgHeaderButton(QStringLiteral("+  Add New"), primaryBtnStyle(), head);
    m_addBtn->setObjectName(QStringLiteral("mfgAdd"));
    connect(m_addBtn, &QPushButton::clicked, this, &ManufacturingWidget::onAddClicked);
    m_refreshBtn = mfgHeaderButton(QStringLiteral("⟳  Refresh"), ghostBtnStyle(), head);
    m_refreshBtn->setObjectName(QStringLiteral("mfgRefresh"));
    connect(m_refreshBtn, &QPushButton::clicked, this, &ManufacturingWidget::onRefreshClicked);
    second->addWidget(m_addBtn);
    second->addWidget(m_refreshBtn);
    layout->addLayout(second);
    m_dateRow = new QHBoxLayout;
    m_dateRow->setSpacing(10);
    // With only this stretch in it the row looks empty. The date bar goes in front of the stretch,
    // at index 0, and so stays on the left.
    m_dateRow->addStretch(1);
    layout->addLayout(m_dateRow);
    return head;
}

QWidget* ManufacturingWidget::buildDateBar()
{
    m_dateBar = new QWidget(this);
    m_dateBar->setObjectName(QStringLiteral("mfgDateBar"));
    m_dateBar->setStyleSheet(QLatin1String(kMfgDateEditStyle));
    auto* layout = new QHBoxLayout(m_dateBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("📅"), m_dateBar));
    m_datePreset = new QComboBox(m_dateBar);
    m_datePreset->setObjectName(QStringLiteral("mfgDatePreset"));
    for (const char* preset : kMfgDatePresets)
        m_datePreset->addItem(QLatin1String(preset));
    m_datePreset->setFixedHeight(38);
    m_datePreset->setMinimumWidth(120);
    layout->addWidget(m_datePreset);
    const auto dateEdit = [this, layout](const char* name, const QString& tip) {
        auto* edit = new QDateEdit(QDate::currentDate(), m_dateBar);
        edit->setObjectName(QLatin1String(name));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
        edit->setFixedHeight(38);
        edit->setMinimumWidth(116);
        // The combo starts on "All Dates", where the dates do not count, so both edits start
        // locked; onDatePresetChanged() unlocks them for any later preset.
        edit->setEnabled(false);
        edit->setToolTip(tip);
        layout->addWidget(edit);
        return edit;
    };
    m_dateFrom = dateEdit("mfgDateFrom", QStringLiteral("From date"));
    auto* arrow = new QLabel(QStringLiteral("→"), m_dateBar);
    arrow->setStyleSheet(QStringLiteral("QLabel { color: #64748B; font-weight: 700; }"));
    layout->addWidget(arrow);
    m_dateTo = dateEdit("mfgDateTo", QStringLiteral("To date"));
    // Connected last on purpose: the first item added to an empty combo moves its index from -1 to
    // 0 and signals it, which would call onDatePresetChanged() before the date edits exist.
    connect(m_datePreset, &QComboBox::currentIndexChanged, this, &ManufacturingWidget::onDatePresetChanged);
    connect(m_dateFrom, &QDateEdit::dateChanged, this, &ManufacturingWidget::onDateRangeEdited);
    connect(m_dateTo, &QDateEdit::dateChanged, this, &ManufacturingWidget::onDateRangeEdited);
    // A hidden widget takes no room in a layout, so the tool row closes up while the bar is not
    // shown.
    m_dateBar->hide();
    return m_dateBar;
}

QWidget* ManufacturingWidget::buildReportPage()
{
    m_reportPage = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(m_reportPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_reportTitle = new QLabel(m_reportPage);
    m_reportTitle->setObjectName(QStringLiteral("mfgReportTitle"));
    m_reportTitle->setStyleSheet(QStringLiteral("QLabel { font-size: 16px; font-weight: 700; color: #0F172A; "
                                                "padding: 4px 0; }"));
    row->addWidget(m_reportTitle, 1);
    auto* select = new QComboBox(m_reportPage);
    select->setObjectName(QStringLiteral("mfgReportSelect"));
    select->setMinimumWidth(280);
    select->setMinimumHeight(34);
    for (const MfgReportChoice& r : kMfgReports)
        select->addItem(QLatin1String(r.label), QLatin1String(r.key));
    // Connected after the choices are added, so that filling the combo does not already run a
    // report. The lambda ignores the index and takes the key from the current item.
    connect(select, &QComboBox::currentIndexChanged, this,
            [this, select](int) { showReport(select->currentData().toString()); });
    row->addWidget(select);
    layout->addLayout(row);
    m_reportTable = new QTableView(m_reportPage);
    m_reportTable->setObjectName(QStringLiteral("mfgReportTable"));
    m_reportTable->setStyleSheet(tableStyle());
    m_reportTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_reportTable->setAlternatingRowColors(true);
    m_reportTable->verticalHeader()->setVisible(false);
    m_reportTable->verticalHeader()->setDefaultSectionSize(42);
    // The last column fills the remaining width here, unlike in the section list, where the widths
    // are shared out over the columns.
    m_reportTable->horizontalHeader()->setStretchLastSection(true);
    m_reportTable->horizontalHeader()->setFixedHeight(42);
    m_reportTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_reportTable->horizontalHeader()->setHighlightSections(false);
    m_reportTable->setShowGrid(false);
    m_reportTable->setItemDelegate(new MfgKit::MfgDelegate(m_reportTable));
    // A model of its own, so that showing a report leaves the rows of the section list untouched.
    m_reportModel = new MfgListModel(this);
    m_reportTable->setModel(m_reportModel);
    layout->addWidget(m_reportTable, 1);
    return m_reportPage;
}

void ManufacturingWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The header's width decides where the date bar goes, so the choice is made again at each
    // resize.
    placeDateBar();
}

void ManufacturingWidget::placeDateBar()
{
    // Beside the search box when the header is wide enough for both and the buttons, else on
    // a row of its own below them, where its dates are never cut.
    const QWidget* head = m_search->parentWidget();
    // Four widgets in a row have three gaps, hence 3 * spacing. As an example, with size hints of
    // 420 for the bar and 110 for each button, the sum is 200 + 420 + 220 + 30 + 40 = 910: a
    // header 910 wide keeps the bar beside the search box, one of 909 sends it below.
    const int needed = m_search->minimumWidth() + m_dateBar->sizeHint().width() + m_addBtn->sizeHint().width()
                       + m_refreshBtn->sizeHint().width() + 3 * m_toolRow->spacing()
                       + head->layout()->contentsMargins().left() + head->layout()->contentsMargins().right();
    const bool beside = head->width() >= needed;
    // The index is -1 when the bar is not in the tool row. Both branches test it, so the layouts
    // are touched only when the bar really changes place and not at each step of a resize.
    const int besideIndex = m_toolRow->indexOf(m_dateBar);
    if (beside && besideIndex < 0) {
        // Taken out of the old row before it goes into the other, so that no layout keeps an item
        // for a widget it no longer holds.
        m_dateRow->removeWidget(m_dateBar);
        m_toolRow->insertWidget(1, m_dateBar);
    } else if (!beside && besideIndex >= 0) {
        m_toolRow->removeWidget(m_dateBar);
        m_dateRow->insertWidget(0, m_dateBar);
    }
}

// Finds the section from the words in a menu text, so the caller needs no keys. The tests run in
// order and the first match wins: "Purchase Return" contains both "return" and "purchase", and
// opens the returns only because "return" is tested first.
void ManufacturingWidget::setSection(const QString& section)
{
    const QString text = section.toLower();
    // The text has been lowered already, so the words passed in must be lower case or they cannot
    // match.
    const auto has = [&text](std::initializer_list<const char*> words) {
        for (const char* w : words) {
            if (text.contains(QLatin1String(w)))
                return true;
        }
        return false;
    };
    // Stays in force when no word below matches, as with "Ingredients", which contains none of
    // them.
    QString key = QStringLiteral("raw");
    if (has({"raw", "material"}))
        key = QStringLiteral("raw");
    else if (has({"return"}))
        key = QStringLiteral("return");
    else if (has({"purchase"}))
        key = QStringLiteral("purchase");
    else if (has({"recipe", "bom"}))
        key = QStringLiteral("recipe");
    else if (has({"production", "work"}))
        key = QStringLiteral("production");
    else if (has({"finished", "goods"}))
        key = QStringLiteral("finished");
    else if (has({"report"}))
        key = QStringLiteral("reports");
    loadSection(key);
}

void ManufacturingWidget::refreshData()
{
    // ensureSchema() does nothing while the database is closed, so a page built at such a time
    // gets its tables here, before the section is read.
    ensureSchema();
    loadSection(currentSectionKey());
}

QString ManufacturingWidget::currentSectionKey() const
{
    // The null check makes the call valid before the sidebar is built; the answer is then "raw",
    // as it is when no row is current.
    const QListWidgetItem* item = m_sidebar ? m_sidebar->currentItem() : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QStringLiteral("raw");
}

// Skips the load when the row's key equals the date bar's "sectionKey" property, so the two
// signals of one click do not read the list twice as long as the property holds the key of the
// section shown. A null item, which the list sends when it has no current row left, is ignored.
void ManufacturingWidget::onSidebarClicked(QListWidgetItem* item)
{
    // A click makes its row current first, which already showed the section.
    if (item && item->data(Qt::UserRole).toString() != m_dateBar->property("sectionKey").toString())
        loadSection(item->data(Qt::UserRole).toString());
}

void ManufacturingWidget::onRefreshClicked()
{
    refreshData();
}

void ManufacturingWidget::onSearchChanged(const QString&)
{
    // Starting a running timer begins its wait again. Keys typed at 0, 200 and 400 ms give one
    // reload, at 700 ms.
    m_searchPause->start();
}

// Both ends belong to the period. `today` is passed in, so the result depends on the arguments
// alone. On false neither date is written.
bool ManufacturingWidget::datePresetRange(int index, const QDate& today, QDate* from, QDate* to)
{
    QDate start;
    QDate end = today;
    switch (index) {
    // "All Dates" gives today only so that the locked edits have a date to show;
    // dateFilterActive() is false for it, so the period is not meant as a filter.
    case 0:
    case 1:
        start = today;
        break;
    case 2:
        start = end = today.addDays(-1);
        break;
    case 3:
        // Six days back, because today counts as well: on the 10th the period is the 4th to the
        // 10th, seven days.
        start = today.addDays(-6);
        break;
    case 4:
        // The period ends today and not at the end of the month: on 12 March it is 1 to 12 March.
        start = QDate(today.year(), today.month(), 1);
        break;
    case 5: {
        // Counting from the first of this month avoids month lengths. On 15 March, `first` is 1
        // March, so the period runs from 1 February to the day before 1 March, be it the 28th or
        // the 29th. In January, addMonths(-1) goes back to December of the year before.
        const QDate first(today.year(), today.month(), 1);
        start = first.addMonths(-1);
        end = first.addDays(-1);
        break;
    }
    case 6:
        start = QDate(today.year(), 1, 1);
        break;
    default:
        return false;
    }
    // Either pointer may be null when the caller wants only one end or just the answer.
    if (from)
        *from = start;
    if (to)
        *to = end;
    return true;
}

void ManufacturingWidget::onDatePresetChanged(int index)
{
    {
        // Without the blocks setDate() would call onDateRangeEdited(), which would at once turn
        // the chosen preset into "Custom Range". The inner scope ends them before the reload.
        const QSignalBlocker fromBlock(m_dateFrom);
        const QSignalBlocker toBlock(m_dateTo);
        QDate from;
        QDate to;
        // False for "Custom Range": the dates of the last preset stay and are the starting point
        // for the user's own period.
        if (datePresetRange(index, QDate::currentDate(), &from, &to)) {
            m_dateFrom->setDate(from);
            m_dateTo->setDate(to);
        }
        // The edits are open for each preset but "All Dates", so a period such as "This Month" can
        // be adjusted directly, which then makes it a custom one.
        m_dateFrom->setEnabled(index > 0);
        m_dateTo->setEnabled(index > 0);
    }
    reloadIfDated();
}

void ManufacturingWidget::onDateRangeEdited()
{
    {
        // Moving the other edit below would otherwise call this slot again, with that edit as the
        // sender.
        const QSignalBlocker fromBlock(m_dateFrom);
        const QSignalBlocker toBlock(m_dateTo);
        // Keeps From no later than To. With To on the 5th, setting From to the 10th moves To to
        // the 10th as well, which leaves a period of one day.
        if (m_dateFrom->date() > m_dateTo->date()) {
            // The edit the user changed keeps its date; the other follows it.
            if (sender() == m_dateTo)
                m_dateFrom->setDate(m_dateTo->date());
            else
                m_dateTo->setDate(m_dateFrom->date());
        }
    }
    {
        // Blocked so that onDatePresetChanged() does not run and reload the list a second time;
        // the reload below is the only one.
        const QSignalBlocker presetBlock(m_datePreset);
        m_datePreset->setCurrentIndex(kMfgCustomRange);
    }
    reloadIfDated();
}

// Only these two lists use the date filter, so a date change in another section causes no read.
void ManufacturingWidget::reloadIfDated()
{
    const QString key = currentSectionKey();
    if (key == QLatin1String("purchase") || key == QLatin1String("production"))
        loadSection(key);
}

// Sets the filter back without loading anything, as all three signals are blocked to the end; the
// caller loads the list afterwards. For the same reason the edits are locked by hand here, which
// onDatePresetChanged() would otherwise do.
void ManufacturingWidget::resetDateFilter()
{
    const QSignalBlocker presetBlock(m_datePreset);
    const QSignalBlocker fromBlock(m_dateFrom);
    const QSignalBlocker toBlock(m_dateTo);
    m_datePreset->setCurrentIndex(0);
    m_dateFrom->setDate(QDate::currentDate());
    m_dateTo->setDate(QDate::currentDate());
    m_dateFrom->setEnabled(false);
    m_dateTo->setEnabled(false);
}

bool ManufacturingWidget::dateFilterActive() const
{
    // An index of -1 counts as no filter, and so does a date bar that has not been built yet.
    return m_datePreset && m_datePreset->currentIndex() > 0;
}

// Gives year, month, day with leading zeros, so these texts sort in date order, unlike the
// dd-MM-yyyy shown in the edit. A date comes back even when no filter is set, so ask
// dateFilterActive() first.
QString ManufacturingWidget::dateFilterFrom() const
{
    return m_dateFrom->date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString ManufacturingWidget::dateFilterTo() const
{
    return m_dateTo->date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Reports nothing to its callers: without an open database it returns quietly, and a failure is
// only written to the log. The page carries on in both cases.
void ManufacturingWidget::ensureSchema()
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    if (!db.isValid() || !db.isOpen())
        return;
    QString error;
    if (!MfgSchema::ensure(db, &error))
        qWarning().noquote() << "MFG schema:" << error;
}

// The three names are looked up together, so each has to fit the others. For an unknown
// combination the result is an empty string and a log entry, and the caller has to check for that
// before using the number.
QString ManufacturingWidget::nextNo(const QString& table, const QString& column, const QString& prefix)
{
    // Only a starting value: the function returns early unless seriesOf() succeeds, so this
    // default is not used for an unknown combination.
    MfgNumbers::Series series = MfgNumbers::Series::RawMaterial;
    if (!MfgNumbers::seriesOf(table, column, prefix, &series)) {
        qWarning().noquote() << "nextNo: no manufacturing series for" << table << column << prefix;
        return QString();
    }
    return MfgNumbers::next(DatabaseManager::instance().database(), series);
}

// Finds the branch in the same way as currentMaterialAvgCost(), so quantity and cost of a material
// refer to the same place and can be multiplied.
double ManufacturingWidget::currentMaterialStock(const QString& code, const QString&)
{
    return MfgStock::onHand(DatabaseManager::instance().database(), code, MfgKit::manufacturingBranch(false));
}

double ManufacturingWidget::currentMaterialAvgCost(const QString& code)
{
    return MfgStock::movingAverageCost(DatabaseManager::instance().database(), code,
                                       MfgKit::manufacturingBranch(false));
}
