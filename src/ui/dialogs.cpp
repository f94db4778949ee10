#include "ui/dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>

namespace Dialogs {

namespace {

Handler*& installed()
{
    static Handler* current = nullptr;
    return current;
}

QMessageBox::Icon iconFor(Kind kind)
{
    switch (kind) {
    case Kind::Warning:
        return QMessageBox::Warning;
    case Kind::Critical:
        return QMessageBox::Critical;
    case Kind::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::Information;
    }
}

// An input prompt. Its label often names a record (a product, a customer), so it is shown
// as typed, never read as markup, as the message boxes are.
Reply askForReal(const Request& r)
{
    QInputDialog dialog(r.parent);
    dialog.setWindowTitle(r.title);
    dialog.setLabelText(r.text);
    switch (r.kind) {
    case Kind::GetText:
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextEchoMode(r.echo);
        dialog.setTextValue(r.value);
        break;
    case Kind::GetItem:
        dialog.setComboBoxItems(r.items);
        dialog.setTextValue(r.items.value(r.current));
        dialog.setComboBoxEditable(r.editable);
        break;
    case Kind::GetInt:
        dialog.setInputMode(QInputDialog::IntInput);
        dialog.setIntRange(int(r.minimum), int(r.maximum));
        dialog.setIntValue(int(r.number));
        // An integer prompt's step travels in `decimals`.
        dialog.setIntStep(r.decimals);
        break;
    default:
        dialog.setInputMode(QInputDialog::DoubleInput);
        dialog.setDoubleDecimals(r.decimals);
        dialog.setDoubleRange(r.minimum, r.maximum);
        dialog.setDoubleValue(r.number);
        break;
    }
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    Reply reply;
    reply.ok = dialog.exec() == QDialog::Accepted;
    if (r.kind == Kind::GetInt)
        reply.number = reply.ok ? dialog.intValue() : r.number;
    else if (r.kind == Kind::GetDouble)
        reply.number = reply.ok ? dialog.doubleValue() : r.number;
    else
        reply.text = reply.ok ? dialog.textValue() : QString();
    return reply;
}

// The real dialogs, used whenever no handler is installed.
Reply showForReal(const Request& r)
{
    Reply reply;
    switch (r.kind) {
    case Kind::Information:
    case Kind::Warning:
    case Kind::Critical:
    case Kind::Question: {
        QMessageBox box(iconFor(r.kind), r.title, r.text, r.buttons, r.parent);
        box.setTextFormat(Qt::PlainText);
        if (r.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(r.defaultButton);
        box.exec();
        reply.button = box.standardButton(box.clickedButton());
        if (reply.button == QMessageBox::NoButton)
            reply.button = box.escapeButton() ? box.standardButton(box.escapeButton()) : QMessageBox::NoButton;
        reply.ok = true;
        break;
    }
    case Kind::GetText:
    case Kind::GetItem:
    case Kind::GetInt:
    case Kind::GetDouble:
        reply = askForReal(r);
        break;
    case Kind::GetOpenFileName:
        reply.text = QFileDialog::getOpenFileName(r.parent, r.title, r.value, r.filter);
        reply.ok = !reply.text.isEmpty();
        break;
    case Kind::GetOpenFileNames:
        reply.texts = QFileDialog::getOpenFileNames(r.parent, r.title, r.value, r.filter);
        reply.ok = !reply.texts.isEmpty();
        break;
    case Kind::GetSaveFileName:
        reply.text = QFileDialog::getSaveFileName(r.parent, r.title, r.value, r.filter);
        reply.ok = !reply.text.isEmpty();
        break;
    case Kind::GetExistingDirectory:
        reply.text = QFileDialog::getExistingDirectory(r.parent, r.title, r.value);
        reply.ok = !reply.text.isEmpty();
        break;
    case Kind::Exec:
        reply.button = r.dialog ? r.dialog->exec() : int(QDialog::Rejected);
        reply.ok = reply.button == QDialog::Accepted;
        break;
    }
    return reply;
}

Reply dispatch(const Request& r)
{
    Handler* h = installed();
    return h ? h->handle(r) : showForReal(r);
}

Request inputRequest(Kind kind, QWidget* parent, const QString& title, const QString& label)
{
    Request r;
    r.kind = kind;
    r.parent = parent;
    r.title = title;
    r.text = label;
    return r;
}

QMessageBox::StandardButton messageBox(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    Request r = inputRequest(kind, parent, title, text);
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return static_cast<QMessageBox::StandardButton>(dispatch(r).button);
}

// `decimals` carries the step of an integer input.
Request numberRequest(Kind kind, QWidget* parent, const QString& title, const QString& label, double value,
                      double minValue, double maxValue, int decimals)
{
    Request r = inputRequest(kind, parent, title, label);
    r.number = value;
    r.minimum = minValue;
    r.maximum = maxValue;
    r.decimals = decimals;
    return r;
}

Reply ask(const Request& r, bool* ok)
{
    const Reply reply = dispatch(r);
    if (ok)
        *ok = reply.ok;
    return reply;
}

Request fileRequest(Kind kind, QWidget* parent, const QString& caption, const QString& dir,
                    const QString& filter)
{
    Request r;
    r.kind = kind;
    r.parent = parent;
    r.title = caption;
    r.value = dir;
    r.filter = filter;
    return r;
}

} // namespace

void setHandler(Handler* handler) { installed() = handler; }
Handler* handler() { return installed(); }

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return messageBox(Kind::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return messageBox(Kind::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return messageBox(Kind::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return messageBox(Kind::Question, parent, title, text, buttons, defaultButton);
}

QString getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                const QString& text, bool* ok)
{
    Request r = inputRequest(Kind::GetText, parent, title, label);
    r.echo = mode;
    r.value = text;
    const Reply reply = ask(r, ok);
    return reply.ok ? reply.text : QString();
}

QString getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                int current, bool editable, bool* ok)
{
    Request r = inputRequest(Kind::GetItem, parent, title, label);
    r.items = items;
    r.current = current;
    r.editable = editable;
    const Reply reply = ask(r, ok);
    // Like Qt's own dialog: a cancelled pick still yields the preselected entry.
    return reply.ok ? reply.text : items.value(current);
}

int getInt(QWidget* parent, const QString& title, const QString& label, int value, int minValue,
           int maxValue, int step, bool* ok)
{
    const Reply reply = ask(numberRequest(Kind::GetInt, parent, title, label, value, minValue, maxValue, step), ok);
    return reply.ok ? int(reply.number) : value;
}

double getDouble(QWidget* parent, const QString& title, const QString& label, double value, double minValue,
                 double maxValue, int decimals, bool* ok)
{
    const Reply reply =
        ask(numberRequest(Kind::GetDouble, parent, title, label, value, minValue, maxValue, decimals), ok);
    return reply.ok ? reply.number : value;
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    const Reply reply = dispatch(fileRequest(Kind::GetOpenFileName, parent, caption, dir, filter));
    return reply.ok ? reply.text : QString();
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    const Reply reply = dispatch(fileRequest(Kind::GetOpenFileNames, parent, caption, dir, filter));
    return reply.ok ? reply.texts : QStringList();
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    const Reply reply = dispatch(fileRequest(Kind::GetSaveFileName, parent, caption, dir, filter));
    return reply.ok ? reply.text : QString();
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    const Reply reply = dispatch(fileRequest(Kind::GetExistingDirectory, parent, caption, dir, QString()));
    return reply.ok ? reply.text : QString();
}

int exec(QDialog* dialog)
{
    Request r;
    r.kind = Kind::Exec;
    r.dialog = dialog;
    r.parent = dialog ? dialog->parentWidget() : nullptr;
    r.title = dialog ? dialog->windowTitle() : QString();
    return dispatch(r).button;
}

} // namespace Dialogs
