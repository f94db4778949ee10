/*
 * Lets the cashier add a customer, a waiter or a table in a small dialog while an order is being
 * entered, and do sums in a calculator window. The three additions follow one path: permission,
 * form, check, save, then selecting the new record in the order header so that the order uses it.
 * runQuickForm lays out and runs their forms, and a record is saved only after its form was
 * accepted. The calculator keeps its expression as display text and passes it to evalExpr, whose
 * result is written back through calcText.
 */
#include "pages/restaurant/restaurantkit.h"
#include "pages/restaurant/restaurantwidget.h"

#include "pages/shared/customerpicker.h"

#include "data/databasemanager.h"
#include "data/hr/hremployees.h"
#include "restaurant/restaurantservice.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <QLocale>

// The order header's quick additions (a missing customer or table, saved without leaving
// the order) and the cashier's pocket calculator. Each dialog closes before its input is
// looked at, so a refusal is a toast on the workspace and the typed values are dropped.

namespace RK = RestaurantKit;

namespace RestaurantKit {

// Splits the text into numbers and operators, works out products and quotients, then adds and
// subtracts from left to right. Failure gives 0.0 with ok set to false, so a caller needs ok to
// tell it from a true zero; ok may be null. Characters that are no digit, point or operator are
// skipped.
double evalExpr(const QString& text, bool* ok)
{
    auto fail = [ok] {
        if (ok)
            *ok = false;
        return 0.0;
    };
    QList<double> numbers;
    QList<QChar> ops;
    QString number;
    // Closes the number collected so far. An empty text, a lone minus or two decimal points do not
    // convert, which is how a doubled or trailing operator and an empty expression are refused.
    // The C locale keeps the point as decimal sign whatever the system's language.
    auto takeNumber = [&]() {
        bool good = false;
        const double v = QLocale::c().toDouble(number, &good);
        if (!good)
            return false;
        numbers.append(v);
        number.clear();
        return true;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() || c == QLatin1Char('.')) {
            number.append(c);
            continue;
        }
        const bool isOp = c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('*')
                          || c == QLatin1Char('/');
        if (!isOp)
            continue;
        // A minus that opens the text or follows an operator is the number's sign.
        if (c == QLatin1Char('-') && number.isEmpty()
            && (i == 0 || (!ops.isEmpty() && ops.size() == numbers.size()))) {
            number.append(c);
            continue;
        }
        if (!takeNumber())
            return fail();
        ops.append(c);
    }
    // The last number has no operator after it and is taken here. There is now exactly one number
    // more than operators, which makes the i + 1 lookups and first() below valid.
    if (!takeNumber())
        return fail();

    // Each product or quotient replaces its left number, and the right number and the operator are
    // removed. The index stays put after that, so chains run left to right: 8/4/2 becomes 2/2 and
    // then 1. For 2+3*4 the plus is passed over, 3*4 turns into 12, and the sum below gives 14.
    for (int i = 0; i < ops.size();) {
        const QChar op = ops.at(i);
        if (op == QLatin1Char('*') || op == QLatin1Char('/')) {
            const double right = numbers.at(i + 1);
            // qFuzzyIsNull also catches a divisor within a tiny distance of zero, such as the
            // remainder of an earlier step, not just an exact 0.
            if (op == QLatin1Char('/') && qFuzzyIsNull(right))
                return fail();
            numbers[i] = op == QLatin1Char('*') ? numbers.at(i) * right : numbers.at(i) / right;
            numbers.removeAt(i + 1);
            ops.removeAt(i);
        } else {
            ++i;
        }
    }
    // Only plus and minus are left here, so whatever is not a plus is subtracted.
    double result = numbers.first();
    for (int i = 0; i < ops.size(); ++i)
        result = ops.at(i) == QLatin1Char('+') ? result + numbers.at(i + 1) : result - numbers.at(i + 1);
    if (ok)
        *ok = true;
    return result;
}

// Twelve significant digits hide the rounding noise of doubles: 0.1+0.2 shows as 0.3 and not with
// a stray digit far behind the point.
QString calcText(double value)
{
    return QString::number(value, 'g', 12);
}

} // namespace RestaurantKit

namespace {

// The floor box's entry that asks for a new floor.
constexpr int kNewFloor = -1;

QLineEdit* quickLine(QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setMinimumHeight(34);
    return e;
}

// Captions and fields row by row, then Save and Cancel across both columns; true when
// the dialog was saved.
bool runQuickForm(QDialog& dlg, const QList<std::pair<QString, QWidget*>>& fields)
{
    // The fields are children of the caller's dialog, and the dialog stays with the caller, so the
    // entered values can still be read after this returns. Nothing is validated here: Save accepts
    // whatever was typed, and the callers check it.
    auto* grid = new QGridLayout(&dlg);
    for (int r = 0; r < fields.size(); ++r) {
        grid->addWidget(new QLabel(fields.at(r).first, &dlg), r, 0);
        grid->addWidget(fields.at(r).second, r, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
    // The row after the last field: three fields fill rows 0 to 2 and the buttons go in row 3.
    grid->addWidget(buttons, int(fields.size()), 0, 1, 2);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    return Dialogs::exec(&dlg) == QDialog::Accepted;
}

} // namespace

void RestaurantWidget::addCustomerDialog()
{
    // Checked before the dialog opens, so nobody types a customer that cannot be kept.
    if (!RK::perm(QStringLiteral("customers.create"))) {
        RK::toast(this, QStringLiteral("You do not have permission to add customers."), true);
        return;
    }
    // The short form of the order page; the customer it saves is the order's, by its id
    // (two customers may share a name).
    m_customerPicker->addNew([this]() -> QString {
        QDialog dlg(this);
        dlg.setObjectName(QStringLiteral("rstNewCustomerDialog"));
        dlg.setWindowTitle(QStringLiteral("New Customer"));
        dlg.setMinimumWidth(360);
        QLineEdit* name = quickLine(&dlg);
        name->setObjectName(QStringLiteral("rstQuickCustomerName"));
        QLineEdit* phone = quickLine(&dlg);
        phone->setObjectName(QStringLiteral("rstQuickCustomerPhone"));
        QLineEdit* address = quickLine(&dlg);
        address->setObjectName(QStringLiteral("rstQuickCustomerAddress"));
        if (!runQuickForm(dlg, {{QStringLiteral("Name *"), name},
                                {QStringLiteral("Phone"), phone},
                                {QStringLiteral("Address"), address}}))
            return QString();

        // The trimmed name is both checked and stored, so a name made of spaces is refused as
        // missing.
        const QString customerName = name->text().trimmed();
        if (customerName.isEmpty()) {
            RK::toast(this, QStringLiteral("Customer name is required."), true);
            return QString();
        }
        // The form does not ask for a type, so the customer is stored as a Retail Customer.
        const QString code = DatabaseManager::instance().addCustomer(
            {{QStringLiteral("name"), customerName},
             {QStringLiteral("phone"), phone->text().trimmed()},
             {QStringLiteral("address"), address->text().trimmed()},
             {QStringLiteral("customer_type"), QStringLiteral("Retail Customer")}});
        if (code.isEmpty()) {
            RK::toast(this, QStringLiteral("Could not save customer (phone may already exist)."), true);
            return QString();
        }
        RK::toast(this, LanguageManager::currentText(QStringLiteral("Customer %1 added")).arg(code), false);
        return code;
    });
}

// Creates an employee record with the designation Waiter, which takes the staff permission
// hr.create and not a restaurant one. Unlike the customer and table forms, it does not check the
// entered text itself: HrEmployees::create decides, and its own message is shown on refusal.
void RestaurantWidget::addWaiterDialog()
{
    if (!RK::perm(QStringLiteral("hr.create"))) {
        RK::toast(this, QStringLiteral("You do not have permission to add staff."), true);
        return;
    }
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstNewWaiterDialog"));
    dlg.setWindowTitle(QStringLiteral("New Waiter"));
    dlg.setMinimumWidth(360);
    QLineEdit* name = quickLine(&dlg);
    name->setObjectName(QStringLiteral("rstQuickWaiterName"));
    QLineEdit* phone = quickLine(&dlg);
    phone->setObjectName(QStringLiteral("rstQuickWaiterPhone"));
    if (!runQuickForm(dlg, {{QStringLiteral("Name *"), name}, {QStringLiteral("Phone *"), phone}}))
        return;
    // A waiter of this branch from today, on the restaurant's staff; the HR page keeps the
    // rest of the record (salary, joining date) for later.
    HrEmployees::Terms terms;
    terms.department = QStringLiteral("Restaurant");
    terms.designation = QStringLiteral("Waiter");
    terms.joiningDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const HrEmployees::Outcome made = HrEmployees::create(name->text(), phone->text(), terms);
    if (!made.ok) {
        RK::toast(this, made.text, true);
        return;
    }
    // The lookups are reloaded before the search because the waiter box was filled before this
    // employee existed.
    reloadLookups();
    // The name is trimmed for the search, so spaces typed around it do not hide the entry. If it
    // is not found, the earlier selection stays.
    const int at = m_waiter->findText(name->text().trimmed(), Qt::MatchExactly);
    if (at >= 0) {
        m_waiter->setCurrentIndex(at);
        // The id is also kept on the box as a property, so it has to be set together with the
        // selection.
        m_waiter->setProperty("chosenWaiter", m_waiter->currentData());
    }
    RK::toast(this, LanguageManager::currentText(QStringLiteral("Waiter %1 added")).arg(name->text().trimmed()), false);
}

// Saves a table and, if asked, a new floor for it first. The floor id has three kinds of value
// here: 1 or more is a stored floor, 0 is no floor and kNewFloor is the request to make one.
// kNewFloor must be replaced by a real id or 0 before the table is saved.
void RestaurantWidget::addTableDialog()
{
    if (!RK::perm(QStringLiteral("restaurant.tables.manage"))) {
        RK::toast(this, QStringLiteral("You do not have permission to do this in the restaurant module."), true);
        return;
    }
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstAddTableDialog"));
    dlg.setWindowTitle(QStringLiteral("Add Table"));
    dlg.setMinimumWidth(320);
    auto* floor = new QComboBox(&dlg);
    floor->setObjectName(QStringLiteral("rstQuickTableFloor"));
    floor->setMinimumHeight(34);
    for (const QVariantMap& f : service.floors())
        floor->addItem(f.value(QStringLiteral("name")).toString(), f.value(QStringLiteral("id")).toInt());
    // Without any floor a table can still be saved, under floor id 0. This entry also keeps the
    // new floor entry from being the one selected at the start.
    if (floor->count() == 0)
        floor->addItem(QStringLiteral("\u2014 no floor \u2014"), 0);
    // A floor of its own is made here too, so a new room needs no trip to the settings.
    floor->addItem(QStringLiteral("+ New floor\u2026"), kNewFloor);
    floor->setCurrentIndex(0);
    QLineEdit* name = quickLine(&dlg);
    name->setObjectName(QStringLiteral("rstQuickTableName"));
    name->setPlaceholderText(QStringLiteral("e.g. 1, 2, A1, VIP-1"));
    auto* seats = new QSpinBox(&dlg);
    seats->setObjectName(QStringLiteral("rstQuickTableSeats"));
    seats->setMinimumHeight(34);
    seats->setRange(1, 100);
    seats->setValue(4);
    if (!runQuickForm(dlg, {{QStringLiteral("Floor *"), floor},
                            {QStringLiteral("Table name *"), name},
                            {QStringLiteral("Seats"), seats}}))
        return;

    const QString tableName = name->text().trimmed();
    // The table name is checked before the floor is dealt with, so a missing name does not leave a
    // new floor behind.
    if (tableName.isEmpty()) {
        RK::toast(this, QStringLiteral("Table name is required."), true);
        return;
    }
    int floorId = floor->currentData().toInt();
    QString err;
    if (floorId == kNewFloor) {
        bool ok = false;
        const QString floorName =
            Dialogs::getText(this, QStringLiteral("New Floor"), QStringLiteral("Floor name:"), QLineEdit::Normal, QString(),
                             &ok)
                .trimmed();
        // Cancelling the floor question drops the whole addition, the table included.
        if (!ok)
            return;
        if (floorName.isEmpty()) {
            RK::toast(this, QStringLiteral("Floor name is required."), true);
            return;
        }
        // The new floor is numbered after the existing ones: with two floors it gets sort order 3.
        if (!service.saveFloor({{QStringLiteral("name"), floorName},
                                {QStringLiteral("sort_order"), service.floors().size() + 1},
                                {QStringLiteral("active"), 1}},
                               &err)) {
            RK::toast(this, err.isEmpty() ? QStringLiteral("Could not save the floor.") : err, true);
            return;
        }
        // saveFloor reports success but no id, so the floor is looked up again by its name. When
        // several floors share the name the highest id is taken: of 3 and 7 it is 7. Without a
        // match the id stays 0 and the table has no floor.
        floorId = 0;
        for (const QVariantMap& f : service.floors()) {
            if (f.value(QStringLiteral("name")).toString() == floorName)
                floorId = std::max(floorId, f.value(QStringLiteral("id")).toInt());
        }
    }
    // The sort order is the count from tables(-1) plus one, so after twelve tables the new one
    // gets 13.
    const bool saved = service.saveTable({{QStringLiteral("name"), tableName},
                                          {QStringLiteral("seats"), seats->value()},
                                          {QStringLiteral("floor_id"), floorId},
                                          {QStringLiteral("active"), 1},
                                          {QStringLiteral("sort_order"), service.tables(-1).size() + 1}},
                                         &err);
    if (!saved) {
        RK::toast(this, err.isEmpty() ? QStringLiteral("Could not save the table.") : err, true);
        return;
    }
    reloadLookups();
    // The search is narrowed to the chosen floor, since a table called 1 may stand on more than
    // one floor; with no floor it passes -1. The box is then set by id, as its texts need not
    // equal the bare table name.
    for (const QVariantMap& t : service.tables(floorId >= 1 ? floorId : -1)) {
        if (t.value(QStringLiteral("name")).toString() == tableName) {
            m_table->setCurrentIndex(
                m_table->findData(t.value(QStringLiteral("id")).toInt(), Qt::UserRole, Qt::MatchExactly));
            break;
        }
    }
    RK::toast(this, LanguageManager::currentText(QStringLiteral("Table %1 added")).arg(tableName), false);
}

// A modal calculator that reads and changes nothing of the order. Its only state is the text on
// the display, which is gone when the dialog closes.
void RestaurantWidget::openCalculator()
{
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstCalculatorDialog"));
    dlg.setWindowTitle(QStringLiteral("Calculator"));
    dlg.setFixedSize(300, 380);
    auto* lay = new QVBoxLayout(&dlg);
    auto* display = new QLineEdit(&dlg);
    display->setObjectName(QStringLiteral("rstCalcDisplay"));
    // Read only, so the text changes through the keys below and not by typing into the field.
    display->setReadOnly(true);
    display->setAlignment(Qt::AlignRight);
    display->setMinimumHeight(52);
    display->setStyleSheet(QStringLiteral("QLineEdit{font-size:24px;font-weight:700;border:1px solid #DDE1E8;"
                                          "border-radius:6px;padding:0 10px;}"));
    lay->addWidget(display);
    auto* grid = new QGridLayout;
    lay->addLayout(grid);
    // The order of this list is the layout, filled row by row in four columns. Key 15, the plus,
    // lands in row 3 and column 3, and the last two, C and =, start row 4. Adding or moving a key
    // shifts those after it.
    static const char* const keys[] = {"7", "8", "9", "/", "4", "5", "6", "*", "1",
                                       "2", "3", "-", "0", ".", "\u232B", "+", "C", "="};
    const QString digits = QStringLiteral("0123456789.");
    int index = 0;
    for (const char* key : keys) {
        const QString text = QString::fromUtf8(key);
        auto* b = new QPushButton(text, &dlg);
        b->setObjectName(QStringLiteral("rstCalcKey"));
        b->setMinimumHeight(48);
        // Digits and the point share one colour and the remaining keys get the other.
        const bool digit = digits.contains(text);
        b->setStyleSheet(RK::btnCss(digit ? QStringLiteral("#64748B") : QLatin1String(RK::C_NEW),
                                    QStringLiteral("#fff"), 6, 18));
        grid->addWidget(b, index / 4, index % 4);
        ++index;
        // The key's text is captured by value because the loop variable is gone by the time the
        // key is pressed.
        connect(b, &QPushButton::clicked, display, [display, text] {
            const QString error = QStringLiteral("Error");
            if (text == QLatin1String("C")) {
                display->clear();
            } else if (text == QStringLiteral("\u232B")) {
                // chopped must not be asked for more characters than the text has, so an empty
                // display chops 0.
                display->setText(display->text().chopped(display->text().isEmpty() ? 0 : 1));
            } else if (text == QLatin1String("=")) {
                // The result replaces the expression and can be carried on from: 2+3*4 shows 14,
                // and +1 then makes it 14+1. An expression that fails shows the error word
                // instead.
                bool ok = false;
                const double v = RK::evalExpr(display->text(), &ok);
                display->setText(ok ? RK::calcText(v) : error);
            } else {
                // After an error the next digit or operator starts a new expression rather than
                // being added to the error word.
                display->setText((display->text() == error ? QString() : display->text()) + text);
            }
        });
    }
    Dialogs::exec(&dlg);
}
