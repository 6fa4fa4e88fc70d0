/*
 * Draws and measures a word-wrapped label on a copy of its text in which the blanks from the last
 * "(" onward become non-breaking, except those after a comma. heightForWidth and both size hints
 * measure that same copy, so the height asked for fits what paintEvent draws.
 */
#include "windows/PhraseLabel.h"

#include <QPainter>
#include <QStyle>

PhraseLabel::PhraseLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

QString PhraseLabel::phrased(QString text)
{
    // In "Wait (12 s, at most 60 s)" the blanks in "12 s" and "at most 60 s" become U+00A0 and the
    // one after "s," stays, so a wrap can fall only there or before the bracket; with no "(" the
    // text is unchanged.
    const qsizetype open = text.lastIndexOf(u'(');
    if (open >= 0)
        for (qsizetype i = open + 1; i < text.size(); ++i)
            if (text.at(i) == u' ' && text.at(i - 1) != u',')
                text[i] = QChar(0x00A0);
    return text;
}

int PhraseLabel::around() const
{
    return width() - contentsRect().width();
}

int PhraseLabel::heightForWidth(int width) const
{
    // At least 1 pixel, so a width smaller than the frame still gives a measure.
    const int inner = std::max(1, width - around());
    // The very tall rectangle leaves only the width to bound the wrapping.
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, inner, 100000),
                                                    int(alignment()) | Qt::TextWordWrap, phrased(text()));
    return needed.height() + (height() - contentsRect().height());
}

QSize PhraseLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return {hint.width(), std::max(hint.height(), heightForWidth(hint.width()))};
}

QSize PhraseLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    // The minimum height is taken at the present width, so the layout keeps room for every wrapped
    // line.
    return {hint.width(), std::max(hint.height(), heightForWidth(width()))};
}

void PhraseLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextWordWrap, palette(), isEnabled(),
                          phrased(text()), foregroundRole());
}
