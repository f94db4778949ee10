// The Employees tab: the team list with its search, and the form that creates a new
// employee or changes the selected one.

#include "auth/passwordrule.h"
#include "auth/rolemanager.h"
#include "ui/languagemanager.h"
#include "core/rolecatalogue.h"
#include "data/branches/branchcontext.h"
#include "pages/roles/rolemanagementwidget.h"
#include "pages/roles/rolemanagementwidget_look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace RoleUi;

namespace {

const char* const kAvatarPalette[] = {"#2563eb", "#7c3aed", "#db2777", "#ea580c",
                                      "#0d9488", "#4f46e5", "#0891b2", "#65a30d"};

// Gives the same seed the same colour on every run. The sum wraps at 32 bits, which is well
// defined for unsigned values. "ab" gives 97 * 31 + 98 = 3105, and 3105 % 8 = 1 picks the second
// colour; an empty seed gives the first. The divisor must match the number of palette entries.
QString avatarColor(const QString& seed)
{
    quint32 h = 0;
    for (const QChar c : seed)
        h = h * 31u + c.unicode();
    return QLatin1String(kAvatarPalette[h % 8u]);
}

// Both outputs are set on every path. A branch copy such as "br_2_admin" gets the general blue,
// since whole ids are compared.
void rolePillColors(const QString& roleId, QString& bg, QString& fg)
{
    if (roleId == QLatin1String("owner")) {
        bg = QStringLiteral("#f3e8ff");
        fg = QStringLiteral("#7e22ce");
    } else if (roleId == QLatin1String("admin")) {
        bg = QStringLiteral("#e0e7ff");
        fg = QStringLiteral("#4338ca");
    } else {
        bg = QStringLiteral("#e0f2fe");
        fg = QStringLiteral("#0369a1");
    }
}

// The branch a branch role "br_<branch>_<base>" names; 0 for any other id.
int branchOfRoleId(const QString& roleId)
{
    if (!roleId.startsWith(QLatin1String("br_")))
        return 0;
    bool ok = false;
    // Takes the part between the first and second underscore: "br_2_sales_manager" gives 2. If
    // that part is not a number, as in "br_x_viewer", the result is 0 and the id is treated as a
    // plain role.
    const int branch = roleId.section(QLatin1Char('_'), 1, 1).toInt(&ok);
    return ok ? branch : 0;
}

// Names, e-mails and role names are data, and with the default automatic format a label would
// render markup found in them.
QLabel* plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

namespace RoleUi {

// Builds the widget reload() lays over a list item. The colours follow roleId while the text is
// roleName, so the caller must pass the two for the same role. The card has no parent until the
// list takes it over.
QWidget* employeeCard(const QString& name, const QString& username, const QString& email, const QString& roleId,
                      const QString& roleName, bool active)
{
    auto* card = new QWidget;
    // Lets clicks fall through to the list item underneath; otherwise the card would swallow them
    // and the employee could not be selected with the mouse.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);

    // The card shows the name, else the username, else the e-mail. The avatar letter comes from
    // the same text, so it matches the title beside it.
    QString shown = name.trimmed();
    if (shown.isEmpty())
        shown = username.isEmpty() ? email : username;

    QLabel* avatar = plainLabel(shown.left(1).toUpper());
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(42, 42);
    avatar->setAlignment(Qt::AlignCenter);
    // The radius is half of the fixed 42 pixels, which makes the square a circle. The colour
    // depends on e-mail, username and name together, so changing one of them can change it.
    avatar->setStyleSheet(QStringLiteral("background:%1; color:white; border-radius:21px; font-size:17px; "
                                         "font-weight:800;")
                              .arg(avatarColor(email + username + name)));
    layout->addWidget(avatar);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(1);
    middle->addStretch(1);
    QLabel* title = plainLabel(shown);
    title->setObjectName(QStringLiteral("cardName"));
    title->setStyleSheet(QStringLiteral("font-size:13.5px; font-weight:700; color:#0f172a; background:transparent;"));
    middle->addWidget(title);
    QStringList details;
    if (!username.isEmpty())
        details << QStringLiteral("@") + username;
    if (!email.isEmpty())
        details << email;
    QLabel* detail = plainLabel(details.join(QStringLiteral("  ·  ")));
    detail->setObjectName(QStringLiteral("cardDetail"));
    detail->setStyleSheet(QStringLiteral("font-size:11.5px; color:#64748b; background:transparent;"));
    middle->addWidget(detail);
    middle->addStretch(1);
    layout->addLayout(middle, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addStretch(1);
    QString bg;
    QString fg;
    rolePillColors(roleId, bg, fg);
    QLabel* pill = plainLabel(roleName);
    pill->setObjectName(QStringLiteral("cardRole"));
    pill->setAlignment(Qt::AlignCenter);
    pill->setStyleSheet(QStringLiteral("background:%1; color:%2; border-radius:9px; padding:2px 10px; font-size:11px; "
                                       "font-weight:700;")
                            .arg(bg, fg));
    right->addWidget(pill, 0, Qt::AlignRight);
    QLabel* state = plainLabel(active ? QStringLiteral("● Active") : QStringLiteral("● Disabled"));
    state->setObjectName(QStringLiteral("cardStatus"));
    state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    state->setStyleSheet(QStringLiteral("color:%1; font-size:11px; font-weight:700; background:transparent;")
                             .arg(active ? QStringLiteral("#16a34a") : QStringLiteral("#dc2626")));
    right->addWidget(state, 0, Qt::AlignRight);
    right->addStretch(1);
    layout->addLayout(right, 0);
    return card;
}

} // namespace RoleUi

// Creates the widgets and connections but loads nothing; the texts and lists are filled later by
// reload() and setEditMode(). The constructor calls it once and the page stack takes over the
// returned tab.
QWidget* RoleManagementWidget::buildEmployeesTab()
{
    auto* tab = new QWidget;
    auto* layout = new QHBoxLayout(tab);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(14);

    QFrame* left = RoleUi::makeCard();
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(16, 16, 16, 12);
    leftLayout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Team Members"), "h2"));
    m_countPill = makeLabel(QStringLiteral("0"), "pill");
    header->addWidget(m_countPill);
    header->addStretch(1);
    m_refreshBtn = new QPushButton(QStringLiteral("⟳  Refresh"));
    m_refreshBtn->setCursor(Qt::PointingHandCursor);
    m_refreshBtn->setToolTip(QStringLiteral("Reload the team list from the server"));
    connect(m_refreshBtn, &QPushButton::clicked, this, &RoleManagementWidget::refreshEmployees);
    header->addWidget(m_refreshBtn);
    leftLayout->addLayout(header);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("🔍  Search by name, username or email…"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &RoleManagementWidget::filterEmployees);
    leftLayout->addWidget(m_search);

    m_emptyLabel = makeLabel(QStringLiteral("No team members to show."), "muted");
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->hide();
    leftLayout->addWidget(m_emptyLabel);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("empList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMinimumHeight(420);
    m_list->setFocusPolicy(Qt::NoFocus);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &RoleManagementWidget::employeeSelected);
    leftLayout->addWidget(m_list, 1);
    layout->addWidget(left, 5);

    QFrame* right = RoleUi::makeCard();
    right->setMinimumWidth(340);
    auto* form = new QVBoxLayout(right);
    form->setContentsMargins(18, 16, 18, 16);
    form->setSpacing(10);
    m_formTitle = makeLabel(QStringLiteral("➕  Add New Employee"), "h2");
    form->addWidget(m_formTitle);
    m_formHint = makeLabel(QString(), "muted");
    m_formHint->setWordWrap(true);
    form->addWidget(m_formHint);

    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("e.g. Nadia Rahman"));
    form->addWidget(labeled(QStringLiteral("FULL NAME"), m_name));
    m_email = new QLineEdit;
    m_email->setPlaceholderText(QStringLiteral("nadia@example.com"));
    form->addWidget(labeled(QStringLiteral("EMAIL"), m_email));
    m_username = new QLineEdit;
    m_username->setPlaceholderText(QStringLiteral("login username (optional)"));
    form->addWidget(labeled(QStringLiteral("USERNAME"), m_username));

    // Caption, field and check box share one container so that setEditMode() can hide them in one
    // step when an existing employee is open.
    m_passwordBox = new QWidget;
    auto* passwordLayout = new QVBoxLayout(m_passwordBox);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(4);
    passwordLayout->addWidget(makeLabel(QStringLiteral("PASSWORD"), "fieldLabel"));
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    // The length sign-in asks of every password the cloud keeps.
    m_password->setPlaceholderText(PasswordRule::ownerHint());
    passwordLayout->addWidget(m_password);
    auto* showPassword = new QCheckBox(QStringLiteral("Show password"));
    connect(showPassword, &QCheckBox::toggled, this, [this](bool checked) {
        m_password->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
    });
    passwordLayout->addWidget(showPassword);
    form->addWidget(m_passwordBox);

    // The branch the employee works in: the one the header shows for a new employee, the
    // employee's own when one is opened. The role list is that branch's.
    m_formBranch = new QComboBox;
    m_formBranch->setObjectName(QStringLiteral("employeeBranch"));
    m_formBranchBox = labeled(QStringLiteral("BRANCH"), m_formBranch);
    form->addWidget(m_formBranchBox);
    m_role = new QComboBox;
    m_role->setObjectName(QStringLiteral("employeeRole"));
    connect(m_role, &QComboBox::currentIndexChanged, this, [this] { updateRoleHint(); });
    // activated is raised by the user's choice and not when fillFormBranches() sets the branch, so
    // opening an employee does not refill the roles twice. The current role is passed along: with
    // "br_1_viewer" chosen, a change to branch 2 looks for "br_2_viewer".
    connect(m_formBranch, &QComboBox::activated, this, [this] {
        fillFormRoles(formBranchId(), m_role->currentData().toString());
        updateRoleHint();
    });
    form->addWidget(labeled(QStringLiteral("ROLE"), m_role));
    m_roleHint = makeLabel(QString(), "muted");
    m_roleHint->setWordWrap(true);
    form->addWidget(m_roleHint);
    m_status = new QComboBox;
    // Active must stay the first entry: newEmployee() selects index 0, and employeeSelected()
    // falls back to it.
    m_status->addItem(QStringLiteral("🟢  Active"), QStringLiteral("active"));
    m_status->addItem(QStringLiteral("🔴  Disabled (cannot sign in)"), QStringLiteral("disabled"));
    form->addWidget(labeled(QStringLiteral("STATUS"), m_status));

    m_formError = makeLabel(QString(), "formError");
    m_formError->setTextFormat(Qt::PlainText);
    m_formError->setWordWrap(true);
    m_formError->hide();
    form->addWidget(m_formError);
    form->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_newEmployee = makeButton(QStringLiteral("+  New"), "secondary");
    m_saveEmployee = makeButton(QStringLiteral("💾  Save Employee"), "primary");
    buttons->addWidget(m_newEmployee);
    buttons->addWidget(m_saveEmployee, 1);
    connect(m_newEmployee, &QPushButton::clicked, this, &RoleManagementWidget::newEmployee);
    connect(m_saveEmployee, &QPushButton::clicked, this, &RoleManagementWidget::saveEmployee);
    form->addLayout(buttons);
    // The word that the save went through, beside the button pressed (the page's toast may
    // be scrolled out of sight above).
    m_formDone = makeLabel(QString(), "muted");
    m_formDone->setObjectName(QStringLiteral("employeeSaved"));
    m_formDone->setTextFormat(Qt::PlainText);
    m_formDone->setWordWrap(true);
    m_formDone->setStyleSheet(QStringLiteral("color:#15803d; font-weight:700;"));
    m_formDone->hide();
    form->addWidget(m_formDone);
    form->addStretch(1);
    layout->addWidget(right, 4);
    return tab;
}

// Hides items instead of removing them, so clearing the search brings them back without a reload.
// It also chooses the text of the empty label, which is why reload() calls it even when nothing is
// typed.
void RoleManagementWidget::filterEmployees(const QString& text)
{
    // The stored search text is lower case, so the typed text is lowered too. Blank input matches
    // everyone.
    const QString needle = text.trimmed().toLower();
    int visible = 0;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        const bool match = needle.isEmpty() || item->data(Qt::UserRole + 1).toString().contains(needle);
        item->setHidden(!match);
        if (match)
            ++visible;
    }
    // Depends on how many items are visible, while the text below depends on how many exist. That
    // separates a search without hits from a team that is empty or failed to load.
    m_emptyLabel->setVisible(visible == 0);
    // Holds the outcome of the last employee load, so reload() must have called employees() before
    // it comes here.
    const QString error = RoleManager::instance().lastEmployeesError();
    if (m_list->count() > 0)
        m_emptyLabel->setText(LanguageManager::currentText(QStringLiteral("No one matches your search.")));
    else if (error.isEmpty())
        m_emptyLabel->setText(LanguageManager::currentText(
            QStringLiteral("No team members yet.\nUse the form on the right to add your first employee.")));
    else
        m_emptyLabel->setText(LanguageManager::currentText(QStringLiteral("Could not load team members:"))
                              + QLatin1Char('\n') + LanguageManager::currentText(error));
}

// Changes texts and what can be typed, not which record is open; callers set or clear
// m_selectedUid themselves. Whether the fields are enabled at all is decided separately by
// reload().
void RoleManagementWidget::setEditMode(bool isNew)
{
    m_formTitle->setText(isNew ? QStringLiteral("➕  Add New Employee") : QStringLiteral("✏️  Edit Employee"));
    m_formHint->setText(isNew ? QStringLiteral("Create a login for a team member. They will sign in with this email / "
                                               "username and password.")
                              : QStringLiteral("Update name, username, role or status. The email and password cannot "
                                               "be changed here."));
    m_saveEmployee->setText(isNew ? QStringLiteral("💾  Create Employee") : QStringLiteral("💾  Save Changes"));
    // Read-only rather than disabled, so the address of an existing employee can still be selected
    // and copied. updateEmployee() takes neither an e-mail nor a password.
    m_email->setReadOnly(!isNew);
    m_passwordBox->setVisible(isNew);
}

void RoleManagementWidget::newEmployee()
{
    // Keeps employeeSelected() from reacting while the selection is taken away. The flag is set
    // back to false without regard to its earlier value, so this method must not be called from
    // inside reload().
    m_loading = true;
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    m_loading = false;

    // An empty uid is what makes saveEmployee() create a record instead of updating one.
    m_selectedUid.clear();
    m_name->clear();
    m_email->clear();
    m_username->clear();
    m_password->clear();
    m_status->setCurrentIndex(0);
    const BranchContext& ctx = BranchContext::instance();
    // The branch comes first because formBranchId() reads it from the combo, and the role list and
    // the default role depend on it. In branch 2 the default is "br_2_employee".
    fillFormBranches(ctx.branchId());
    fillFormRoles(formBranchId(), ctx.isSingleBranchMode() ? QStringLiteral("employee")
                                                           : QStringLiteral("br_%1_employee").arg(formBranchId()));
    m_formError->hide();
    m_formDone->hide();
    setEditMode(true);
    updateRoleHint();
    m_name->setFocus();
}

// Making the item current raises the selection signal, and through it employeeSelected() fills the
// form. If no item has the uid, selection and form stay as they are.
void RoleManagementWidget::selectEmployeeByUid(const QString& uid)
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (item->data(Qt::UserRole).toString() == uid) {
            m_list->setCurrentItem(item);
            m_list->scrollToItem(item, QAbstractItemView::EnsureVisible);
            return;
        }
    }
}

// Copies the selected employee's cached record into the form. It runs on the list's selection
// signal and is also called directly by reload(), which rebuilds the list and needs the form
// filled from the fresh record.
void RoleManagementWidget::employeeSelected()
{
    if (m_loading)
        return;
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const QString uid = selected.first()->data(Qt::UserRole).toString();
    const auto found = std::find_if(m_employeesCache.cbegin(), m_employeesCache.cend(), [&uid](const QVariantMap& e) {
        return e.value(QStringLiteral("uid")).toString() == uid;
    });
    // The list and the cache are filled together, but without a matching record there is nothing
    // to show, so the form is left alone.
    if (found == m_employeesCache.cend())
        return;
    // A reference into m_employeesCache; nothing below may start a reload, which would replace the
    // list it points into.
    const QVariantMap& record = *found;
    // A reload selects the same employee again, and the word that the save went through should
    // survive that. It disappears once another person is opened.
    if (uid != m_selectedUid)
        m_formDone->hide();
    m_selectedUid = uid;
    m_name->setText(record.value(QStringLiteral("name")).toString());
    m_email->setText(record.value(QStringLiteral("email")).toString());
    m_username->setText(record.value(QStringLiteral("username")).toString());
    m_password->clear();

    // The employee's own branch and role, whatever branch the header shows: a form that
    // showed the first role of the list instead would save it at the next press.
    int employeeBranch = record.value(QStringLiteral("branch_id")).toInt();
    // Tries the record's branch_id, then the branch named in the role id, then the header's
    // branch. A missing branch_id reads as 0, so a record with just "br_3_viewer" opens in branch
    // 3.
    if (employeeBranch < 1)
        employeeBranch = branchOfRoleId(record.value(QStringLiteral("role_id")).toString());
    if (employeeBranch < 1)
        employeeBranch = BranchContext::instance().branchId();
    fillFormBranches(employeeBranch);
    // Asks formBranchId() instead of reusing employeeBranch: if that branch could not be offered,
    // the combo shows another one, and the roles must belong to the branch that is shown.
    fillFormRoles(formBranchId(), displayRoleId(record, formBranchId()));
    // Lowered because findData() compares exactly: "Disabled" would otherwise miss the entry
    // "disabled". A record without a status is shown as active.
    const QString status = (record.contains(QStringLiteral("status")) ? record.value(QStringLiteral("status")).toString()
                                                                       : QStringLiteral("active"))
                               .toLower();
    const int statusIndex = m_status->findData(status);
    m_status->setCurrentIndex(statusIndex >= 0 ? statusIndex : 0);
    m_formError->hide();
    setEditMode(false);
    updateRoleHint();
}

// Hides the success note first, so the form does not report a success and an error side by side.
void RoleManagementWidget::showFormError(const QString& text)
{
    m_formDone->hide();
    m_formError->setText(QStringLiteral("⚠  ") + text);
    m_formError->show();
}

// Checks the input, hands it to RoleManager and then reloads, so the form ends up showing what was
// stored. Each failed check returns before anything is sent and leaves the typed values in place.
void RoleManagementWidget::saveEmployee()
{
    m_formError->hide();
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString username = m_username->text().trimmed();
    const QString roleId = m_role->currentData().toString();
    // Noted once at the start, because m_selectedUid can change during the reload further down
    // while the later steps still need to know what kind of save this was.
    const bool creating = m_selectedUid.isEmpty();

    if (name.isEmpty()) {
        showFormError(QStringLiteral("Please enter the employee's full name."));
        m_name->setFocus();
        return;
    }
    // The role is empty when the combo has no entries, for example when no roles could be loaded
    // for the branch.
    if (roleId.isEmpty()) {
        showFormError(QStringLiteral("Please choose a role for this employee."));
        return;
    }
    // Asks just for an "@" and a "." somewhere in the text. An existing employee skips this and
    // the password check, because neither value is sent on an update.
    if (creating && (!email.contains(QLatin1Char('@')) || !email.contains(QLatin1Char('.')))) {
        showFormError(QStringLiteral("Please enter a valid email address."));
        m_email->setFocus();
        return;
    }
    if (creating && !PasswordRule::ownerPasswordLongEnough(m_password->text())) {
        showFormError(PasswordRule::ownerRefusal());
        m_password->setFocus();
        return;
    }

    RoleManager& rm = RoleManager::instance();
    // The branch shown in the form, which can differ from the one in the page header.
    const int branchId = formBranchId();
    QString error;
    const bool saved = creating ? rm.createEmployee(name, email, username, m_password->text(), roleId, &error, branchId)
                                : rm.updateEmployee(m_selectedUid, name, username, roleId,
                                                    m_status->currentData().toString(), &error, branchId);
    // RoleManager's own message is preferred; the general sentence covers a failure that came
    // without one.
    if (!saved) {
        showFormError(error.isEmpty() ? QStringLiteral("Could not save the employee.") : error);
        return;
    }

    rm.loadCurrentEmployee(true);
    const QString savedEmail = email.toLower();
    QString uid = m_selectedUid;
    reload();
    if (creating) {
        uid.clear();
        for (const QVariantMap& employee : std::as_const(m_employeesCache)) {
            if (employee.value(QStringLiteral("email")).toString().toLower() == savedEmail) {
                uid = employee.value(QStringLiteral("uid")).toString();
                break;
            }
        }
        if (uid.isEmpty()) {
            // Created all the same: the list shows it once it can be read again.
            const QString reason = rm.lastEmployeesError();
            const QString done = QStringLiteral("✅  Employee created successfully. The list could not be refreshed yet: ")
                                 + (reason.isEmpty() ? QStringLiteral("press refresh or reopen Settings.") : reason);
            showToast(done, true);
            m_formDone->setText(done);
            m_formDone->show();
            return;
        }
    }
    // For a new employee this switches the form to edit mode and sets m_selectedUid, so another
    // press of Save updates the record instead of creating a second one.
    selectEmployeeByUid(uid);
    const QString done = creating ? QStringLiteral("✅  Employee created successfully.")
                                  : QStringLiteral("✅  Employee updated successfully.");
    showToast(done, true);
    // Has to come after the selection: opening a uid other than the previous one hides this label.
    m_formDone->setText(done);
    m_formDone->show();
}

// The form's branch, or the header's when there is one branch, when the combo has not been built
// yet or when it is empty. reload(), newEmployee() and employeeSelected() fill the branch combo
// before they rely on this.
int RoleManagementWidget::formBranchId() const
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isSingleBranchMode() || !m_formBranch || m_formBranch->currentIndex() < 0)
        return ctx.branchId();
    return m_formBranch->currentData().toInt();
}

// Offers the branches the user may manage and tries to select branchId. If that branch is not
// among the available ones, the first entry stays selected, so callers ask formBranchId() for the
// actual result.
void RoleManagementWidget::fillFormBranches(int branchId)
{
    const BranchContext& ctx = BranchContext::instance();
    m_formBranchBox->setVisible(!ctx.isSingleBranchMode());
    const QSignalBlocker block(m_formBranch);
    m_formBranch->clear();
    const RoleManager& rm = RoleManager::instance();
    for (const QVariantMap& branch : ctx.availableBranches()) {
        const int id = branch.value(QStringLiteral("id")).toInt();
        // The requested branch is listed even without the right to manage it, so an opened
        // employee is shown in their own branch and not in some other one.
        if (id > 0 && (id == branchId || rm.isAdminLike() || rm.canManageBranch(id)))
            m_formBranch->addItem(branch.value(QStringLiteral("name")).toString(), id);
    }
    const int index = m_formBranch->findData(branchId);
    if (index >= 0)
        m_formBranch->setCurrentIndex(index);
}

void RoleManagementWidget::fillFormRoles(int branchId, const QString& roleId)
{
    const BranchContext& ctx = BranchContext::instance();
    QString wanted = roleId;
    // A branch role of another branch is the same role here ("br_1_cashier" in branch 2 is
    // "br_2_cashier").
    const int named = branchOfRoleId(wanted);
    // The search for the underscore starts at index 3, past "br_", and the rest is kept whole. For
    // "br_1_sales_manager" it is found at 4, mid(5) gives "sales_manager", and in branch 2 the
    // result is "br_2_sales_manager". With a single branch the id is not changed.
    if (!ctx.isSingleBranchMode() && named > 0 && named != branchId)
        wanted = QStringLiteral("br_%1_%2").arg(branchId).arg(wanted.mid(wanted.indexOf(QLatin1Char('_'), 3) + 1));
    // Without this each refill would run updateRoleHint() on half-filled contents. The price is
    // that callers must refresh the hint themselves afterwards.
    const QSignalBlocker block(m_role);
    m_role->clear();
    // Must be worked out as in reload(), since it tells which branch the cached roles belong to.
    const int shown = ctx.isAllBranches() ? 0 : ctx.branchId();
    QList<QVariantMap> roles;
    // The cache already holds the roles of the branch in the header, in display order, so they are
    // reused. Another branch is asked for separately and keeps the order RoleManager returns.
    if (branchId == shown) {
        for (const QString& id : std::as_const(m_roleOrder))
            roles << m_rolesCache.value(id);
    } else {
        roles = RoleManager::instance().roles(true, branchId);
    }
    for (const QVariantMap& role : std::as_const(roles)) {
        const QString id = role.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;
        const QString name = role.value(QStringLiteral("name")).toString();
        m_role->addItem(name.isEmpty() ? RoleCatalogue::displayName(id) : name, id);
    }
    // Looks for the role translated to this branch first and for the id exactly as given second,
    // which covers a branch that offers the role under its plain name.
    int index = m_role->findData(wanted);
    if (index < 0)
        index = m_role->findData(roleId);
    if (index < 0 && !roleId.isEmpty()) {
        // A role this list does not offer is still the employee's: it shows as it is.
        m_role->addItem(RoleCatalogue::displayName(roleId), roleId);
        // The added entry is the last one. It carries the original id, so saving without touching
        // the role sends back the id the form was given.
        index = m_role->count() - 1;
    }
    // No index is left just when roleId was empty; then the first role is chosen, and an empty
    // combo stays without a selection.
    m_role->setCurrentIndex(index >= 0 ? index : 0);
}

// Counts the modules whose "<module>.view" permission is true; other actions do not add to the
// count. A role with view on two modules and another action on a third gives 2.
int RoleManagementWidget::moduleCountForRole(const QString& roleId) const
{
    const QStringList modules = RoleManager::moduleNames();
    if (isLockedRole(roleId))
        return int(modules.size());
    QVariantMap permissions = m_rolesCache.value(roleId).value(QStringLiteral("permissions")).toMap();
    // A role that is not in the cache, or has no permissions stored, is counted by its defaults. A
    // stored map whose values are false is not empty, so it counts as 0 and the defaults stay out
    // of it.
    if (permissions.isEmpty())
        permissions = RoleManager::defaultPermissionsForRole(roleId);
    int count = 0;
    for (const QString& module : modules) {
        if (permissions.value(module + QStringLiteral(".view")).toBool())
            ++count;
    }
    return count;
}

// Runs when the role combo changes and again after fills that block its signals. While reload()
// empties the combo it is called with no current role, which clears the hint.
void RoleManagementWidget::updateRoleHint()
{
    const QString roleId = m_role->currentData().toString();
    if (roleId.isEmpty()) {
        m_roleHint->clear();
        return;
    }
    const int total = int(RoleManager::moduleNames().size());
    // The suffix test below matches both "branch_admin" and a copy such as "br_2_branch_admin".
    // Texts are translated before arg() fills in the numbers, because the lookup needs the
    // sentence with its %1 and %2 still in place.
    if (isLockedRole(roleId))
        m_roleHint->setText(LanguageManager::currentText(QStringLiteral("🔓  Full access to all %1 modules.")).arg(total));
    else if (roleId.endsWith(QLatin1String("branch_admin")))
        m_roleHint->setText(LanguageManager::currentText(
            QStringLiteral("🔑  Full access to this branch's modules. Edit permissions in Roles & Permissions.")));
    else
        m_roleHint->setText(LanguageManager::currentText(
                                QStringLiteral("🔑  Can open %1 of %2 modules. Change this in the “Roles & Permissions” tab."))
                                .arg(moduleCountForRole(roleId))
                                .arg(total));
}
