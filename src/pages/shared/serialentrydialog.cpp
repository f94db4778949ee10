/*
 * Builds a modal dialog of one-line serial editors and turns their text into a checked list. The
 * constructor lays out the window and fills it through addRow, which registers each editor in
 * `edits`, the ordered list that the key filter, the counter and the OK check work from. Typing
 * refreshes the count line, Enter walks down the rows, and onOk fills m_serials and closes the
 * dialog as accepted. A refused check leaves the dialog open with m_serials empty, so the rows can
 * be corrected and OK pressed again.
 */
#include "pages/shared/serialentrydialog.h"

#include "data/stock/serialregister.h"

#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

SerialEntryDialog::SerialEntryDialog(const QString& itemName, int startRows, QWidget* parent,
                                     const QStringList& existing, int requiredCount)
    : QDialog(parent)
    , m_requiredCount(requiredCount)
{
    setWindowTitle(QStringLiteral("Enter Serials — ") + itemName);
    setMinimumSize(460, 380);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* explain = new QLabel(this);
    explain->setObjectName(QStringLiteral("serialExplain"));
    explain->setTextFormat(Qt::RichText);
    explain->setWordWrap(true);
    // The label renders rich text, so the item name is escaped: a name holding "<" would otherwise
    // be read as markup.
    QString text = QStringLiteral("Enter serial numbers for <b>%1</b><br><span style='color:#6c757d'>Press <b>Enter</b> "
                                  "to go to the next row. Quantity = number of serials entered.</span>")
                       .arg(itemName.toHtmlEscaped());
    layout->addWidget(explain);

    countLabel = new QLabel(QStringLiteral("0 serials"), this);
    countLabel->setObjectName(QStringLiteral("serialCount"));
    countLabel->setStyleSheet(QStringLiteral("font-weight:600; color:#0d6efd;"));
    layout->addWidget(countLabel);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* rowsHost = new QWidget(scroll);
    rowsLayout = new QVBoxLayout(rowsHost);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(6);
    // The stretch stays the last entry of the layout and keeps a few rows packed at the top;
    // addRow relies on it being there.
    rowsLayout->addStretch();
    scroll->setWidget(rowsHost);
    layout->addWidget(scroll, 1);

    auto* addButton = new QPushButton(QStringLiteral("+ Add serial row"), this);
    addButton->setObjectName(QStringLiteral("btnSecondary"));
    addButton->setFixedHeight(32);
    layout->addWidget(addButton, 0, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnSecondary"));
    cancel->setFixedSize(100, 34);
    auto* ok = new QPushButton(QStringLiteral("OK — Use these serials"), this);
    ok->setObjectName(QStringLiteral("btnPrimary"));
    ok->setFixedSize(180, 34);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    setStyleSheet(UiStyle::buttons() + UiStyle::fields()
                  + QStringLiteral("QPushButton#btnPrimary, QPushButton#btnSecondary { min-height:32px; max-height:32px; }"));

    // The largest demand wins: startRows 2, three existing serials and requiredCount 5 give five
    // rows, three filled and two blank. The floor of 1 means there is an editor to type in even
    // when all the counts are 0.
    const int rows = std::max({1, startRows, int(existing.size()), requiredCount});
    for (int i = 0; i < rows; ++i)
        addRow(i < existing.size() ? existing.at(i) : QString());

    // Below 1 there is no fixed count and the extra line is left out. The number is put into this
    // sentence before it is appended, so a percent sign in the item name is not taken for a
    // placeholder.
    if (requiredCount >= 1)
        text += QStringLiteral("<br><b style='color:#b45309'>Quantity is %1 — exactly %1 serial(s) are required. Edit any "
                               "row to change a serial; clear a row to remove it.</b>")
                    .arg(requiredCount);
    explain->setText(text);

    connect(addButton, &QPushButton::clicked, this, &SerialEntryDialog::onAddRow);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &SerialEntryDialog::onOk);
    if (!edits.isEmpty())
        edits.first()->setFocus();
}

SerialEntryDialog::~SerialEntryDialog() = default;

// Appends one editor row and wires it up. Its number comes from the size of `edits` before the
// append, so the labels run from #1 without gaps as long as rows are only added, as they are here.
void SerialEntryDialog::addRow(const QString& text)
{
    const int number = int(edits.size()) + 1;
    auto* row = new QWidget(rowsLayout->parentWidget());
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* numberLabel = new QLabel(QStringLiteral("#%1").arg(number), row);
    numberLabel->setFixedWidth(36);
    numberLabel->setStyleSheet(QStringLiteral("color:#6c757d; font-weight:600;"));
    auto* edit = new QLineEdit(row);
    edit->setPlaceholderText(QStringLiteral("Serial / IMEI #%1").arg(number));
    edit->setFixedHeight(36);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background:#ffffff; border:1px solid #dee2e6; border-radius:7px; "
                                       "font-size:12px; padding:0 8px; } QLineEdit:focus { border-color:#0d6efd; }"));
    if (!text.isEmpty())
        edit->setText(text);
    // The filter lets the dialog see Enter before the line edit handles it.
    edit->installEventFilter(this);
    h->addWidget(numberLabel);
    h->addWidget(edit, 1);
    // Position count - 1 is just above the closing stretch. With two rows the layout holds three
    // entries, so the new row goes in at index 2.
    rowsLayout->insertWidget(rowsLayout->count() - 1, row);
    edits.append(edit);
    countLabel->setText(QStringLiteral("%1 serial row(s) — qty will be %1").arg(edits.size()));
    connect(edit, &QLineEdit::textChanged, this, &SerialEntryDialog::updateFilledCount);
}

// Counts the rows that hold more than spaces, the same test onOk uses to skip a row, so the figure
// matches the quantity that OK would give.
void SerialEntryDialog::updateFilledCount()
{
    const auto filled = std::count_if(edits.cbegin(), edits.cend(),
                                      [](const QLineEdit* e) { return !e->text().trimmed().isEmpty(); });
    countLabel->setText(
        QStringLiteral("%1 filled / %2 rows — quantity = filled count").arg(filled).arg(edits.size()));
}

// Shared by the add button and by Enter on a filled last row. addRow appends to `edits`, so the
// last entry is the row just made.
void SerialEntryDialog::onAddRow()
{
    addRow(QString());
    edits.last()->setFocus();
}

// Turns Enter in a serial editor into "next row". A scanner that ends each code with Enter can
// therefore fill the rows one after another.
bool SerialEntryDialog::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // An object that is not a line edit casts to null, which `edits` does not hold, so the
        // index is -1 and the event goes on to the base class.
        const int index = int(edits.indexOf(qobject_cast<QLineEdit*>(obj)));
        if (index >= 0 && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (index == edits.size() - 1) {
                // Enter on a blank last row adds nothing, so repeated presses do not pile up empty
                // rows.
                if (!edits.at(index)->text().trimmed().isEmpty())
                    onAddRow();
            } else {
                edits.at(index + 1)->setFocus();
                // Selecting the old text lets the next scan or typing replace it instead of adding
                // to it.
                edits.at(index + 1)->selectAll();
            }
            // The key is consumed even when nothing moved; passed on, it could press the dialog's
            // default button and end the entry early.
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

// Checks the rows from top to bottom and stops at the first refusal, with the focus on the
// offending row. The count is tested last, once the blank rows have dropped out.
void SerialEntryDialog::onOk()
{
    // An earlier press of OK may have run before, so the list is built anew each time.
    m_serials.clear();
    QSet<QString> seen;
    for (QLineEdit* edit : std::as_const(edits)) {
        const QString serial = edit->text().trimmed();
        if (serial.isEmpty())
            continue;
        if (const QString refusal = SerialRegister::separatorRefusal(serial); !refusal.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Validation"), refusal);
            edit->setFocus();
            m_serials.clear();
            return;
        }
        // Duplicates are compared in upper case, so "ab12" and "AB12" clash, while the list keeps
        // each serial as it was typed.
        const QString key = serial.toUpper();
        if (seen.contains(key)) {
            Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Duplicate serial: %1").arg(serial));
            edit->setFocus();
            m_serials.clear();
            return;
        }
        seen.insert(key);
        m_serials.append(serial);
    }
    if (m_serials.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Enter at least one serial number."));
        if (!edits.isEmpty())
            edits.first()->setFocus();
        return;
    }
    // With a required count of 3 and two rows filled, the message reads "Quantity is 3" and
    // "currently 2". Extra blank rows do no harm, since only filled ones are counted.
    if (m_requiredCount >= 1 && m_serials.size() != m_requiredCount) {
        Dialogs::warning(this, QStringLiteral("Validation"),
                         QStringLiteral("Quantity is %1, so exactly %1 serial(s) are needed (currently %2).")
                             .arg(m_requiredCount)
                             .arg(m_serials.size()));
        // Cleared so that serials() and quantity() do not report a list that was refused.
        m_serials.clear();
        return;
    }
    accept();
}
