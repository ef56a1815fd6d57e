#include "calibration/SettingsStore.h"

#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Strict readers: each gives nothing when the member is missing or of another JSON type, which makes
// the whole file unusable.
std::optional<double> readNumber(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // Always finite: Qt's parser refuses a whole document with an out-of-range literal such as 1e400.
    return value.toDouble();
}

std::optional<QString> readString(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<CalibrationProfile> readCalibration(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonValue points = value.toObject().value(QLatin1StringView("points"));
    if (!points.isArray())
        return std::nullopt;
    CalibrationProfile profile;
    const QJsonArray array = points.toArray();
    profile.points.reserve(array.size());
    for (const QJsonValue &entry : array) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject point = entry.toObject();
        const auto percentage = readNumber(point, QLatin1StringView("percentage"));
        const auto nits = readNumber(point, QLatin1StringView("nits"));
        if (!percentage || !nits)
            return std::nullopt;
        profile.points.append({*percentage, *nits});
    }
    return profile;
}

std::optional<DisplayProfile> readProfile(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = readString(object, QLatin1StringView("id"));
    const auto customName = readString(object, QLatin1StringView("customName"));
    const auto calibration = readCalibration(object.value(QLatin1StringView("calibration")));
    const auto lastBrightness = readNumber(object, QLatin1StringView("lastBrightness"));
    if (!id || !customName || !calibration || !lastBrightness)
        return std::nullopt;
    return DisplayProfile{*id, *customName, *calibration, *lastBrightness};
}

bool allFinite(const PersistedSettings &settings)
{
    for (const DisplayProfile &profile : settings.profiles) {
        if (!std::isfinite(profile.lastBrightness))
            return false;
        for (const CalibrationPoint &point : profile.calibration.points) {
            if (!std::isfinite(point.percentage) || !std::isfinite(point.nits))
                return false;
        }
    }
    return true;
}

// A save writes "settings.json.XXXXXX" before renaming it over the file; a process killed between the
// two leaves it behind for good. The next start removes such leftovers.
bool isLeftoverName(QStringView name)
{
    const QStringView prefix = u"settings.json.";
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
        [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); });
}

// Checked by hand rather than with a name filter: QDir turns a filter into a regular expression, and
// compiling one at start costs about half a megabyte of resident pattern-engine code.
void removeInterruptedSaves(const QDir &folder)
{
    const auto entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (isLeftoverName(entry.fileName()))
            QFile::remove(entry.filePath());
    }
}

QString failureText(int error, const QString &path)
{
    return QStringLiteral("%1 (%2)").arg(qt_error_string(error), QDir::toNativeSeparators(path));
}

// write(2) until every byte is in, so that a full disk shows as a failed call rather than as a short
// file: Qt 6.4's QSaveFile renamed its temporary over the old file without reporting a failed flush.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = ENOSPC;
            return false;
        }
        written += count;
    }
    return true;
}

int syncData(int fd)
{
#ifdef Q_OS_MACOS
    return ::fsync(fd); // macOS declares no fdatasync
#else
    return ::fdatasync(fd);
#endif
}

QString temporaryName(const QString &target)
{
    static constexpr char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(characters[QRandomGenerator::global()->bounded(int(sizeof characters - 1))]);
    return name;
}

} // namespace

SettingsStore::SettingsStore()
    : SettingsStore(defaultFolder())
{
}

SettingsStore::SettingsStore(const QString &folder)
{
    // One thread, so syncs run in order; it ends when idle, and starting it again costs nothing next
    // to a sync.
    m_diskThread.setMaxThreadCount(1);
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    removeInterruptedSaves(QDir(folder));
    m_filePath = QDir(folder).filePath(QStringLiteral("settings.json"));
    m_current = ::open(QFile::encodeName(m_filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

SettingsStore::~SettingsStore()
{
    hurry();
    m_diskThread.waitForDone();
    for (const int fd : std::as_const(m_retired))
        ::close(fd);
    if (m_current >= 0)
        ::close(m_current);
}

QString SettingsStore::defaultFolder()
{
#ifdef Q_OS_MACOS
    const auto base = QStandardPaths::GenericDataLocation;
#else
    // Linux users look for settings in the config folder.
    const auto base = QStandardPaths::GenericConfigLocation;
#endif
    const QString location = QStandardPaths::writableLocation(base);
    // Without a location the settings live in memory only: load gives the defaults, save writes nothing.
    return location.isEmpty() ? QString() : location + QStringLiteral("/Lumivale");
}

PersistedSettings SettingsStore::load() const
{
    if (m_filePath.isEmpty())
        return {};
    const std::optional<QByteArray> bytes = readRegularFile(m_filePath, maxFileSize);
    return bytes ? decode(*bytes).value_or(PersistedSettings{}) : PersistedSettings{};
}

void SettingsStore::save(const PersistedSettings &settings)
{
    const std::optional<QByteArray> bytes = encode(settings);
    if (bytes && bytes == m_lastBytes)
        return;
    ++m_generation;
    if (!bytes) {
        m_lastBytes.reset();
        publish(QStringLiteral("a number in the settings is not finite"));
        return;
    }
    if (m_filePath.isEmpty()) {
        publish(QStringLiteral("no folder for settings is known"));
        return;
    }
    int fd = -1;
    QString folder;
    if (const std::optional<QString> failure = writeAndRename(*bytes, fd, folder)) {
        m_lastBytes.reset();
        publish(failure);
        return;
    }
    m_lastBytes = *bytes;
    queueDiskWork({fd, folder, m_generation});
}

std::optional<QString> SettingsStore::writeAndRename(const QByteArray &bytes, int &fd, QString &folder) const
{
    // A link to a regular file is followed, as QSaveFile did, so that a settings file kept elsewhere
    // stays there; a link to anything else is replaced.
    QString target = m_filePath;
    const QFileInfo info(m_filePath);
    if (info.isSymLink() && QFileInfo(info.canonicalFilePath()).isFile())
        target = info.canonicalFilePath();
    const QByteArray targetName = QFile::encodeName(target);
    folder = QFileInfo(target).absolutePath();

    std::optional<mode_t> mode;
    struct stat status = {};
    if (::stat(targetName.constData(), &status) == 0 && S_ISREG(status.st_mode)) {
        // A file the user made read-only is left alone.
        if (::access(targetName.constData(), W_OK) != 0)
            return failureText(errno, target);
        mode = status.st_mode & 07777;
    }

    QByteArray temporary;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = QFile::encodeName(temporaryName(target));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            return failureText(errno, folder);
    }
    const auto fail = [&](int error, const QString &path) {
        ::close(fd);
        fd = -1;
        ::unlink(temporary.constData());
        return failureText(error, path);
    };
    if (mode && ::fchmod(fd, *mode) != 0)
        return fail(errno, target);
    if (!writeAll(fd, bytes))
        return fail(errno, target);
    if (::rename(temporary.constData(), targetName.constData()) != 0)
        return fail(errno, target);
    return std::nullopt;
}

void SettingsStore::queueDiskWork(DiskWork work)
{
    bool start = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_waiting)
            m_retired.append(m_waiting->fileDescriptor);
        else
            start = true;
        m_waiting = std::move(work);
    }
    if (start)
        m_diskThread.start([this] { runDiskWork(); });
}

// Disk thread.
void SettingsStore::runDiskWork()
{
    std::optional<DiskWork> work;
    QList<int> retired;
    {
        QMutexLocker lock(&m_mutex);
        while (!m_hurry && !m_nextSync.hasExpired())
            m_wake.wait(&m_mutex, m_nextSync);
        work.swap(m_waiting);
        retired.swap(m_retired);
    }
    for (const int fd : std::as_const(retired))
        ::close(fd);
    if (!work)
        return;
    std::optional<QString> failure;
    // The data first, then the folder, so that a power cut keeps the new name as well as the content.
    if (syncData(work->fileDescriptor) != 0)
        failure = failureText(errno, m_filePath);
    // Held read-only, so that a remount read-only or an unmount is not refused for an open write.
    // By name: a newer save may have renamed its file in meanwhile, and that is then the one to hold.
    const int current = ::open(QFile::encodeName(m_filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    ::close(work->fileDescriptor);
    if (m_current >= 0)
        ::close(m_current);
    m_current = current;
    if (!failure) {
        const int folder = ::open(QFile::encodeName(work->folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 || ::fsync(folder) != 0)
            failure = failureText(errno, work->folder);
        if (folder >= 0)
            ::close(folder);
    }
    {
        QMutexLocker lock(&m_mutex);
        m_nextSync.setRemainingTime(syncSpacing);
    }
    QMetaObject::invokeMethod(
        this, [this, generation = work->generation, failure] { diskWorkEnded(generation, failure); },
        Qt::QueuedConnection);
}

void SettingsStore::diskWorkEnded(quint64 generation, const std::optional<QString> &failure)
{
    // A later save has its own outcome.
    if (generation != m_generation)
        return;
    if (failure)
        m_lastBytes.reset();
    publish(failure);
}

void SettingsStore::hurry()
{
    QMutexLocker lock(&m_mutex);
    m_hurry = true;
    m_wake.wakeAll();
}

void SettingsStore::waitForDisk()
{
    hurry();
    m_diskThread.waitForDone();
    {
        QMutexLocker lock(&m_mutex);
        m_hurry = false;
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SettingsStore::publish(const std::optional<QString> &failure)
{
    if (failure == m_saveFailure)
        return;
    m_saveFailure = failure;
    Q_EMIT saveFailureChanged();
}

std::optional<PersistedSettings> SettingsStore::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    PersistedSettings settings;
    const QJsonValue sync = root.value(QLatin1StringView("syncEnabled"));
    if (!sync.isBool())
        return std::nullopt;
    settings.syncEnabled = sync.toBool();

    const QJsonValue lastSource = root.value(QLatin1StringView("lastSourceID"));
    if (lastSource.isString())
        settings.lastSourceID = lastSource.toString();
    else if (!lastSource.isUndefined() && !lastSource.isNull())
        return std::nullopt;

    const QJsonValue profiles = root.value(QLatin1StringView("profiles"));
    if (!profiles.isObject())
        return std::nullopt;
    const QJsonObject table = profiles.toObject();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        auto profile = readProfile(it.value());
        if (!profile)
            return std::nullopt;
        settings.profiles.insert(it.key(), std::move(*profile));
    }
    return settings;
}

std::optional<QByteArray> SettingsStore::encode(const PersistedSettings &settings)
{
    // Qt's writer would turn a non-finite number into null, which would make the file unreadable.
    if (!allFinite(settings))
        return std::nullopt;

    QJsonObject profiles;
    for (auto it = settings.profiles.cbegin(); it != settings.profiles.cend(); ++it) {
        const DisplayProfile &profile = it.value();
        QJsonArray points;
        for (const CalibrationPoint &point : profile.calibration.points)
            points.append(
                QJsonObject{{QStringLiteral("percentage"), point.percentage}, {QStringLiteral("nits"), point.nits}});
        // An empty id may be a null QString; Qt 6.8.2 crashes when a null key is inserted after a
        // non-ASCII one (tst_settingsstore's "empty id after a non-ASCII one" shows whether it still does).
        const QString key = it.key().isNull() ? QStringLiteral("") : it.key();
        profiles.insert(key,
            QJsonObject{
                {QStringLiteral("id"), profile.id},
                {QStringLiteral("customName"), profile.customName},
                {QStringLiteral("calibration"), QJsonObject{{QStringLiteral("points"), points}}},
                {QStringLiteral("lastBrightness"), profile.lastBrightness},
            });
    }
    QJsonObject root{{QStringLiteral("syncEnabled"), settings.syncEnabled}, {QStringLiteral("profiles"), profiles}};
    if (settings.lastSourceID)
        root.insert(QStringLiteral("lastSourceID"), *settings.lastSourceID);
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // Qt's reader drops U+FEFF at the start of a string as if it were a byte-order mark, so a name
    // pasted with one would not read back. Escaped, it does; the bytes occur only inside strings.
    json.replace("\xEF\xBB\xBF", "\\ufeff");
    return json;
}
