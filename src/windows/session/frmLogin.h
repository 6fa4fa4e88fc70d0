#pragma once

#include <QWidget>

struct LoginRecord;
class QLabel;
class QLineEdit;
class QPushButton;

// The login window: checks the user name and password against the server's
// user tables, fills the session and hands over to the product selection.
class frmLogin : public QWidget
{
    Q_OBJECT
public:
    explicit frmLogin(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void CmOk_Click();
    void CmExit_Click();

private:
    void Form_Load();
    void TxtUserName_GotFocus();
    void TxtPassword_GotFocus();
    void TxtUserName_KeyPress(int keyAscii);
    void TxtPassword_KeyPress(int keyAscii);
    void fillSession(const LoginRecord &record);
    void succeed();

    QLineEdit *TxtUserName;
    QLineEdit *TxtPassword;
    QPushButton *CmOk;
    QPushButton *CmExit;
    QLabel *Picture1;
    bool m_succeeded = false;
};
