/*
 * Builds the shared form pieces, sets up date popups and gives number boxes a blank zero.
 * setupCalendar() sets the date box at once but leaves its calendar to a CalendarOnOpen filter,
 * which runs the setup at the first press or key and then goes. In both number boxes
 * textFromValue(), valueFromText() and validate() must agree that blank text means zero; the last
 * two use bareText() to tell when a text is blank.
 */
#include "ui/uistyle.h"

#include "ui/fuzzyzero.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <cmath>

namespace UiStyle {

// The wrapper takes the control over and deletes it with itself. A null control leaves a group
// with the label alone.
QWidget* fieldGroup(const QString& labelText, QWidget* control, QWidget* parent)
{
    auto* wrap = new QWidget(parent);
    auto* layout = new QVBoxLayout(wrap);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(makeLabel(labelText, wrap));
    if (control) {
        control->setParent(wrap);
        layout->addWidget(control);
    }
    return wrap;
}

QVBoxLayout* pageLayout(QWidget* page)
{
    // This becomes the page's own layout, so the page must not have one yet.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(18);
    return layout;
}

QFrame* makeToolbar(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("toolbar"));
    frame->setStyleSheet(card());
    return frame;
}

QLineEdit* makeLineEdit(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(38);
    edit->setClearButtonEnabled(true);
    return edit;
}

QComboBox* makeCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setMinimumHeight(38);
    return combo;
}

QLabel* makeLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(labelStyle());
    return label;
}

namespace {

// Set up the calendar of the box it is made on, at the box's first press or key.
class CalendarOnOpen : public QObject
{
public:
    CalendarOnOpen(QDateEdit* box, std::function<void(QCalendarWidget*)> setup)
        : QObject(box)
        , m_box(box)
        , m_setup(std::move(setup))
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_box
            && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::KeyPress)) {
            // Taken off before the setup runs, so that later presses and keys do not run it again.
            m_box->removeEventFilter(this);
            // calendarWidget() makes the calendar on first use, and gives null while the box has
            // no calendar popup; the setup is then dropped.
            if (QCalendarWidget* cal = m_box->calendarWidget())
                m_setup(cal);
            // A plain delete would destroy m_setup and this object while its own eventFilter() is
            // still running.
            deleteLater();
        }
        // The event goes on to the box, so the press that ran the setup can also open the popup.
        return false;
    }

private:
    QDateEdit* m_box;
    std::function<void(QCalendarWidget*)> m_setup;
};

} // namespace

// Each call adds a filter of its own and Qt runs the one installed last first, so where two setups
// set the same property the earlier call's value stays.
void whenCalendarOpens(QDateEdit* de, std::function<void(QCalendarWidget*)> setup)
{
    if (!de || !setup)
        return;
    new CalendarOnOpen(de, std::move(setup));
}

void setupCalendar(QDateEdit* de)
{
    if (!de)
        return;
    de->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    de->setCalendarPopup(true);
    whenCalendarOpens(de, [](QCalendarWidget* cal) {
        cal->setMinimumSize(320, 250);
        cal->setGridVisible(false);
        cal->setNavigationBarVisible(true);
        cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        cal->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
        cal->setFirstDayOfWeek(Qt::Sunday);

        QTextCharFormat header;
        header.setForeground(QColor(QStringLiteral("#64748B")));
        header.setFontWeight(QFont::Bold);
        cal->setHeaderTextFormat(header);

        // Friday is the weekly holiday here; Saturday and Sunday are ordinary working days.
        QTextCharFormat workday;
        workday.setForeground(QColor(QStringLiteral("#0F172A")));
        // QCalendarWidget shows Saturday and Sunday in red by default, so both need a format of
        // their own.
        cal->setWeekdayTextFormat(Qt::Saturday, workday);
        cal->setWeekdayTextFormat(Qt::Sunday, workday);
        QTextCharFormat holiday;
        holiday.setForeground(QColor(QStringLiteral("#DC2626")));
        cal->setWeekdayTextFormat(Qt::Friday, holiday);

        cal->setStyleSheet(calendarStyle());
    });
}

namespace {

void selectAllWhenEmpty(QLineEdit* edit, bool isZero)
{
    // A selection already made, such as the one Tab leaves, is kept.
    if (isZero && edit && !edit->hasSelectedText())
        edit->selectAll();
}

// The typed number without the box's prefix and suffix, blanks removed.
QString bareText(const QString& prefix, const QString& suffix, QString text)
{
    // Trimming first can cut a blank that belongs to the prefix or suffix, so these are compared
    // trimmed too. With the suffix " kg", "5 kg" loses "kg" and gives "5", while " kg" alone
    // becomes "kg" and then empty, which the callers read as zero.
    text = text.trimmed();
    if (!prefix.isEmpty() && text.startsWith(prefix.trimmed()))
        text = text.mid(prefix.trimmed().size());
    if (!suffix.isEmpty() && text.endsWith(suffix.trimmed()))
        text.chop(suffix.trimmed().size());
    return text.trimmed();
}

} // namespace

ZeroAwareSpinBox::ZeroAwareSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSpecialValueText(QString());
}

ZeroAwareSpinBox::~ZeroAwareSpinBox() = default;

void ZeroAwareSpinBox::mousePressEvent(QMouseEvent* event)
{
    QSpinBox::mousePressEvent(event);
    // value() is read after the base class has handled the press: one that steps 0 up to 1 selects
    // nothing.
    selectAllWhenEmpty(lineEdit(), value() == 0);
}

void ZeroAwareSpinBox::focusInEvent(QFocusEvent* event)
{
    QSpinBox::focusInEvent(event);
    selectAllWhenEmpty(lineEdit(), value() == 0);
}

int ZeroAwareSpinBox::valueFromText(const QString& text) const
{
    if (bareText(prefix(), suffix(), text).isEmpty())
        return 0;
    return QSpinBox::valueFromText(text);
}

QString ZeroAwareSpinBox::textFromValue(int value) const
{
    if (value == 0)
        return QString();
    return QSpinBox::textFromValue(value);
}

QValidator::State ZeroAwareSpinBox::validate(QString& text, int& pos) const
{
    // QSpinBox alone takes a missing number for unfinished input (Intermediate); accepted here, a
    // cleared box can be left and counts as 0.
    if (bareText(prefix(), suffix(), text).isEmpty())
        return QValidator::Acceptable;
    return QSpinBox::validate(text, pos);
}

ZeroAwareDoubleSpinBox::ZeroAwareDoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSpecialValueText(QString());
}

ZeroAwareDoubleSpinBox::~ZeroAwareDoubleSpinBox() = default;

void ZeroAwareDoubleSpinBox::mousePressEvent(QMouseEvent* event)
{
    QDoubleSpinBox::mousePressEvent(event);
    selectAllWhenEmpty(lineEdit(), fuzzyZero(value()));
}

void ZeroAwareDoubleSpinBox::focusInEvent(QFocusEvent* event)
{
    QDoubleSpinBox::focusInEvent(event);
    selectAllWhenEmpty(lineEdit(), fuzzyZero(value()));
}

double ZeroAwareDoubleSpinBox::valueFromText(const QString& text) const
{
    if (bareText(prefix(), suffix(), text).isEmpty())
        return 0.0;
    return QDoubleSpinBox::valueFromText(text);
}

QString ZeroAwareDoubleSpinBox::textFromValue(double value) const
{
    // Whatever fuzzyZero() takes for zero is shown blank, and valueFromText() reads that blank
    // back as exactly 0.0.
    if (fuzzyZero(value))
        return QString();
    return QDoubleSpinBox::textFromValue(value);
}

QValidator::State ZeroAwareDoubleSpinBox::validate(QString& text, int& pos) const
{
    if (bareText(prefix(), suffix(), text).isEmpty())
        return QValidator::Acceptable;
    return QDoubleSpinBox::validate(text, pos);
}

} // namespace UiStyle

void UiStyle::clearLayout(QLayout* layout, bool later)
{
    if (!layout)
        return;
    // The items behind move down as each one is taken, so index 0 is right until takeAt() gives
    // null. The layout itself stays and can be filled again.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // With `later` the widget lives on until the event loop deletes it; hidden, it does
            // not show among new contents meanwhile.
            w->hide();
            if (later)
                w->deleteLater();
            else
                delete w;
        }
        // Deleting a widget's item does not delete the widget, hence the separate step above.
        delete item;
    }
}
