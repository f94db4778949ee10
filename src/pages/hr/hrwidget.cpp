#include "pages/hr/hrwidget.h"

#include "data/hr/hrattendance.h"
#include "data/hr/hrpayroll.h"
#include "data/reports/backgroundread.h"
#include "pages/hr/hrkit.h"
#include "ui/lazyhost.h"
#include "pages/shared/actionprogress.h"
#include "ui/uistyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// The sidebar labels, in page order, and what showTab also takes for them.
struct HrPageLabel
{
    const char* label;
    int index;
};
const HrPageLabel kHrPageLabels[] = {
    {"Employees", 0},         {"Salary Setup", 1}, {"Attendance", 2}, {"Payroll", 3}, {"Monthly Salary", 3},
    {"Reports", 4},           {"Attendance Report", 5}, {"Holidays", 6}, {"Leave", 7},
};

// A section's scroll area and the page in it, each with its look (the scroll area's holds
// the HR fields' one) before anything is built in the page: a page built apart and then
// moved in (or given a style sheet once filled) has each of its widgets styled again.
QScrollArea* hrSectionScroll(QWidget* parent, QWidget** pageOut)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fields' look too, so the fields made in the page are styled once, as they are made.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }")
                          + HrKit::compactFieldsSheet());
    auto* page = new QWidget(scroll->viewport());
    page->setObjectName(QStringLiteral("settingsPage"));
    page->setStyleSheet(QStringLiteral("QWidget#settingsPage { background: transparent; }"));
    *pageOut = page;
    return scroll;
}

} // namespace

HRWidget::HRWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    UiStyle::applyPageStyle(this);
    HrKit::compactFields(this);
    // Only the section on show is built now (Employees); each other one is built, and reads
    // its data, when it is first opened.
    m_hrPages.first()->content();
}

HRWidget::~HRWidget() = default;

void HRWidget::setupUI()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("HR & Payroll"), this);
    title->setObjectName(QStringLiteral("hrPageTitle"));
    title->setStyleSheet(UiStyle::pageTitle());
    outer->addWidget(title);

    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    outer->addLayout(body, 1);

    auto* navScroll = new QScrollArea(this);
    navScroll->setObjectName(QStringLiteral("settingsNav"));
    navScroll->setFixedWidth(228);
    navScroll->setWidgetResizable(true);
    navScroll->setFrameShape(QFrame::NoFrame);
    navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    navScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    navScroll->setStyleSheet(QStringLiteral(
        "QScrollArea#settingsNav { background:white; border:1px solid #e2e8f0; border-radius:12px; }"
        "QScrollArea#settingsNav > QWidget > QWidget { background:white; }"
        "QScrollBar:vertical { width:8px; background:transparent; margin:4px 0; }"
        "QScrollBar::handle:vertical { background:#cbd5e1; border-radius:4px; min-height:24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0; }"));
    auto* navHost = new QWidget;
    auto* navLay = new QVBoxLayout(navHost);
    navLay->setContentsMargins(10, 12, 10, 12);
    navLay->setSpacing(6);
    navScroll->setWidget(navHost);
    body->addWidget(navScroll, 0);

    pageStack = new QStackedWidget(this);
    pageStack->setObjectName(QStringLiteral("hrPageStack"));
    body->addWidget(pageStack, 1);

    navGroup = new QButtonGroup(this);
    navGroup->setExclusive(true);

    const auto addPage = [this, navLay](const QString& icon, const QString& name, QWidget* (HRWidget::*build)(),
                                        void (HRWidget::*load)()) {
        QString label = name;
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* btn = new QPushButton(icon + QStringLiteral("   ") + label);
        btn->setObjectName(QStringLiteral("hrNavButton"));
        btn->setCheckable(true);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setFixedHeight(42);
        btn->setStyleSheet(QStringLiteral(
            "QPushButton { text-align:left; padding:0 14px; border:none; border-left:3px solid transparent; "
            "border-radius:8px; background:transparent; color:#475569; font-size:13px; font-weight:600; }"
            "QPushButton:hover { background:#f1f5f9; color:#0f172a; }"
            "QPushButton:checked { background:#eff6ff; color:#1d4ed8; border-left:3px solid #2563eb; }"));
        const int idx = pageStack->count();
        navGroup->addButton(btn, idx);
        navLay->addWidget(btn);
        m_navButtons.append(btn);
        auto* host = new LazyHost([this, build](QWidget* parent) {
            QScrollArea* scroll = hrSectionScroll(parent, &m_sectionPage);
            QWidget* page = (this->*build)();
            m_sectionPage = nullptr;
            scroll->setWidget(page);
            HrKit::compactFields(scroll, true);
            return scroll;
        });
        // The tiles of a section (the register's, Monthly Salary's) are filled with the
        // others'; a section without tiles leaves them as they are (Monthly Salary's read
        // the month's slips).
        const bool hasTiles = load == &HRWidget::loadEmployees || load == &HRWidget::loadPayroll;
        host->onBuilt([this, load, hasTiles] {
            if (load)
                (this->*load)();
            if (hasTiles)
                refreshSummaryCards();
        });
        m_hrPages.append(host);
        pageStack->addWidget(host);
        connect(btn, &QPushButton::clicked, this, [this, idx] { openHrPage(idx); });
        if (idx == 0)
            btn->setChecked(true);
    };

    // Salary Setup reads its own lists as it is built.
    constexpr void (HRWidget::*none)() = nullptr;
    addPage(QStringLiteral("👥"), QStringLiteral("Employees"), &HRWidget::buildEmployeesPage, &HRWidget::loadEmployees);
    addPage(QStringLiteral("⚙️"), QStringLiteral("Salary Setup"), &HRWidget::buildSalarySetupPage, none);
    addPage(QStringLiteral("🕘"), QStringLiteral("Attendance"), &HRWidget::buildAttendancePage, &HRWidget::loadDailySheet);
    addPage(QStringLiteral("💰"), QStringLiteral("Monthly Salary"), &HRWidget::buildMonthlySalaryPage, &HRWidget::loadPayroll);
    addPage(QStringLiteral("📊"), QStringLiteral("Reports"), &HRWidget::buildReportsPage, &HRWidget::loadReports);
    addPage(QStringLiteral("🗓️"), QStringLiteral("Attendance Report"), &HRWidget::buildMonthlySheetPage,
            &HRWidget::renderMonthlySheet);
    addPage(QStringLiteral("🏖️"), QStringLiteral("Holidays"), &HRWidget::buildHolidaysPage, &HRWidget::loadHolidayPage);
    addPage(QStringLiteral("✈️"), QStringLiteral("Leave"), &HRWidget::buildLeavePage, &HRWidget::loadLeavePage);
    navLay->addStretch(1);
}

namespace {

int hrPageIndexOf(const QString& tabName)
{
    const QString name = tabName.trimmed();
    for (const HrPageLabel& entry : kHrPageLabels) {
        if (name.compare(QLatin1String(entry.label), Qt::CaseInsensitive) == 0)
            return entry.index;
    }
    return -1;
}

} // namespace

void HRWidget::prepareTab(const QString& tabName)
{
    const int index = hrPageIndexOf(tabName);
    m_preparedSection = index >= 0 && index < m_hrPages.size() ? index : -1;
}

void HRWidget::showTab(const QString& tabName)
{
    m_preparedSection = -1;
    if (!pageStack)
        return;
    const int index = hrPageIndexOf(tabName);
    if (index < 0 || index >= pageStack->count())
        return;
    openHrPage(index);
    if (index < m_navButtons.size())
        m_navButtons.at(index)->setChecked(true);
}

void HRWidget::openHrPage(int index)
{
    if (index < 0 || index >= m_hrPages.size())
        return;
    m_hrPages.at(index)->content();
    // Behind since the page's last refresh: read as it is opened.
    if (m_staleSections.contains(index))
        reloadSection(index);
    pageStack->setCurrentIndex(index);
}

QWidget* HRWidget::takeSectionPage()
{
    QWidget* page = m_sectionPage ? m_sectionPage : new QWidget;
    m_sectionPage = nullptr;
    return page;
}

bool HRWidget::isHrPageBuilt(int index) const
{
    return index >= 0 && index < m_hrPages.size() && m_hrPages.at(index)->isBuilt();
}

void HRWidget::refreshData()
{
    // The section on show is read again now; each other one built so far when it is next
    // opened: a return to the page reads one section, not every one the user has opened
    // (the salary list alone reads the month's slips of the whole staff). The Salary Setup
    // lists reload from their own page.
    // Coming through a section's own entry, that section is the one about to be on show.
    const int current = m_preparedSection >= 0 ? m_preparedSection : pageStack ? pageStack->currentIndex() : 0;
    m_preparedSection = -1;
    for (int i = 0; i < m_hrPages.size(); ++i) {
        if (!isHrPageBuilt(i))
            continue;
        if (i == current)
            reloadSection(i);
        else
            m_staleSections.insert(i);
    }
    refreshSummaryCards();
}

void HRWidget::reloadSection(int index)
{
    m_staleSections.remove(index);
    switch (index) {
    case 0:
        loadEmployees();
        break;
    case 2:
        renderAttendanceTable();
        break;
    case 3:
        loadPayroll();
        break;
    case 4:
        loadReports();
        break;
    case 5:
        renderMonthlySheet();
        break;
    case 6:
        loadHolidayPage();
        break;
    case 7:
        loadLeavePage();
        break;
    default:
        break;
    }
}
