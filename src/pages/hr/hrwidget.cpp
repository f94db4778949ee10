#include "pages/hr/hrwidget.h"

#include "data/hr/hrattendance.h"
#include "data/hr/hrpayroll.h"
#include "data/reports/backgroundread.h"
#include "pages/hr/hrkit.h"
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

QWidget* hrWrapTab(QWidget* inner)
{
    inner->setObjectName(QStringLiteral("settingsPage"));
    inner->setStyleSheet(QStringLiteral("QWidget#settingsPage { background: transparent; }"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->setWidget(inner);
    return scroll;
}

} // namespace

HRWidget::HRWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    setStyleSheet(UiStyle::all());
    HrKit::compactFields(this);
    refreshData();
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

    const auto addPage = [this, navLay](const QString& icon, const QString& name, QWidget* page) {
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
        pageStack->addWidget(hrWrapTab(page));
        connect(btn, &QPushButton::clicked, this, [this, idx] { pageStack->setCurrentIndex(idx); });
        if (idx == 0)
            btn->setChecked(true);
    };

    addPage(QStringLiteral("👥"), QStringLiteral("Employees"), buildEmployeesPage());
    addPage(QStringLiteral("⚙️"), QStringLiteral("Salary Setup"), buildSalarySetupPage());
    addPage(QStringLiteral("🕘"), QStringLiteral("Attendance"), buildAttendancePage());
    addPage(QStringLiteral("💰"), QStringLiteral("Monthly Salary"), buildMonthlySalaryPage());
    addPage(QStringLiteral("📊"), QStringLiteral("Reports"), buildReportsPage());
    addPage(QStringLiteral("🗓️"), QStringLiteral("Attendance Report"), buildMonthlySheetPage());
    addPage(QStringLiteral("🏖️"), QStringLiteral("Holidays"), buildHolidaysPage());
    addPage(QStringLiteral("✈️"), QStringLiteral("Leave"), buildLeavePage());
    navLay->addStretch(1);
}

void HRWidget::showTab(const QString& tabName)
{
    if (!pageStack)
        return;
    const QString name = tabName.trimmed();
    int index = -1;
    for (const HrPageLabel& entry : kHrPageLabels) {
        if (name.compare(QLatin1String(entry.label), Qt::CaseInsensitive) == 0) {
            index = entry.index;
            break;
        }
    }
    if (index < 0 || index >= pageStack->count())
        return;
    pageStack->setCurrentIndex(index);
    if (index < m_navButtons.size())
        m_navButtons.at(index)->setChecked(true);
}

void HRWidget::refreshData()
{
    // The Salary Setup lists reload from their own page.
    loadEmployees();
    loadAttendance();
    loadPayroll();
    loadReports();
    loadHolidayPage();
    loadLeavePage();
    refreshSummaryCards();
}
