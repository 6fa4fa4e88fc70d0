#pragma once

#include "windows/slips/SlipRunner.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <initializer_list>

class QBoxLayout;
class QDateEdit;
class QFrame;
class QKeyEvent;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// What the two slip windows share: the product labels refreshed on every
// activation, the bundle inputs with their keys, and the generation run with
// its progress display, result message and guarded closing.
class SlipWindow : public QWidget
{
    Q_OBJECT
public:
    SlipRunner &runner() { return *m_runner; }
    // The progress bar never gets narrower than this.
    static constexpr int kReadableBarWidth = 220;

protected:
    SlipWindow(const QString &name, const QString &caption, QWidget *parent);

    // Builds the controls both windows have; the windows lay them out.
    void createCommonControls();
    // Called once the window's own controls exist.
    void finishSetup();

    void Form_Activate();
    // The bar and its label back at nothing.
    void resetProgress();
    // The product name once more, quietly, when it could not be read.
    void readProductNameAgain();
    void startGeneration(SlipRunner::Kind kind, const QStringList &agentCodes);
    QDateEdit *createDateEdit(const QString &name, const QDate &date);

    // Layout pieces both windows use.
    QLabel *buddyLabel(const char *name, const QString &text, QWidget *buddy);
    QFrame *panel(const char *name);
    // The window's title line with the product code and name on the right.
    QBoxLayout *headingRow(const char *titleName, const QString &title);
    // The small button beside a lookup box: does what F1 in the box does.
    QToolButton *lookupButton(const char *name, const QString &tip, QLineEdit *box);
    // A box only the program fills: shown as such.
    static void showReadOnly(QLineEdit *box);
    // A name longer than its box shows its start, where it reads.
    static void showStart(QLineEdit *box, const QString &text);
    // Max Copies and Margin wide enough for a few digits.
    void sizeNumberBoxes();
    void chainTabOrder(std::initializer_list<QWidget *> widgets);
    // Sets the window's controls in the middle of the window, so it looks the
    // same maximized as in its own size: at their own size (fixedSize), or
    // filling the height up to a width.
    void centreContent(QLayout *column, bool fixedSize, int maximumWidth = QWIDGETSIZE_MAX);

    // The control the Enter key leads to from TxMargin.
    virtual QWidget *nextAfterMargin() const = 0;
    // The buttons that start a print: inactive while a print is being
    // prepared.
    virtual QList<QPushButton *> printButtons() const { return {CmPrint}; }
    // After the product labels were refreshed, and after a run ended.
    virtual void sessionShown(bool afterRun) { (void)afterRun; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    QLabel *LbProductCode = nullptr;
    QLabel *LbProductName = nullptr;
    QLineEdit *TxMaxCopies = nullptr;
    QLineEdit *TxMargin = nullptr;
    QProgressBar *PBar = nullptr;
    QLabel *LbPercentage = nullptr;
    QPushButton *CmGenerateSlip = nullptr;
    QPushButton *CmPrint = nullptr;
    QPushButton *CmClose = nullptr;

private:
    bool TxMaxCopies_KeyPress(QKeyEvent *event);
    bool TxMargin_KeyPress(QKeyEvent *event);
    void showProgress(const SlipProgress &progress);
    void showConnectionWaiting(const QString &text);
    void showWaiting();
    void showResult(const SlipRunResult &result);
    // The status bar's note on a run's set: what was written, and the
    // bundles no vehicle carries.
    QString writtenNote(const SlipRunResult &result) const;

    SlipRunner *m_runner;
    // The unit and product of the run going or last ended.
    QString m_runUnit;
    QString m_runProduct;
    bool m_closeAsked = false;
    // While the run waits, the progress label says for what (the run's own
    // words first, else its connection's); its text comes back afterwards.
    QString m_runWaitingFor; // what the run waits for, counted by the clock
    QElapsedTimer m_runWaitClock;
    QTimer m_waitTick;
    QString m_connectionWaiting;
    bool m_showingWait = false;
    QString m_labelBeforeWait;
    int m_closeQuestion = 0; // the open "still running" question, or 0
    bool m_nameUnread = false; // LbProductName is blank: the server did not give it
    QElapsedTimer m_nameTried;
    static constexpr qint64 kNameRetryMilliseconds = 2000;
};
