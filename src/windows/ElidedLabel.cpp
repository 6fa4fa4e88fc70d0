/*
 * Keeps QLabel's text but paints it cut at the right with "…" to the contents width, and sets the
 * whole text as tool tip only while it is cut; setText and every resize recompute the tool tip.
 */
#include "windows/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // An ignored horizontal policy lets the layout make the label narrower than its text instead
    // of the text widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    QLabel::setText(text);
    updateToolTip();
}

void ElidedLabel::clear()
{
    setText(QString());
}

bool ElidedLabel::isCut() const
{
    // Measures the same way paintEvent elides, so the tool tip appears exactly when "…" is drawn.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

int ElidedLabel::fullWidth() const
{
    // The frame and margins around the text, whatever the present width.
    const int around = width() - contentsRect().width();
    return fontMetrics().horizontalAdvance(text()) + around + 2;
}

QSize ElidedLabel::minimumSizeHint() const
{
    // As narrow as an ellipsis: the layout decides the width.
    const int around = width() - contentsRect().width();
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + around, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    const QRect r = contentsRect();
    // elidedText gives the text unchanged when it fits the contents width.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    setToolTip(isCut() ? text() : QString());
}
