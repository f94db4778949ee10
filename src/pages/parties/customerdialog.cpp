// The customer form (add and edit, with an optional photo) and the guided tour that teaches it.

#include "pages/parties/customerdialog.h"

#include "data/databasemanager.h"
#include "pages/shared/listpagekit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/guidecoach.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

namespace {

// The order matters: customerTypeIndex falls back to the fixed positions 0 for retail and 1 for
// wholesale, and the form's combo is filled from this same list.
const QStringList kCustomerTypes{QStringLiteral("Retail Customer"), QStringLiteral("Wholesale Customer")};

// Maps a stored type to its place in the list. Text that matches no entry is sorted by one word:
// "WHOLESALE" gives 1, while an empty or unrelated text gives 0, so the combo ends up with a valid
// choice.
int customerTypeIndex(const QString& stored)
{
    const int exact = int(kCustomerTypes.indexOf(stored));
    if (exact >= 0)
        return exact;
    return stored.contains(QStringLiteral("Wholesale"), Qt::CaseInsensitive) ? 1 : 0;
}

// The form's tour, over the shown dialog. It only points at the fields; it never saves.
void startCustomerFormTour(QDialog* dialog, const QList<QPointer<QWidget>>& fields)
{
    struct StepText
    {
        const char* title;
        const char* en;
        const char* bn;
    };
    // Paired with `fields` by position alone, so a step added, dropped or moved here needs the
    // same change in the list that run() passes in. The Bengali texts are UTF-8 literals.
    static const StepText texts[] = {
        {"Customer ID", "The ID is generated automatically and cannot be edited.",
         "Customer ID স্বয়ংক্রিয়ভাবে তৈরি হয় এবং পরিবর্তন করা যায় না।"},
        {"Customer type", "Choose Retail or Wholesale to classify this customer.",
         "গ্রাহকের ধরন Retail অথবা Wholesale নির্বাচন করুন।"},
        {"Customer name", "Enter the customer name. This field is required.", "গ্রাহকের নাম লিখুন। এই ঘরটি আবশ্যক।"},
        {"Phone number", "Enter a valid contact number; at least 10 characters are required.",
         "সঠিক যোগাযোগ নম্বর লিখুন; কমপক্ষে ১০টি অক্ষর প্রয়োজন।"},
        {"Email", "Email is optional and can be used for customer contact.",
         "ইমেইল ঐচ্ছিক; গ্রাহকের সঙ্গে যোগাযোগে ব্যবহার করা যায়।"},
        {"Address", "Add the customer's address if it is useful for your records.",
         "রেকর্ডের প্রয়োজনে গ্রাহকের ঠিকানা যোগ করুন।"},
        {"Opening due", "Use this for an existing balance being brought over from older software.",
         "পুরোনো সফটওয়্যার থেকে আনা বকেয়া থাকলে এখানে লিখুন।"},
        {"Notes", "Add optional internal notes about this customer.", "এই গ্রাহক সম্পর্কে ঐচ্ছিক অভ্যন্তরীণ নোট লিখুন।"},
        {"Save customer", "Save only after reviewing the details. This guide will not submit the form.",
         "তথ্য যাচাইয়ের পর Save করুন। এই গাইড নিজে থেকে ফর্ম জমা দেবে না।"},
    };
    QList<CoachStep> steps;
    // Stops at the shorter of the two lists. "Done" goes by the length of `fields`, so with more
    // fields than texts no step would get that caption.
    for (int i = 0; i < fields.size() && i < int(std::size(texts)); ++i) {
        const bool last = i == fields.size() - 1;
        GuideCoach::add(steps, dialog, fields.at(i), QString::fromUtf8(texts[i].title),
                        GuideTour::t(texts[i].en, texts[i].bn), true, last ? QStringLiteral("Done") : QString());
    }
    GuideCoach* coach = GuideCoach::start(dialog, steps);
    if (!coach)
        return;
    // Closing the dialog in the middle of the tour ends the tour as well. The coach is the
    // connection's context, so the connection goes when the coach does, and the isDone test avoids
    // finishing a tour that has already ended.
    QObject::connect(dialog, &QDialog::finished, coach, [guarded = QPointer<GuideCoach>(coach)] {
        if (guarded && !guarded->isDone())
            guarded->finish(true);
    });
}

} // namespace

namespace CustomerDialog {

// Crops the photo to a centred circle of `size` logical pixels. Empty bytes, a size of 0 or less
// and data that is no readable image give a null pixmap, which the form takes as the cue for its
// placeholder.
QPixmap circularPhoto(const QByteArray& bytes, int size)
{
    if (bytes.isEmpty() || size <= 0)
        return {};
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull())
        return {};
    // Drawn at twice the size for sharpness on dense screens: a size of 84 gives 168 pixels, and
    // the ratio of 2.0 set at the end makes it take up 84 again.
    const int px = size * 2;
    // Expanding makes the shorter side fit exactly, so the square can be cut from the middle. A
    // 400 by 300 photo becomes 224 by 168, and the cut starts at x = 28, y = 0.
    const QImage scaled = image.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage square = scaled.copy((scaled.width() - px) / 2, (scaled.height() - px) / 2, px, px);
    QPixmap out(px, px);
    // A new pixmap's contents are undefined, and the corners outside the circle are never painted,
    // so they must be made transparent first.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(0, 0, px, px);
    painter.setClipPath(circle, Qt::ReplaceClip);
    painter.drawImage(0, 0, square);
    // The painter has to let go of the pixmap before its ratio is changed and it is returned.
    painter.end();
    out.setDevicePixelRatio(2.0);
    return out;
}

// Shows the form and saves it. A filled customerId edits that customer, an empty one adds a new
// customer. Returns the id of the saved customer; a refused permission, an unknown customer, a
// cancelled form and a failed save all return an empty string, after which the caller has nothing
// to refresh.
QString run(QWidget* parent, const QString& customerId, bool withTour)
{
    const bool editing = !customerId.isEmpty();
    // Asked before the record is read, with the action that matches the mode, so a refusal ends
    // the call before the form is built.
    if (!requireModuleAction(parent, QStringLiteral("customers"), editing ? QStringLiteral("edit") : QStringLiteral("create")))
        return QString();
    DatabaseManager& db = DatabaseManager::instance();
    QVariantMap record;
    if (editing) {
        record = db.getCustomer(customerId);
        if (record.isEmpty()) {
            Dialogs::warning(parent, QStringLiteral("Error"), QStringLiteral("Customer not found."));
            return QString();
        }
    }
    // A key missing from the record gives an empty string. The record is filled only when editing,
    // so callers test `editing` first.
    auto text = [&record](const char* key) { return record.value(QLatin1String(key)).toString(); };

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("customerDialog"));
    dialog.setWindowTitle(editing ? QStringLiteral("Edit Customer — %1").arg(customerId) : QStringLiteral("Add Customer"));
    dialog.setMinimumWidth(480);
    dialog.setModal(true);
    auto* form = new QFormLayout(&dialog);
    form->setSpacing(8);
    form->setContentsMargins(16, 14, 16, 14);

    // For display only: the id is not part of the data sent on save. A new customer sees a caption
    // here, as the real id comes back from addCustomer.
    auto* idEdit = new QLineEdit(editing ? customerId : LanguageManager::currentText(QStringLiteral("(Auto generated)")), &dialog);
    idEdit->setObjectName(QStringLiteral("customerIdField"));
    idEdit->setReadOnly(true);

    // The photo row: a round preview, choose and remove.
    QString photoB64 = editing ? db.customerPhotoBase64(customerId) : QString();
    bool photoChanged = false;
    auto* photoRow = new QWidget(&dialog);
    auto* photoLay = new QHBoxLayout(photoRow);
    photoLay->setContentsMargins(0, 0, 0, 0);
    photoLay->setSpacing(12);
    auto* preview = new QLabel(photoRow);
    preview->setObjectName(QStringLiteral("customerPhotoPreview"));
    preview->setFixedSize(84, 84);
    preview->setAlignment(Qt::AlignCenter);
    photoLay->addWidget(preview);
    auto* photoButtons = new QVBoxLayout;
    photoButtons->setSpacing(6);
    auto* btnChoose = new QPushButton(QStringLiteral("📷  Choose Photo…"), photoRow);
    btnChoose->setObjectName(QStringLiteral("customerPhotoChoose"));
    auto* btnRemove = new QPushButton(QStringLiteral("Remove"), photoRow);
    btnRemove->setObjectName(QStringLiteral("customerPhotoRemove"));
    auto* hint = new QLabel(QStringLiteral("Optional. Saved in low resolution to save data."), photoRow);
    hint->setStyleSheet(QStringLiteral("color:#94a3b8; font-size:11px;"));
    photoButtons->addWidget(btnChoose);
    photoButtons->addWidget(btnRemove);
    photoButtons->addWidget(hint);
    photoLay->addLayout(photoButtons);
    photoLay->addStretch();
    auto refreshPreview = [&] {
        // Decodes the current photo afresh each time, so every change to photoB64 has to be
        // followed by a call to this. The 84 matches the label's fixed size, and the placeholder's
        // radius of 42 is half of it.
        const QPixmap pixmap = CustomerDialog::circularPhoto(QByteArray::fromBase64(photoB64.toLatin1()), 84);
        if (pixmap.isNull()) {
            preview->setPixmap(QPixmap());
            preview->setText(QStringLiteral("👤"));
            preview->setStyleSheet(QStringLiteral("QLabel { background:#eef2ff; color:#6366f1; font-size:34px; "
                                                  "border:1px solid #e2e8f0; border-radius:42px; }"));
        } else {
            preview->setText(QString());
            preview->setStyleSheet(QStringLiteral("QLabel { background:transparent; border:none; }"));
            // Set after the text, because a label shows either text or a picture and setText would
            // drop the picture.
            preview->setPixmap(pixmap);
        }
        btnRemove->setEnabled(!photoB64.isEmpty());
    };
    QObject::connect(btnChoose, &QPushButton::clicked, &dialog, [&] {
        const QString path = Dialogs::getOpenFileName(&dialog, QStringLiteral("Select Customer Photo"), QString(),
                                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.webp)"));
        if (path.isEmpty())
            return;
        QString err;
        const QString b64 = DatabaseManager::customerPhotoBase64FromFile(path, &err);
        // A file that cannot be used leaves the former photo and photoChanged as they were. The
        // fallback message covers a failure that gave no reason.
        if (b64.isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Photo"),
                             err.isEmpty() ? QStringLiteral("Could not use this image.") : err);
            return;
        }
        photoB64 = b64;
        photoChanged = true;
        refreshPreview();
    });
    QObject::connect(btnRemove, &QPushButton::clicked, &dialog, [&] {
        // Empty text together with photoChanged is what records a removal; the flag makes the save
        // send the empty photo.
        photoB64.clear();
        photoChanged = true;
        refreshPreview();
    });

    auto* type = new QComboBox(&dialog);
    type->setObjectName(QStringLiteral("customerTypeField"));
    type->addItems(kCustomerTypes);
    type->setCurrentIndex(editing ? customerTypeIndex(text("customer_type")) : 0);
    auto line = [&](const char* objectName, const char* key, const QString& placeholder) {
        auto* edit = new QLineEdit(editing ? text(key) : QString(), &dialog);
        edit->setObjectName(QLatin1String(objectName));
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    QLineEdit* name = line("customerNameField", "name", QStringLiteral("Enter customer name"));
    QLineEdit* phone = line("customerPhoneField", "phone", QStringLiteral("01XXXXXXXXX"));
    QLineEdit* email = line("customerEmailField", "email", QStringLiteral("customer@example.com (optional)"));
    QLineEdit* address = line("customerAddressField", "address", QStringLiteral("Full address"));
    auto* opening = new QDoubleSpinBox(&dialog);
    opening->setObjectName(QStringLiteral("customerOpeningField"));
    // Set before the value, since a spin box starts with a maximum of 99.99 and would cut an
    // opening due of 1500.50 down to that.
    opening->setRange(0, 999999999.99);
    opening->setDecimals(2);
    UiStyle::applyMoneySpin(opening);
    opening->setValue(editing ? record.value(QStringLiteral("opening_balance")).toDouble() : 0.0);
    auto* notes = new QPlainTextEdit(editing ? text("notes") : QString(), &dialog);
    notes->setObjectName(QStringLiteral("customerNotesField"));
    notes->setPlaceholderText(QStringLiteral("Additional notes (optional)"));
    notes->setFixedHeight(72);

    form->addRow(QStringLiteral("Customer ID"), idEdit);
    form->addRow(QStringLiteral("Photo"), photoRow);
    form->addRow(QStringLiteral("Customer Type"), type);
    form->addRow(QStringLiteral("Name *"), name);
    form->addRow(QStringLiteral("Phone *"), phone);
    form->addRow(QStringLiteral("Email"), email);
    form->addRow(QStringLiteral("Address"), address);
    form->addRow(QStringLiteral("Opening Due (old software)"), opening);
    form->addRow(QStringLiteral("Notes"), notes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    // Needs the preview label and the Remove button in place. It shows the stored photo, or the
    // placeholder, before the dialog opens.
    refreshPreview();

    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Save is not wired straight to accept: the dialog closes only when all checks pass, otherwise
    // it stays open with the typed text and the focus on the first field refused.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        auto refuse = [&](QLineEdit* field, const QString& message) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), message);
            field->setFocus();
        };
        // Tests the trimmed text, as the save does, so a name made of spaces alone is refused.
        if (name->text().trimmed().isEmpty())
            return refuse(name, QStringLiteral("Name is required."));
        const QString trimmedPhone = phone->text().trimmed();
        if (trimmedPhone.isEmpty())
            return refuse(phone, QStringLiteral("Phone number is required."));
        // The length is that of the trimmed text: 9 characters are refused and 10 pass.
        if (trimmedPhone.size() < 10)
            return refuse(phone, QStringLiteral("Enter a valid phone number (at least 10 digits)."));
        dialog.accept();
    });

    ListPageKit::compactFields(&dialog);
    // Comes after compactFields and adds to the style the field has by then, so the grey read-only
    // look is laid over that style and does not replace it.
    idEdit->setStyleSheet(idEdit->styleSheet() + QStringLiteral(" QLineEdit { background:#f1f5f9; color:#64748b; }"));
    name->setFocus();

    if (withTour) {
        // Same order as the tour's texts, nine of each. The photo row has no step, so it is left
        // out here.
        const QList<QPointer<QWidget>> fields{idEdit, type, name, phone, email, address, opening, notes,
                                              buttons->button(QDialogButtonBox::Save)};
        // The timer is tied to the dialog and drops its call if the dialog is gone; the guarded
        // pointer checks the same once more when the call runs. The fields are held by guarded
        // pointers too.
        QPointer<QDialog> guarded(&dialog);
        // Started once the dialog is on screen, so the marks find their fields.
        QTimer::singleShot(0, &dialog, [guarded, fields] {
            if (guarded)
                startCustomerFormTour(guarded, fields);
        });
    }

    // The dialog lives on this function's stack, so after it closes its fields can still be read
    // for the data below.
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return QString();

    // The text fields are trimmed here again, because the checks in the form tested trimmed copies
    // and left the fields as typed.
    QVariantMap data{{QStringLiteral("name"), name->text().trimmed()},
                     {QStringLiteral("phone"), phone->text().trimmed()},
                     {QStringLiteral("email"), email->text().trimmed()},
                     {QStringLiteral("address"), address->text().trimmed()},
                     {QStringLiteral("opening_balance"), opening->value()},
                     {QStringLiteral("customer_type"), ComboKeys::key(type)},
                     {QStringLiteral("notes"), notes->toPlainText().trimmed()}};
    // The key is sent in three cases: a new photo, a removed one (as empty text) and an untouched
    // one that already existed. It is left out when there was no photo and none was chosen.
    if (photoChanged || !photoB64.isEmpty())
        data.insert(QStringLiteral("photo_b64"), photoB64);

    if (editing) {
        // The form has closed by now, so messages from here on are shown over the parent. A
        // failure without a reason from the database gets a general text.
        if (!db.updateCustomer(customerId, data)) {
            const QString err = db.lastError();
            Dialogs::warning(parent, QStringLiteral("Error"), err.isEmpty() ? QStringLiteral("Update failed.") : err);
            return QString();
        }
        Dialogs::information(parent, QStringLiteral("Success"), QStringLiteral("Customer updated."));
        return customerId;
    }
    const QString newId = db.addCustomer(data);
    // An empty id is how addCustomer reports failure; otherwise it is the generated id, which is
    // shown to the user and handed back to the caller.
    if (newId.isEmpty()) {
        const QString err = db.lastError();
        Dialogs::warning(parent, QStringLiteral("Error"),
                         err.isEmpty() ? QStringLiteral("Failed to add.") : QStringLiteral("Failed to add.\n") + err);
        return QString();
    }
    Dialogs::information(parent, QStringLiteral("Success"), QStringLiteral("New customer added.\nCustomer ID: %1").arg(newId));
    return newId;
}

} // namespace CustomerDialog
