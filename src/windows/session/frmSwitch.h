#pragma once

#include <QWidget>

class QPushButton;
class QTableWidget;

// The unit switching window: a child of the main window listing the units
// the user may work in; a confirmed choice moves the session to that unit.
class frmSwitch : public QWidget
{
    Q_OBJECT
public:
    explicit frmSwitch(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Load();
    void Form_KeyDown(int keyCode);
    void CmSwitch_Click();
    void GrUnit_DblClick();
    void GrUnit_KeyPress(int keyAscii);

    QTableWidget *GrUnit;
    QPushButton *CmSwitch;
    bool m_placed = false;
};
