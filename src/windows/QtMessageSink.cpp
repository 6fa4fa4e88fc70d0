#include "windows/QtMessageSink.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

namespace {

// QMessageBox sizes itself for its text and allows the caption the box's own
// font and a little more; a window manager sets the caption in its bolder
// title font beside its icon and buttons, and cut it ("Slip …ons"). The
// box is made wide enough for that.
void fitCaption(QMessageBox &box)
{
    QFont title = box.font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.15);
    const int decoration = 4 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 32;
    const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + decoration;
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

MsgAnswer QtMessageSink::show(const Message &m)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(m.caption);
    box.setText(m.text);
    switch (m.icon) {
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    switch (m.buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    }
    fitCaption(box);
    // A busy pointer left by a long run must not hide the box's buttons.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    if (m.ticket != 0)
        m_open.insert(m.ticket, &box);
    const int r = box.exec();
    m_open.remove(m.ticket);
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    switch (r) {
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    default: return MsgAnswer::Ok;
    }
}

void QtMessageSink::withdraw(int ticket, MsgAnswer answer)
{
    QMessageBox *box = m_open.value(ticket);
    if (!box)
        return;
    switch (answer) {
    case MsgAnswer::Yes: box->done(QMessageBox::Yes); break;
    case MsgAnswer::No: box->done(QMessageBox::No); break;
    case MsgAnswer::Cancel: box->done(QMessageBox::Cancel); break;
    case MsgAnswer::Ok: box->done(QMessageBox::Ok); break;
    }
}
