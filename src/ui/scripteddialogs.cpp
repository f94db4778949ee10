/*
 * Answers dialog requests from a prepared queue instead of a user. The answer functions append
 * replies, and handle() records each request and uses up one reply in the order they were added.
 * When the queue is empty, a cautious fallback replies and the request is counted as unanswered.
 */
#include "ui/scripteddialogs.h"

#include <QDialog>

namespace Dialogs {

// The handler in force is remembered before this one replaces it, so scripted handlers can be
// nested.
ScriptedHandler::ScriptedHandler()
    : m_previous(handler())
{
    setHandler(this);
}

ScriptedHandler::~ScriptedHandler()
{
    // Restores the earlier handler only while this one is still installed; a handler set later is
    // not displaced.
    if (handler() == this)
        setHandler(m_previous);
}

void ScriptedHandler::answerButton(QMessageBox::StandardButton button)
{
    answer([button](const Request&) {
        Reply r;
        r.button = button;
        r.ok = true;
        return r;
    });
}

void ScriptedHandler::answerText(const QString& text, bool ok)
{
    answer([text, ok](const Request&) {
        Reply r;
        r.text = text;
        r.texts = QStringList{text};
        r.ok = ok;
        return r;
    });
}

void ScriptedHandler::answerNumber(double number, bool ok)
{
    answer([number, ok](const Request&) {
        Reply r;
        r.number = number;
        r.ok = ok;
        return r;
    });
}

void ScriptedHandler::answerFiles(const QStringList& files)
{
    answer([files](const Request&) {
        Reply r;
        r.texts = files;
        // value(0) gives an empty text for an empty list, which then reads as a cancelled file
        // dialog.
        r.text = files.value(0);
        r.ok = !files.isEmpty();
        return r;
    });
}

void ScriptedHandler::answerDialog(std::function<int(QDialog*)> fill)
{
    answer([fill](const Request& request) {
        Reply r;
        // An empty function counts as a rejection, because calling it would throw.
        r.button = fill ? fill(request.dialog.data()) : int(QDialog::Rejected);
        r.ok = r.button == QDialog::Accepted;
        // A page may read the dialog's result() afterwards, as after a real exec().
        if (request.dialog)
            request.dialog->setResult(r.button);
        return r;
    });
}

void ScriptedHandler::answerDialog(int result)
{
    answerDialog([result](QDialog*) { return result; });
}

void ScriptedHandler::answer(Answer answer) { m_script.push_back(std::move(answer)); }

Reply ScriptedHandler::handle(const Request& request)
{
    // Recorded before the reply is chosen, so unanswered requests are listed as well.
    m_requests.append(request);
    if (m_script.empty()) {
        ++m_unanswered;
        return fallbackReply(request);
    }
    // The answer leaves the queue before it runs: if it opens another dialog, that nested request
    // takes the next answer and not the same one again.
    Answer next = std::move(m_script.front());
    m_script.pop_front();
    return next(request);
}

QList<Request> ScriptedHandler::requests(Kind kind) const
{
    QList<Request> out;
    for (const Request& r : m_requests) {
        if (r.kind == kind)
            out.append(r);
    }
    return out;
}

// Forgets answers, requests and the count, but the handler stays installed.
void ScriptedHandler::clear()
{
    m_script.clear();
    m_requests.clear();
    m_unanswered = 0;
}

Reply ScriptedHandler::fallbackReply(const Request& request)
{
    Reply r;
    switch (request.kind) {
    case Kind::Information:
    case Kind::Warning:
    case Kind::Critical:
    case Kind::Question: {
        r.ok = true;
        const QMessageBox::StandardButtons b = request.buttons;
        if (request.kind == Kind::Question) {
            // A question takes its refusing button even against the default: with Yes and No
            // offered and Yes as default, the reply is No. Only a question offering none of these
            // goes on to the default button.
            for (QMessageBox::StandardButton careful : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Abort}) {
                if (b.testFlag(careful)) {
                    r.button = careful;
                    return r;
                }
            }
        }
        if (request.defaultButton != QMessageBox::NoButton)
            r.button = request.defaultButton;
        else if (b.testFlag(QMessageBox::Ok))
            r.button = QMessageBox::Ok;
        else
            r.button = QMessageBox::NoButton;
        return r;
    }
    case Kind::Exec:
        r.button = QDialog::Rejected;
        if (request.dialog)
            request.dialog->setResult(QDialog::Rejected);
        return r;
    default:
        return r; // inputs and file dialogs: cancelled
    }
}

} // namespace Dialogs
