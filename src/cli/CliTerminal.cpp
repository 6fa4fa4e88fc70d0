/*
 * Reads a password from the controlling terminal with echo turned off, and draws a one-line
 * progress bar on standard error that is rewritten in place after a carriage return.
 * ProgressBar::show keeps the last text and a clock, so it skips a redraw that changes nothing and
 * defers one that comes too soon; finish() draws a deferred state and ends the line.
 */
#include "cli/CliTerminal.h"

#include <cstdio>
#include <string.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace CliTerminal {

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

bool askPassword(const QString &prompt, QString &password)
{
    // /dev/tty is opened instead of standard input, so the prompt still reaches the user when
    // input or output is redirected; O_NOCTTY keeps it from becoming the controlling terminal.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    const QByteArray p = prompt.toUtf8();
    if (::write(fd, p.constData(), size_t(p.size())) < 0) {
        ::close(fd);
        return false;
    }
    termios old{};
    // When termios cannot be read, the line is still read, only with echo left on.
    const bool haveTermios = tcgetattr(fd, &old) == 0;
    if (haveTermios) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the typed newline, so whatever is written next starts on a fresh
        // line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSANOW, &quiet);
    }
    QByteArray line;
    char c = 0;
    // Reads one byte at a time up to the newline; end of input or a read error also ends the line.
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.append(c);
    if (haveTermios)
        tcsetattr(fd, TCSANOW, &old);
    ::close(fd);
    if (line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    // The raw bytes are wiped; the decoded copy in password is the caller's to keep.
    explicit_bzero(line.data(), size_t(line.size()));
    return true;
}

void ProgressBar::show(int value, int maximum, const QString &percentage)
{
    if (!m_enabled || maximum <= 0)
        return;
    constexpr int width = 30;
    // The qint64 product cannot overflow, and the value is clamped so the bar never overfills:
    // value 1234 with maximum 5000 gives 30*1234/5000 = 7 filled cells.
    const int filled = int(qint64(width) * qMin(value, maximum) / maximum);
    const QString text = QStringLiteral("\r%1 [%2%3] %4/%5")
                             .arg(percentage.isEmpty() ? QStringLiteral("0 %") : percentage, 5)
                             .arg(QString(filled, u'#'), QString(width - filled, u'-'))
                             .arg(value)
                             .arg(maximum);
    if (text == m_last)
        return;
    m_last = text;
    // A run of thousands of agents would otherwise redraw thousands of times.
    if (m_drawn && m_clock.isValid() && m_clock.elapsed() < kRedrawMilliseconds && value < maximum) {
        // Deferred, not dropped: finish() draws the pending text. The final value (value ==
        // maximum) is always drawn at once.
        m_pending = true;
        return;
    }
    draw();
}

void ProgressBar::draw()
{
    m_pending = false;
    m_drawn = true;
    m_clock.start();
    std::fputs(m_last.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void ProgressBar::finish()
{
    // The line ends on the last state it reached.
    if (m_pending)
        draw();
    if (m_drawn)
        std::fputs("\n", stderr);
    m_drawn = false;
    m_pending = false;
    m_last.clear();
}

} // namespace CliTerminal
