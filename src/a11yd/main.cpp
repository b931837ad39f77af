// glimmerbay-a11y: answers the application's accessibility requests, one JSON line each on standard
// input, with one JSON line each on standard output. Owns every AT-SPI call, on its own GLib main
// loop. Ends when its input closes or the application dies. "--sequential" reads with one blocking
// call at a time and without the time budget. A read ahead of a question stops as soon as another
// request waits on the input.
#include "AtspiAccessibilityReader.h"
#include "AtspiBusCalls.h"
#include "InterruptibleClock.h"
#include "StoppedClock.h"
#include "X11MinimizedWindows.h"
#include "X11WindowStack.h"
#include "engine/AccessibilityHelperProtocol.h"
#include "engine/AccessibilityRequestHandler.h"
#include "platform/ProcessHeap.h"
#include "shared/SystemClock.h"

#include <QByteArray>

#include <atspi/atspi.h>
#include <glib-unix.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

struct Channel {
    GMainLoop* loop = nullptr;
    AccessibilityRequestHandler* handler = nullptr;
    int answers = -1;
    QByteArray buffer;
};

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

gboolean readRequests(gint fd, GIOCondition, gpointer data) {
    auto& channel = *static_cast<Channel*>(data);
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            channel.buffer.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of input: the application is gone or let us go.
        g_main_loop_quit(channel.loop);
        return G_SOURCE_REMOVE;
    }
    qsizetype end;
    while ((end = channel.buffer.indexOf('\n')) >= 0) {
        const QByteArray line = channel.buffer.left(end);
        channel.buffer.remove(0, end + 1);
        const QByteArray answer = channel.handler->handleLine(line);
        if (!answer.isEmpty() && !writeAll(channel.answers, answer + '\n')) {
            g_main_loop_quit(channel.loop);
            return G_SOURCE_REMOVE;
        }
    }
    // A read's replies and its own copies are freed by now; the helper then waits, often for minutes.
    ProcessHeap::releaseFreedMemory();
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);

    // Answers keep standard output to themselves; anything else that prints goes to standard error.
    const int answers = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);

    atspi_init();
    X11MinimizedWindows minimizedWindows;
    X11WindowStack windowStack;
    // One call at a time and no time budget: the reference the batched reading is compared with.
    const bool sequential = argc > 1 && qstrcmp(argv[1], "--sequential") == 0;
    // The batched reading needs libatspi's lookup of its elements; without it, the plain reader reads
    // (with the time budget all the same).
    const bool batched = AtspiBus::resolveReferenceLookup(AtspiBus::referenceLookupSymbol());
    if (!sequential && !batched)
        std::fprintf(
            stderr,
            "♿️ This libatspi cannot look its elements up: the helper reads one call at a time\n");
    AtspiAccessibilityReader reader(
        [&minimizedWindows](qint64 processIdentifier, const QRectF& rootFrame) {
            return minimizedWindows.isMinimized(processIdentifier, rootFrame);
        },
        [&windowStack] { return windowStack.windows(); }, sequential || !batched);
    SystemClock systemClock;
    StoppedClock stoppedClock;
    Channel channel;
    // A request waits when a whole line is read and not yet handled, or more input has come.
    InterruptibleClock aheadClock(systemClock, [&channel] {
        if (channel.buffer.contains('\n'))
            return true;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        return ::poll(&input, 1, 0) > 0;
    });
    AccessibilityRequestHandler handler(
        reader, sequential ? static_cast<const Clock&>(stoppedClock) : systemClock,
        [&reader, sequential](const RootPointMapping& mapping, const QString& operation) {
            // The element list answers by its deadline with what it read; other reads have none.
            const bool listing =
                !sequential &&
                operation == AccessibilityHelperProtocol::readOnScreenClickableElementsOperation;
            reader.beginRequest(
                mapping, listing
                             ? std::optional(std::chrono::steady_clock::now() +
                                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 OnScreenElements::readingDeadline))
                             : std::nullopt);
        },
        sequential ? nullptr : &aheadClock);

    channel.loop = g_main_loop_new(nullptr, FALSE);
    channel.handler = &handler;
    channel.answers = answers;
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), readRequests,
                  &channel);
    g_main_loop_run(channel.loop);
    g_main_loop_unref(channel.loop);
    ::close(answers);
    return 0;
}
