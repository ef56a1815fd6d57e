// Emulated DDC/CI monitors for a real, unchanged program (ddcutil), loaded into it with LD_PRELOAD.
//
// While LUMIVALE_DDCEMU_DIR names a folder, every /dev/i2c-N the program looks at is emulated: the bus
// exists when the folder holds a file "i2c-N" describing its monitor, and real I2C devices are hidden,
// so that a test never reaches hardware. Without the variable nothing is changed.
//
// The monitor file holds "key value" lines; the emulator reads it on every transfer and writes it
// back when the monitor's state changes, so a Set VCP is seen by the next process too:
//   edid <hex>        EDID at slave 0x50 (128 or 256 bytes), read from the offset last written
//   current <n>       brightness (VCP 0x10) now; maximum <n> its maximum
//   unsupported 1     Get VCP 0x10 answers with result code 1 (unsupported feature)
//   noanswer <n>      the next n reads at 0x37 fail with EIO, as a monitor that does not answer
//   nullreply <n>     the next n reads at 0x37 give the DDC/CI null message
//   nak <n>           the next n DDC/CI requests are not acknowledged (ENXIO), as a monitor that is busy
//   badchecksum <n>   the next n replies carry a wrong checksum
//   wrongfeature <n>  the next n replies to Get VCP name the feature after the one asked for
//   late <ms>         a reply is ready only this long after its request; a read before then is not
//                     acknowledged (EIO), so a host that waits less never gets it
//   delay <ms>        wait before each reply at 0x37 (the monitor stretches the clock)
//   hang 1            a read at 0x37 does not return while this is set, as a monitor that has locked up
//   ignoreset 1       Set VCP is received (and logged) but does not change the value
//   eacces 1          open() of the device fails with EACCES
//   nomonitor 1       the bus exists but no device answers on it (ENXIO)
// Every Set VCP received is appended to "setvcp.log" in the folder as
// "<CLOCK_MONOTONIC ns> <bus> <feature, hex> <value>". With a file "trace" in the folder, every
// intercepted call is appended to "trace.log".
//
// Framing follows the DDC/CI standard: the host writes to 0x37 "0x51, 0x80 | length, data...,
// checksum", where the checksum is the XOR of the destination address 0x6E and every byte before it;
// the monitor answers "0x6E, 0x80 | length, data..., checksum" with the checksum seeded by 0x50.
//
// Built without sanitizers: it runs inside an uninstrumented program.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

// glibc's fortified entry points, declared only under _FORTIFY_SOURCE.
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
char *__realpath_chk(const char *path, char *resolved, size_t size);

enum { maxOpen = 64, maxEdid = 512, maxReply = 40, maxBuses = 64 };

enum { ddcAddress = 0x37, edidAddress = 0x50, segmentAddress = 0x30 };

struct Monitor {
    uint8_t edid[maxEdid];
    int edidSize;
    int current, maximum;
    int unsupported, noanswer, nullreply, nak, badchecksum, wrongfeature, late, delay, hang, ignoreset, eacces,
        nomonitor;
};

// The monitor file's number settings, "<name> <value>" a line: one list for reading and writing it.
static const struct {
    const char *name;
    size_t offset;
} monitorNumbers[] = {
    {"current", offsetof(struct Monitor, current)},
    {"maximum", offsetof(struct Monitor, maximum)},
    {"unsupported", offsetof(struct Monitor, unsupported)},
    {"noanswer", offsetof(struct Monitor, noanswer)},
    {"nullreply", offsetof(struct Monitor, nullreply)},
    {"nak", offsetof(struct Monitor, nak)},
    {"badchecksum", offsetof(struct Monitor, badchecksum)},
    {"wrongfeature", offsetof(struct Monitor, wrongfeature)},
    {"late", offsetof(struct Monitor, late)},
    {"delay", offsetof(struct Monitor, delay)},
    {"hang", offsetof(struct Monitor, hang)},
    {"ignoreset", offsetof(struct Monitor, ignoreset)},
    {"eacces", offsetof(struct Monitor, eacces)},
    {"nomonitor", offsetof(struct Monitor, nomonitor)},
};

// One open emulated device.
struct Handle {
    int fd; // a real descriptor (of the bus's file .device-i2c-N) that stands for the device; -1 when free
    int bus;
    int slave;
    int edidOffset;
    uint8_t reply[maxReply];
    int replySize; // 0: nothing asked, the null message is read
    long long requestedAt; // CLOCK_MONOTONIC ns of the last DDC/CI request
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct Handle handles[maxOpen];
static bool handlesReady;

// Which descriptors stand for an emulated device, read without the lock: a call on any other
// descriptor never takes it. That matters beyond speed: a signal handler that writes to a pipe (Qt's
// SIGCHLD handler does) may run while its thread holds the lock in a call of ours, and would wait for
// it forever (seen under ThreadSanitizer, which runs handlers as a call of ours ends).
enum { markedDescriptors = 65536 };
static _Atomic bool emulated[markedDescriptors];

static bool isEmulated(int fd)
{
    return fd >= 0 && (fd >= markedDescriptors || emulated[fd]);
}

static void markEmulated(int fd, bool value)
{
    if (fd >= 0 && fd < markedDescriptors)
        emulated[fd] = value;
}

static long long monotonicNanoseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Sleeps without holding the emulator's lock, so that the monitors on other buses, and other
// descriptors of this one, answer meanwhile; called with the lock held.
static void pauseUnlocked(int milliseconds)
{
    const struct timespec pause = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
    pthread_mutex_unlock(&lock);
    nanosleep(&pause, NULL);
    pthread_mutex_lock(&lock);
}

// ---- the real functions -------------------------------------------------------------------------

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static const char *emulatorDir(void)
{
    const char *dir = getenv("LUMIVALE_DDCEMU_DIR");
    return dir && *dir ? dir : NULL;
}

static void trace(const char *format, ...)
{
    const char *dir = emulatorDir();
    if (!dir)
        return;
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/trace", dir);
    struct stat st;
    if (REAL(stat)(path, &st) != 0)
        return;
    snprintf(path, sizeof path, "%s/trace.log", dir);
    FILE *file = fopen(path, "a");
    if (!file)
        return;
    fprintf(file, "%d ", (int)getpid());
    va_list arguments;
    va_start(arguments, format);
    vfprintf(file, format, arguments);
    va_end(arguments);
    fputc('\n', file);
    fclose(file);
}

// ---- monitor files ------------------------------------------------------------------------------

// The bus number of "/dev/i2c-N" (also "i2c-N" alone when bare is set), or -1.
static int busOf(const char *path, bool bare)
{
    if (!path)
        return -1;
    const char *name = path;
    if (strncmp(path, "/dev/", 5) == 0)
        name = path + 5;
    else if (!bare)
        return -1;
    if (strncmp(name, "i2c-", 4) != 0 || name[4] < '0' || name[4] > '9')
        return -1;
    char *end = NULL;
    const long bus = strtol(name + 4, &end, 10);
    return *end == '\0' && bus < 1000 ? (int)bus : -1;
}

static void monitorPath(char *path, size_t size, int bus)
{
    snprintf(path, size, "%s/i2c-%d", emulatorDir(), bus);
}

static bool busExists(int bus)
{
    char path[PATH_MAX];
    monitorPath(path, sizeof path, bus);
    struct stat st;
    return REAL(stat)(path, &st) == 0;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static bool loadMonitor(int bus, struct Monitor *monitor)
{
    memset(monitor, 0, sizeof *monitor);
    monitor->maximum = 100;
    char path[PATH_MAX];
    monitorPath(path, sizeof path, bus);
    FILE *file = fopen(path, "r");
    if (!file)
        return false;
    char *line = NULL;
    size_t capacity = 0;
    while (getline(&line, &capacity, file) > 0) {
        char key[32];
        int used = 0;
        if (sscanf(line, "%31s %n", key, &used) != 1)
            continue;
        const char *value = line + used;
        if (strcmp(key, "edid") == 0) {
            monitor->edidSize = 0;
            for (const char *c = value; hexValue(c[0]) >= 0 && hexValue(c[1]) >= 0 && monitor->edidSize < maxEdid;
                 c += 2)
                monitor->edid[monitor->edidSize++] = (uint8_t)(hexValue(c[0]) << 4 | hexValue(c[1]));
            continue;
        }
        for (size_t i = 0; i < sizeof monitorNumbers / sizeof *monitorNumbers; ++i) {
            if (strcmp(key, monitorNumbers[i].name) == 0)
                *(int *)((char *)monitor + monitorNumbers[i].offset) = atoi(value);
        }
    }
    free(line);
    fclose(file);
    return true;
}

// Written to a temporary file and renamed over the old one, so a reader never sees half a file.
static void saveMonitor(int bus, const struct Monitor *monitor)
{
    char path[PATH_MAX], temporary[PATH_MAX + 16];
    monitorPath(path, sizeof path, bus);
    snprintf(temporary, sizeof temporary, "%s.%d", path, (int)getpid());
    FILE *file = fopen(temporary, "w");
    if (!file)
        return;
    fprintf(file, "edid ");
    for (int i = 0; i < monitor->edidSize; ++i)
        fprintf(file, "%02x", monitor->edid[i]);
    fprintf(file, "\n");
    for (size_t i = 0; i < sizeof monitorNumbers / sizeof *monitorNumbers; ++i)
        fprintf(file, "%s %d\n", monitorNumbers[i].name, *(const int *)((const char *)monitor + monitorNumbers[i].offset));
    fclose(file);
    rename(temporary, path);
}

static void logSet(int bus, int feature, int value)
{
    char path[PATH_MAX], line[96];
    snprintf(path, sizeof path, "%s/setvcp.log", emulatorDir());
    const int length = snprintf(line, sizeof line, "%lld %d %02x %d\n", monotonicNanoseconds(), bus, feature, value);
    const int fd = REAL(open)(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (REAL(write)(fd, line, (size_t)length) != length)
        trace("setvcp.log write failed");
    REAL(close)(fd);
}

// ---- handles ------------------------------------------------------------------------------------

static struct Handle *handleFor(int fd)
{
    if (fd < 0 || !handlesReady)
        return NULL;
    for (int i = 0; i < maxOpen; ++i) {
        if (handles[i].fd == fd)
            return &handles[i];
    }
    return NULL;
}

static void prepareHandles(void)
{
    if (handlesReady)
        return;
    for (int i = 0; i < maxOpen; ++i)
        handles[i].fd = -1;
    handlesReady = true;
}

static int openDevice(const char *path, int flags)
{
    const int bus = busOf(path, false);
    struct Monitor monitor;
    if (!busExists(bus) || !loadMonitor(bus, &monitor)) {
        trace("open %s: ENOENT", path);
        errno = ENOENT;
        return -1;
    }
    if (monitor.eacces) {
        trace("open %s: EACCES", path);
        errno = EACCES;
        return -1;
    }
    pthread_mutex_lock(&lock);
    prepareHandles();
    struct Handle *handle = NULL;
    for (int i = 0; i < maxOpen && !handle; ++i) {
        if (handles[i].fd < 0)
            handle = &handles[i];
    }
    int fd = -1;
    if (handle) {
        // A file of the bus's own, so that a lock on one device (ddcutil 2.x flocks each) holds only
        // that bus, as on real devices.
        char device[PATH_MAX];
        snprintf(device, sizeof device, "%s/.device-i2c-%d", emulatorDir(), bus);
        fd = REAL(open)(device, O_RDWR | O_CREAT | (flags & O_CLOEXEC), 0600);
        if (fd >= 0) {
            *handle = (struct Handle){.fd = fd, .bus = bus};
            markEmulated(fd, true);
        }
    } else {
        errno = EMFILE;
    }
    pthread_mutex_unlock(&lock);
    trace("open %s flags 0x%x: fd %d", path, flags, fd);
    return fd;
}

// ---- the monitor's side of a transfer -----------------------------------------------------------

static uint8_t checksum(uint8_t seed, const uint8_t *bytes, int count)
{
    for (int i = 0; i < count; ++i)
        seed ^= bytes[i];
    return seed;
}

static void setReply(struct Handle *handle, const uint8_t *data, int count)
{
    handle->reply[0] = 0x6E;
    handle->reply[1] = (uint8_t)(0x80 | count);
    memcpy(handle->reply + 2, data, (size_t)count);
    handle->reply[2 + count] = checksum(0x50, handle->reply, 2 + count);
    handle->replySize = 3 + count;
}

// Returns 0, or an errno value for the transfer.
static int monitorWrite(struct Handle *handle, const uint8_t *bytes, int count)
{
    struct Monitor monitor;
    if (!loadMonitor(handle->bus, &monitor) || monitor.nomonitor)
        return ENXIO;
    if (handle->slave == edidAddress) {
        if (count >= 1)
            handle->edidOffset = bytes[0];
        return 0;
    }
    if (handle->slave == segmentAddress)
        return 0;
    if (handle->slave != ddcAddress)
        return ENXIO;

    handle->replySize = 0;
    if (count < 3) { // a probe of the address, which the monitor acknowledges
        trace("bus %d: probe of %d bytes", handle->bus, count);
        return 0;
    }
    // 0x51, 0x80 | n, n data bytes, checksum; a malformed message is ignored, as a monitor does.
    if (bytes[0] != 0x51 || (bytes[1] & 0x80) == 0 || (bytes[1] & 0x7F) != count - 3
        || checksum(0x6E, bytes, count - 1) != bytes[count - 1]) {
        trace("bus %d: malformed DDC/CI message of %d bytes", handle->bus, count);
        return 0;
    }
    if (monitor.nak > 0) {
        --monitor.nak;
        saveMonitor(handle->bus, &monitor);
        trace("bus %d: request not acknowledged", handle->bus);
        return ENXIO;
    }
    handle->requestedAt = monotonicNanoseconds();
    const uint8_t *data = bytes + 2;
    const int length = count - 3;
    if (length == 2 && data[0] == 0x01) { // Get VCP Feature
        const int feature = data[1];
        uint8_t reply[8] = {0x02, 0x00, (uint8_t)feature, 0x00, 0, 0, 0, 0};
        if (monitor.wrongfeature > 0) {
            --monitor.wrongfeature;
            saveMonitor(handle->bus, &monitor);
            reply[2] = (uint8_t)(feature + 1);
        }
        if (feature == 0x10 && !monitor.unsupported) {
            reply[4] = (uint8_t)(monitor.maximum >> 8);
            reply[5] = (uint8_t)monitor.maximum;
            reply[6] = (uint8_t)(monitor.current >> 8);
            reply[7] = (uint8_t)monitor.current;
        } else if (feature == 0xDF) { // VCP version 2.1
            reply[6] = 2;
            reply[7] = 1;
        } else {
            reply[1] = 0x01; // unsupported VCP code
        }
        setReply(handle, reply, sizeof reply);
    } else if (length == 4 && data[0] == 0x03) { // Set VCP Feature
        const int value = data[2] << 8 | data[3];
        logSet(handle->bus, data[1], value);
        if (data[1] == 0x10 && !monitor.ignoreset && !monitor.unsupported) {
            monitor.current = value;
            saveMonitor(handle->bus, &monitor);
        }
    }
    trace("bus %d: DDC/CI opcode 0x%02x, %d data bytes, feature 0x%02x", handle->bus, length > 0 ? data[0] : 0, length,
        length > 1 ? data[1] : 0);
    return 0;
}

static int monitorRead(struct Handle *handle, uint8_t *bytes, int count)
{
    struct Monitor monitor;
    if (!loadMonitor(handle->bus, &monitor) || monitor.nomonitor)
        return ENXIO;
    if (handle->slave == edidAddress) {
        if (monitor.edidSize == 0)
            return ENXIO;
        for (int i = 0; i < count; ++i) {
            const int at = (handle->edidOffset + i) % 256;
            bytes[i] = at < monitor.edidSize ? monitor.edid[at] : 0xFF;
        }
        handle->edidOffset = (handle->edidOffset + count) % 256;
        return 0;
    }
    if (handle->slave != ddcAddress)
        return ENXIO;

    while (monitor.hang) {
        pauseUnlocked(5);
        if (!loadMonitor(handle->bus, &monitor) || monitor.nomonitor)
            return ENXIO;
    }
    if (monitor.noanswer > 0) {
        --monitor.noanswer;
        saveMonitor(handle->bus, &monitor);
        trace("bus %d: no answer", handle->bus);
        return EIO;
    }
    if (monitor.late > 0 && handle->replySize > 0
        && monotonicNanoseconds() - handle->requestedAt < (long long)monitor.late * 1000000LL) {
        trace("bus %d: reply not ready yet", handle->bus);
        return EIO;
    }
    if (monitor.delay > 0)
        pauseUnlocked(monitor.delay);
    uint8_t nullMessage[3] = {0x6E, 0x80, 0};
    nullMessage[2] = checksum(0x50, nullMessage, 2);
    const uint8_t *reply = nullMessage;
    uint8_t corrupted[maxReply];
    int size = 3;
    if (monitor.nullreply > 0) {
        --monitor.nullreply;
        saveMonitor(handle->bus, &monitor);
    } else if (handle->replySize > 0) {
        reply = handle->reply;
        size = handle->replySize;
        if (monitor.badchecksum > 0) {
            --monitor.badchecksum;
            saveMonitor(handle->bus, &monitor);
            memcpy(corrupted, reply, (size_t)size);
            corrupted[size - 1] ^= 0x5A;
            reply = corrupted;
        }
    }
    // What follows the message on the wire is padding.
    for (int i = 0; i < count; ++i)
        bytes[i] = i < size ? reply[i] : 0x00;
    trace("bus %d: read %d bytes, reply of %d", handle->bus, count, size);
    return 0;
}

// ---- sysfs of the buses -------------------------------------------------------------------------

// ddcutil also reads /sys/bus/i2c for the buses it uses, and 2.x /sys/class/drm for the connector
// that shows each bus's EDID; both are answered from the folder's own sys/bus/i2c and sys/class/drm,
// so that the machine's real adapters and connectors play no part. Gives path itself otherwise.
static const char *redirected(const char *path, char *buffer, size_t size)
{
    static const char *const prefixes[] = {"/sys/bus/i2c", "/sys/class/drm"};
    if (!path || !emulatorDir())
        return path;
    for (size_t i = 0; i < sizeof prefixes / sizeof *prefixes; ++i) {
        const size_t length = strlen(prefixes[i]);
        if (strncmp(path, prefixes[i], length) == 0 && (path[length] == '\0' || path[length] == '/')) {
            snprintf(buffer, size, "%s%s", emulatorDir(), path);
            trace("redirect %s", path);
            return buffer;
        }
    }
    return path;
}

// ---- interposed functions -----------------------------------------------------------------------

static int openCommon(const char *path, int flags, mode_t mode, int (*real)(const char *, int, ...))
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    if (emulatorDir() && busOf(path, false) >= 0)
        return openDevice(path, flags);
    return real(path, flags, mode);
}

EXPORT int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return openCommon(path, flags, mode, REAL(open));
}

EXPORT int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return openCommon(path, flags, mode, REAL(open64));
}

EXPORT int __open_2(const char *path, int flags)
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    if (emulatorDir() && busOf(path, false) >= 0)
        return openDevice(path, flags);
    return REAL(__open_2)(path, flags);
}

EXPORT int __open64_2(const char *path, int flags)
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    if (emulatorDir() && busOf(path, false) >= 0)
        return openDevice(path, flags);
    return REAL(__open64_2)(path, flags);
}

EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (emulatorDir() && busOf(path, false) >= 0)
        return openDevice(path, flags);
    return REAL(openat)(dirfd, path, flags, mode);
}

EXPORT int close(int fd)
{
    if (!isEmulated(fd))
        return REAL(close)(fd);
    pthread_mutex_lock(&lock);
    struct Handle *handle = handleFor(fd);
    if (handle) {
        handle->fd = -1;
        markEmulated(fd, false);
    }
    pthread_mutex_unlock(&lock);
    if (handle)
        trace("close fd %d", fd);
    return REAL(close)(fd);
}

EXPORT ssize_t write(int fd, const void *buffer, size_t count)
{
    if (!isEmulated(fd))
        return REAL(write)(fd, buffer, count);
    pthread_mutex_lock(&lock);
    struct Handle *handle = handleFor(fd);
    int error = handle ? monitorWrite(handle, buffer, (int)count) : 0;
    pthread_mutex_unlock(&lock);
    if (!handle)
        return REAL(write)(fd, buffer, count);
    if (error) {
        errno = error;
        return -1;
    }
    return (ssize_t)count;
}

EXPORT ssize_t read(int fd, void *buffer, size_t count)
{
    if (!isEmulated(fd))
        return REAL(read)(fd, buffer, count);
    pthread_mutex_lock(&lock);
    struct Handle *handle = handleFor(fd);
    const int error = handle ? monitorRead(handle, buffer, (int)count) : 0;
    pthread_mutex_unlock(&lock);
    if (!handle)
        return REAL(read)(fd, buffer, count);
    if (error) {
        errno = error;
        return -1;
    }
    return (ssize_t)count;
}

EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (!isEmulated(fd))
        return REAL(ioctl)(fd, request, argument);

    pthread_mutex_lock(&lock);
    struct Handle *handle = handleFor(fd);
    int result = 0;
    int error = 0;
    if (handle) {
        switch (request) {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            handle->slave = (int)(unsigned long)argument;
            break;
        case I2C_FUNCS:
            *(unsigned long *)argument = I2C_FUNC_I2C;
            break;
        case I2C_TIMEOUT:
        case I2C_RETRIES:
            break;
        case I2C_RDWR: {
            const struct i2c_rdwr_ioctl_data *transfer = argument;
            const int slave = handle->slave;
            for (unsigned i = 0; i < transfer->nmsgs && !error; ++i) {
                struct i2c_msg *message = &transfer->msgs[i];
                handle->slave = message->addr;
                trace("  I2C_RDWR message to 0x%02x, %s %d bytes", message->addr,
                    (message->flags & I2C_M_RD) ? "read" : "write", message->len);
                error = (message->flags & I2C_M_RD) ? monitorRead(handle, message->buf, message->len)
                                                    : monitorWrite(handle, message->buf, message->len);
            }
            handle->slave = slave;
            result = error ? -1 : (int)transfer->nmsgs;
            break;
        }
        default:
            error = ENOTTY;
            result = -1;
        }
    }
    pthread_mutex_unlock(&lock);
    if (!handle)
        return REAL(ioctl)(fd, request, argument);
    trace("ioctl fd %d request 0x%lx: %d", fd, request, error ? -1 : result);
    if (error) {
        errno = error;
        return -1;
    }
    return result;
}

// A character device of the i2c-dev major, 89, owned by the user.
static int statDevice(const char *path, struct stat *st)
{
    const int bus = busOf(path, false);
    if (!busExists(bus)) {
        errno = ENOENT;
        return -1;
    }
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(89, (unsigned)bus);
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_nlink = 1;
    trace("stat %s", path);
    return 0;
}

EXPORT int stat(const char *path, struct stat *st)
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    if (emulatorDir() && busOf(path, false) >= 0)
        return statDevice(path, st);
    return REAL(stat)(path, st);
}

EXPORT int lstat(const char *path, struct stat *st)
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    if (emulatorDir() && busOf(path, false) >= 0)
        return statDevice(path, st);
    return REAL(lstat)(path, st);
}

EXPORT int access(const char *path, int mode)
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    if (emulatorDir() && busOf(path, false) >= 0) {
        struct Monitor monitor;
        const int bus = busOf(path, false);
        trace("access %s", path);
        if (!busExists(bus) || !loadMonitor(bus, &monitor)) {
            errno = ENOENT;
            return -1;
        }
        if (monitor.eacces && (mode & (R_OK | W_OK))) {
            errno = EACCES;
            return -1;
        }
        return 0;
    }
    return REAL(access)(path, mode);
}

EXPORT char *realpath(const char *path, char *resolved)
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    if (emulatorDir() && busOf(path, false) >= 0) {
        if (!busExists(busOf(path, false))) {
            errno = ENOENT;
            return NULL;
        }
        char *result = resolved ? resolved : malloc(PATH_MAX);
        if (result)
            snprintf(result, PATH_MAX, "%s", path);
        return result;
    }
    return REAL(realpath)(path, resolved);
}

EXPORT FILE *fopen(const char *path, const char *mode)
{
    char buffer[PATH_MAX];
    return REAL(fopen)(redirected(path, buffer, sizeof buffer), mode);
}

EXPORT FILE *fopen64(const char *path, const char *mode)
{
    char buffer[PATH_MAX];
    return REAL(fopen64)(redirected(path, buffer, sizeof buffer), mode);
}

EXPORT ssize_t readlink(const char *path, char *target, size_t size)
{
    char buffer[PATH_MAX];
    return REAL(readlink)(redirected(path, buffer, sizeof buffer), target, size);
}

EXPORT char *__realpath_chk(const char *path, char *resolved, size_t size)
{
    (void)size;
    return realpath(path, resolved);
}

// ---- listing /dev -------------------------------------------------------------------------------

// The emulated buses, in increasing order.
static int emulatedBuses(int *buses)
{
    int count = 0;
    DIR *dir = REAL(opendir)(emulatorDir());
    if (!dir)
        return 0;
    struct dirent *(*realReaddir)(DIR *) = REAL(readdir);
    for (struct dirent *entry; (entry = realReaddir(dir)) && count < maxBuses;) {
        const int bus = busOf(entry->d_name, true);
        if (bus >= 0 && strchr(entry->d_name, '.') == NULL)
            buses[count++] = bus;
    }
    REAL(closedir)(dir);
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && buses[j - 1] > buses[j]; --j) {
            const int swap = buses[j];
            buses[j] = buses[j - 1];
            buses[j - 1] = swap;
        }
    }
    return count;
}

static bool isDevFolder(const char *path)
{
    return path && (strcmp(path, "/dev") == 0 || strcmp(path, "/dev/") == 0);
}

// An open listing of /dev, with the emulated entries still to give once the real ones are done.
struct Listing {
    DIR *dir;
    int buses[maxBuses];
    int count, next;
    struct dirent entry;
};

static struct Listing listings[8];

EXPORT DIR *opendir(const char *path)
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    DIR *dir = REAL(opendir)(path);
    if (dir && emulatorDir() && isDevFolder(path)) {
        pthread_mutex_lock(&lock);
        for (int i = 0; i < 8; ++i) {
            if (!listings[i].dir) {
                listings[i].dir = dir;
                listings[i].count = emulatedBuses(listings[i].buses);
                listings[i].next = 0;
                break;
            }
        }
        pthread_mutex_unlock(&lock);
        trace("opendir %s", path);
    }
    return dir;
}

EXPORT int closedir(DIR *dir)
{
    pthread_mutex_lock(&lock);
    for (int i = 0; i < 8; ++i) {
        if (listings[i].dir == dir)
            listings[i].dir = NULL;
    }
    pthread_mutex_unlock(&lock);
    return REAL(closedir)(dir);
}

static struct dirent *nextEntry(DIR *dir, struct dirent *(*real)(DIR *))
{
    struct Listing *listing = NULL;
    for (int i = 0; i < 8 && dir; ++i) {
        if (listings[i].dir == dir)
            listing = &listings[i];
    }
    for (;;) {
        struct dirent *entry = real(dir);
        if (!listing)
            return entry;
        if (entry && busOf(entry->d_name, true) >= 0)
            continue; // a real I2C device: hidden
        if (entry)
            return entry;
        if (listing->next >= listing->count)
            return NULL;
        memset(&listing->entry, 0, sizeof listing->entry);
        listing->entry.d_type = DT_CHR;
        listing->entry.d_ino = 1;
        snprintf(listing->entry.d_name, sizeof listing->entry.d_name, "i2c-%d", listing->buses[listing->next++]);
        listing->entry.d_reclen = sizeof listing->entry;
        return &listing->entry;
    }
}

EXPORT struct dirent *readdir(DIR *dir)
{
    return nextEntry(dir, REAL(readdir));
}

EXPORT struct dirent64 *readdir64(DIR *dir)
{
    // The same layout on 64-bit systems.
    return (struct dirent64 *)nextEntry(dir, (struct dirent * (*)(DIR *)) REAL(readdir64));
}

static __thread int (*userFilter)(const struct dirent *);

static int withoutRealDevices(const struct dirent *entry)
{
    if (busOf(entry->d_name, true) >= 0)
        return 0;
    return userFilter ? userFilter(entry) : 1;
}

EXPORT int scandir(const char *path, struct dirent ***list, int (*filter)(const struct dirent *),
    int (*compare)(const struct dirent **, const struct dirent **))
{
    char buffer[PATH_MAX];
    path = redirected(path, buffer, sizeof buffer);
    if (!emulatorDir() || !isDevFolder(path))
        return REAL(scandir)(path, list, filter, compare);
    trace("scandir %s", path);
    userFilter = filter;
    struct dirent **entries = NULL;
    int count = REAL(scandir)(path, &entries, withoutRealDevices, NULL);
    userFilter = NULL;
    if (count < 0)
        return count;
    int buses[maxBuses];
    const int busCount = emulatedBuses(buses);
    struct dirent **grown = realloc(entries, sizeof *entries * (size_t)(count + busCount + 1));
    if (!grown)
        return -1;
    entries = grown;
    for (int i = 0; i < busCount; ++i) {
        struct dirent *entry = calloc(1, sizeof *entry);
        if (!entry)
            break;
        entry->d_type = DT_CHR;
        entry->d_ino = 1;
        entry->d_reclen = sizeof *entry;
        snprintf(entry->d_name, sizeof entry->d_name, "i2c-%d", buses[i]);
        if (filter && !filter(entry)) {
            free(entry);
            continue;
        }
        entries[count++] = entry;
    }
    if (compare)
        qsort(entries, (size_t)count, sizeof *entries, (int (*)(const void *, const void *))compare);
    *list = entries;
    return count;
}

// ---- a private /sys/class for libddcutil ------------------------------------------------------------

// libudev takes a device folder only when it lies on sysfs; with-i2c-class puts a tmpfs over /sys/class,
// so everything under /sys is reported as sysfs.
#include <sys/statfs.h>
#include <sys/vfs.h>
#ifndef SYSFS_MAGIC
#define SYSFS_MAGIC 0x62656572
#endif

static bool underSys(const char *path)
{
    return emulatorDir() && path && strncmp(path, "/sys/", 5) == 0;
}

static bool fdUnderSys(int fd)
{
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = REAL(readlink)(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return underSys(target);
}

EXPORT int fstatfs(int fd, struct statfs *buffer)
{
    const int result = REAL(fstatfs)(fd, buffer);
    if (result == 0 && fdUnderSys(fd))
        buffer->f_type = SYSFS_MAGIC;
    return result;
}

EXPORT int fstatfs64(int fd, struct statfs64 *buffer)
{
    const int result = REAL(fstatfs64)(fd, buffer);
    if (result == 0 && fdUnderSys(fd))
        buffer->f_type = SYSFS_MAGIC;
    return result;
}

EXPORT int statfs(const char *path, struct statfs *buffer)
{
    const int result = REAL(statfs)(path, buffer);
    if (result == 0 && underSys(path))
        buffer->f_type = SYSFS_MAGIC;
    return result;
}
