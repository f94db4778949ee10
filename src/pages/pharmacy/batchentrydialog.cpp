/*
 * Collects the details of one batch of an item in a modal dialog and hands them back only once
 * they pass the checks. The caller's values fill the fields, the user edits them, and onSave
 * validates them and builds the result just before accepting. Dates enter and leave as yyyy-MM-dd
 * text but are held as QDate in between, with an invalid date standing for "not chosen". The
 * expiry date has no editor of its own: a button opens a second dialog, whose month and year
 * selectors and calendar are kept in step with each other.
 */
#include "pages/pharmacy/batchentrydialog.h"

#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Pharmacy {

namespace {

const QString kIsoDate = QStringLiteral("yyyy-MM-dd");

// The text is escaped because the label is rich text; a "<" in a translation or unit would
// otherwise be read as markup. The object name is what the dialog's style sheet selects on.
QLabel* fieldLabel(const QString& text, bool required)
{
    auto* l = new QLabel(required ? text.toHtmlEscaped() + QStringLiteral(" <span style='color:#dc2626;'>*</span>")
                                  : text.toHtmlEscaped());
    l->setObjectName(QStringLiteral("fieldLbl"));
    l->setTextFormat(Qt::RichText);
    return l;
}

} // namespace

// The locale is fixed to English, so the label reads the same on any system: 5 March 2026 becomes
// "05 Mar 2026". An invalid date gives an empty string.
QString expiryDateLabelFromDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("dd MMM yyyy"));
}

// ---- Batch entry ------------------------------------------------------------------------------

BatchEntryDialog::BatchEntryDialog(const QString& itemName, const BatchInput& preset, bool showFreeQty,
                                   const QString& heading, QWidget* parent, const QString& freeQtyUnit, bool showMrp)
    : QDialog(parent)
    , m_showFree(showFreeQty)
{
    setWindowTitle(heading);
    setModal(true);
    setMinimumWidth(460);
    setStyleSheet(UiStyle::all()
                  + QStringLiteral("QDialog { background:#ffffff; }QLabel#fieldLbl { font-size:12px; font-weight:600; "
                                   "color:#334155; }"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(22, 18, 22, 18);
    root->setSpacing(12);

    // Both texts are filled in by a single arg call, so an item name that happens to contain "%1"
    // is not replaced in turn.
    auto* title = new QLabel(QStringLiteral("<span style='font-size:15px; font-weight:700; color:#0f172a;'>%1</span>"
                                            "<br><span style='color:#64748b;'>%2</span>")
                                 .arg(heading.toHtmlEscaped(), itemName.toHtmlEscaped()));
    title->setObjectName(QStringLiteral("batchDialogTitle"));
    title->setTextFormat(Qt::RichText);
    title->setWordWrap(true);
    root->addWidget(title);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#e2e8f0;"));
    root->addWidget(line);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    m_batch = new QLineEdit;
    m_batch->setObjectName(QStringLiteral("batchNoEdit"));
    m_batch->setText(preset.batchNo);
    m_batch->setPlaceholderText(tr("e.g. BN-2406A"));
    m_batch->setMinimumHeight(36);
    grid->addWidget(fieldLabel(tr("Batch No"), true), 0, 0, 1, 2);
    grid->addWidget(m_batch, 1, 0, 1, 2);

    m_mfgEnabled = new QCheckBox(tr("Mfg Date"));
    m_mfgEnabled->setObjectName(QStringLiteral("mfgDateCheck"));
    m_mfgEnabled->setToolTip(tr("Select this only when the package has a manufacturing date."));
    m_mfg = new QDateEdit;
    m_mfg->setObjectName(QStringLiteral("mfgDateEdit"));
    m_mfg->setDateRange(QDate(1900, 1, 1), QDate::currentDate());
    m_mfg->setDate(QDate::currentDate());
    m_mfg->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_mfg->setCalendarPopup(true);
    UiStyle::setupCalendar(m_mfg);
    m_mfg->setMinimumHeight(36);
    m_mfg->setEnabled(false);
    // Connected before the preset is applied below, because ticking the box there is what enables
    // the editor. With the order reversed, a preset date would be shown in a disabled field.
    connect(m_mfgEnabled, &QCheckBox::toggled, m_mfg, &QDateEdit::setEnabled);
    // Empty or unreadable text gives an invalid date, which leaves the box unticked and so means
    // that the package has no manufacturing date.
    const QDate presetMfg = QDate::fromString(preset.mfgDate, kIsoDate);
    if (presetMfg.isValid()) {
        m_mfg->setDate(presetMfg);
        m_mfgEnabled->setChecked(true);
    }
    m_expiryDate = QDate::fromString(preset.expiryDate, kIsoDate);
    m_exp = new QPushButton;
    m_exp->setObjectName(QStringLiteral("expiryMonthYearButton"));
    m_exp->setCursor(Qt::PointingHandCursor);
    m_exp->setMinimumHeight(36);
    m_exp->setToolTip(tr("Open the calendar, then choose the expiry date and year."));
    m_exp->setStyleSheet(QStringLiteral(
        "QPushButton#expiryMonthYearButton { background:#ffffff; color:#1e293b; border:1px solid #cbd5e1; "
        "border-radius:7px; padding:0 10px; text-align:left; }QPushButton#expiryMonthYearButton:hover { "
        "border-color:#2563eb; background:#eff6ff; }"));
    updateExpiryButton();
    connect(m_exp, &QPushButton::clicked, this, [this] { pickExpiry(); });
    grid->addWidget(m_mfgEnabled, 2, 0);
    grid->addWidget(fieldLabel(tr("Expiry Date"), true), 2, 1);
    grid->addWidget(m_mfg, 3, 0);
    grid->addWidget(m_exp, 3, 1);

    m_mrp = new UiStyle::ZeroAwareDoubleSpinBox;
    m_mrp->setObjectName(QStringLiteral("mrpSpin"));
    // The range is set before the value. A double spin box stops at 99.99 by default, so a preset
    // of 250 set first would be cut down to that.
    m_mrp->setRange(0, 100000000.0);
    m_mrp->setDecimals(2);
    m_mrp->setPrefix(QStringLiteral("\u09F3 "));
    m_mrp->setMinimumHeight(36);
    m_mrp->setValue(preset.mrp);
    QLabel* mrpLabel = fieldLabel(tr("MRP (per base unit)"), false);
    m_free = new UiStyle::ZeroAwareDoubleSpinBox;
    m_free->setObjectName(QStringLiteral("freeQtySpin"));
    m_free->setRange(0, 1000000);
    m_free->setDecimals(0);
    m_free->setMinimumHeight(36);
    m_free->setValue(preset.freeQty);
    QLabel* freeLabel = fieldLabel(freeQtyUnit.isEmpty() ? tr("Free Qty") : tr("Free Qty (%1)").arg(freeQtyUnit), false);
    // Without the MRP, the free quantity takes the full width of rows 4 and 5, and the hidden MRP
    // box is parked in the rows below. It still joins the layout, so the dialog owns it and onSave
    // can read it.
    if (showMrp) {
        grid->addWidget(mrpLabel, 4, 0);
        grid->addWidget(m_mrp, 5, 0);
        grid->addWidget(freeLabel, 4, 1);
        grid->addWidget(m_free, 5, 1);
    } else {
        grid->addWidget(mrpLabel, 6, 0);
        grid->addWidget(m_mrp, 7, 0);
        grid->addWidget(freeLabel, 4, 0, 1, 2);
        grid->addWidget(m_free, 5, 0, 1, 2);
    }
    mrpLabel->setVisible(showMrp);
    m_mrp->setVisible(showMrp);
    freeLabel->setVisible(showFreeQty);
    m_free->setVisible(showFreeQty);
    root->addLayout(grid);

    auto* hint = new QLabel(showMrp ? tr("Mfg Date is optional. Expiry Date must be after Mfg Date.")
                                    : tr("MRP comes from Medicine Entry. Free Qty is a bonus in the selected purchase "
                                         "unit and is added to stock without increasing the bill. Mfg Date is "
                                         "optional; expiry must be after Mfg Date."));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("font-size:11px; color:#94a3b8;"));
    root->addWidget(hint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("btnSecondary"));
    cancel->setFixedHeight(36);
    auto* save = new QPushButton(tr("Save Batch"));
    save->setObjectName(QStringLiteral("btnPrimary"));
    save->setFixedHeight(36);
    // Enter in a field triggers this button, so the keyboard passes through the same checks as a
    // click.
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] { onSave(); });
    m_batch->setFocus();
}

BatchEntryDialog::~BatchEntryDialog() = default;

// Lets the caller's struct serve as both preset and result. It is written only after acceptance,
// so cancelling leaves it untouched. With a null pointer the fields start from a default
// BatchInput and only the yes or no comes back.
bool BatchEntryDialog::prompt(const QString& itemName, BatchInput* out, bool showFreeQty, const QString& heading,
                              QWidget* parent, const QString& freeQtyUnit, bool showMrp)
{
    BatchEntryDialog dialog(itemName, out ? *out : BatchInput(), showFreeQty, heading, parent, freeQtyUnit, showMrp);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return false;
    if (out)
        *out = dialog.result();
    return true;
}

// The picker works on a copy, so cancelling keeps the current expiry. Clearing there counts as a
// choice: the date becomes invalid, the button goes back to its prompt and onSave will refuse
// until a new one is picked.
void BatchEntryDialog::pickExpiry()
{
    QDate date = m_expiryDate;
    if (!FullDatePickerDialog::pick(&date, this))
        return;
    m_expiryDate = date;
    updateExpiryButton();
}

void BatchEntryDialog::updateExpiryButton()
{
    m_exp->setText(m_expiryDate.isValid() ? QStringLiteral("\U0001F4C5  %1").arg(expiryDateLabelFromDate(m_expiryDate))
                                          : tr("\U0001F4C5  Select expiry date"));
}

// The checks run from missing fields to doubtful dates, and each one returns before m_result is
// touched. The dialog then stays open with the user's entries in place.
void BatchEntryDialog::onSave()
{
    const QString batchNo = m_batch->text().trimmed();
    if (batchNo.isEmpty()) {
        Dialogs::warning(this, tr("Batch required"), tr("Batch No is required."));
        m_batch->setFocus();
        return;
    }
    if (!m_expiryDate.isValid()) {
        Dialogs::warning(this, tr("Expiry Date required"), tr("Choose the full expiry date."));
        return;
    }
    const bool withMfg = m_mfgEnabled->isChecked();
    // Equal dates are refused as well, so the expiry must be at least one day later. With the box
    // unticked the editor still holds a date, but it is not compared.
    if (withMfg && m_expiryDate <= m_mfg->date()) {
        Dialogs::warning(this, tr("Invalid dates"), tr("Expiry Date must be after Mfg Date."));
        m_exp->setFocus();
        return;
    }
    const QDate today = QDate::currentDate();
    // A past or near expiry is allowed after a question, with No as the default so that Enter does
    // not wave it through. If today is 15 January, the 14th asks about an expired batch, the 15th
    // up to and including 15 July asks about a near one, and 16 July passes without a question.
    if (m_expiryDate < today) {
        if (Dialogs::question(this, tr("Already expired"), tr("This expiry date is in the past. Continue anyway?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
    } else if (m_expiryDate <= today.addMonths(6)) {
        if (Dialogs::warning(this, tr("Near expiry"), tr("This medicine expires within 6 months. Continue?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    m_result.batchNo = batchNo;
    m_result.mfgDate = withMfg ? m_mfg->date().toString(kIsoDate) : QString();
    m_result.expiryDate = m_expiryDate.toString(kIsoDate);
    // When the field was hidden the quantity is stored as 0 even if the preset held one, since the
    // user could not see or change it.
    m_result.freeQty = m_showFree ? m_free->value() : 0.0;
    // A hidden MRP box still holds the preset's value.
    m_result.mrp = m_mrp->value();
    accept();
}

// ---- Full date picker -------------------------------------------------------------------------

FullDatePickerDialog::FullDatePickerDialog(const QDate& initial, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Select expiry date"));
    setModal(true);
    setMinimumWidth(340);
    setStyleSheet(UiStyle::all() + QStringLiteral("QDialog { background:#ffffff; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(18, 18, 18, 18);
    root->setSpacing(12);
    auto* caption = new QLabel(tr("Choose the expiry day, month and year"));
    caption->setStyleSheet(QStringLiteral("font-weight:600; color:#1e293b;"));
    root->addWidget(caption);

    auto* selectors = new QHBoxLayout;
    m_month = new QComboBox;
    m_month->setObjectName(QStringLiteral("expiryDateMonthSelector"));
    m_month->setMinimumHeight(38);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (int m = 1; m <= 12; ++m)
        m_month->addItem(english.standaloneMonthName(m, QLocale::LongFormat));
    m_year = new QComboBox;
    m_year->setObjectName(QStringLiteral("expiryDateYearSelector"));
    m_year->setMinimumHeight(38);
    // The year is stored as item data, so it can be found and read back without depending on its
    // position. A year outside this span is not found, which leaves the selector without a choice.
    for (int y = 1900; y <= 2100; ++y)
        m_year->addItem(QString::number(y), y);
    selectors->addWidget(m_month, 1);
    selectors->addWidget(m_year, 1);
    root->addLayout(selectors);

    const QDate start = initial.isValid() ? initial : QDate::currentDate();
    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("expiryDateCalendar"));
    m_calendar->setGridVisible(true);
    m_calendar->setNavigationBarVisible(false);
    m_calendar->setFirstDayOfWeek(Qt::Saturday);
    m_calendar->setSelectedDate(start);
    m_calendar->setCurrentPage(start.year(), start.month());
    root->addWidget(m_calendar);
    // Set before the signals are connected. The year selector still stands on its first entry,
    // 1900, so with the handler active, setting the month alone would already turn the calendar to
    // that month of 1900.
    m_month->setCurrentIndex(start.month() - 1);
    m_year->setCurrentIndex(m_year->findData(start.year()));

    connect(m_month, &QComboBox::currentIndexChanged, this, [this](int) { showMonthOfSelectors(); });
    connect(m_year, &QComboBox::currentIndexChanged, this, [this](int) { showMonthOfSelectors(); });
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
        // Blocks the way back while both selectors follow the calendar. Going from December 2025
        // to January 2026, the month changes first; unblocked, it would send the calendar to
        // January 2025 before the year had caught up.
        const QSignalBlocker bm(m_month);
        const QSignalBlocker by(m_year);
        m_month->setCurrentIndex(month - 1);
        m_year->setCurrentIndex(m_year->findData(year));
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* clear = new QPushButton(tr("Clear"));
    clear->setObjectName(QStringLiteral("btnClearDate"));
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("btnSecondary"));
    auto* select = new QPushButton(tr("Select"));
    select->setObjectName(QStringLiteral("btnPrimary"));
    for (QPushButton* b : {clear, cancel, select}) {
        b->setFixedHeight(36);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    // Clearing accepts the dialog instead of rejecting it, and the flag lets pick tell "no date"
    // from a chosen day.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_cleared = true;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(select, &QPushButton::clicked, this, [this] {
        m_cleared = false;
        accept();
    });
}

FullDatePickerDialog::~FullDatePickerDialog() = default;

// Turns the page only; the selected day stays what it was until a day is clicked in the calendar,
// and that day is what Select returns. The test skips a selector without a choice, which yields
// month 0 or year 0.
void FullDatePickerDialog::showMonthOfSelectors()
{
    const int month = m_month->currentIndex() + 1;
    const int year = m_year->currentData().toInt();
    if (month >= 1 && year > 0)
        m_calendar->setCurrentPage(year, month);
}

QDate FullDatePickerDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

// There are three outcomes: cancelled returns false and leaves the date alone, cleared returns
// true with a null date, and selected returns true with the day. A caller must therefore check the
// date's validity even after true.
bool FullDatePickerDialog::pick(QDate* date, QWidget* parent)
{
    FullDatePickerDialog dialog(date ? *date : QDate(), parent);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return false;
    if (date)
        *date = dialog.wasCleared() ? QDate() : dialog.selectedDate();
    return true;
}

} // namespace Pharmacy
