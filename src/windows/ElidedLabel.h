#pragma once

#include <QLabel>

// A one-line label that takes the room its layout gives it: a text longer
// than that is cut with "…" and shown whole as the tool tip. Its text is set
// through this class (setText, clear), so the tool tip follows it.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    void clear();
    // Whether the text is cut at the label's present width.
    bool isCut() const;
    // The width the whole text takes, margins and frame included.
    int fullWidth() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();
};
