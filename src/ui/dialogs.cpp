#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace Dialogs {

namespace {

Handler*& installed()
{
    static Handler* current = nullptr;
    return current;
}

std::function<void(QDialog*)>& presenting()
{
    static std::function<void(QDialog*)> current;
    return current;
}

std::function<QString(const QString&)>& translating()
{
    static std::function<QString(const QString&)> current;
    return current;
}

// A message's own words in the window's language: the whole text where the phrases have
// it, else each paragraph on its own (a line of the program's followed by an error's).
QString shownWords(const QString& text)
{
    if (!translating() || text.isEmpty())
        return text;
    const QString whole = translating()(text);
    if (whole != text || !text.contains(QStringLiteral("\n")))
        return whole;
    QStringList parts = text.split(QLatin1Char('\n'));
    for (QString& part : parts) {
        if (!part.trimmed().isEmpty())
            part = translating()(part);
    }
    return parts.join(QLatin1Char('\n'));
}

// The frame a window manager puts around a top-level window of `parent`'s kind: the
// parent window's own frame once it is shown (a dialog gets the same decorations), else a
// title bar's worth, so that a dialog sized before anything is on screen still fits.
QMargins frameAround(const QWidget* parent)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {};
    const QWidget* window = parent ? parent->window() : nullptr;
    if (window && window->windowHandle() && window->isVisible()) {
        const QMargins m = window->windowHandle()->frameMargins();
        if (!m.isNull())
            return m;
    }
    return {4, 32, 4, 4};
}

// Moves the dialog's contents into a scroll area of their own. The layout is taken over
// whole by the area's content widget (its widgets with it), so every field keeps its
// place, name and connections.
void scrollContents(QDialog* dialog)
{
    QLayout* contents = dialog->layout();
    if (!contents || dialog->property("fittedIntoScrollArea").toBool())
        return;
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("dialogScrollContents"));
    holder->setAutoFillBackground(false);
    holder->setLayout(contents);
    auto* area = new QScrollArea(dialog);
    area->setObjectName(QStringLiteral("dialogScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The dialog's own background shows through, whatever its sheet paints.
    area->setStyleSheet(QStringLiteral("QScrollArea#dialogScrollArea { background: transparent; border: none; }"));
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(holder);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(area);
    dialog->setProperty("fittedIntoScrollArea", true);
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
    // Its OK and Cancel in the window's language, as a message box's buttons are.
    dialog.setOkButtonText(shownWords(dialog.okButtonText().remove(QLatin1Char('&'))));
    dialog.setCancelButtonText(shownWords(dialog.cancelButtonText().remove(QLatin1Char('&'))));
    Reply reply;
    reply.ok = dialog.exec() == QDialog::Accepted;
    if (r.kind == Kind::GetInt)
        reply.number = reply.ok ? dialog.intValue() : r.number;
    else if (r.kind == Kind::GetDouble)
        reply.number = reply.ok ? dialog.doubleValue() : r.number;
    else
        reply.text = reply.ok ? dialog.textValue() : QString();
    // A pick hands back the entry as the page gave it, whatever a language pass showed in
    // its place (a name that reads like a word of the phrase table).
    if (reply.ok && r.kind == Kind::GetItem) {
        const auto* choices = dialog.findChild<QComboBox*>();
        const int index = choices ? choices->currentIndex() : -1;
        if (index >= 0 && index < r.items.size() && choices->itemText(index) == reply.text)
            reply.text = r.items.at(index);
    }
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
        for (QAbstractButton* button : box.buttons())
            button->setText(shownWords(button->text().remove(QLatin1Char('&'))));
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
    r.title = shownWords(title);
    r.text = shownWords(label);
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
    r.title = shownWords(caption);
    r.value = startingPath(dir);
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

QString defaultSaveDir()
{
    for (QStandardPaths::StandardLocation place : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(place);
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
            return folder;
    }
    return QDir::homePath();
}

QString startingPath(const QString& given)
{
    if (!given.isEmpty() && QDir::isAbsolutePath(given))
        return given;
    const QString folder = defaultSaveDir();
    QDir().mkpath(folder);
    return given.isEmpty() ? folder : QDir::cleanPath(QDir(folder).filePath(given));
}

QRect roomOnScreen(const QWidget* parent)
{
    const QWidget* window = parent ? parent->window() : nullptr;
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->availableGeometry().marginsRemoved(frameAround(parent));
}

void fitToScreen(QDialog* dialog, const QRect& room)
{
    if (!dialog || !room.isValid())
        return;
    // Polished for the sheet's fonts; the layout is measured, not activated, so a dialog
    // that fits keeps exactly the size its page gave it.
    dialog->ensurePolished();
    const QSize wanted = dialog->testAttribute(Qt::WA_Resized) ? dialog->size()
                                                               : dialog->sizeHint().expandedTo(dialog->minimumSize());
    const QSize space = room.size();
    // A minimum or a fixed size the page set beyond the room gives way to it.
    if (dialog->minimumWidth() > space.width() || dialog->minimumHeight() > space.height())
        dialog->setMinimumSize(dialog->minimumSize().boundedTo(space));
    dialog->setMaximumSize(dialog->maximumSize().boundedTo(space));
    // What the contents cannot do without: beyond the room they scroll.
    const QSize needed = dialog->layout() ? dialog->layout()->totalMinimumSize() : QSize();
    if (needed.width() > space.width() || needed.height() > space.height())
        scrollContents(dialog);
    // A dialog that fits is left to size itself as it shows (its maximum now keeps that
    // within the room); one that asked for more is given what there is.
    if (wanted.width() > space.width() || wanted.height() > space.height())
        dialog->resize(wanted.boundedTo(space).expandedTo(dialog->minimumSize()));
    // A dialog moved before (a second run of the same one) is brought back into the room.
    if (dialog->testAttribute(Qt::WA_Moved)) {
        QRect g = dialog->geometry();
        g.moveLeft(std::clamp(g.left(), room.left(), std::max(room.left(), room.right() - g.width() + 1)));
        g.moveTop(std::clamp(g.top(), room.top(), std::max(room.top(), room.bottom() - g.height() + 1)));
        // The room and the geometry are the inside of the window, but a window is moved by
        // its frame's corner: the frame's offset is taken off, else the dialog would creep
        // down by its title bar on every opening.
        dialog->move(g.topLeft() - (dialog->geometry().topLeft() - dialog->pos()));
    }
}

void setPresenter(const std::function<void(QDialog*)>& presenter) { presenting() = presenter; }
void setTranslator(const std::function<QString(const QString&)>& translator) { translating() = translator; }

int exec(QDialog* dialog)
{
    if (dialog) {
        fitToScreen(dialog, roomOnScreen(dialog->parentWidget() ? dialog->parentWidget() : dialog));
        if (presenting())
            presenting()(dialog);
    }
    Request r;
    r.kind = Kind::Exec;
    r.dialog = dialog;
    r.parent = dialog ? dialog->parentWidget() : nullptr;
    r.title = dialog ? dialog->windowTitle() : QString();
    return dispatch(r).button;
}

} // namespace Dialogs
