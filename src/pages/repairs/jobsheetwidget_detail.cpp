// The detail page of one job: header, status pipeline, the four cards and the actions;
// the status change, the deletion and the collection of the job's due.

#include "pages/repairs/jobsheetwidget.h"

#include "data/databasemanager.h"
#include "data/repairs/devicelabel.h"
#include "data/repairs/repairjobs.h"
#include "ui/lazyhost.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/duediscount.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "core/documentdue.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Money here is held as double, so a leftover fraction of a paisa must not count as money. A due
// of 0.005 is treated as settled, while the smallest real amount, 0.01, still lies above the
// limit. The same limit decides whether the collect button is enabled, whether the dialog opens
// and how its result is worded.
constexpr double kJobDetailTolerance = 0.009;

// A key the job does not hold reads as an empty string, the same as a stored empty value, so
// callers need only test for empty.
QString jobDetailText(const QVariantMap& job, const char* key)
{
    return job.value(QLatin1String(key)).toString();
}

// Keeps an empty field visible as a dash, so a value label never collapses to nothing beside its
// caption.
QString jobDashIfEmpty(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Whole taka with the sign, whatever the currency setting: the detail page's own format.
QString jobTakaWhole(double amount)
{
    // The 'f' format with no decimals rounds instead of cutting: 1499.6 is shown as ৳ 1500. The
    // text is for display only; the due is calculated from the unrounded amounts.
    return QStringLiteral("৳ %1").arg(QString::number(amount, 'f', 0));
}

// The paid figure shown for a job. The advance stands in only while paid_amount is zero or absent,
// and the two are never added: paid_amount 0 with advance 500 gives 500, paid_amount 1200 with
// advance 500 gives 1200.
double jobDetailPaid(const QVariantMap& job)
{
    const double paid = job.value(QStringLiteral("paid_amount")).toDouble();
    return paid > 0.0 ? paid : job.value(QStringLiteral("advance")).toDouble();
}

QString jobStatusLine(const QVariantMap& job)
{
    return QStringLiteral("Status: ") + jobDetailText(job, "status") + QStringLiteral("   ·   Priority: ")
        + jobDetailText(job, "priority");
}

QPushButton* jobDetailButton(const QString& caption, const QString& look, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(look);
    return b;
}

// Fills one button style sheet from its parts. The hover part is bare declarations, because the
// braces are already in the template, while the disabled part must be a complete rule with its own
// selector, or empty for none. All six values go in through a single arg call, so a percent sign
// inside one of them is not taken for a placeholder.
QString jobDetailButtonLook(const char* background, const char* text, const char* border, const char* padding,
                         const char* hover, const char* disabled = "")
{
    return QStringLiteral("QPushButton { background:%1; color:%2; border:%3; padding:%4; border-radius:10px; "
                          "font-size:13px; font-weight:600; } QPushButton:hover { %5 } %6")
        .arg(QLatin1String(background), QLatin1String(text), QLatin1String(border), QLatin1String(padding),
             QLatin1String(hover), QLatin1String(disabled));
}

// Builds an empty titled card and hands its layout back through body, which must not be null. The
// layout belongs to the card; callers add rows to it with jobDetailField and place the returned
// card themselves.
QFrame* jobDetailCard(const QString& title, QWidget* parent, QVBoxLayout** body)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("detailCard"));
    // The rule names the card's object name because QLabel derives from QFrame: a plain QFrame
    // selector would draw the border and rounded corners around the labels inside as well.
    card->setStyleSheet(
        QStringLiteral("QFrame#detailCard {  background:#ffffff; border:1px solid #e2e8f0; border-radius:16px;}"));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(20, 16, 20, 18);
    lay->setSpacing(11);
    auto* caption = new QLabel(title, card);
    caption->setStyleSheet(QStringLiteral("color:#0f172a; font-size:13px; font-weight:700; border:none;"));
    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#f1f5f9; border:none;"));
    lay->addWidget(caption);
    lay->addWidget(divider);
    *body = lay;
    return card;
}

// Adds a caption and value row to a card and returns the value label, which setupDetailPage keeps
// in a member for showDetailPage to fill. Until then the label shows a dash.
QLabel* jobDetailField(QVBoxLayout* body, const QString& caption, const char* objectName, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* cap = new QLabel(caption, parent);
    cap->setMinimumWidth(120);
    cap->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; font-weight:600; border:none;"));
    auto* value = new QLabel(QStringLiteral("—"), parent);
    value->setObjectName(QLatin1String(objectName));
    // Names, problems and notes are what someone typed: never markup.
    value->setTextFormat(Qt::PlainText);
    // Long problems and notes wrap within the card; the stretch given to the value, and none to
    // the caption, lets the text take the remaining width.
    value->setWordWrap(true);
    value->setStyleSheet(QStringLiteral("color:#0f172a; font-size:13px; font-weight:600; border:none;"));
    row->addWidget(cap, 0, Qt::AlignTop);
    row->addWidget(value, 1);
    body->addLayout(row);
    return value;
}

// The background rule is joined straight onto the given style, so that style must end with a
// semicolon. The transparent background lets the header's gradient show through the label.
QLabel* jobHeaderLabel(const QString& text, const char* objectName, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style + QStringLiteral(" background:transparent;"));
    return label;
}

// The look of the pipeline buttons that are not the job's current status. The selectors depend on
// the object name pipeBtn, which setupDetailPage gives each button.
const char* const kPipeNeutral =
    "QPushButton#pipeBtn {  border: 1px solid #cbd5e1; background: #ffffff; color: #475569;  border-radius: 10px; "
    "padding: 8px 12px; font-size: 12px; font-weight: 600;}QPushButton#pipeBtn:hover { border-color: #3b82f6; "
    "color: #3b82f6; background: #eff6ff; }";

} // namespace

// Builds the widgets of the page without any job data and stores those that change in members. The
// labels and buttons are null until this has run, so nothing may fill them earlier; showDetailPage
// puts in the values of a job.
void JobSheetWidget::setupDetailPage()
{
    detailPage = new QWidget;
    auto* pageLay = new QVBoxLayout(detailPage);
    pageLay->setContentsMargins(0, 0, 0, 0);
    pageLay->setSpacing(0);
    auto* scroll = new QScrollArea(detailPage);
    // The content follows the width of the view, so long texts wrap. That matters because the
    // horizontal scroll bar is switched off just below, and a wider page could not be scrolled
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    pageLay->addWidget(scroll);
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("detailHost"));
    host->setStyleSheet(QStringLiteral("QWidget#detailHost { background: #f1f5f9; }"));
    scroll->setWidget(host);
    auto* lay = new QVBoxLayout(host);
    lay->setContentsMargins(28, 22, 28, 28);
    lay->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    btnBack = jobDetailButton(QStringLiteral("← Back to List"),
                           jobDetailButtonLook("#ffffff", "#334155", "1px solid #e2e8f0", "8px 16px",
                                            "background:#f8fafc; border-color:#cbd5e1;"),
                           host);
    btnEditFromDetail = jobDetailButton(QStringLiteral("Edit Job"),
                                     jobDetailButtonLook("#2563eb", "white", "none", "8px 18px", "background:#1d4ed8;"), host);
    btnCollectDue = jobDetailButton(QStringLiteral("Collect Due"),
                                 jobDetailButtonLook("#059669", "white", "none", "8px 16px", "background:#047857;",
                                                  "QPushButton:disabled { background:#94a3b8; color:#e2e8f0; }"),
                                 host);
    btnPrintInvoice = jobDetailButton(QStringLiteral("Invoice"),
                                   jobDetailButtonLook("#ffffff", "#1e40af", "1px solid #bfdbfe", "8px 16px",
                                                    "background:#eff6ff;"),
                                   host);
    btnPrintLabel = jobDetailButton(QStringLiteral("Product Label"),
                                 jobDetailButtonLook("#ffffff", "#7c3aed", "1px solid #ddd6fe", "8px 16px",
                                                  "background:#f5f3ff;"),
                                 host);
    btnCollectDue->setObjectName(QStringLiteral("btnCollectDue"));
    btnPrintInvoice->setObjectName(QStringLiteral("btnJobInvoice"));
    btnPrintLabel->setObjectName(QStringLiteral("btnJobLabel"));
    // No job is shown yet, so there is nothing to collect. showDetailPage sets this state again
    // for each job from its due; the permission itself is checked in onCollectDue.
    btnCollectDue->setEnabled(false);
    gateWidget(btnPrintInvoice, QStringLiteral("repair"), QStringLiteral("print"));
    gateWidget(btnPrintLabel, QStringLiteral("repair"), QStringLiteral("print"));
    top->addWidget(btnBack);
    top->addStretch();
    top->addWidget(btnPrintLabel);
    top->addWidget(btnPrintInvoice);
    top->addWidget(btnCollectDue);
    top->addWidget(btnEditFromDetail);
    lay->addLayout(top);
    connect(btnBack, &QPushButton::clicked, this, &JobSheetWidget::showListPage);
    // The empty id must be stopped here, since showFormPage takes it as a request for a new job
    // and Edit would open a blank form.
    connect(btnEditFromDetail, &QPushButton::clicked, this, [this] {
        if (!currentDetailId.isEmpty())
            showFormPage(currentDetailId);
    });
    connect(btnCollectDue, &QPushButton::clicked, this, &JobSheetWidget::onCollectDue);
    connect(btnPrintInvoice, &QPushButton::clicked, this, &JobSheetWidget::onPrintJobInvoice);
    connect(btnPrintLabel, &QPushButton::clicked, this, &JobSheetWidget::onPrintProductLabel);

    auto* header = new QFrame(host);
    header->setObjectName(QStringLiteral("jobHeader"));
    header->setMinimumHeight(128);
    header->setStyleSheet(QStringLiteral("QFrame#jobHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                         "stop:0 #1e3a8a, stop:0.5 #2563eb, stop:1 #0ea5e9); border-radius: 18px; }"));
    auto* headLay = new QHBoxLayout(header);
    headLay->setContentsMargins(28, 22, 28, 22);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    dJobId = jobHeaderLabel(QStringLiteral("—"), "dJobId", QStringLiteral("color:white; font-size:28px; font-weight:800;"),
                         header);
    dStatus = jobHeaderLabel(QString(), "dStatus",
                          QStringLiteral("color:rgba(255,255,255,0.95); font-size:14px; font-weight:600;"), header);
    left->addWidget(dJobId);
    left->addWidget(dStatus);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    dCostHeader = jobHeaderLabel(QString(), "dCostHeader",
                              QStringLiteral("color:rgba(255,255,255,0.95); font-size:15px; font-weight:700;"), header);
    dDueHeader = jobHeaderLabel(QString(), "dDueHeader",
                             QStringLiteral("color:rgba(255,255,255,0.88); font-size:13px; font-weight:600;"), header);
    dCostHeader->setAlignment(Qt::AlignRight);
    dDueHeader->setAlignment(Qt::AlignRight);
    right->addStretch();
    right->addWidget(dCostHeader);
    right->addWidget(dDueHeader);
    right->addStretch();
    headLay->addLayout(left, 1);
    headLay->addLayout(right);
    lay->addWidget(header);

    auto* pipeTitle = new QLabel(QStringLiteral("Repair Pipeline — Change Status"), host);
    pipeTitle->setStyleSheet(QStringLiteral("font-size:13px; font-weight:700; color:#334155;"));
    lay->addWidget(pipeTitle);

    pipelineBar = new QWidget(host);
    pipelineBar->setObjectName(QStringLiteral("pipelineBar"));
    pipelineBar->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* pipeLay = new QHBoxLayout(pipelineBar);
    pipeLay->setContentsMargins(0, 0, 0, 0);
    pipeLay->setSpacing(8);
    // The list holds plain pointers for updatePipelineButtons to walk through, so it must contain
    // only the buttons created in this pass.
    pipelineButtons.clear();
    for (const QString& status : statusList()) {
        auto* b = new QPushButton(status, pipelineBar);
        b->setObjectName(QStringLiteral("pipeBtn"));
        b->setCursor(Qt::PointingHandCursor);
        // updatePipelineButtons finds out which status a button stands for from this property, not
        // from its caption. The property name must stay the same in both places.
        b->setProperty("statusName", status);
        b->setMinimumHeight(38);
        b->setStyleSheet(QStringLiteral(
            "QPushButton#pipeBtn {  border: 1px solid #e2e8f0; background: #ffffff; color: #475569;  border-radius: 10px; "
            "padding: 6px 12px; font-size: 12px; font-weight: 600;}QPushButton#pipeBtn:hover { border-color: #3b82f6; "
            "color: #1d4ed8; background: #eff6ff; }"));
        // A status change is an edit of the job: the button follows the permission, and the
        // click checks it again before anything is written.
        gateWidget(b, QStringLiteral("repair"), QStringLiteral("edit"));
        // The status is captured by value: the loop variable refers into a temporary list that is
        // gone long before the button is clicked.
        connect(b, &QPushButton::clicked, this, [this, status] { changeStatus(status); });
        pipeLay->addWidget(b);
        pipelineButtons.append(b);
    }
    pipeLay->addStretch();
    lay->addWidget(pipelineBar);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // One pointer serves all four cards. Each jobDetailCard call points it at the new card's
    // layout, so the fields of a card have to be added before the next card is made.
    QVBoxLayout* body = nullptr;
    QFrame* card = jobDetailCard(QStringLiteral("Customer & Device"), host, &body);
    dCustomer = jobDetailField(body, QStringLiteral("Customer"), "dCustomer", card);
    dDevice = jobDetailField(body, QStringLiteral("Device / Product"), "dDevice", card);
    dRepairType = jobDetailField(body, QStringLiteral("Repair Type"), "dRepairType", card);
    dWarranty = jobDetailField(body, QStringLiteral("Warranty"), "dWarranty", card);
    grid->addWidget(card, 0, 0);
    card = jobDetailCard(QStringLiteral("Assignment"), host, &body);
    dTech = jobDetailField(body, QStringLiteral("Technician"), "dTech", card);
    dPriority = jobDetailField(body, QStringLiteral("Priority"), "dPriority", card);
    dDates = jobDetailField(body, QStringLiteral("Dates"), "dDates", card);
    grid->addWidget(card, 0, 1);
    card = jobDetailCard(QStringLiteral("Problem & Diagnosis"), host, &body);
    dProblem = jobDetailField(body, QStringLiteral("Problem"), "dProblem", card);
    dDiagnosis = jobDetailField(body, QStringLiteral("Diagnosis"), "dDiagnosis", card);
    dNotes = jobDetailField(body, QStringLiteral("Notes"), "dNotes", card);
    grid->addWidget(card, 1, 0);
    card = jobDetailCard(QStringLiteral("Payment Summary"), host, &body);
    dCost = jobDetailField(body, QStringLiteral("Cost / Paid"), "dCost", card);
    dDue = jobDetailField(body, QStringLiteral("Due"), "dDue", card);
    grid->addWidget(card, 1, 1);
    lay->addLayout(grid);
    lay->addStretch();
}

// Reads the job from the database on every call and rewrites all the value labels. That is why
// changeStatus and onCollectDue call it again after a write: the page then shows the stored result
// and not a locally adjusted one.
void JobSheetWidget::showDetailPage(const QString& jobId)
{
    currentDetailId = jobId;
    const QVariantMap job = DatabaseManager::instance().getJob(jobId);
    if (job.isEmpty())
        return;
    // Must come before the first label is touched. The detail page is made on its first opening,
    // and until then dJobId and the other members are null pointers.
    m_detailHost->content();
    dJobId->setText(jobDetailText(job, "job_id"));
    dStatus->setText(jobStatusLine(job));
    // A job with no stored repair type is shown as Non-Warranty and not as a dash.
    const QString repairType = jobDetailText(job, "repair_type");
    dRepairType->setText(repairType.isEmpty() ? QStringLiteral("Non-Warranty") : repairType);
    dCustomer->setText(jobDetailText(job, "customer_name") + QStringLiteral("  (") + jobDetailText(job, "customer_phone")
                       + QLatin1Char(')'));
    // The text is built in steps: the device's own label first, the product name when that label
    // is empty, and then the serial from the sale, whichever of the two was used. With no device,
    // product name Router and sale serial A12, the page shows "Router  SN: A12".
    QString device = DeviceLabel::withIdentity(jobDetailText(job, "device_brand"), jobDetailText(job, "device_model"),
                                               jobDetailText(job, "serial_number"), jobDetailText(job, "device_imei"));
    if (device.isEmpty())
        device = jobDetailText(job, "product_name");
    const QString saleSerial = jobDetailText(job, "sale_serial");
    if (!saleSerial.isEmpty())
        device += QStringLiteral("  SN: ") + saleSerial;
    dDevice->setText(jobDashIfEmpty(device));
    dWarranty->setText(jobDashIfEmpty(jobDetailText(job, "warranty_status")));
    dTech->setText(jobDashIfEmpty(jobDetailText(job, "technician_name")));
    dProblem->setText(jobDashIfEmpty(jobDetailText(job, "problem")));
    dDiagnosis->setText(jobDashIfEmpty(jobDetailText(job, "diagnosis")));
    dPriority->setText(jobDetailText(job, "priority"));
    const double cost = job.value(QStringLiteral("estimated_cost")).toDouble();
    const double paid = jobDetailPaid(job);
    // The due is worked out from the raw paid_amount and advance, not from the paid figure
    // displayed, so DocumentDue applies its own rule to both. onCollectDue makes the same call,
    // which keeps the page and the dialog on one amount.
    const double due = DocumentDue::ofJob(cost, job.value(QStringLiteral("paid_amount")).toDouble(),
                                          job.value(QStringLiteral("advance")).toDouble());
    dCost->setText(QStringLiteral("%1  /  %2").arg(jobTakaWhole(cost), jobTakaWhole(paid)));
    dDue->setText(jobTakaWhole(due));
    // Uses the tolerance and not zero, in step with the check in onCollectDue, so the button does
    // not lead to a message that nothing is owed.
    btnCollectDue->setEnabled(due > kJobDetailTolerance);
    // The first ten characters hold the date of a yyyy-MM-dd value; a time stored after it is
    // dropped. Text shorter than that passes through whole, and an empty date leaves only its
    // caption.
    dDates->setText(QStringLiteral("Job: ") + jobDetailText(job, "job_date").left(10) + QStringLiteral("    Delivery: ")
                    + jobDetailText(job, "delivery_date").left(10));
    dNotes->setText(jobDashIfEmpty(jobDetailText(job, "notes")));
    // Has to follow the making of the page, since the pipeline buttons are created together with
    // it. The raw status is passed because it is compared with the buttons' statusName.
    updatePipelineButtons(jobDetailText(job, "status"));
    dCostHeader->setText(QStringLiteral("Cost: ") + jobTakaWhole(cost));
    dDueHeader->setText(due > 0.0 ? QStringLiteral("Due: ") + jobTakaWhole(due) : QStringLiteral("Paid in full"));
    // The switch comes last, so the page appears with this job's values already in place and not
    // those of the job shown before.
    stack->setCurrentIndex(1);
}

// Restyles every button and not just the new one, since the button of the former status must lose
// its colour. The comparison is exact: a status that matches no button leaves the whole row
// neutral.
void JobSheetWidget::updatePipelineButtons(const QString& currentStatus)
{
    for (QPushButton* b : std::as_const(pipelineButtons)) {
        const QString status = b->property("statusName").toString();
        if (status == currentStatus) {
            // The status colour serves as both border and background. This look has no hover rule,
            // so the current step does not change under the mouse as the others do.
            b->setStyleSheet(QStringLiteral("QPushButton#pipeBtn {  border: 2px solid %1; background: %2; color: white;  "
                                            "border-radius: 10px; padding: 8px 12px; font-size: 12px; font-weight: 700;}")
                                 .arg(statusColor(status), statusColor(status)));
        } else {
            b->setStyleSheet(QLatin1String(kPipeNeutral));
        }
    }
}

// Writes a new status for the job on the detail page, then reloads what is on screen from the
// database. It is the click handler of all pipeline buttons, each passing its own status.
void JobSheetWidget::changeStatus(const QString& status)
{
    if (currentDetailId.isEmpty())
        return;
    if (!requireModuleAction(this, QStringLiteral("repair"), QStringLiteral("edit")))
        return;
    // The buttons are restyled only through showDetailPage, so after a failed write the page still
    // marks the status it showed before, and no colour has to be put back.
    if (!RepairJobs::updateJobStatus(currentDetailId, status)) {
        Dialogs::warning(this, QStringLiteral("Status update failed"),
                         QStringLiteral("The jobsheet status could not be updated. Please check your permissions and "
                                        "database connection."));
        return;
    }
    // The list and its summary cards are reloaded too, because they count and show jobs by status
    // and would otherwise be out of date on going back.
    refreshList();
    showDetailPage(currentDetailId);
}

// Deletes the job given by id, which need not be the one on the detail page. The permission is
// checked before the question, so a user without it is never asked to confirm.
void JobSheetWidget::deleteJob(const QString& id)
{
    if (!requireModuleAction(this, QStringLiteral("repair"), QStringLiteral("delete")))
        return;
    // No is the default button, so pressing Enter does not delete. Any answer other than Yes ends
    // the method with nothing written.
    if (Dialogs::question(this, QStringLiteral("Confirm"),
                          QStringLiteral("Delete job sheet '%1'?\nThis cannot be undone.").arg(id),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!RepairJobs::deleteJob(id)) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Delete failed."));
        return;
    }
    // The list is reloaded before the message opens, so the deleted row is already gone behind it.
    refreshList();
    Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Job deleted."));
}

// ---- Due collection ---------------------------------------------------------------------

void JobSheetWidget::onCollectDue()
{
    // Collecting a due asks for the create permission of the repair module, whereas a status
    // change asks for edit; the two can be granted separately.
    if (!requireModuleAction(this, QStringLiteral("repair"), QStringLiteral("create")))
        return;
    if (currentDetailId.isEmpty())
        return;
    // A copy is taken because the dialog below runs its own event loop. The payment and the final
    // reload then stay with the job the dialog was opened for, even if currentDetailId changes
    // meanwhile.
    const QString jobId = currentDetailId;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap job = db.getJob(jobId);
    if (job.isEmpty())
        return;
    const double total = job.value(QStringLiteral("estimated_cost")).toDouble();
    const double due = DocumentDue::ofJob(total, job.value(QStringLiteral("paid_amount")).toDouble(),
                                          job.value(QStringLiteral("advance")).toDouble());
    // The due is checked again on a freshly read job, since the button's state dates from the last
    // time the page was filled and the job may have been paid since then.
    if (due <= kJobDetailTolerance) {
        Dialogs::information(this, QStringLiteral("Collect Due"),
                             QStringLiteral("There is no outstanding balance on this jobsheet."));
        return;
    }
    // Fetched before the dialog is built: with no open account there is nothing to deposit into,
    // and the user is told so instead of being given an empty choice.
    const QList<QVariantMap> accounts = db.getOpenAccounts();
    if (accounts.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Payment Account"),
                         QStringLiteral("No open payment accounts were found. Create an account first."));
        return;
    }

    // The dialog lives on the stack and is the parent of its widgets, so they are all destroyed
    // when the method returns. Their values can still be read after it closes, but no pointer to
    // them may be kept beyond this method.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Collect Jobsheet Due"));
    dialog.setModal(true);
    dialog.setMinimumWidth(460);
    dialog.setStyleSheet(QStringLiteral(
        "QDialog { background:#f8fafc; }"
        "QLabel#dialogTitle { color:#0f172a; font-size:19px; font-weight:700; }"
        "QLabel#dialogHint { color:#64748b; font-size:12px; }"
        "QLabel#dueValue { color:#b91c1c; font-size:23px; font-weight:800; }"
        "QLabel[class=\"fieldLabel\"] { color:#334155; font-size:12px; font-weight:600; }"
        "QComboBox, QDoubleSpinBox, QDateEdit { background:white; border:1px solid #cbd5e1; border-radius:8px; "
        "padding:9px 10px; min-height:20px; font-size:13px; }"
        "QPushButton { border-radius:8px; padding:10px 16px; font-weight:600; }"
        "QPushButton#collectButton { background:#2563eb; color:white; border:none; }"
        "QPushButton#collectButton:hover { background:#1d4ed8; }"
        "QPushButton#cancelButton { background:white; color:#334155; border:1px solid #cbd5e1; }"));
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(22, 20, 22, 20);
    root->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Collect payment"), &dialog);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto* hint = new QLabel(
        QStringLiteral("Jobsheet %1 · Select the amount, payment method and receiving account.").arg(jobId), &dialog);
    hint->setObjectName(QStringLiteral("dialogHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    root->addWidget(title);
    root->addWidget(hint);

    auto* dueCard = new QFrame(&dialog);
    dueCard->setStyleSheet(QStringLiteral("QFrame { background:white; border:1px solid #fecaca; border-radius:12px; }"));
    auto* dueLay = new QVBoxLayout(dueCard);
    dueLay->setContentsMargins(14, 12, 14, 12);
    auto* dueCaption = new QLabel(QStringLiteral("OUTSTANDING DUE"), dueCard);
    dueCaption->setStyleSheet(
        QStringLiteral("color:#64748b; font-size:11px; font-weight:700; background:transparent; border:none;"));
    auto* dueValue = new QLabel(UiStyle::moneyOrZero(due, 2), dueCard);
    dueValue->setObjectName(QStringLiteral("dueValue"));
    dueValue->setStyleSheet(
        QStringLiteral("color:#b91c1c; font-size:23px; font-weight:800; background:transparent; border:none;"));
    dueLay->addWidget(dueCaption);
    dueLay->addWidget(dueValue);
    root->addWidget(dueCard);

    const auto fieldLabel = [&dialog, root](const QString& text) {
        auto* label = new QLabel(text, &dialog);
        // Matches the QLabel[class="fieldLabel"] rule in the dialog's style sheet. Set before the
        // dialog is shown, it takes effect without the style having to be applied again.
        label->setProperty("class", QStringLiteral("fieldLabel"));
        root->addWidget(label);
    };
    fieldLabel(QStringLiteral("Amount to collect"));
    auto* amount = new QDoubleSpinBox(&dialog);
    amount->setObjectName(QStringLiteral("collectAmount"));
    amount->setDecimals(2);
    // The range must be set before the value. A new spin box stops at 99.99, so a due of 1500 set
    // first would be cut to that. The upper end also keeps the amount typed from exceeding the
    // due.
    amount->setRange(0.01, due);
    amount->setSingleStep(100);
    amount->setValue(due);
    UiStyle::applyMoneySpin(amount);
    root->addWidget(amount);
    // The discount row gets both the amount box and the due, as the two entries settle the same
    // balance. They are checked together by DueDiscount::valid when the user confirms.
    const DueDiscount::Row discount = DueDiscount::create(amount, due, &dialog);
    discount.discount->setObjectName(QStringLiteral("collectDiscount"));
    root->addWidget(discount.widget);
    fieldLabel(QStringLiteral("Payment Date"));
    QDateEdit* date = DueDiscount::paymentDateEdit(&dialog);
    date->setObjectName(QStringLiteral("collectDate"));
    root->addWidget(date);
    fieldLabel(QStringLiteral("Payment method"));
    auto* method = new QComboBox(&dialog);
    method->setObjectName(QStringLiteral("collectMethod"));
    ComboKeys::addAll(method, {QStringLiteral("Cash"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
                               QStringLiteral("Card"), QStringLiteral("Bank Transfer"), QStringLiteral("Other")});
    root->addWidget(method);
    fieldLabel(QStringLiteral("Deposit account"));
    auto* account = new QComboBox(&dialog);
    account->setObjectName(QStringLiteral("collectAccount"));
    for (const QVariantMap& a : accounts) {
        // Without a known balance the account is added through UiStyle instead, so no made-up
        // figure such as 0.00 appears beside its name. Otherwise the entry carries the balance
        // with two decimals and the account id as its data.
        if (!a.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(account, a);
            continue;
        }
        account->addItem(QStringLiteral("%1  ·  Balance ৳ %2")
                             .arg(a.value(QStringLiteral("name")).toString(),
                                  QString::number(a.value(QStringLiteral("balance")).toDouble(), 'f', 2)),
                         a.value(QStringLiteral("id")).toInt());
    }
    root->addWidget(account);
    // Selects the account mapped to a payment method. With no mapping, or when the mapped account
    // is not among the open ones listed, the present selection stays as it is.
    const auto selectMappedAccount = [&db, account](const QString& m) {
        const int mapped = db.mappedAccountForPayment(m);
        if (mapped <= 0)
            return;
        const int index = account->findData(mapped);
        if (index >= 0)
            account->setCurrentIndex(index);
    };
    connect(method, &QComboBox::currentIndexChanged, &dialog,
            [method, selectMappedAccount] { selectMappedAccount(ComboKeys::key(method)); });
    // The method box was filled before the signal was connected, so its first entry has triggered
    // nothing. This call picks the account for that first method.
    selectMappedAccount(ComboKeys::key(method));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* collect = new QPushButton(QStringLiteral("Collect Payment"), &dialog);
    collect->setObjectName(QStringLiteral("collectButton"));
    collect->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(collect);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Capturing by reference works because the dialog runs and ends inside this method, while all
    // these locals are alive. The dialog is accepted only when both checks pass; otherwise it
    // stays open with the entries kept.
    connect(collect, &QPushButton::clicked, &dialog, [&] {
        if (!DueDiscount::valid(amount->value(), discount.discount->value(), due))
            return;
        // An account is required only when cash is actually taken. A due settled wholly by
        // discount moves no money, so it may go through without one.
        if (amount->value() > kJobDetailTolerance && account->currentIndex() < 0)
            return;
        dialog.accept();
    });
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;

    const double cash = amount->value();
    const double waived = discount.discount->value();
    const QString methodText = ComboKeys::key(method);
    QString err;
    // Cash and discount are handed over in one call. For a due of 1500 settled with 1400 in cash
    // and 100 waived, cash is 1400 and waived is 100. A failure shows the reason from err, or a
    // general text when it is empty, and leaves the page as it was.
    if (!RepairJobs::collectJobPayment(jobId, cash, methodText, account->currentData().toInt(), &err, waived,
                                       date->date().toString(QStringLiteral("yyyy-MM-dd")))) {
        Dialogs::warning(this, QStringLiteral("Collection Failed"),
                         err.isEmpty() ? QStringLiteral("Payment collection failed. Please try again.") : err);
        return;
    }
    // The wording depends on the cash alone, and the discount line is added separately. Cash 1400
    // with 100 waived names both amounts; cash 0 with 100 waived says the due was settled by
    // discount and then gives the 100.
    QString message = cash > kJobDetailTolerance
        ? QStringLiteral("৳ %1 collected via %2.\nThe transaction has been recorded in Accounts.")
              .arg(QString::number(cash, 'f', 2), methodText)
        : QStringLiteral("Due settled by discount only. No account transaction was created.");
    if (waived > kJobDetailTolerance)
        message += QStringLiteral("\nDiscount given: ৳ %1").arg(QString::number(waived, 'f', 2));
    Dialogs::information(this, QStringLiteral("Payment Collected"), message);
    // Both views are reloaded after the payment: the list for its rows and cards, the detail page
    // for the paid figure, the due and the state of the collect button.
    refreshList();
    showDetailPage(jobId);
}
