// What may change on a contract in effect: how to reach the customer, the notes, and when
// the installments still unpaid fall due. Amounts, plan and order stay as confirmed.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Reads the contract, shows one modal dialog and writes the result in a single
// updateInstallmentContractInfo call. The due dates travel as a map from sequence number to new
// date that holds just the changed ones, while phone and notes go along as they stand. Each early
// return leaves the contract as it was, and afterContractChanged runs only after a successful
// save.
void InstallmentWidget::editConfirmedContract(const QString& contractId)
{
    // The checks run left to right, so mayWriteHere is not asked when the sales edit right is
    // refused. Both come before the contract is read.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("edit"))
        || !mayWriteHere(QStringLiteral("Edit failed")))
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap contract = dm.getInstallmentContract(contractId);
    // An empty map stands for a contract that was not found, so no dialog is built for it.
    if (contract.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Edit failed"), QStringLiteral("Contract not found."));
        return;
    }
    const QString contractNo = contract.value(QStringLiteral("contract_no")).toString();

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("instEditDialog"));
    dialog.setWindowTitle(QStringLiteral("Edit Contract ") + contractNo);
    dialog.setMinimumWidth(520);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    // The label is rich text, so number and name are escaped: a customer stored as "A <b> Co"
    // would otherwise turn the rest bold. The two-argument arg() fills both places in one pass, so
    // a "%2" inside the number stays as it is.
    auto* intro = new QLabel(
        QStringLiteral("<b>%1</b> &nbsp;·&nbsp; %2<br><span style='color:#64748b'>Amounts and the plan are locked after "
                       "confirmation. You can update contact, notes and the due date of unpaid installments.</span>")
            .arg(contractNo.toHtmlEscaped(), contract.value(QStringLiteral("customer_name")).toString().toHtmlEscaped()),
        &dialog);
    intro->setObjectName(QStringLiteral("instEditIntro"));
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* phone = new QLineEdit(contract.value(QStringLiteral("customer_phone")).toString(), &dialog);
    phone->setObjectName(QStringLiteral("instEditPhone"));
    auto* notes = new QLineEdit(contract.value(QStringLiteral("notes")).toString(), &dialog);
    notes->setObjectName(QStringLiteral("instEditNotes"));
    InstUi::styleField(phone);
    InstUi::styleField(notes);
    layout->addWidget(InstUi::fieldLabel(QStringLiteral("Customer phone"), false));
    layout->addWidget(phone);
    layout->addWidget(InstUi::fieldLabel(QStringLiteral("Notes"), false));
    layout->addWidget(notes);

    layout->addWidget(InstUi::fieldLabel(QStringLiteral("Unpaid installments — due dates"), false));
    auto* table = new QTableWidget(0, 4, &dialog);
    InstUi::styleListTable(table, QStringLiteral("instEditTbl"), 40);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("Amount"), QStringLiteral("Balance"), QStringLiteral("Due date")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setMinimumHeight(220);
    layout->addWidget(table);

    // Both maps are keyed by sequence_no, not by table row, because that number is what the save
    // sends back.
    QMap<int, QDateEdit*> editors;
    QMap<int, QDate> initial;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    for (const QVariantMap& row : dm.getInstallmentSchedule(contractId)) {
        // Only the exact status "Paid" is left out; a partly paid installment stays editable. With
        // 1000 due and 400 paid its row shows Amount 1000 and Balance 600.
        if (row.value(QStringLiteral("status")).toString() == QLatin1String("Paid"))
            continue;
        const int sequence = row.value(QStringLiteral("sequence_no")).toInt();
        const double due = row.value(QStringLiteral("amount_due")).toDouble();
        // Skipped rows make row and sequence differ: with installments 1 and 2 paid, number 3
        // lands on row 0.
        const int r = table->rowCount();
        table->insertRow(r);
        table->setItem(r, 0, InstPage::cell(QString::number(sequence), true, Qt::AlignCenter));
        table->setItem(r, 1, InstPage::cell(InstPage::moneyZero(due), false, right));
        table->setItem(r, 2, InstPage::cell(InstPage::moneyZero(due - row.value(QStringLiteral("amount_paid")).toDouble()),
                                            true, right));
        auto* date = new QDateEdit(table);
        date->setObjectName(QStringLiteral("instEditDue%1").arg(sequence));
        UiStyle::setupCalendar(date);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Only the date part is parsed, so "2026-03-05 00:00:00" is read as 2026-03-05.
        const QDate stored =
            QDate::fromString(row.value(QStringLiteral("due_date")).toString().left(10), QStringLiteral("yyyy-MM-dd"));
        if (stored.isValid())
            date->setDate(stored);
        InstUi::styleField(date);
        table->setCellWidget(r, 3, date);
        editors.insert(sequence, date);
        // Taken from the editor, not from the stored text. If that text was no valid date, the
        // editor keeps its own default, and an untouched default must not count as a change.
        initial.insert(sequence, date->date());
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = InstUi::outlineButton(QStringLiteral("Cancel"), QStringLiteral("#475569"),
                                                QStringLiteral("#E2E8F0"), QStringLiteral("#F8FAFC"));
    cancel->setObjectName(QStringLiteral("instEditCancel"));
    QPushButton* save = InstUi::primaryButton(QStringLiteral("Save changes"), 130);
    save->setObjectName(QStringLiteral("instEditSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);

    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    QMap<int, QString> changed;
    // The editors still exist here because the dialog lives on the stack until the method returns.
    // Moving number 3 from 2026-03-05 to 2026-03-12 gives the entry 3 to "2026-03-12"; moving it
    // back again gives none.
    for (auto it = editors.cbegin(); it != editors.cend(); ++it) {
        if (it.value()->date() != initial.value(it.key()))
            changed.insert(it.key(), it.value()->date().toString(QStringLiteral("yyyy-MM-dd")));
    }
    QString error;
    // Sent on every accept, changes or not: the phone and notes are written as shown.
    if (!dm.updateInstallmentContractInfo(contractId, phone->text().trimmed(), notes->text(), changed, &error)) {
        // The call's own message comes first; the database's last error is used when that message
        // is empty.
        Dialogs::warning(this, QStringLiteral("Edit failed"), error.isEmpty() ? dm.lastError() : error);
        return;
    }
    Dialogs::information(this, QStringLiteral("Saved"), QStringLiteral("Contract updated."));
    afterContractChanged();
}
