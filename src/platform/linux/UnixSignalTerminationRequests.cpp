/*
 * Turns termination signals into a Qt signal on the event loop. The constructor opens a socket
 * pair, watches its reading end with a notifier and installs the handler; the handler writes a
 * byte, and readPendingSignals() drains the pair and emits terminationRequested. The file-level
 * signalWriteDescriptor links the handler to the instance that owns the pair.
 */
#include "platform/linux/UnixSignalTerminationRequests.h"

#include <QSocketNotifier>

#include <cerrno>
#include <map>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The writing end, read by the handler; -1 while no instance is installed.
volatile sig_atomic_t signalWriteDescriptor = -1;

void handleTerminationSignal(int) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int descriptor = signalWriteDescriptor;
    if (descriptor >= 0) {
        const char byte = 1;
        // A full pipe already holds a pending request; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

// Closes a descriptor when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

} // namespace

struct UnixSignalTerminationRequests::Descriptors {
    FileDescriptor reading;
    FileDescriptor writing;
    std::map<int, struct sigaction> previousActions;

    Descriptors(int readEnd, int writeEnd)
        : reading(readEnd)
        , writing(writeEnd) {}
};

UnixSignalTerminationRequests::UnixSignalTerminationRequests(QObject* parent)
    : TerminationRequests(parent) {
    // A second instance stays without descriptors, so its destructor leaves the handlers of the
    // first alone.
    if (signalWriteDescriptor >= 0)
        return;
    int pair[2] = {-1, -1};
    // Non-blocking at both ends: the handler must not wait on a full buffer, and the reading loop
    // must end once the buffer is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    m_descriptors = std::make_unique<Descriptors>(pair[0], pair[1]);
    m_notifier = new QSocketNotifier(m_descriptors->reading.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this,
            &UnixSignalTerminationRequests::readPendingSignals);
    // Set before the handlers are installed, so that the first signal already has somewhere to go.
    signalWriteDescriptor = m_descriptors->writing.get();

    struct sigaction action {};
    action.sa_handler = handleTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, &action, &previous) == 0)
            m_descriptors->previousActions.emplace(signal, previous);
    }
    m_isInstalled = m_descriptors->previousActions.size() == static_cast<size_t>(handledSignals.size());
}

UnixSignalTerminationRequests::~UnixSignalTerminationRequests() {
    if (!m_descriptors)
        return;
    // The old actions return before the descriptor is cleared and the pair closed, so that a later
    // signal does not write to a closed descriptor.
    for (const auto& [signal, previous] : m_descriptors->previousActions)
        ::sigaction(signal, &previous, nullptr);
    signalWriteDescriptor = -1;
}

void UnixSignalTerminationRequests::readPendingSignals() {
    char buffer[64];
    bool received = false;
    // Several signals waiting together become one request.
    while (::read(m_descriptors->reading.get(), buffer, sizeof(buffer)) > 0)
        received = true;
    if (received)
        Q_EMIT terminationRequested();
}
