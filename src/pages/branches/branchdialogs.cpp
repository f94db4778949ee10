/*
 * Builds two modal dialogs for one branch record, each on the stack and filled from a QVariantMap
 * that the caller fetched earlier. The edit dialog collects six fields, sends them in one update
 * and reports back whether the server accepted it. The users dialog stays open over many
 * operations: it loads the assignments, and each successful assign or remove is followed by a
 * fresh load, so the table shows the server's answer and not a local guess. Every write passes
 * requireBranchManager first, and a refused write leaves the dialog open with its input intact.
 * The button handlers capture local variables by reference, so they depend on Dialogs::exec not
 * returning before the dialog is finished.
 */
#include "pages/branches/branchdialogs.h"

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "pages/branches/branchstyle.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace BranchStyle;

namespace BranchDialogs {
namespace {

// Free functions have no QObject context, so the lookup names "BranchManager" itself. Translations
// for this code must be filed under that context; a text that is not found there is shown as
// written here.
QString tr(const char* text)
{
    return QCoreApplication::translate("BranchManager", text);
}

const QString kTitle = QStringLiteral("Branches");

// A key that is absent from the record reads as an empty string, so the box starts empty and shows
// its placeholder. The parent widget owns the edit.
QLineEdit* field(const QVariantMap& branch, const char* key, const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(branch.value(QLatin1String(key)).toString(), parent);
    if (!placeholder.isEmpty())
        edit->setPlaceholderText(placeholder);
    return edit;
}

// The frame both dialogs share: title, the shared look and the outer layout.
QVBoxLayout* frame(QDialog& dialog, const QString& title)
{
    // The layout is installed on the dialog and owned by it. Callers append their rows to the
    // returned pointer and must not delete it or give the dialog a second layout.
    dialog.setWindowTitle(title);
    dialog.setStyleSheet(branchDialogStyle());
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    return layout;
}

// The server names the record of an account that signed itself up after its e-mail's local
// part; the signed-in user's own record is shown under the name the session knows (the one
// the owner gave at setup).
QString memberName(const QString& name, const QString& email)
{
    const AuthManager& auth = AuthManager::instance();
    // A session without a name has nothing better to offer, so the test below then hands back the
    // record's name unchanged.
    const QString own = auth.displayName().trimmed();
    // The "@" test also covers an empty e-mail: if the record and the session both had none, the
    // comparison alone would call them equal and put the user's own name on a stranger's row.
    if (own.isEmpty() || !email.contains(QLatin1Char('@')) || email.compare(auth.email(), Qt::CaseInsensitive) != 0)
        return name;
    // Only a blank name or one equal to the local part is replaced. With the local part "sam" and
    // the session name "Samuel Shop", the names "" and "Sam" become "Samuel Shop", while "Sam
    // Senior" is a chosen name and stays.
    const QString local = email.section(QLatin1Char('@'), 0, 0);
    return name.trimmed().isEmpty() || name.trimmed().compare(local, Qt::CaseInsensitive) == 0 ? own : name;
}

} // namespace

// The map is only read: edited values travel to the server and are not written back, so after a
// true result the caller has to fetch the list again to see them.
bool editBranchDialog(QWidget* parent, qint64 businessId, const QVariantMap& branch)
{
    // The dialog lives on the stack and owns every widget made below through the parent chain, so
    // nothing here needs a delete.
    QDialog dialog(parent);
    QVBoxLayout* layout = frame(dialog, tr("Edit Branch"));
    dialog.setMinimumWidth(560);

    const QString name = branch.value(QStringLiteral("name")).toString();
    layout->addWidget(makeHero(&dialog, QStringLiteral("✏️"), tr("Edit Branch"),
                               tr("Update details for ") + QLatin1Char('"') + name + QLatin1Char('"')));

    QFrame* card = makeCard(&dialog);
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(18, 16, 18, 18);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    QLineEdit* nameEdit = field(branch, "name", tr("e.g. Downtown Store"), card);
    QLineEdit* codeEdit = field(branch, "code", QString(), card);
    QLineEdit* managerEdit = field(branch, "manager_name", tr("Branch manager's name"), card);
    QLineEdit* phoneEdit = field(branch, "phone", tr("e.g. +880 1XXX-XXXXXX"), card);
    QLineEdit* addressEdit = field(branch, "address", tr("Street, city"), card);
    QLineEdit* prefixEdit = field(branch, "invoice_prefix", tr("e.g. DHK-"), card);
    grid->addWidget(fieldLabel(tr("Branch name *"), card), 0, 0);
    grid->addWidget(fieldLabel(tr("Code *"), card), 0, 1);
    grid->addWidget(nameEdit, 1, 0);
    grid->addWidget(codeEdit, 1, 1);
    grid->addWidget(fieldLabel(tr("Manager"), card), 2, 0);
    grid->addWidget(fieldLabel(tr("Phone"), card), 2, 1);
    grid->addWidget(managerEdit, 3, 0);
    grid->addWidget(phoneEdit, 3, 1);
    grid->addWidget(fieldLabel(tr("Address"), card), 4, 0);
    grid->addWidget(fieldLabel(tr("Invoice prefix"), card), 4, 1);
    grid->addWidget(addressEdit, 5, 0);
    grid->addWidget(prefixEdit, 5, 1);
    layout->addWidget(card);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* cancel = styledButton(tr("Cancel"), "ghost", &dialog);
    QPushButton* save = styledButton(tr("Save Changes"), "primary", &dialog);
    // Enter in any of the edits triggers the default button, so it saves the whole form from
    // whichever field has the focus.
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    // Stays false for Cancel, Escape and closing the window; the save handler alone can raise it,
    // after the server has agreed.
    bool saved = false;
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Each early return in this handler leaves the dialog open, so the user can correct a value or
    // try again without typing everything anew.
    QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
        // The right is checked at the moment of saving, in addition to the check the page makes
        // before it opens the dialog, because the form can stay open for a long time.
        if (!requireBranchManager(&dialog))
            return;
        const QString newName = nameEdit->text().trimmed();
        // Codes are sent in capitals without outer spaces: " dhk1 " becomes "DHK1". The add form
        // of the page does the same, so both routes give one spelling.
        const QString code = codeEdit->text().trimmed().toUpper();
        if (newName.isEmpty() || code.isEmpty()) {
            Dialogs::warning(&dialog, tr("Branches"), tr("Branch name and code are required."));
            return;
        }
        // Only emptiness is checked here: the server has the last word on an edited code.
        const QVariantMap body{{QStringLiteral("name"), newName},
                               {QStringLiteral("code"), code},
                               {QStringLiteral("manager_name"), managerEdit->text().trimmed()},
                               {QStringLiteral("address"), addressEdit->text().trimmed()},
                               {QStringLiteral("phone"), phoneEdit->text().trimmed()},
                               {QStringLiteral("invoice_prefix"), prefixEdit->text().trimmed()}};
        ApiClient& api = ApiClient::instance();
        // The id comes from the record handed in, not from a field, so the user cannot redirect
        // the update. All six values are sent each time; an emptied optional field goes out as an
        // empty string.
        if (!api.updateBranch(businessId, branch.value(QStringLiteral("id")).toLongLong(), body)) {
            Dialogs::warning(&dialog, kTitle, api.lastError());
            return;
        }
        // The flag is set before accept() so that it is already true when Dialogs::exec returns
        // and the function reads it.
        saved = true;
        dialog.accept();
    });

    Dialogs::exec(&dialog);
    return saved;
}

// Assignments are written as soon as a button is pressed; there is no final save. Close therefore
// only ends the dialog and undoes nothing, and the function has no result to report.
void branchUsersDialog(QWidget* parent, qint64 businessId, const QVariantMap& branch)
{
    const qint64 branchId = branch.value(QStringLiteral("id")).toLongLong();
    const QString title = tr("Branch Users – %1").arg(branch.value(QStringLiteral("name")).toString());

    QDialog dialog(parent);
    QVBoxLayout* layout = frame(dialog, title);
    dialog.setMinimumSize(680, 560);
    layout->addWidget(makeHero(&dialog, QStringLiteral("👥"), title,
                               tr("Users assigned here can work in this branch. Only existing business members "
                                  "can be added.")));

    QFrame* tableCard = makeCard(&dialog);
    auto* tableLayout = new QVBoxLayout(tableCard);
    tableLayout->setContentsMargins(16, 14, 16, 14);
    tableLayout->setSpacing(10);
    auto* cardTitle = new QLabel(tr("Assigned Users"), tableCard);
    cardTitle->setObjectName(QStringLiteral("cardTitle"));
    tableLayout->addWidget(cardTitle);
    auto* table = new QTableWidget(0, 3, tableCard);
    table->setHorizontalHeaderLabels({tr("Name"), tr("Email"), tr("Role")});
    setupTable(table);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Room for a few users even where the dialog is fitted into a small screen.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
                            + 4 * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth());
    tableLayout->addWidget(table, 1);
    auto* statusLine = new QLabel(tableCard);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    // The line can carry error text from the API. Plain text shows any markup in it literally
    // instead of rendering it.
    statusLine->setTextFormat(Qt::PlainText);
    tableLayout->addWidget(statusLine);
    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch();
    QPushButton* removeButton = styledButton(tr("Remove Selected"), "danger", tableCard);
    removeRow->addWidget(removeButton);
    tableLayout->addLayout(removeRow);
    layout->addWidget(tableCard, 1);

    ApiClient& api = ApiClient::instance();
    // Keeps the records behind the rows: row i is filled from assigned[i], and the remove handler
    // goes back from the selected row to the record the same way. Sorting or filtering the table
    // on its own would break that link and could remove the wrong user.
    QList<QVariantMap> assigned;
    // Shared by the first load and both write handlers. It captures the table, the status line and
    // the list by reference, so they must be declared before it.
    const auto reloadUsers = [&] {
        // On failure the function leaves before touching the table, so the rows last shown remain
        // and only the status line tells of the error.
        if (!api.listBranchUsers(businessId, branchId, &assigned)) {
            statusLine->setText(tr("Could not load users: %1").arg(api.lastError()));
            return;
        }
        // Shrinking the count drops surplus rows with their items, and setItem below deletes the
        // item it replaces, so repeated reloads do not pile up items.
        table->setRowCount(int(assigned.size()));
        for (int i = 0; i < assigned.size(); ++i) {
            const QVariantMap& user = assigned.at(i);
            table->setItem(i, 0, new QTableWidgetItem(memberName(user.value(QStringLiteral("user_name")).toString(),
                                                                 user.value(QStringLiteral("user_email")).toString())));
            table->setItem(i, 1, new QTableWidgetItem(user.value(QStringLiteral("user_email")).toString()));
            table->setItem(i, 2, new QTableWidgetItem(user.value(QStringLiteral("role")).toString()));
        }
        statusLine->setText(tr("Assigned users: %1").arg(assigned.size()));
    };
    // Runs before the dialog is shown, so it opens with its rows or with the error already in the
    // status line.
    reloadUsers();

    QList<QVariantMap> members;
    api.listMembers(businessId, &members); // a failure only leaves the user list empty

    QFrame* addCard = makeCard(&dialog);
    auto* grid = new QGridLayout(addCard);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);
    grid->addWidget(fieldLabel(tr("User"), addCard), 0, 0);
    grid->addWidget(fieldLabel(tr("Role"), addCard), 0, 1);
    auto* userList = new QComboBox(addCard);
    for (const QVariantMap& member : std::as_const(members)) {
        const QString email = member.value(QStringLiteral("email")).toString();
        const QString shown = memberName(member.value(QStringLiteral("name")).toString(), email);
        // Both values go in with one arg() call, which substitutes them in a single pass: a name
        // that itself contains "%2" is not filled in again. The uid travels as hidden item data
        // because the visible text may be ambiguous.
        userList->addItem(email.isEmpty() ? shown : QStringLiteral("%1 (%2)").arg(shown, email),
                          member.value(QStringLiteral("uid")).toString());
    }
    auto* roleList = new QComboBox(addCard);
    // These words are left untranslated on purpose of the call below: currentText() is sent to the
    // API as the role, so a translated entry would change the value sent.
    roleList->addItems({QStringLiteral("Staff"), QStringLiteral("Manager")});
    QPushButton* assignButton = styledButton(tr("Assign User"), "primary", addCard);
    auto* defaultBox = new QCheckBox(tr("Set as default branch for this user"), addCard);
    grid->addWidget(userList, 1, 0);
    grid->addWidget(roleList, 1, 1);
    grid->addWidget(assignButton, 1, 2);
    grid->addWidget(defaultBox, 2, 0, 1, 3);
    layout->addWidget(addCard, 0);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    QPushButton* closeButton = styledButton(tr("Close"), "ghost", &dialog);
    closeRow->addWidget(closeButton);
    layout->addLayout(closeRow);

    QObject::connect(closeButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(assignButton, &QPushButton::clicked, &dialog, [&] {
        if (!requireBranchManager(&dialog))
            return;
        bool numeric = false;
        // The uid is kept as text and parsed here. "42" gives 42; an empty list, a missing uid or
        // a text such as "a7" ends as 0 and is answered with the request to select a user.
        qint64 userId = userList->currentData().toString().toLongLong(&numeric);
        if (!numeric)
            userId = 0;
        if (userId <= 0) {
            Dialogs::warning(&dialog, tr("Branches"), tr("Select a user first."));
            return;
        }
        if (!api.addBranchUser(businessId, branchId, userId, roleList->currentText(), defaultBox->isChecked())) {
            Dialogs::warning(&dialog, kTitle, api.lastError());
            return;
        }
        // Loads the list again instead of appending a row, so the role and name shown are those
        // the server stored.
        reloadUsers();
    });
    QObject::connect(removeButton, &QPushButton::clicked, &dialog, [&] {
        if (!requireBranchManager(&dialog))
            return;
        const int row = table->currentRow();
        // currentRow() is -1 when no row is current, for instance in an empty table; the upper
        // bound keeps the index inside the list.
        if (row < 0 || row >= assigned.size()) {
            Dialogs::information(&dialog, tr("Branches"), tr("Select a user to remove."));
            return;
        }
        // A copy, not a reference: the reload at the end refills the list, and the confirmation
        // below runs while the dialog is still alive.
        const QVariantMap user = assigned.at(row);
        if (Dialogs::question(&dialog, tr("Remove user"),
                              tr("Remove %1 from this branch?").arg(user.value(QStringLiteral("user_name")).toString()),
                              QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // The assignment is addressed by the record's "user_id", whereas the picker above takes
        // its number from a member's "uid"; the two kinds of record use different keys.
        if (!api.removeBranchUser(businessId, branchId, user.value(QStringLiteral("user_id")).toLongLong())) {
            Dialogs::warning(&dialog, kTitle, api.lastError());
            return;
        }
        reloadUsers();
    });

    Dialogs::exec(&dialog);
}

} // namespace BranchDialogs
