#pragma once

#include <QWidget>

// Placeholder until the login window is built.
class frmLogin : public QWidget
{
    Q_OBJECT
public:
    explicit frmLogin(QWidget *parent = nullptr);
};
