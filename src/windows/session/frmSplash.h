#pragma once

#include "session/Startup.h"

#include <QWidget>

class QTimer;

// The splash window: shown after a successful start, it hands over to the
// login window on the 20th tick of its timer.
class frmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);

    QTimer *timer() const { return Timer1; }

signals:
    void handedOver();

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void Form_Load();
    void Timer1_Timer();

private:
    QTimer *Timer1;
    SplashSequence m_sequence;
};
