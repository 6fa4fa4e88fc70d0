/*
 * Signs a user in before the program's other windows open. The user name is filled with the last
 * user from the settings and the cursor starts in the password box; Enter moves from user name to
 * password and from password to OK. OK reads the user's login record on the main connection,
 * compares the typed password, fills the session, stores the workstation's unit on first use,
 * opens the product list and closes the window. Closing it in any other way, or pressing Exit,
 * ends the program.
 */
#include "windows/session/frmLogin.h"

#include "session/DbFailure.h"
#include "session/LoginCheck.h"
#include "session/Messages.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "windows/session/frmProductList.h"
#include "db/DbConnection.h"
#include "windows/AppIcon.h"
#include "windows/WindowRoutines.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Typed password characters show as "*", as the circulation staff know it.
class StarPasswordStyle : public QProxyStyle
{
public:
    // Only the password character hint is replaced; every other hint comes from the style it
    // wraps.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A 72 × 72 padlock on a transparent background, shown beside the fields.
QPixmap keyPicture()
{
    QPixmap pm(72, 72);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A padlock: shackle, body and keyhole.
    p.setPen(QPen(QColor(90, 98, 110), 7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The shackle is a half arc from 0 to 180 degrees, Qt angles being in sixteenths of a degree,
    // with short legs down into the body.
    p.drawArc(QRectF(20, 6, 32, 36), 0, 180 * 16);
    p.drawLine(QPointF(20, 24), QPointF(20, 32));
    p.drawLine(QPointF(52, 24), QPointF(52, 32));
    QLinearGradient body(0, 30, 0, 68);
    body.setColorAt(0, QColor(236, 180, 52));
    body.setColorAt(1, QColor(184, 120, 20));
    p.setPen(QPen(QColor(140, 90, 10), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(10, 30, 52, 38), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 40, 10));
    p.drawEllipse(QPointF(36, 45), 5, 5);
    p.drawRect(QRectF(34, 47, 4, 12));
    return pm;
}

bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

frmLogin::frmLogin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setAttribute(Qt::WA_DeleteOnClose);
    registerForm(this);
    setWindowTitle(QStringLiteral("Tavrin Orvanta  (P) Ltd"));
    setWindowIcon(appIcon());

    // Title and close button only, and a fixed size on Windows.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));

    Picture1 = new QLabel(frame);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(keyPicture());
    Picture1->setAlignment(Qt::AlignCenter);

    auto *userLabel = new QLabel(QStringLiteral("User Name"), frame);
    userLabel->setObjectName(QStringLiteral("Label1"));
    TxtUserName = new QLineEdit(frame);
    TxtUserName->setObjectName(QStringLiteral("TxtUserName"));
    userLabel->setBuddy(TxtUserName);

    auto *passwordLabel = new QLabel(QStringLiteral("Password"), frame);
    passwordLabel->setObjectName(QStringLiteral("Label2"));
    TxtPassword = new QLineEdit(frame);
    TxtPassword->setObjectName(QStringLiteral("TxtPassword"));
    TxtPassword->setEchoMode(QLineEdit::Password);
    auto *stars = new StarPasswordStyle;
    // Parented to the box so the style is deleted with it; the application's style is left as it
    // is.
    stars->setParent(TxtPassword);
    TxtPassword->setStyle(stars);
    passwordLabel->setBuddy(TxtPassword);

    for (QLineEdit *box : {TxtUserName, TxtPassword}) {
        box->setMinimumWidth(200);
        // The filter gives both boxes their select-on-focus and Enter handling.
        box->installEventFilter(this);
    }

    CmOk = new QPushButton(QStringLiteral("&OK"), this);
    CmOk->setObjectName(QStringLiteral("CmOk"));
    CmExit = new QPushButton(QStringLiteral("E&xit"), this);
    CmExit->setObjectName(QStringLiteral("CmExit"));
    for (QPushButton *b : {CmOk, CmExit}) {
        b->setAutoDefault(true); // Enter on a focused button presses it
        b->setMinimumWidth(90);
    }
    connect(CmOk, &QPushButton::clicked, this, &frmLogin::CmOk_Click);
    connect(CmExit, &QPushButton::clicked, this, &frmLogin::CmExit_Click);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->setVerticalSpacing(10);
    fields->addWidget(userLabel, 0, 0);
    fields->addWidget(TxtUserName, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(TxtPassword, 1, 1);

    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(16, 16, 16, 16);
    frameLayout->setSpacing(18);
    frameLayout->addWidget(Picture1);
    frameLayout->addLayout(fields);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmOk);
    buttons->addWidget(CmExit);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The cursor starts in the password box; the user name comes last.
    setTabOrder(TxtPassword, CmOk);
    setTabOrder(CmOk, CmExit);
    setTabOrder(CmExit, TxtUserName);
    TxtPassword->setFocus();

    Form_Load();

    adjustSize();
    // Centered on the primary screen's free area after adjustSize, as the fixed size is known only
    // then.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmLogin::Form_Load()
{
    // The last user name that logged in successfully, as written by CmOk_Click.
    TxtUserName->setText(Settings::read(QStringLiteral("Login"), QStringLiteral("User")));
}

bool frmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // A mouse click places the cursor after focus arrives; select after it.
        const bool byMouse = static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason;
        if (watched == TxtUserName) {
            if (byMouse)
                QTimer::singleShot(0, this, &frmLogin::TxtUserName_GotFocus);
            else
                TxtUserName_GotFocus();
        } else if (watched == TxtPassword) {
            if (byMouse)
                QTimer::singleShot(0, this, &frmLogin::TxtPassword_GotFocus);
            else
                TxtPassword_GotFocus();
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter is consumed here, so the box itself never sees it.
        if (isEnter(key)) {
            if (watched == TxtUserName) {
                // Passed on as 13, the only code the KeyPress handlers act on.
                TxtUserName_KeyPress(13);
                return true;
            }
            if (watched == TxtPassword) {
                TxtPassword_KeyPress(13);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmLogin::TxtUserName_GotFocus()
{
    SelectAllText(TxtUserName);
}

void frmLogin::TxtPassword_GotFocus()
{
    SelectAllText(TxtPassword);
}

void frmLogin::TxtUserName_KeyPress(int keyAscii)
{
    // Tab reason, not mouse, so the filter selects the password box's text at once.
    if (keyAscii == 13)
        TxtPassword->setFocus(Qt::TabFocusReason);
}

void frmLogin::TxtPassword_KeyPress(int keyAscii)
{
    if (keyAscii != 13)
        return;
    CmOk->setFocus(Qt::TabFocusReason);
    // OK takes the focus before the check, as if it had been pressed.
    CmOk_Click();
}

void frmLogin::CmExit_Click()
{
    // Ends the event loop with code 0 directly; closeEvent plays no part.
    QCoreApplication::exit(0);
}

void frmLogin::CmOk_Click()
{
    std::optional<LoginRecord> record;
    try {
        // readLogin gives no record for a user name it does not accept, which is treated as a
        // denied user below; a DbError shows the database failure and leaves the window as it was.
        record = readLogin(DbConnection::main(), TxtUserName->text());
    } catch (const DbError &e) {
        showDbFailure(QStringLiteral("The user name could not be checked because the database reported an error."),
                      e);
        return;
    }
    // The stored password is needed for the comparison only.
    const auto forgetPassword = qScopeGuard([&] {
        if (record)
            wipePassword(record->storedPassword);
    });
    if (!record) {
        showMessage(QStringLiteral("Login Denied For This User.   "), MsgIcon::Critical);
        TxtUserName->setFocus(Qt::OtherFocusReason);
        return;
    }

    const QString deniedText = QStringLiteral("Login Denied!.... Please Contact System Administrator.   ");
    // The user with id "1" differs: a wrong password gets an information icon and a cleared box,
    // and the user name and session are set before the login-allowed check rather than after it.
    if (record->userId == QLatin1String("1")) {
        if (!passwordMatches(TxtPassword->text(), record->storedPassword)) {
            showMessage(QStringLiteral("Invalid Password.   "), MsgIcon::Information);
            TxtPassword->clear();
            TxtPassword->setFocus(Qt::OtherFocusReason);
            return;
        }
        Settings::write(QStringLiteral("Login"), QStringLiteral("User"), TxtUserName->text());
        fillSession(*record);
        // A refused login returns without succeed, so the window stays open.
        if (!record->loginAllowed) {
            showMessage(deniedText, MsgIcon::Critical);
            return;
        }
    } else {
        if (!passwordMatches(TxtPassword->text(), record->storedPassword)) {
            showMessage(QStringLiteral("Invalid Password.   "), MsgIcon::Critical);
            // Here the typed password is left in the box.
            TxtPassword->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!record->loginAllowed) {
            showMessage(deniedText, MsgIcon::Critical);
            return;
        }
        // The name is remembered and the session filled only once password and permission both
        // pass.
        Settings::write(QStringLiteral("Login"), QStringLiteral("User"), TxtUserName->text());
        fillSession(*record);
    }
    succeed();
}

void frmLogin::fillSession(const LoginRecord &record)
{
    Session &s = session();
    // The name as typed, not one taken from the record.
    s.UserName = TxtUserName->text();
    s.UserId = record.userId;
    s.UserGroupCode = record.userGroupCode;
    s.UserType = record.userType;
    // The workstation's unit when this user may work in it, else the user's
    // first unit: never a unit the login does not list.
    const LoginUnit unit = chooseSessionUnit(record.units, workstationUnit());
    s.UnitCode = unit.code;
    s.UnitName = unit.name;
}

void frmLogin::succeed()
{
    // The workstation's unit belongs to the workstation: a user who may not
    // work in it leaves it for the next user. Only a first login on a new
    // workstation stores one; a unit switch changes it.
    if (workstationUnit().isEmpty())
        setWorkstationUnit(session().UnitCode);
    // Set before close so closeEvent does not quit the program.
    m_succeeded = true;
    // The typed password is of no further use.
    TxtPassword->clear();
    // The product list is shown before this window goes, so the program never
    // sees a moment without a window.
    frmProductList::showList();
    close();
}

void frmLogin::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Any close before a successful login, by the title bar or otherwise, quits the program.
    if (!m_succeeded)
        QCoreApplication::quit();
}
