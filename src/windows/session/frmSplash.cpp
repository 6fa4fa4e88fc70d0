/*
 * Shows a frameless, centred 560×300 splash painted with a gradient, a newspaper shape and
 * shadowed titles, then hands over to the login window. A 1-millisecond timer calls Timer1_Timer
 * until m_sequence.tick() returns true. At that point the login window opens, handedOver is
 * emitted, and the splash closes and deletes itself.
 */
#include "windows/session/frmSplash.h"

#include "windows/session/frmLogin.h"
#include "windows/WindowRoutines.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

frmSplash::frmSplash(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    registerForm(this);
    setFixedSize(560, 300);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // With a 1 ms interval the timer fires about as often as the event loop allows.
    // m_sequence.tick() decides on which tick the hand-over happens.
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    Timer1->start();
    Form_Load();
}

void frmSplash::Form_Load() {}

void frmSplash::Timer1_Timer()
{
    if (!m_sequence.tick())
        return;
    // The timer is stopped first, so the hand-over runs only once. The login window is shown
    // before the splash closes.
    Timer1->stop();
    auto *login = new frmLogin;
    login->show();
    emit handedOver();
    close();
}

void frmSplash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, QColor(24, 54, 96));
    bg.setColorAt(1, QColor(8, 22, 44));
    p.fillRect(rect(), bg);

    // A folded newspaper as the decorative shape.
    QPainterPath paper;
    paper.addRoundedRect(QRectF(40, 70, 120, 150), 6, 6);
    p.fillPath(paper, QColor(240, 236, 224));
    p.setPen(QPen(QColor(150, 150, 150), 3));
    // Seven text lines, at y = 100, 116, … 196, sit under a red headline strip.
    for (int y = 100; y < 210; y += 16)
        p.drawLine(55, y, 145, y);
    p.fillRect(QRectF(55, 80, 90, 12), QColor(180, 40, 40));

    // Draws the text first as a translucent black shadow offset 3 pixels down and right, then in
    // its colour on top.
    auto drawTwice = [&p](const QFont &font, const QPointF &at, const QString &text, const QColor &c) {
        p.setFont(font);
        p.setPen(QColor(0, 0, 0, 150));
        p.drawText(at + QPointF(3, 3), text);
        p.setPen(c);
        p.drawText(at, text);
    };
    QFont title(QStringLiteral("Times New Roman"), 24, QFont::Bold);
    QFont maker(QStringLiteral("Times New Roman"), 48, QFont::Bold);
    drawTwice(title, QPointF(190, 110), QStringLiteral("Orvanta Slips"), QColor(230, 230, 230));
    drawTwice(maker, QPointF(190, 200), QStringLiteral("Lomarind"), QColor(255, 196, 64));
    p.setFont(QFont(QStringLiteral("Sans Serif"), 9));
    p.setPen(QColor(200, 200, 200));
    p.drawText(QPointF(190, 250), QStringLiteral("Bundle slips and trip sheets for circulation"));
}
