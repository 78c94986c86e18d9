/*
 * Answers modal dialogs for widget tests. A 20 ms timer polls the application's active modal
 * widget and marks each new one with a dynamic property so it is answered only once. It records
 * the dialog's class, title, text, parent and icon, then hands it to the next queued Answer, or to
 * closeDialog when none is left.
 */
#include "modaldialoganswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

namespace widgettest {

namespace {

// Tries the escape button, then Ok. A message box with neither, and any other dialog, falls
// through to reject for a QDialog and close for any other widget.
void closeDialog(QWidget *dialog)
{
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        QAbstractButton *button = box->escapeButton();
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (button) {
            button->click();
            return;
        }
    }
    if (auto *plain = qobject_cast<QDialog *>(dialog))
        plain->reject();
    else
        dialog->close();
}

} // namespace

ModalDialogAnswerer::ModalDialogAnswerer(QList<Answer> answers)
    : m_answers(std::move(answers))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalDialogAnswerer::poll);
    m_timer.start(20);
}

ModalDialogAnswerer::Answer ModalDialogAnswerer::click(QMessageBox::StandardButton button)
{
    return [button](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        // A message box without the requested button, or a dialog that is not a message box, is
        // closed the default way, so the test does not wait on it.
        if (box && box->button(button))
            box->button(button)->click();
        else
            closeDialog(dialog);
    };
}

ModalDialogAnswerer::Answer ModalDialogAnswerer::reject()
{
    return [](QWidget *dialog) {
        if (auto *plain = qobject_cast<QDialog *>(dialog))
            plain->reject();
        else
            dialog->close();
    };
}

void ModalDialogAnswerer::poll()
{
    QWidget *dialog = QApplication::activeModalWidget();
    // A dialog that is still closing stays the active modal widget for a moment.
    if (!dialog || dialog->property("modalDialogAnswered").toBool())
        return;
    // Marked before answering, so a dialog still shown at the next poll is neither recorded nor
    // answered a second time.
    dialog->setProperty("modalDialogAnswered", true);
    const auto *box = qobject_cast<QMessageBox *>(dialog);
    m_seen.append({QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(),
                   box ? box->text() : QString(), dialog->parentWidget(),
                   box ? box->icon() : QMessageBox::NoIcon});
    // Answers are used up in the order the dialogs appear.
    const Answer answer = m_answers.isEmpty() ? Answer(closeDialog) : m_answers.takeFirst();
    answer(dialog);
}

} // namespace widgettest
