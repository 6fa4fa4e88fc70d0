#pragma once

#include <QLabel>

// A label that wraps its text between phrases: the figures in its last
// brackets ("(12 s, at most 60 s)") stay on one line. Its text is the plain
// text it was given; only the drawing and the height it asks for keep the
// figures together.
class PhraseLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PhraseLabel(const QString &text, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as drawn: the blanks inside the last brackets that do not
    // follow a comma made unbreakable.
    static QString phrased(QString text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int around() const;
};
