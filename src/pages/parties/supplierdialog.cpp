// The supplier form (add and edit).

#include "pages/parties/supplierdialog.h"

#include "data/databasemanager.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QString supplierRecordText(const QVariantMap& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

} // namespace

namespace SupplierDialog {

QString run(QWidget* parent, const QString& supplierId)
{
    const bool editing = !supplierId.isEmpty();
    if (!requireModuleAction(parent, QStringLiteral("suppliers"), editing ? QStringLiteral("edit") : QStringLiteral("create")))
        return QString();
    DatabaseManager& db = DatabaseManager::instance();
    QVariantMap record;
    if (editing) {
        record = db.getSupplier(supplierId);
        if (record.isEmpty()) {
            Dialogs::warning(parent, QStringLiteral("Error"), QStringLiteral("Supplier not found."));
            return QString();
        }
    }

    QDialog dialog(parent);
    dialog.setWindowTitle(editing ? QStringLiteral("Edit Supplier — %1").arg(supplierId) : QStringLiteral("Add Supplier"));
    dialog.setMinimumWidth(480);
    auto* form = new QFormLayout(&dialog);
    form->setSpacing(8);
    form->setContentsMargins(16, 14, 16, 14);
    auto line = [&](const char* objectName, const char* key, const QString& placeholder) {
        auto* edit = new QLineEdit(supplierRecordText(record, key), &dialog);
        edit->setObjectName(QLatin1String(objectName));
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    QLineEdit* name = line("supplierName", "name", QStringLiteral("Supplier name"));
    QLineEdit* phone = line("supplierPhone", "phone", QStringLiteral("Phone number"));
    QLineEdit* email = line("supplierEmail", "email", QStringLiteral("supplier@example.com"));
    QLineEdit* contact = line("supplierContact", "contact_person", QString());
    QLineEdit* address = line("supplierAddress", "address", QString());
    auto* opening = new QDoubleSpinBox(&dialog);
    opening->setObjectName(QStringLiteral("supplierOpening"));
    opening->setRange(0, 999999999.99);
    opening->setDecimals(2);
    UiStyle::applyMoneySpin(opening);
    opening->setValue(record.value(QStringLiteral("opening_balance")).toDouble());
    auto* status = new QComboBox(&dialog);
    status->setObjectName(QStringLiteral("supplierStatus"));
    status->addItems({QStringLiteral("Active"), QStringLiteral("Inactive")});
    if (editing && record.value(QStringLiteral("is_active")).toInt() == 0)
        status->setCurrentIndex(1);
    auto* notes = new QPlainTextEdit(supplierRecordText(record, "notes"), &dialog);
    notes->setObjectName(QStringLiteral("supplierNotes"));
    notes->setPlaceholderText(QStringLiteral("Optional notes..."));
    notes->setFixedHeight(72);
    form->addRow(QStringLiteral("Name *"), name);
    form->addRow(QStringLiteral("Phone"), phone);
    form->addRow(QStringLiteral("Email"), email);
    form->addRow(QStringLiteral("Contact Person"), contact);
    form->addRow(QStringLiteral("Address"), address);
    form->addRow(QStringLiteral("Opening Due (old software)"), opening);
    form->addRow(QStringLiteral("Status"), status);
    form->addRow(QStringLiteral("Notes"), notes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (name->text().trimmed().isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Name is required."));
            name->setFocus();
            return;
        }
        dialog.accept();
    });
    ListPageKit::compactFields(&dialog);
    name->setFocus();
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return QString();

    const QVariantMap data{{QStringLiteral("name"), name->text().trimmed()},
                           {QStringLiteral("phone"), phone->text().trimmed()},
                           {QStringLiteral("email"), email->text().trimmed()},
                           {QStringLiteral("contact_person"), contact->text().trimmed()},
                           {QStringLiteral("address"), address->text().trimmed()},
                           {QStringLiteral("opening_balance"), opening->value()},
                           {QStringLiteral("notes"), notes->toPlainText().trimmed()},
                           {QStringLiteral("is_active"), status->currentIndex() == 0 ? 1 : 0}};
    QString err;
    if (editing) {
        if (!db.updateSupplier(supplierId, data, &err)) {
            Dialogs::warning(parent, QStringLiteral("Save failed"), err);
            return QString();
        }
        Dialogs::information(parent, QStringLiteral("Success"), QStringLiteral("Supplier updated."));
        return supplierId;
    }
    const QString newId = db.addSupplier(data, &err);
    if (newId.isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Save failed"), err);
        return QString();
    }
    Dialogs::information(parent, QStringLiteral("Success"), QStringLiteral("Supplier added: ") + newId);
    return newId;
}

} // namespace SupplierDialog
