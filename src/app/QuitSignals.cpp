/*
 * Carries quit signals into the event loop through a pipe. The handler writes the signal number as
 * one byte, the socket notifier wakes the loop, and the lambda emits received() outside the
 * handler, where Qt calls are allowed. The write end is a global, as a signal handler gets no
 * object pointer.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};
std::atomic<int> g_writeEnd{-1};

extern "C" void onQuitSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (const int fd = g_writeEnd.load(); fd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(fd, &byte, 1);
    // write() may change errno, which the interrupted code may be about to read.
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (::pipe(m_pipe) != 0) {
        qWarning("Lumivale cannot watch for SIGTERM: %s", strerror(errno));
        return;
    }
    // Non-blocking, so that a full pipe cannot stall the handler and the read loop ends once the
    // pipe is empty.
    for (const int fd : m_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    g_writeEnd = m_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(m_pipe[0], &byte, 1) == 1)
            Q_EMIT received(byte);
    });
    // Installed last, once the pipe and its notifier can take a signal.
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : quitSignals)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (m_pipe[0] < 0)
        return;
    // Default handling returns before the pipe closes, so that later signals do not reach the
    // handler.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : quitSignals)
        ::sigaction(number, &action, nullptr);
    g_writeEnd = -1;
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}
