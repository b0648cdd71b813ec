// The command socket: the TCP or Unix-domain listener, the one connected client, and the cutting
// of its bytes into commands for parse_input. The main loop never waits on a client: both
// sockets are non-blocking, and while a client is connected the listener is not watched, so a
// second client waits in the backlog until the first leaves.
#include "shell/shell.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <deque>
#include <string>

namespace {

constexpr const char *separator_word = "ryzo_exec_command";
constexpr size_t separator_length = 17;
constexpr unsigned long accept_retry_ms = 100; // pause after the process ran out of descriptors
constexpr size_t read_budget = 16 * SOCKET_BUFFER_SIZE; // bytes one input callback takes at most
// Commands held while a group is read; beyond, the client's input stays in the socket (so the
// client waits) until the group is shown.
constexpr size_t max_waiting_commands = 65536;

XtAppContext socket_context = nullptr;
XtInputId listener_input = 0; // 0 while the listener is not watched
XtInputId client_input = 0;   // 0 while no client is watched

void watch_listener();

void listener_retry(XtPointer, XtIntervalId *) {
    if (display_client_fd < 0) watch_listener();
}

void watch_listener() {
    if (listener_input || display_server_fd < 0 || !socket_context) return;
    listener_input = XtAppAddInput(socket_context, display_server_fd,
                                   reinterpret_cast<XtPointer>(XtInputReadMask), callout, nullptr);
}

void unwatch_listener() {
    if (listener_input) XtRemoveInput(listener_input);
    listener_input = 0;
}

// 1 when the address setting asks the TCP listener to take connections from every host.
int listen_on_all_addresses() {
    const char *v = getenv("RYZO_SOCKET_ALL_ADDRESSES");
    return v && v[0] && strcmp(v, "0") != 0 ? 1 : 0;
}

void close_client() {
    if (client_input) XtRemoveInput(client_input);
    client_input = 0;
    if (display_client_fd >= 0) close(display_client_fd);
    display_client_fd = -1;
}

// Commands cut from the client's input and not yet run, in the order received. They are run
// one at a time from the front; while a frame group is read, the ones that may run at once are
// taken from the front, and the others keep their place until the group is shown.
std::deque<std::string> queued_commands;
int running_commands = 0; // 1 while run_queued_commands works through the queue
bool drain_armed = false; // a run of the queue is due from the main loop

void queue_command(const char *command) { queued_commands.emplace_back(command); }

void run_queued_commands() {
    if (running_commands) return;
    running_commands = 1;
    while (!queued_commands.empty()) {
        const std::string command = std::move(queued_commands.front());
        queued_commands.pop_front();
        parse_input(command.c_str());
    }
    running_commands = 0;
}

void run_queue_later(XtPointer, XtIntervalId *) {
    drain_armed = false;
    run_queued_commands();
}

// Takes the waiting connection, if any, as the client.
void take_client() {
    const int fd = check_for_connection(display_server_fd);
    if (fd < 0) return;
    display_client_fd = fd;
    unwatch_listener();
    client_input = XtAppAddInput(socket_context, fd, reinterpret_cast<XtPointer>(XtInputReadMask),
                                 callout, nullptr);
}

// Reads what the client sent (at most read_budget bytes) and queues its complete commands.
// 0, or -1 at the end of its input, on an error or on a full buffer without a command end.
int take_input(int fd) {
    // Received text not yet cut into commands (always zero-terminated) and its length.
    static char buffer[SOCKET_BUFFER_SIZE + 1];
    static size_t fill = 0;
    size_t taken = 0;
    while (taken < read_budget) {
        const ssize_t got = read(fd, buffer + fill, SOCKET_BUFFER_SIZE - fill);
        if (debug) {
            say("read %d bytes from socket\n", static_cast<int>(got));
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) return 0;
            fill = 0;
            return -1;
        }
        if (got == 0) {
            fill = 0; // an unterminated tail is not handed to the next client
            return -1;
        }
        taken += static_cast<size_t>(got);
        fill += static_cast<size_t>(got);
        buffer[fill] = '\0';
        if (debug) {
            say("socket input: \"%s\"\n", buffer);
        }
        const size_t used = cut_commands(buffer, fill, queue_command);
        memmove(buffer, buffer + used, fill - used);
        fill -= used;
        buffer[fill] = '\0';
        if (fill == SOCKET_BUFFER_SIZE) { // a full buffer with no command end in it
            fill = 0;
            return -1;
        }
    }
    return 0;
}

void client_gone() {
    close_client();
    say("ryzo: display client disconnected.\n");
    watch_listener();
}

// The socket listening (backlog 5) and handed over; -1 when listen fails (perror under who's
// name), the socket then closed.
int start_listening(unique_fd &s, const char *who) {
    if (listen(s.fd, 5) != 0) {
        perror(who);
        return -1;
    }
    const int fd = s.fd;
    s.fd = -1;
    return fd;
}

// The end of init_display_socket and init_display_socket_udp, once the listener is opened (or
// was open already): it is said and watched; without one the run goes on without a socket.
void watch_new_listener(const char *caller, const std::string &listening, Widget w) {
    if (display_server_fd < 0) {
        say("%s: ERROR initializing server socket\n", caller);
        return;
    }
    say("%s", listening.c_str());
    socket_context = w ? XtWidgetToApplicationContext(w) : app_context;
    watch_listener();
}

} // namespace

// ---- framing -------------------------------------------------------------------------------

size_t cut_commands(const char *text, size_t n, void (*run)(const char *command)) {
    static char command[SOCKET_BUFFER_SIZE + 1];
    size_t pos = 0;
    // The next separator word at or after pos; searched again only once pos has passed it, so
    // a buffer of many short lines is scanned once, not once per line.
    const char *sep = static_cast<const char *>(memmem(text, n, separator_word, separator_length));
    while (pos < n) {
        if (sep && static_cast<size_t>(sep - text) < pos)
            sep = static_cast<const char *>(
                memmem(text + pos, n - pos, separator_word, separator_length));
        const char *nl = static_cast<const char *>(memchr(text + pos, '\n', n - pos));
        if (!nl && !sep) break;
        size_t length, used;
        if (nl && (!sep || nl < sep)) {
            length = static_cast<size_t>(nl - text) + 1 - pos; // the newline stays
            used = length;
        } else {
            length = static_cast<size_t>(sep - text) - pos; // the word is dropped
            used = length + separator_length;
        }
        if (length > SOCKET_BUFFER_SIZE) length = SOCKET_BUFFER_SIZE;
        memcpy(command, text + pos, length);
        command[length] = '\0';
        pos += used;
        if (memchr(command, '\0', length)) {
            // A zero byte would silently cut the command short: the whole of it is refused,
            // its zero bytes shown as \0.
            std::string shown;
            for (size_t k = 0; k < length; k++)
                shown += command[k] ? std::string(1, command[k]) : std::string("\\0");
            say("Bad Input: \"%s\"\n", shown.c_str());
            continue;
        }
        size_t i = 0;
        while (i < length && (command[i] == ' ' || command[i] == '\t' || command[i] == '\n' ||
                              command[i] == '\r' || command[i] == '\f' || command[i] == '\v'))
            i++;
        if (i < length) run(command);
    }
    return pos;
}

// ---- listeners -----------------------------------------------------------------------------

int api_socket(int port) {
    say("DEBUG: Called api_socket: port is %d\n", port);
    unique_fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd < 0) {
        say("api_socket: cannot create socket\n");
        return -1;
    }
    int on = 1;
    if (setsockopt(s.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        say("api_socket: cannot set SO_KEEPALIVE socket option.\n");
        perror("api_socket: setting SO_KEEPALIVE");
        return -1;
    }
    if (setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        say("api_socket: cannot set SO_REUSEADDR socket option.\n");
        perror("api_socket: setting SO_REUSEADDR");
        return -1;
    }
    if (setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        say("WARNING: cannot set TCP_NODELAY on socket\n");
    // A port the address cannot hold would otherwise be cut silently to another port.
    if (port < 0 || port > 65535) {
        say("api_socket: cannot bind socket (port_no: %d)\n", port);
        return -1;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int everyone = listen_on_all_addresses();
    address.sin_addr.s_addr = htonl(everyone ? INADDR_ANY : INADDR_LOOPBACK);
    if (bind(s.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        say("api_socket: cannot bind socket (port_no: %d)\n", port);
        perror("cannot bind socket");
        return -1;
    }
    const int fd = start_listening(s, "api_socket: listen");
    if (fd >= 0 && everyone)
        say("ryzo: the command socket takes connections from every host "
            "(RYZO_SOCKET_ALL_ADDRESSES)\n");
    return fd;
}

int api_socket_udp(const char *path) {
    say("DEBUG: Called api_socket_udp: path is %s\n", path);
    if (strlen(path) >= 104) {
        say("api_socket_udp: path too long\n");
        return -1;
    }
    unique_fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd < 0) {
        say("api_socket_udp: cannot create socket\n");
        return -1;
    }
    // Only a socket left behind by an earlier run is removed; any other file is the user's.
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            say("api_socket_udp: %s exists and is not a socket; it is left alone\n", path);
            return -1;
        }
        unlink(path);
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, strlen(path) + 1);
    // Created for the user alone (0600): whoever can connect can load and write files.
    const mode_t old_mask = umask(0177);
    const int bound = bind(s.fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    umask(old_mask);
    if (bound != 0) {
        say("api_socket: cannot bind socket (path %s)\n", path);
        perror("cannot bind socket");
        return -1;
    }
    return start_listening(s, "api_socket_udp: listen");
}

void init_display_socket(int port, Widget w) {
    say("DEBUG: Calling init_display_socket. Port is %d\n", port);
    if (display_server_fd < 0) display_server_fd = api_socket(port);
    char line[64];
    snprintf(line, sizeof line, "ryzo: listening on socket port %d\n", port);
    watch_new_listener("init_display_socket", line, w);
}

void init_display_socket_udp(const char *path, Widget w) {
    say("DEBUG: Calling init_display_socket_udp. Path is %s\n", path);
    if (display_server_fd < 0) display_server_fd = api_socket_udp(path);
    watch_new_listener("init_display_socket_udp",
                       "ryzo: listening on socket " + std::string(path) + "\n", w);
}

// ---- the connection ------------------------------------------------------------------------

int check_for_connection(int listener) {
    pollfd p = {listener, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0) {
        if (errno == EINTR) return -1;
        say("ryzo: check_for_connection:: select error.  Should never happen.\n");
        perror("ryzo: check_for_connection:: select");
        cleanexit(0);
    }
    if (ready == 0) return -1;
    // While descriptors are short the same failure comes back at every retry: it is said once.
    static bool short_of_descriptors = false;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        short_of_descriptors = false;
        return fd;
    }
    switch (errno) {
    case EAGAIN:
    case EINTR:
        return -1;
    case ECONNABORTED:
    case EPROTO:
        perror("ryzo: accept (the connection is dropped)");
        return -1;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        // The pending connection stays; the listener is watched again shortly rather than
        // waking the loop for ever while descriptors are short.
        if (!short_of_descriptors) perror("ryzo: accept (tried again shortly)");
        short_of_descriptors = true;
        unwatch_listener();
        if (socket_context) XtAppAddTimeOut(socket_context, accept_retry_ms, listener_retry, nullptr);
        return -1;
    default:
        say("ryzo: check_for_connection:: accept error for network connection\n");
        perror("accept");
        cleanexit(0);
    }
}

void callout(XtPointer, int *, XtInputId *) {
    if (display_client_fd < 0) {
        take_client();
        if (display_client_fd < 0) return;
    }
    if (read_port_raw(display_client_fd) == -1) client_gone();
}

int read_port_raw(int fd) {
    // A command that runs the main loop must not read again meanwhile; the group read serves
    // the socket itself (serve_socket_during_group).
    if (running_commands) return 0;
    const int result = take_input(fd);
    run_queued_commands();
    return result;
}

// ---- while a frame group is read -----------------------------------------------------------

void serve_socket_during_group() {
    if (display_client_fd < 0) {
        if (!listener_input) return; // no listener, or waiting for descriptors
        take_client();
        if (display_client_fd < 0) return;
    }
    if (queued_commands.size() < max_waiting_commands && take_input(display_client_fd) == -1)
        client_gone();
    // Only from the front: a command that must wait holds back all that came after it.
    while (!queued_commands.empty() &&
           command_during_group(queued_commands.front().c_str()) == GROUP_COMMAND_AT_ONCE) {
        const std::string command = std::move(queued_commands.front());
        queued_commands.pop_front();
        parse_input(command.c_str());
    }
}

int socket_command_replaces_group() {
    for (const std::string &command : queued_commands)
        if (command_during_group(command.c_str()) == GROUP_COMMAND_REPLACES) return 1;
    return 0;
}

void run_socket_commands_soon() {
    if (queued_commands.empty() || drain_armed || !socket_context) return;
    drain_armed = true;
    XtAppAddTimeOut(socket_context, 0, run_queue_later, nullptr);
}

void cleanexit(int status) { end_run(status); }
