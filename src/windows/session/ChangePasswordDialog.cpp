/*
 * A modal dialog with three password boxes. OK hands them, with the session's user id, to
 * changePassword on the main connection, and the dialog closes only when the outcome is Changed.
 * Any other outcome, or a database error, is shown as a message and the dialog stays open for
 * another try.
 */
#include "windows/session/ChangePasswordDialog.h"

#include "session/DbFailure.h"
#include "session/Messages.h"
#include "session/PasswordChange.h"
#include "session/Session.h"
#include "db/DbConnection.h"
#include "windows/WindowRoutines.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The stored password's column holds at most 50 characters.
constexpr int kPasswordLength = 50;
} // namespace

ChangePasswordDialog::ChangePasswordDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("changePasswordDialog"));
    // The dialog is deleted once closed, so it cannot be shown a second time.
    setAttribute(Qt::WA_DeleteOnClose);
    registerForm(this);
    setWindowTitle(QStringLiteral("Change Password"));
    setModal(true);

    auto makeBox = [this](const QString &name) {
        auto *box = new QLineEdit(this);
        box->setObjectName(name);
        box->setEchoMode(QLineEdit::Password);
        // The boxes stop at the column's length, so a longer password cannot be typed.
        box->setMaxLength(kPasswordLength);
        box->setMinimumWidth(200);
        return box;
    };
    m_current = makeBox(QStringLiteral("currentPassword"));
    m_new = makeBox(QStringLiteral("newPassword"));
    m_repeat = makeBox(QStringLiteral("repeatPassword"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Current password"), m_current);
    form->addRow(QStringLiteral("New password"), m_new);
    form->addRow(QStringLiteral("New password again"), m_repeat);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ChangePasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ChangePasswordDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_current->setFocus();
}

void ChangePasswordDialog::accept()
{
    PasswordChange outcome;
    try {
        outcome = changePassword(DbConnection::main(), session().UserId, m_current->text(), m_new->text(),
                                 m_repeat->text());
    } catch (const DbError &e) {
        // After a database error the dialog stays open with the typed passwords in place.
        showDbFailure(QStringLiteral("The password could not be changed because the database reported an error."),
                      e);
        return;
    }
    if (outcome != PasswordChange::Changed) {
        showMessage(passwordChangeMessage(outcome), MsgIcon::Information);
        // A wrong current password sends the user back to that box; any other refusal goes to the
        // new one. Selecting the text lets the retyped password replace it.
        QLineEdit *again = outcome == PasswordChange::WrongCurrent ? m_current : m_new;
        again->setFocus();
        again->selectAll();
        return;
    }
    showMessage(QStringLiteral("Your password has been changed."), MsgIcon::Information);
    // Only here does the dialog close, through QDialog's own accept.
    QDialog::accept();
}
