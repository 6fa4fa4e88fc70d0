#include "windows/slips/SlipWindow.h"

#include "session/DbFailure.h"
#include "session/Formats.h"
#include "session/Messages.h"
#include "session/Session.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "reports/UncarriedBundles.h"
#include "windows/PhraseLabel.h"
#include "windows/WindowRoutines.h"
#include "windows/preview/PrintTask.h"
#include "windows/slips/ActivationWatcher.h"
#include "windows/slips/KeyAscii.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QValidator>

namespace {

// Text that reaches Max Copies other than by a typed key (a paste by any
// route, the selection's middle click, a drop) goes through the key filter
// a character at a time and leaves what typing those characters would:
// what the filter refuses is left out, a backspace takes the character
// before it. What stood in the box already came in the same way, so
// filtering the whole text filters just what arrived.
class KeyFilterValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override
    {
        QString kept;
        int keptPos = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const char16_t c = input.at(i).unicode();
            qint16 k = c > 0x7fff ? 0 : qint16(c);
            NumericKeyFilter(k);
            if (k == 8)
                kept.chop(1);
            else if (k != 0)
                kept += QChar(k);
            if (i + 1 == pos)
                keptPos = int(kept.size());
        }
        input = kept;
        pos = keptPos;
        return Acceptable;
    }
};

} // namespace

SlipWindow::SlipWindow(const QString &name, const QString &caption, QWidget *parent)
    : QWidget(parent), m_runner(new SlipRunner(this))
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    connect(&m_waitTick, &QTimer::timeout, this, &SlipWindow::showWaiting);
    registerForm(this);
}

void SlipWindow::createCommonControls()
{
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    LbProductCode = static_cast<QLabel *>(named(new QLabel(this), "LbProductCode"));
    LbProductName = static_cast<QLabel *>(named(new QLabel(this), "LbProductName"));
    TxMaxCopies = static_cast<QLineEdit *>(named(new QLineEdit(this), "TxMaxCopies"));
    TxMargin = static_cast<QLineEdit *>(named(new QLineEdit(this), "TxMargin"));
    PBar = static_cast<QProgressBar *>(named(new QProgressBar(this), "PBar"));
    LbPercentage = static_cast<QLabel *>(named(new PhraseLabel(QStringLiteral("0%"), this), "LbPercentage"));
    CmGenerateSlip = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("Generate Slip"), this),
                                                      "CmGenerateSlip"));
    CmClose = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("Close"), this), "CmClose"));

    QFont productFont = LbProductCode->font();
    productFont.setBold(true);
    LbProductCode->setFont(productFont);
    LbProductName->setFont(productFont);

    TxMaxCopies->setValidator(new KeyFilterValidator(TxMaxCopies));
    PBar->setRange(0, 100);
    PBar->setValue(0);
    PBar->setTextVisible(false);
    LbPercentage->setMinimumWidth(LbPercentage->fontMetrics().horizontalAdvance(QStringLiteral("100 %")) + 4);
    // What a run waits for is a long text: it wraps onto a second line in a
    // place of its own beside the bar, so neither the bar nor the window
    // changes size while it shows.
    PBar->setMinimumWidth(kReadableBarWidth);
    LbPercentage->setWordWrap(true);
    LbPercentage->setFixedWidth(LbPercentage->fontMetrics().averageCharWidth() * 46);
    // Room for the longest wait text (three lines), so the buttons below
    // never move and the frame keeps its edge while it shows.
    LbPercentage->setMinimumHeight(LbPercentage->fontMetrics().lineSpacing() * 3 + 4);
}

void SlipWindow::finishSetup()
{
    TxMaxCopies->installEventFilter(this);
    TxMargin->installEventFilter(this);
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(true); // Enter on a focused button presses it
    connect(CmClose, &QPushButton::clicked, this, [this] {
        // Inside the main window the child window closes with its frame.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    // One print at a time in the program: a click while one is being
    // prepared finds its button inactive and prints nothing.
    const auto printing = [this](bool busy) {
        for (QPushButton *b : printButtons())
            b->setEnabled(!busy);
    };
    printing(PrintTask::running() != nullptr);
    connect(PrintWatch::instance(), &PrintWatch::busyChanged, this, printing);
    // A product name the server could not give when the window came up is
    // read again as soon as the clerk works in the window.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_nameUnread && now && isAncestorOf(now))
            readProductNameAgain();
    });
    connect(m_runner, &SlipRunner::progressed, this, &SlipWindow::showProgress);
    connect(m_runner, &SlipRunner::waiting, this, &SlipWindow::showConnectionWaiting);
    connect(m_runner, &SlipRunner::finished, this, &SlipWindow::showResult);
    new ActivationWatcher(this, [this] { CenterForm(this); }, [this] { Form_Activate(); }, [this] {
        // Back in the main window from the product list: a product chosen
        // there shows now. Only a change refreshes, so a message the refresh
        // shows cannot bring it round again.
        if (LbProductCode->text() != session().ProductCode)
            Form_Activate();
    });
}

QDateEdit *SlipWindow::createDateEdit(const QString &name, const QDate &date)
{
    auto *edit = new QDateEdit(date, this);
    edit->setObjectName(name);
    edit->setLocale(QLocale::c());
    edit->setDisplayFormat(Formats::kShortDateFormat);
    edit->setCalendarPopup(true);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00-Www-00000")) + 40);
    return edit;
}

QLabel *SlipWindow::buddyLabel(const char *name, const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text, this);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    return l;
}

QFrame *SlipWindow::panel(const char *name)
{
    auto *frame = new QFrame(this);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

QBoxLayout *SlipWindow::headingRow(const char *titleName, const QString &title)
{
    auto *label = new QLabel(title, this);
    label->setObjectName(QLatin1String(titleName));
    QFont titleFont = label->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    label->setFont(titleFont);

    auto *heading = new QHBoxLayout;
    heading->addWidget(label);
    heading->addStretch(1);
    heading->addWidget(LbProductCode);
    heading->addSpacing(8);
    heading->addWidget(LbProductName);
    return heading;
}

QToolButton *SlipWindow::lookupButton(const char *name, const QString &tip, QLineEdit *box)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setText(QStringLiteral("…"));
    button->setToolTip(tip);
    // The Enter chain and Tab order stay as they are; the box keeps the keys.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, box, [box] {
        box->setFocus();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &f1);
    });
    return button;
}

void SlipWindow::showReadOnly(QLineEdit *box)
{
    box->setReadOnly(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    box->setPalette(p);
}

void SlipWindow::showStart(QLineEdit *box, const QString &text)
{
    box->setText(text);
    box->setCursorPosition(0);
}

void SlipWindow::sizeNumberBoxes()
{
    const int numberWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12;
    TxMaxCopies->setFixedWidth(numberWidth);
    TxMargin->setFixedWidth(numberWidth);
}

void SlipWindow::chainTabOrder(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *w : widgets) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
}

void SlipWindow::centreContent(QLayout *column, bool fixedSize, int maximumWidth)
{
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("Content"));
    content->setLayout(column);
    if (fixedSize)
        column->setSizeConstraint(QLayout::SetFixedSize);
    content->setMaximumWidth(maximumWidth);
    auto *root = new QGridLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(content, 1, 1);
    root->setColumnStretch(0, 1);
    root->setColumnStretch(2, 1);
    if (fixedSize) {
        root->setRowStretch(0, 1);
        root->setRowStretch(2, 1);
    }
}

void SlipWindow::Form_Activate()
{
    const QString code = session().ProductCode;
    // The bar speaks of the last run's product; another product starts at
    // nothing.
    if (LbProductCode->text() != code && !m_runner->isBusy())
        resetProgress();
    LbProductCode->setText(code);
    m_nameTried.start();
    try {
        LbProductName->setText(GetProductName(code));
        m_nameUnread = false;
    } catch (const DbError &e) {
        LbProductName->clear();
        m_nameUnread = true;
        showDbFailure(QStringLiteral("The product name could not be read from the server."), e, windowTitle());
    }
    sessionShown(false);
}

void SlipWindow::readProductNameAgain()
{
    // Not at every key: a server that does not answer holds each try for
    // its bound.
    if (!m_nameUnread || m_nameTried.elapsed() < kNameRetryMilliseconds)
        return;
    m_nameTried.start();
    try {
        LbProductName->setText(GetProductName(LbProductCode->text()));
        m_nameUnread = false;
    } catch (const DbError &) {
        // Said once when the window came up; the next action says it again.
    }
}

bool SlipWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == TxMaxCopies)
            return TxMaxCopies_KeyPress(key);
        if (watched == TxMargin)
            return TxMargin_KeyPress(key);
    }
    return QWidget::eventFilter(watched, event);
}

bool SlipWindow::TxMaxCopies_KeyPress(QKeyEvent *event)
{
    // Editing keys type no character: they select, copy, cut and undo.
    for (const auto key : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Undo,
                           QKeySequence::Redo})
        if (event->matches(key))
            return false;
    // Ctrl+V is the character 22, which the filter replaces with nothing,
    // as the system's box does; the other ways to paste reach the box,
    // whose validator filters what they bring as typed.
    const int code = keyAscii(event);
    if (code < 0)
        return false;
    if (code == 13)
        TxMargin->setFocus();
    qint16 keyAscii = code > 0x7fff ? 0 : qint16(code);
    NumericKeyFilter(keyAscii);
    return keyAscii == 0; // a filtered key never reaches the box
}

bool SlipWindow::TxMargin_KeyPress(QKeyEvent *event)
{
    if (keyAscii(event) == 13)
        nextAfterMargin()->setFocus();
    return false;
}

void SlipWindow::startGeneration(SlipRunner::Kind kind, const QStringList &agentCodes)
{
    // A second click, here or in the other slip window, waits for no one.
    if (SlipRunner::anyBusy())
        return;
    PBar->setValue(0);
    LbProductCode->setText(session().ProductCode);
    try {
        LbProductName->setText(GetProductName(LbProductCode->text()));
        m_nameUnread = false;
    } catch (const DbError &e) {
        showDbFailure(QStringLiteral("The slip generation could not start: the product could not be read."), e,
                      windowTitle());
        return;
    }
    SlipRunInput input;
    input.unitCode = session().UnitCode;
    input.productCode = LbProductCode->text();
    input.userId = session().UserId;
    input.userType = session().UserType;
    input.maxCopiesText = TxMaxCopies->text();
    input.marginText = TxMargin->text();
    input.agentCodes = agentCodes;
    if (m_runner->start(kind, input)) {
        m_runUnit = input.unitCode;
        m_runProduct = input.productCode;
    }
}

void SlipWindow::showProgress(const SlipProgress &progress)
{
    if (progress.maximum > 0 && PBar->maximum() != progress.maximum)
        PBar->setMaximum(progress.maximum);
    PBar->setValue(std::min(progress.value, PBar->maximum()));
    if (!progress.percentageText.isEmpty()) {
        if (m_showingWait)
            m_labelBeforeWait = progress.percentageText;
        else
            LbPercentage->setText(progress.percentageText);
    }
    if (!progress.notice.isEmpty())
        showSetNote(this, progress.notice, m_runUnit, m_runProduct);
    if (progress.waitingFor != m_runWaitingFor) {
        m_runWaitingFor = progress.waitingFor;
        m_runWaitClock.start();
        // The seconds go on being counted while the run waits.
        if (m_runWaitingFor.isEmpty())
            m_waitTick.stop();
        else
            m_waitTick.start(1000);
    }
    showWaiting();
}

void SlipWindow::showConnectionWaiting(const QString &text)
{
    m_connectionWaiting = text;
    showWaiting();
}

void SlipWindow::showWaiting()
{
    const QString text = m_runWaitingFor.isEmpty()
                           ? m_connectionWaiting
                           : lockWaitingText(m_runWaitingFor, DbConnection::main().waitBounds(),
                                             m_runWaitClock.elapsed() / 1000);
    if (!text.isEmpty()) {
        if (!m_showingWait) {
            m_labelBeforeWait = LbPercentage->text();
            m_showingWait = true;
        }
        LbPercentage->setText(text);
    } else if (m_showingWait) {
        m_showingWait = false;
        LbPercentage->setText(m_labelBeforeWait);
    }
}

void SlipWindow::showResult(const SlipRunResult &result)
{
    m_runWaitingFor.clear();
    m_waitTick.stop();
    m_connectionWaiting.clear();
    showWaiting();
    // A close that waits on the run has nothing left to ask.
    withdrawMessage(m_closeQuestion, MsgAnswer::Yes);
    // A run that wrote nothing leaves no figure of its own behind.
    if (result.status != SlipRunStatus::Completed)
        resetProgress();
    // The note names the run's set: the session may have moved on meanwhile.
    if (result.status == SlipRunStatus::Completed)
        showSetNote(this, writtenNote(result), m_runUnit, m_runProduct);
    QString text = result.message;
    QString caption = result.caption;
    MsgIcon icon = MsgIcon::Information;
    if (result.status == SlipRunStatus::Failed) {
        icon = MsgIcon::Critical;
        // A failure is this window's, as its other failures are.
        if (caption.isEmpty())
            caption = windowTitle();
        if (text.isEmpty())
            text = QStringLiteral("The slip generation failed; no slips were changed.");
        if (!text.contains(result.detail))
            text = failureText(text, result.detail, m_runner->lastFailure());
    }
    if (!text.isEmpty())
        showMessage(text, icon, caption);
    switch (result.focus) {
    case SlipInputFocus::MaxCopies: TxMaxCopies->setFocus(); break;
    case SlipInputFocus::Margin: TxMargin->setFocus(); break;
    case SlipInputFocus::None: break;
    }
    sessionShown(true);
}

void SlipWindow::resetProgress()
{
    PBar->setMaximum(100);
    PBar->setValue(0);
    if (m_showingWait)
        m_labelBeforeWait = QStringLiteral("0%");
    else
        LbPercentage->setText(QStringLiteral("0%"));
}

QString SlipWindow::writtenNote(const SlipRunResult &result) const
{
    QString note = QStringLiteral("Slips written for unit %1 and product %2: %3, %4, %5.")
                       .arg(m_runUnit, m_runProduct, Formats::counted(result.agents, QStringLiteral("agent")),
                            Formats::counted(result.rows, QStringLiteral("bundle")),
                            Formats::counted(result.copies, QStringLiteral("copy"), QStringLiteral("copies")));
    // Bundles no vehicle carries get no vehicle's slips: said first, where
    // a short status bar still shows it, not left to the manifest.
    try {
        const QString uncarried = readUncarriedBundles(DbConnection::main(), m_runUnit, m_runProduct).summary();
        if (!uncarried.isEmpty())
            note = uncarried + u' ' + note;
    } catch (const DbError &) {
        note += QStringLiteral(" Whether a vehicle carries every bundle could not be read.");
    }
    return note;
}

void SlipWindow::closeEvent(QCloseEvent *event)
{
    if (!m_runner->isBusy()) {
        event->accept();
        return;
    }
    // Already waiting for the run to end: the window closes then.
    if (m_closeAsked) {
        event->ignore();
        return;
    }
    m_closeAsked = true;
    const MsgAnswer answer = showWithdrawableMessage(
        QStringLiteral("The slip generation is still running. Close the window when it has finished?"),
        MsgIcon::Question, MsgButtons::YesNo, &m_closeQuestion);
    m_closeQuestion = 0;
    if (answer == MsgAnswer::Yes && m_runner->isBusy())
        m_runner->waitForFinished();
    m_closeAsked = false;
    if (answer == MsgAnswer::Yes)
        event->accept();
    else
        event->ignore();
}
