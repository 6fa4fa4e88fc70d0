#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;
class QTreeWidget;

// The product selection window: the user picks the product (edition) that
// all slip work of the session is done on.
class frmProductList : public QWidget
{
    Q_OBJECT
public:
    explicit frmProductList(QWidget *parent = nullptr);
    ~frmProductList() override;

    // Shows the one product list, creating it (and so filling it) when it is
    // not open, and gives it the focus. An open list that could not be read
    // is read again.
    static frmProductList *showList();
    static frmProductList *openList(); // the open one, or nullptr

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Load();
    void Form_KeyDown(int keyCode);
    void LvProducts_DblClick();
    void LvProducts_KeyPress(int keyAscii);
    void FillProductList();
    // Steps shared by both ways of choosing; false when nothing was chosen.
    bool chooseSelected();

    QTreeWidget *LvProducts;
    QIcon ImageList1;
    // Shown while the list could not be read: how to read it again.
    QLabel *m_unread;
    bool m_readFailed = false;
};
