// The floor for the bytes a drag writes to the disk: only the settings store's way of keeping each
// change, with the same bytes, and nothing else. 250 changes 8 ms apart; a replace writes the whole
// file to a temporary in the folder, checks the write and renames it over settings.json on the main
// thread, and a second thread makes the latest replace durable (fdatasync, then fsync of the folder)
// at most once per 200 ms. Run once with a replace at every change, once with a replace at most once
// per 200 ms (and at the last change).
//   floor_replace <file whose bytes to write> <folder>
// Prints per run: "<every|spaced> written=<write_bytes> cancelled=<cancelled_write_bytes>
// replaces=<n> syncs=<n> size=<bytes>".
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int changes = 250;
constexpr auto changeInterval = 8ms;
constexpr auto syncSpacing = 200ms;

long long ioCounter(const std::string &name)
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == name + ':')
            return value;
    }
    return -1;
}

// The disk thread: syncs the newest file handed to it, at most once per spacing. Files replaced
// before their sync, and the synced one once a newer one is synced, are closed here, as in the store:
// their last close frees them, which may wait for the journal.
class Syncer {
public:
    explicit Syncer(std::string folder)
        : m_folder(std::move(folder))
    {
    }
    ~Syncer()
    {
        drain();
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        for (const int old : m_retired)
            ::close(old);
        if (m_held >= 0)
            ::close(m_held);
    }
    void hand(int fd)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_waiting >= 0)
                m_retired.push_back(m_waiting);
            m_waiting = fd;
        }
        m_wake.notify_all();
    }
    // Waits until everything handed over is synced.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_waiting < 0 && !m_busy; });
    }
    int syncs() const { return m_syncs; }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_stop || m_waiting >= 0; });
            if (m_stop)
                return;
            m_wake.wait_until(lock, m_next, [this] { return m_stop; });
            const int fd = m_waiting;
            m_waiting = -1;
            m_busy = true;
            std::vector<int> retired;
            retired.swap(m_retired);
            lock.unlock();
            for (const int old : retired)
                ::close(old);
            bool synced = ::fdatasync(fd) == 0;
            const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            synced = synced && folder >= 0 && ::fsync(folder) == 0;
            if (folder >= 0)
                ::close(folder);
            if (!synced)
                std::perror("sync");
            if (m_held >= 0)
                ::close(m_held);
            m_held = fd;
            lock.lock();
            ++m_syncs;
            m_next = Clock::now() + syncSpacing;
            m_busy = false;
            m_wake.notify_all();
        }
    }

    std::string m_folder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_waiting = -1;
    bool m_busy = false;
    std::vector<int> m_retired;
    int m_held = -1; // the newest synced file, which the next rename replaces
    Clock::time_point m_next = Clock::now();
    int m_syncs = 0;
    bool m_stop = false;
    std::thread m_thread{[this] { run(); }};
};

// Writes bytes to a new temporary in the folder, checks the write and renames it over settings.json.
int replace(const std::string &folder, const std::string &bytes)
{
    static int count = 0;
    const std::string target = folder + "/settings.json";
    const std::string temporary = target + ".t" + std::to_string(++count);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())
        || ::rename(temporary.c_str(), target.c_str()) != 0) {
        std::perror(temporary.c_str());
        std::exit(1);
    }
    return fd;
}

void run(const char *label, const std::string &folder, const std::string &bytes, bool spaced)
{
    Syncer syncer(folder);
    syncer.hand(replace(folder, bytes)); // the file as it is before the drag, outside the count
    syncer.drain();
    const int syncsBefore = syncer.syncs();
    const long long written = ioCounter("write_bytes");
    const long long cancelled = ioCounter("cancelled_write_bytes");
    int replaces = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastReplace = start - syncSpacing;
    for (int change = 0; change < changes; ++change) {
        std::this_thread::sleep_until(start + change * changeInterval);
        const Clock::time_point now = Clock::now();
        if (!spaced || now - lastReplace >= syncSpacing || change == changes - 1) {
            syncer.hand(replace(folder, bytes));
            lastReplace = now;
            ++replaces;
        }
    }
    syncer.drain();
    std::printf("%s written=%lld cancelled=%lld replaces=%d syncs=%d size=%zu\n", label,
        ioCounter("write_bytes") - written, ioCounter("cancelled_write_bytes") - cancelled, replaces,
        syncer.syncs() - syncsBefore, bytes.size());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file whose bytes to write> <folder>\n", argv[0]);
        return 2;
    }
    std::ifstream source(argv[1], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
    if (!source || bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string folder = argv[2];
    ::mkdir(folder.c_str(), 0700);
    run("every", folder, bytes, false);
    run("spaced", folder, bytes, true);
    return 0;
}
