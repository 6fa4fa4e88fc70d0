#pragma once

#include <QDialog>

class QLineEdit;

// Lets the logged-in user change the password of their own account.
class ChangePasswordDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ChangePasswordDialog(QWidget *parent = nullptr);

    void accept() override;

private:
    QLineEdit *m_current;
    QLineEdit *m_new;
    QLineEdit *m_repeat;
};
