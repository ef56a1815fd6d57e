// SPDX-License-Identifier: GPL-2.0-or-later
// lumivale-ddc: the brightness (VCP feature 0x10) of DDC/CI monitors through libddcutil, for Lumivale.
// A program of its own, under the GPL like the library it links (see COPYING); Lumivale talks to it
// over a pipe.
//
// Each monitor is opened once and kept open; each I2C bus has a thread of its own, so a slow or dead
// monitor holds only its own bus. Requests on one bus run in the order they came.
//
// Protocol: lines of ASCII words separated by one space, ending in "\n".
//   On start, once the library has found the displays:   ready <library version>
//   Requests (standard input):
//     <id> get <bus>              read brightness of the monitor on /dev/i2c-<bus>
//     <id> set <bus> <value>      write <value> (0..65535, the monitor's own units), then read it back
//   Answers (standard output), one per request, in the order each finishes:
//     <id> ok <current> <maximum>           for a set: the value read back after it
//     <id> fail <kind> <status> <text...>   <status>: the library's code name, or "-"
//   <id> is 1 to 20 characters of [0-9A-Za-z] chosen by the caller. <kind> is one of
//     unsupported   the monitor answered that it does not offer the feature
//     noanswer      no valid answer within the tries (no reply, NAK, bad checksum, wrong feature, only
//                   null messages)
//     verify        the monitor did not take the value
//     nobus         no /dev/i2c-<bus>;  noi2c: no /dev/i2c-* at all
//     nomonitor     the bus is there but no DDC/CI monitor answered on it
//     denied        no permission to open the bus
//     failed        anything else; and for a request that cannot be read ("<id>" may then be "-")
// At the end of standard input the requests already received are finished, then the helper exits.
//
// Standard output of the process is the protocol alone: the library prints to stdout at load time and
// on some paths whatever its settings say, so the protocol gets a copy of descriptor 1, and descriptor 1
// itself is pointed at /dev/null before the library is used. Its syslog lines are dropped too.
//
// With LUMIVALE_DDC_LOCKS naming a folder, the library's use of a bus holds an exclusive flock on the
// file i2c-<bus> in it, from its open of /dev/i2c-<bus> to its close (created as needed): Lumivale holds
// the same lock while it runs the ddcutil command on that bus, which it does while the helper is still
// finding the displays, so the two never talk to one monitor at the same time.
#define _GNU_SOURCE
#include <ddcutil_c_api.h>
#include <ddcutil_macros.h>
#include <ddcutil_status_codes.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { maxBus = 1024, maxLine = 256, maxId = 20 };

// Tries of one exchange before the library gives up: a dead monitor costs about 3 x 100 ms per call and
// its bus alone, and one NAK or bad reply on a live one is tried again.
enum { exchangeTries = 3 };
// Tries of a call that ends in an I/O error of the bus, which the library does not try again itself.
enum { busErrorTries = 3 };

// ---- syslog: the library logs its start and end; a helper started per session has nothing to add.

void openlog(const char *ident, int option, int facility)
{
    (void)ident, (void)option, (void)facility;
}

void closelog(void) { }

void syslog(int priority, const char *format, ...)
{
    (void)priority, (void)format;
}

void vsyslog(int priority, const char *format, va_list arguments)
{
    (void)priority, (void)format, (void)arguments;
}

void __syslog_chk(int priority, int flag, const char *format, ...)
{
    (void)priority, (void)flag, (void)format;
}

void __vsyslog_chk(int priority, int flag, const char *format, va_list arguments)
{
    (void)priority, (void)flag, (void)format, (void)arguments;
}

// ---- the buses' locks: open() and close() of the library come here first, as syslog does -----------

static char lockFolder[4096]; // empty: no locks
static pthread_once_t realCallsFound = PTHREAD_ONCE_INIT;
static int (*realOpen)(const char *, int, ...);
static int (*realClose)(int);

static void findRealCalls(void)
{
    realOpen = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
}

struct BusLock {
    pthread_mutex_t mutex;
    int fd; // the lock file, while opens > 0
    int opens;
};
static struct BusLock busLocks[maxBus];
enum { maxTrackedFd = 4096 };
static _Atomic int busOfFd[maxTrackedFd]; // bus + 1 for a descriptor open on a bus, else 0

// The bus of "/dev/i2c-<bus>", or -1.
static int busOfPath(const char *path)
{
    static const char prefix[] = "/dev/i2c-";
    if (!path || strncmp(path, prefix, sizeof prefix - 1) != 0)
        return -1;
    int bus = 0;
    const char *digit = path + sizeof prefix - 1;
    if (!*digit)
        return -1;
    for (; *digit; ++digit) {
        if (*digit < '0' || *digit > '9' || (bus = bus * 10 + (*digit - '0')) >= maxBus)
            return -1;
    }
    return bus;
}

// Waits for the bus's lock unless this process holds it already; false when the lock file cannot be
// had, and the bus is then opened without it.
static bool holdBus(int bus)
{
    struct BusLock *lock = &busLocks[bus];
    pthread_mutex_lock(&lock->mutex);
    if (lock->opens == 0) {
        char path[4200];
        snprintf(path, sizeof path, "%s/i2c-%d", lockFolder, bus);
        lock->fd = realOpen(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        int held = -1;
        while (lock->fd >= 0 && (held = flock(lock->fd, LOCK_EX)) != 0 && errno == EINTR) { }
        if (held != 0) {
            if (lock->fd >= 0)
                realClose(lock->fd);
            pthread_mutex_unlock(&lock->mutex);
            return false;
        }
    }
    ++lock->opens;
    pthread_mutex_unlock(&lock->mutex);
    return true;
}

static void releaseBus(int bus)
{
    struct BusLock *lock = &busLocks[bus];
    pthread_mutex_lock(&lock->mutex);
    if (lock->opens > 0 && --lock->opens == 0)
        realClose(lock->fd); // the lock goes with it
    pthread_mutex_unlock(&lock->mutex);
}

static int openLocked(const char *path, int flags, mode_t mode)
{
    pthread_once(&realCallsFound, findRealCalls);
    const int bus = lockFolder[0] ? busOfPath(path) : -1;
    const bool held = bus >= 0 && holdBus(bus);
    const int fd = realOpen(path, flags, mode);
    if (held) {
        const int error = errno;
        if (fd >= 0 && fd < maxTrackedFd)
            busOfFd[fd] = bus + 1;
        else
            releaseBus(bus);
        errno = error;
    }
    return fd;
}

int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return openLocked(path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    return openLocked(path, flags, 0);
}

int close(int fd)
{
    pthread_once(&realCallsFound, findRealCalls);
    const int bus = fd >= 0 && fd < maxTrackedFd ? busOfFd[fd] - 1 : -1;
    if (bus >= 0)
        busOfFd[fd] = 0;
    const int result = realClose(fd);
    if (bus >= 0)
        releaseBus(bus);
    return result;
}

// ---- answers --------------------------------------------------------------------------------------

static FILE *protocol;
static pthread_mutex_t protocolLock = PTHREAD_MUTEX_INITIALIZER;

static void answer(const char *format, ...)
{
    pthread_mutex_lock(&protocolLock);
    va_list arguments;
    va_start(arguments, format);
    vfprintf(protocol, format, arguments);
    va_end(arguments);
    fputc('\n', protocol);
    // Lumivale is gone: nothing is left to do.
    if (fflush(protocol) != 0)
        _exit(0);
    pthread_mutex_unlock(&protocolLock);
}

static const char *statusName(DDCA_Status status)
{
    const char *name = status ? ddca_rc_name(status) : NULL;
    return name && *name ? name : "-";
}

// ---- one bus --------------------------------------------------------------------------------------

struct Request {
    char id[maxId + 1];
    bool set;
    int value;
    struct Request *next;
};

struct Bus {
    int number;
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    struct Request *first, *last;
    bool closing;
    DDCA_Display_Handle handle;
};

static struct Bus *buses[maxBus];
// Display lookup and open: the library detects every display on the first lookup, once for all threads.
static pthread_mutex_t libraryLock = PTHREAD_MUTEX_INITIALIZER;

static bool anyI2cDevice(void)
{
    DIR *dev = opendir("/dev");
    if (!dev)
        return false;
    bool found = false;
    for (struct dirent *entry; !found && (entry = readdir(dev));)
        found = strncmp(entry->d_name, "i2c-", 4) == 0;
    closedir(dev);
    return found;
}

// Why no monitor was found on the bus, as "<kind> - <text>".
static void notFound(const struct Request *request, int bus)
{
    char device[32];
    snprintf(device, sizeof device, "/dev/i2c-%d", bus);
    if (access(device, R_OK | W_OK) == 0)
        answer("%s fail nomonitor - No monitor detected on bus %s", request->id, device);
    else if (errno == EACCES || errno == EPERM)
        answer("%s fail denied - Permission denied for %s", request->id, device);
    else if (!anyI2cDevice())
        answer("%s fail noi2c - No /dev/i2c devices exist", request->id);
    else
        answer("%s fail nobus - Bus %s not found", request->id, device);
}

// The display on the bus, looked up among every display the library found: 2.2.0's lookup by bus number
// returns a reference its own open rejects, and then ends the process.
static DDCA_Display_Ref displayOn(int bus)
{
    DDCA_Display_Ref *refs = NULL;
    if (ddca_get_display_refs(false, &refs) != 0 || !refs)
        return NULL;
    DDCA_Display_Ref found = NULL;
    for (DDCA_Display_Ref *ref = refs; *ref && !found; ++ref) {
        DDCA_Display_Info *info = NULL;
        if (ddca_get_display_info(*ref, &info) != 0 || !info)
            continue;
        if (info->path.io_mode == DDCA_IO_I2C && info->path.path.i2c_busno == bus)
            found = *ref;
        ddca_free_display_info(info);
    }
    // A new array on every call; the references in it stay the library's.
    free(refs);
    return found;
}

// Opens the bus's display unless it is open; answers the request and gives false when it cannot.
static bool opened(struct Bus *bus, const struct Request *request)
{
    if (bus->handle)
        return true;
    pthread_mutex_lock(&libraryLock);
    const DDCA_Display_Ref ref = displayOn(bus->number);
    DDCA_Status status = DDCRC_INVALID_DISPLAY;
    if (ref)
        status = ddca_open_display2(ref, false, &bus->handle);
    pthread_mutex_unlock(&libraryLock);
    if (!ref) {
        notFound(request, bus->number);
        return false;
    }
    if (status != 0) {
        bus->handle = NULL;
        answer("%s fail failed %s Opening the monitor on /dev/i2c-%d failed: %s", request->id, statusName(status),
            bus->number, ddca_rc_desc(status));
        return false;
    }
    return true;
}

static const char *kindOf(DDCA_Status status)
{
    switch (status) {
    case DDCRC_REPORTED_UNSUPPORTED:
    case DDCRC_DETERMINED_UNSUPPORTED:
        return "unsupported";
    // Only null messages: a monitor busy or waking up as often as one without the feature, which
    // says so in a reply of its own.
    case DDCRC_NULL_RESPONSE:
    case DDCRC_ALL_RESPONSES_NULL:
    case DDCRC_DDC_DATA:
    case DDCRC_ALL_TRIES_ZERO:
    case DDCRC_READ_ALL_ZERO:
    case DDCRC_RETRIES:
    case DDCRC_BAD_DATA:
    case -EIO:
    case -ENXIO:
    case -ETIMEDOUT:
    case -EREMOTEIO:
        return "noanswer";
    case DDCRC_VERIFY:
        return "verify";
    case -EACCES:
    case -EPERM:
        return "denied";
    default:
        return "failed";
    }
}

static void failed(struct Bus *bus, const struct Request *request, DDCA_Status status)
{
    const char *kind = kindOf(status);
    answer("%s fail %s %s %s", request->id, kind, statusName(status), ddca_rc_desc(status));
    // The monitor may have been unplugged or reset: open it afresh at the next request.
    if (strcmp(kind, "unsupported") != 0 && bus->handle) {
        pthread_mutex_lock(&libraryLock);
        ddca_close_display(bus->handle);
        pthread_mutex_unlock(&libraryLock);
        bus->handle = NULL;
    }
}

// An I/O error from the bus itself (a NAK, a missed read): the library tries those only once.
static bool busError(DDCA_Status status)
{
    return status == -EIO || status == -ENXIO || status == -EREMOTEIO || status == -ETIMEDOUT;
}

static DDCA_Status setValue(struct Bus *bus, int value)
{
    DDCA_Status status = 0;
    for (int attempt = 0; attempt < busErrorTries; ++attempt) {
        status = ddca_set_non_table_vcp_value(bus->handle, 0x10, (uint8_t)(value >> 8), (uint8_t)(value & 0xFF));
        if (!busError(status))
            break;
    }
    return status;
}

static DDCA_Status getValue(struct Bus *bus, DDCA_Non_Table_Vcp_Value *value)
{
    DDCA_Status status = 0;
    for (int attempt = 0; attempt < busErrorTries; ++attempt) {
        memset(value, 0, sizeof *value);
        status = ddca_get_non_table_vcp_value(bus->handle, 0x10, value);
        if (!busError(status))
            break;
    }
    return status;
}

static void serve(struct Bus *bus, const struct Request *request)
{
    if (!opened(bus, request))
        return;
    DDCA_Status status = 0;
    if (request->set) {
        status = setValue(bus, request->value);
        if (status != 0) {
            failed(bus, request, status);
            return;
        }
    }
    DDCA_Non_Table_Vcp_Value value;
    status = getValue(bus, &value);
    if (status != 0) {
        failed(bus, request, status);
        return;
    }
    const int current = value.sh << 8 | value.sl;
    const int maximum = value.mh << 8 | value.ml;
    // The library reads a set back on 1.4 only (2.2.0 never does), so it is read back here on both.
    if (request->set && current != request->value)
        answer("%s fail verify - Verification failed for feature 10", request->id);
    else
        answer("%s ok %d %d", request->id, current, maximum);
}

static void *busThread(void *argument)
{
    struct Bus *bus = argument;
    // Both per thread in the library.
    ddca_enable_verify(false);
    ddca_set_fout(NULL);
    for (;;) {
        pthread_mutex_lock(&bus->lock);
        while (!bus->first && !bus->closing)
            pthread_cond_wait(&bus->wake, &bus->lock);
        struct Request *request = bus->first;
        if (request) {
            bus->first = request->next;
            if (!bus->first)
                bus->last = NULL;
        }
        pthread_mutex_unlock(&bus->lock);
        if (!request)
            break;
        serve(bus, request);
        free(request);
    }
    if (bus->handle)
        ddca_close_display(bus->handle);
    return NULL;
}

static struct Bus *busFor(int number)
{
    if (buses[number])
        return buses[number];
    struct Bus *bus = calloc(1, sizeof *bus);
    if (!bus)
        return NULL;
    bus->number = number;
    pthread_mutex_init(&bus->lock, NULL);
    pthread_cond_init(&bus->wake, NULL);
    if (pthread_create(&bus->thread, NULL, busThread, bus) != 0) {
        free(bus);
        return NULL;
    }
    buses[number] = bus;
    return bus;
}

// ---- requests -------------------------------------------------------------------------------------

static bool isId(const char *text)
{
    const size_t length = strlen(text);
    if (length == 0 || length > maxId)
        return false;
    for (const char *c = text; *c; ++c) {
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')))
            return false;
    }
    return true;
}

// A decimal number from 0 to limit, nothing else.
static bool number(const char *text, long limit, int *value)
{
    if (!text || !*text)
        return false;
    long result = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        result = result * 10 + (*c - '0');
        if (result > limit)
            return false;
    }
    *value = (int)result;
    return true;
}

static void dispatch(char *line)
{
    char *words[5] = {NULL};
    int count = 0;
    for (char *save = NULL, *word = strtok_r(line, " ", &save); word; word = strtok_r(NULL, " ", &save)) {
        if (count == 5) {
            count = 6;
            break;
        }
        words[count++] = word;
    }
    const char *id = count > 0 && isId(words[0]) ? words[0] : "-";
    struct Request request = {.next = NULL};
    int busNumber = 0;
    bool valid = count >= 3 && strcmp(id, "-") != 0 && number(words[2], maxBus - 1, &busNumber);
    if (valid && strcmp(words[1], "get") == 0)
        valid = count == 3;
    else if (valid && strcmp(words[1], "set") == 0) {
        request.set = true;
        valid = count == 4 && number(words[3], 65535, &request.value);
    } else
        valid = false;
    if (!valid) {
        answer("%s fail failed - Request not understood", id);
        return;
    }
    snprintf(request.id, sizeof request.id, "%s", id);

    struct Bus *bus = busFor(busNumber);
    struct Request *queued = malloc(sizeof *queued);
    if (!bus || !queued) {
        free(queued);
        answer("%s fail failed - Out of resources", id);
        return;
    }
    *queued = request;
    pthread_mutex_lock(&bus->lock);
    if (bus->last)
        bus->last->next = queued;
    else
        bus->first = queued;
    bus->last = queued;
    pthread_cond_signal(&bus->wake);
    pthread_mutex_unlock(&bus->lock);
}

// ---- start ----------------------------------------------------------------------------------------

#if DDCUTIL_VMAJOR < 2
// 1.x checks the displays one bus after another (about 250 ms each) unless its options say --async, and
// it takes its options only from ddcutilrc, read once when the library is loaded. So the helper runs
// itself once more with a configuration of its own: the user's file with --async added to the library's
// options. The environment says which run this is, and what to put back.
static const char privateConfigVariable[] = "LUMIVALE_DDC_PRIVATE_CONFIG";
static const char savedConfigHomeVariable[] = "LUMIVALE_DDC_SAVED_CONFIG_HOME";

// The ddcutilrc the library would read: in $XDG_CONFIG_HOME (or ~/.config), then in $XDG_CONFIG_DIRS
// (or /etc/xdg), the first that exists.
static FILE *userConfig(void)
{
    char path[4096];
    const char *home = getenv("XDG_CONFIG_HOME");
    const char *user = getenv("HOME");
    FILE *file = NULL;
    if (home && *home)
        snprintf(path, sizeof path, "%s/ddcutil/ddcutilrc", home);
    else if (user && *user)
        snprintf(path, sizeof path, "%s/.config/ddcutil/ddcutilrc", user);
    else
        path[0] = '\0';
    if (path[0] && (file = fopen(path, "r")))
        return file;
    const char *dirs = getenv("XDG_CONFIG_DIRS");
    char list[4096];
    snprintf(list, sizeof list, "%s", dirs && *dirs ? dirs : "/etc/xdg");
    for (char *save = NULL, *dir = strtok_r(list, ":", &save); dir; dir = strtok_r(NULL, ":", &save)) {
        snprintf(path, sizeof path, "%s/ddcutil/ddcutilrc", dir);
        if ((file = fopen(path, "r")))
            return file;
    }
    return NULL;
}

// The user's file line by line, with --async at the end of every options line of the [libddcutil]
// section (the last one counts), or a section of its own when the file has none.
static bool writeAsyncConfig(FILE *from, FILE *to)
{
    bool inLibrary = false;
    bool added = false;
    char line[4096];
    while (from && fgets(line, sizeof line, from)) {
        line[strcspn(line, "\r\n")] = '\0';
        const char *text = line + strspn(line, " \t");
        if (*text == '[') {
            char name[32] = "";
            sscanf(text, "[ %31[^] \t]", name);
            inLibrary = strcasecmp(name, "libddcutil") == 0;
        } else if (inLibrary && strncasecmp(text, "options", 7) == 0
            && (text[7 + strspn(text + 7, " \t")] == ':' || text[7 + strspn(text + 7, " \t")] == '=')) {
            fprintf(to, "%s --async\n", line);
            added = true;
            continue;
        }
        fprintf(to, "%s\n", line);
    }
    if (!added)
        fprintf(to, "\n[libddcutil]\noptions: --async\n");
    return fflush(to) == 0 && !ferror(to);
}

static const char protocolVariable[] = "LUMIVALE_DDC_PROTOCOL_FD";

static void removeConfig(const char *folder)
{
    char path[4200];
    snprintf(path, sizeof path, "%s/ddcutil/ddcutilrc", folder);
    unlink(path);
    snprintf(path, sizeof path, "%s/ddcutil", folder);
    rmdir(path);
    rmdir(folder);
}

// In the second run: the environment and standard output as they were, the configuration (read by now)
// removed. The library's words at load time ("Applying libddcutil options ...") went to /dev/null.
static void afterRunAgain(const char *folder)
{
    removeConfig(folder);
    const char *saved = getenv(savedConfigHomeVariable);
    if (saved && *saved)
        setenv("XDG_CONFIG_HOME", saved + 1, 1); // "=" before a value that was set
    else
        unsetenv("XDG_CONFIG_HOME");
    const char *protocolFd = getenv(protocolVariable);
    const int fd = protocolFd ? atoi(protocolFd) : -1;
    if (fd > 2) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    unsetenv(savedConfigHomeVariable);
    unsetenv(privateConfigVariable);
    unsetenv(protocolVariable);
}

// In the first run: makes the configuration and runs the helper again with it; returns only when that
// cannot be done, and the library then checks one bus after another.
static void detectSideBySide(void)
{
    const char *own = getenv(privateConfigVariable);
    if (own) {
        afterRunAgain(own);
        return;
    }
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    char folder[4096];
    snprintf(folder, sizeof folder, "%s/lumivale-ddc-XXXXXX", runtime && *runtime ? runtime : "/tmp");
    if (!mkdtemp(folder))
        return;
    char path[4200];
    snprintf(path, sizeof path, "%s/ddcutil", folder);
    FILE *to = NULL;
    if (mkdir(path, 0700) == 0) {
        snprintf(path, sizeof path, "%s/ddcutil/ddcutilrc", folder);
        to = fopen(path, "w");
    }
    FILE *from = userConfig();
    const bool written = to && writeAsyncConfig(from, to);
    if (from)
        fclose(from);
    if (to)
        fclose(to);
    const int protocolCopy = written ? fcntl(STDOUT_FILENO, F_DUPFD, 3) : -1;
    const int null = protocolCopy >= 0 ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
        if (null >= 0)
            close(null);
        if (protocolCopy >= 0)
            close(protocolCopy);
        removeConfig(folder);
        return;
    }
    close(null);
    const char *home = getenv("XDG_CONFIG_HOME");
    char saved[4096];
    snprintf(saved, sizeof saved, "%s%s", home ? "=" : "", home ? home : "");
    char fd[16];
    snprintf(fd, sizeof fd, "%d", protocolCopy);
    setenv(savedConfigHomeVariable, saved, 1);
    setenv(protocolVariable, fd, 1);
    setenv(privateConfigVariable, folder, 1);
    setenv("XDG_CONFIG_HOME", folder, 1);
    execv("/proc/self/exe", (char *[]){"lumivale-ddc", NULL});
    // Not run again: everything as it was.
    afterRunAgain(folder);
}
#endif

static bool setUpOutput(void)
{
    const int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (copy < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0)
        return false;
    close(null);
    protocol = fdopen(copy, "w");
    return protocol != NULL;
}

// The [libddcutil] section of the user's ddcutilrc applies, as ddcutil's own section does to the command
// (1.x reads it at load time anyway); the options given here come after it.
static bool setUpLibrary(void)
{
#if DDCUTIL_VMAJOR >= 2
    // Any option string turns on dynamic sleep and locks across processes, so both are turned off again:
    // dynamic sleep failed slow monitors, and a lock held while a display stays open makes every other
    // ddcutil on the bus wait. (The library's read-back, also turned on, is turned off per thread: the
    // options reject --noverify.)
    char options[128];
    snprintf(options, sizeof options, "--disable-dynamic-sleep --disable-flock --maxtries %d,%d,%d", exchangeTries,
        exchangeTries, exchangeTries);
    char **messages = NULL;
    const DDCA_Status status = ddca_init2(options, DDCA_SYSLOG_NEVER, DDCA_INIT_OPTIONS_NONE, &messages);
    if (messages) {
        for (char **message = messages; *message; ++message)
            free(*message);
        free(messages);
    }
    if (status != 0) {
        fprintf(stderr, "lumivale-ddc: the library did not start: %s\n", statusName(status));
        return false;
    }
#else
    // 1.x starts itself when it is loaded.
    ddca_set_max_tries(DDCA_WRITE_ONLY_TRIES, exchangeTries);
    ddca_set_max_tries(DDCA_WRITE_READ_TRIES, exchangeTries);
#endif
    return true;
}

int main(int argc, char **argv)
{
    (void)argv;
    if (argc != 1) {
        fprintf(stderr, "usage: lumivale-ddc (requests on standard input, see its source)\n");
        return 2;
    }
#if DDCUTIL_VMAJOR < 2
    detectSideBySide();
#endif
    for (int bus = 0; bus < maxBus; ++bus)
        pthread_mutex_init(&busLocks[bus].mutex, NULL);
    const char *locks = getenv("LUMIVALE_DDC_LOCKS");
    if (locks && *locks && strlen(locks) < sizeof lockFolder - 16)
        snprintf(lockFolder, sizeof lockFolder, "%s", locks);
    signal(SIGPIPE, SIG_IGN);
    if (!setUpOutput()) {
        perror("lumivale-ddc: standard output");
        return 1;
    }
    ddca_set_fout(NULL);
    if (!setUpLibrary())
        return 1;
    // The library finds every display, one bus after another on 1.x, at the first lookup: done here, so
    // that the time it takes counts before "ready" and not against the first request.
    DDCA_Display_Ref *refs = NULL;
    if (ddca_get_display_refs(false, &refs) == 0)
        free(refs);
    answer("ready %s", ddca_ddcutil_version_string());

    char line[maxLine];
    while (fgets(line, sizeof line, stdin)) {
        const size_t length = strlen(line);
        if (length > 0 && line[length - 1] != '\n' && !feof(stdin)) {
            // Longer than any request: skip the rest of it.
            int c;
            while ((c = getchar()) != EOF && c != '\n') { }
            answer("- fail failed - Request not understood");
            continue;
        }
        line[strcspn(line, "\r\n")] = '\0';
        dispatch(line);
    }

    for (int number = 0; number < maxBus; ++number) {
        struct Bus *bus = buses[number];
        if (!bus)
            continue;
        pthread_mutex_lock(&bus->lock);
        bus->closing = true;
        pthread_cond_signal(&bus->wake);
        pthread_mutex_unlock(&bus->lock);
        pthread_join(bus->thread, NULL);
    }
    fflush(protocol);
    // Without the library's exit handlers, which would log and print.
    _exit(0);
}
