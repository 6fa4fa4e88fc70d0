/*
 * Builds a window holding only a title and a Login label; it deletes itself when closed and passes
 * itself to registerForm on construction.
 */
#include "app/frmLogin.h"

#include "gui/WindowRoutines.h"

#include <QLabel>
#include <QVBoxLayout>

frmLogin::frmLogin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setAttribute(Qt::WA_DeleteOnClose);
    registerForm(this);
    setWindowTitle(QStringLiteral("Tavrin Orvanta  (P) Ltd"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Login")));
}
