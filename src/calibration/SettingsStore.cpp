#include "calibration/SettingsStore.h"

#include "calibration/RegularFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The checksum line that closes "settings.json.new": a line break and the SHA-256 of the JSON in hex.
constexpr qsizetype checksumLineSize = 1 + 64 + 1;

QByteArray checksumLine(const QByteArray &json)
{
    return '\n' + QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex() + '\n';
}

// Creates a new temporary beside target, open for writing; gives why it could not.
std::optional<QString> createTemporary(const QString &target, QByteArray &name, int &fd)
{
    for (int attempt = 0; fd < 0; ++attempt) {
        name = QFile::encodeName(temporaryName(target));
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            return failureText(errno, QFileInfo(target).absolutePath());
    }
    return std::nullopt;
}

bool ownedByUser(const struct stat &status)
{
    return status.st_uid == ::geteuid();
}

QString quoted(const QString &path)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path));
}

// Why a link at path may not be followed: it, or what it leads to, is another user's. Nothing for a
// path that is no link, or a link of the user's own to a file of the user's own.
std::optional<QString> foreignLink(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link = {};
    if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return std::nullopt;
    if (!ownedByUser(link))
        return QCoreApplication::translate("SettingsStore", "%1 is a link that another user made").arg(quoted(path));
    struct stat target = {};
    if (::stat(name.constData(), &target) == 0 && !ownedByUser(target))
        return QCoreApplication::translate("SettingsStore", "%1 leads to a file of another user").arg(quoted(path));
    return std::nullopt;
}

} // namespace

SettingsStore::SettingsStore()
    : SettingsStore(defaultFolder())
{
}

SettingsStore::SettingsStore(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    removeInterruptedSaves(QDir(folder));
    m_filePath = QDir(folder).filePath(QStringLiteral("settings.json"));
    m_sidePath = m_filePath + QStringLiteral(".new");
    recover();
}

SettingsStore::~SettingsStore()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_hurry = true;
    }
    m_wake.notify_all();
    if (m_diskThread.joinable())
        m_diskThread.join();
    for (const int fd : std::as_const(m_retired))
        ::close(fd);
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

std::optional<QByteArray> SettingsStore::readSide() const
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(m_sidePath).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    std::optional<QByteArray> bytes = readRegularFile(m_sidePath, maxFileSize + checksumLineSize);
    if (!bytes || bytes->size() < checksumLineSize)
        return std::nullopt;
    QByteArray json = bytes->left(bytes->size() - checksumLineSize);
    if (bytes->right(checksumLineSize) != checksumLine(json) || !decode(json))
        return std::nullopt;
    return json;
}

void SettingsStore::recover()
{
    const std::optional<QByteArray> json = readSide();
    if (!json) {
        // Cut short by a power cut, or nothing: the settings file holds the last synced save.
        ::unlink(QFile::encodeName(m_sidePath).constData());
        return;
    }
    QString target;
    if (const std::optional<QString> refused = resolveTarget(target)) {
        publish(refused);
        return;
    }
    keepAsideIfUnusable(target);
    if (m_notKeptAside) {
        publish(m_notKeptAside);
        return;
    }
    const int fd = ::open(QFile::encodeName(m_sidePath).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    m_lastBytes = *json;
    ++m_generation;
    {
        const std::lock_guard lock(m_mutex);
        m_sideGeneration = m_generation;
    }
    queueDiskWork({*json, target, fd, m_generation});
}

PersistedSettings SettingsStore::load() const
{
    if (m_filePath.isEmpty())
        return {};
    if (const std::optional<QByteArray> side = readSide())
        return decode(*side).value_or(PersistedSettings{});
    if (foreignLink(m_filePath))
        return {};
    const std::optional<QByteArray> bytes = readRegularFile(m_filePath, maxFileSize);
    if (std::optional<PersistedSettings> settings = bytes ? decode(*bytes) : std::nullopt)
        return std::move(*settings);
    keepAsideIfUnusable(m_filePath);
    return {};
}

// A file the user has that this program cannot use may still hold names and curves worth having: it
// is kept, with its exact bytes, under a name of its own before any save replaces it. A missing file
// and what is no regular file (a FIFO, a device, a folder) hold nothing to keep.
void SettingsStore::keepAsideIfUnusable(const QString &path) const
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    const std::pair<quint64, quint64> identity{quint64(status.st_dev), quint64(status.st_ino)};
    if (identity == m_keptIdentity)
        return;
    if (const std::optional<QByteArray> bytes = readRegularFile(path, maxFileSize); bytes && decode(*bytes))
        return;

    const QString base = m_filePath + QStringLiteral(".unreadable");
    std::optional<QString> failure = tr("every name for it is taken");
    for (int n = 1; n <= 100; ++n) {
        const QString aside = n == 1 ? base : QStringLiteral("%1.%2").arg(base).arg(n);
        const QByteArray asideName = QFile::encodeName(aside);
        // A second name for the same file keeps its bytes without copying them; where the file
        // system has no hard links, or the file lies on another one (through a link), a copy.
        if (::linkat(AT_FDCWD, name.constData(), AT_FDCWD, asideName.constData(), AT_SYMLINK_FOLLOW) == 0) {
            failure.reset();
            m_keptAside = aside;
            break;
        }
        if (errno == EEXIST) {
            // Kept by an earlier run that saved nothing over it since: the same file, kept once.
            struct stat existing = {};
            if (::stat(asideName.constData(), &existing) == 0 && existing.st_dev == status.st_dev
                && existing.st_ino == status.st_ino) {
                failure.reset();
                m_keptAside = aside;
                break;
            }
            continue;
        }
        const int out = ::open(asideName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno == EEXIST)
            continue;
        const int in = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        bool copied = in >= 0 && out >= 0;
        char buffer[65536];
        for (ssize_t count = 0; copied && (count = ::read(in, buffer, sizeof buffer)) != 0;) {
            if (count < 0 && errno == EINTR)
                continue;
            copied = count > 0 && writeAll(out, QByteArray::fromRawData(buffer, qsizetype(count)));
        }
        copied = copied && syncData(out) == 0;
        const int error = errno;
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
        if (copied) {
            failure.reset();
            m_keptAside = aside;
        } else {
            if (out >= 0)
                ::unlink(asideName.constData());
            failure = failureText(error, aside);
        }
        break;
    }
    if (failure) {
        m_notKeptAside = tr("%1 cannot be read, and it could not be kept aside: %2").arg(quoted(path), *failure);
        return;
    }
    m_keptIdentity = identity;
    m_notKeptAside.reset();
    // From the event loop: load runs where the receivers may not be connected yet (a model's start).
    auto *self = const_cast<SettingsStore *>(this);
    const auto announce = [self] { Q_EMIT self->keptAsideChanged(); };
    QMetaObject::invokeMethod(self, announce, Qt::QueuedConnection);
}

std::optional<QString> SettingsStore::resolveTarget(QString &target) const
{
    // The folder may be a link (to a synced folder, say), as long as it and the folder are the user's.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (const std::optional<QString> foreign = foreignLink(folder))
        return tr("%1; nothing was written").arg(*foreign);
    struct stat status = {};
    if (::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode) && !ownedByUser(status))
        return tr("the folder %1 belongs to another user; nothing was written").arg(quoted(folder));
    if (const std::optional<QString> foreign = foreignLink(m_filePath))
        return tr("%1; nothing was written").arg(*foreign);

    // A link of the user's own to a regular file is followed, as QSaveFile did, so that a settings
    // file kept elsewhere stays there; a link to anything else is replaced.
    target = m_filePath;
    const QFileInfo info(m_filePath);
    if (info.isSymLink() && QFileInfo(info.canonicalFilePath()).isFile()) {
        target = info.canonicalFilePath();
        const QString targetFolder = QFileInfo(target).absolutePath();
        if (::stat(QFile::encodeName(targetFolder).constData(), &status) == 0 && !ownedByUser(status))
            return tr("%1 leads into the folder %2 of another user; nothing was written")
                .arg(quoted(m_filePath), quoted(targetFolder));
    }
    const QByteArray targetName = QFile::encodeName(target);
    if (::stat(targetName.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return failureText(EISDIR, target);
        // A file the user made read-only is left alone.
        if (S_ISREG(status.st_mode) && ::access(targetName.constData(), W_OK) != 0)
            return failureText(errno, target);
    }
    return std::nullopt;
}

void SettingsStore::save(const PersistedSettings &settings)
{
    const std::optional<QByteArray> bytes = encode(settings);
    if (bytes && bytes == m_lastBytes)
        return;
    ++m_generation;
    m_lastBytes.reset();
    if (!bytes) {
        publish(tr("a number in the settings is not finite"));
        return;
    }
    if (const std::optional<QString> beyond = beyondCaps(settings)) {
        publish(beyond);
        return;
    }
    if (bytes->size() > maxFileSize) {
        const QString text = tr("the settings would take %1 bytes, more than the %2 a settings file may hold");
        publish(text.arg(QString::number(bytes->size()), QString::number(maxFileSize)));
        return;
    }
    if (m_filePath.isEmpty()) {
        publish(tr("no folder for settings is known"));
        return;
    }
    QString target;
    if (const std::optional<QString> refused = resolveTarget(target)) {
        publish(refused);
        return;
    }
    // Until load has kept an unusable file aside, nothing may replace it.
    if (m_notKeptAside) {
        keepAsideIfUnusable(target);
        if (m_notKeptAside) {
            publish(m_notKeptAside);
            return;
        }
    }
    int sideDescriptor = -1;
    if (const std::optional<QString> failure = writeSide(*bytes, sideDescriptor)) {
        publish(failure);
        return;
    }
    m_lastBytes = *bytes;
    queueDiskWork({*bytes, target, sideDescriptor, m_generation});
}

std::optional<QString> SettingsStore::writeSide(const QByteArray &bytes, int &fd)
{
    // Named as the other temporaries, so that a start removes it when a kill left it behind.
    QByteArray temporary;
    if (std::optional<QString> failure = createTemporary(m_filePath, temporary, fd))
        return failure;
    if (!writeAll(fd, bytes + checksumLine(bytes))) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        ::unlink(temporary.constData());
        return failureText(error, m_filePath);
    }
    // Under the lock, so that the disk thread never removes a newer file than the one it synced.
    const std::lock_guard lock(m_mutex);
    if (::rename(temporary.constData(), QFile::encodeName(m_sidePath).constData()) != 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        ::unlink(temporary.constData());
        return failureText(error, m_filePath);
    }
    m_sideGeneration = m_generation;
    return std::nullopt;
}

void SettingsStore::queueDiskWork(DiskWork work)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_waiting)
            m_retired.append(m_waiting->sideDescriptor);
        m_waiting = std::move(work);
        // One thread, so syncs run in order.
        if (!m_diskThread.joinable())
            m_diskThread = std::thread([this] { runDiskThread(); });
    }
    m_wake.notify_all();
}

namespace {

// Disk thread. Writes bytes into a new file beside target, syncs it, renames it over target and syncs
// the folder: target is only ever replaced by data already on the disk, under its name already on it.
std::optional<QString> replaceDurably(const QByteArray &bytes, const QString &target)
{
    const QByteArray targetName = QFile::encodeName(target);
    const QString folder = QFileInfo(target).absolutePath();
    std::optional<mode_t> mode;
    struct stat status = {};
    if (::stat(targetName.constData(), &status) == 0 && S_ISREG(status.st_mode))
        mode = status.st_mode & 07777;
    QByteArray temporary;
    int fd = -1;
    if (std::optional<QString> failure = createTemporary(target, temporary, fd))
        return failure;
    int error = 0;
    if (mode && ::fchmod(fd, *mode) != 0)
        error = errno;
    if (!error && !writeAll(fd, bytes))
        error = errno;
    if (!error && syncData(fd) != 0)
        error = errno;
    ::close(fd);
    if (!error && ::rename(temporary.constData(), targetName.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.constData());
        return failureText(error, target);
    }
    const int folderDescriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0 || ::fsync(folderDescriptor) != 0)
        error = errno;
    if (folderDescriptor >= 0)
        ::close(folderDescriptor);
    return error ? std::optional(failureText(error, folder)) : std::nullopt;
}

} // namespace

// Disk thread.
void SettingsStore::runDiskThread()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_waiting; });
        // Spaced from the last sync; a newer save meanwhile replaces the one waiting.
        m_wake.wait_until(lock, m_nextSync, [this] { return m_hurry; });
        std::optional<DiskWork> work;
        work.swap(m_waiting);
        QList<int> retired;
        retired.swap(m_retired);
        m_busy = work.has_value();
        lock.unlock();

        for (const int fd : std::as_const(retired))
            ::close(fd);
        std::optional<QString> failure;
        if (work)
            failure = replaceDurably(work->bytes, work->target);

        lock.lock();
        if (work) {
            // What the side file holds is now in settings.json; a newer save's side file stays.
            if (!failure && m_sideGeneration == work->generation) {
                ::unlink(QFile::encodeName(m_sidePath).constData());
                m_sideGeneration = 0;
            }
            m_nextSync = std::chrono::steady_clock::now() + syncSpacing;
            m_outcome.emplace(work->generation, failure);
            // By name, so that nothing this thread builds is read on the main thread but under the lock.
            QMetaObject::invokeMethod(this, "takeOutcome", Qt::QueuedConnection);
            // Its last close may free the file, which can wait for the journal: not under the lock.
            if (work->sideDescriptor >= 0) {
                lock.unlock();
                ::close(work->sideDescriptor);
                lock.lock();
            }
        }
        m_busy = false;
        m_idle.notify_all();
        if (m_stop && !m_waiting)
            return;
    }
}

void SettingsStore::takeOutcome()
{
    std::optional<std::pair<quint64, std::optional<QString>>> outcome;
    {
        const std::lock_guard lock(m_mutex);
        outcome.swap(m_outcome);
    }
    // A later save has its own outcome.
    if (!outcome || outcome->first != m_generation)
        return;
    if (outcome->second)
        m_lastBytes.reset();
    publish(outcome->second);
}

void SettingsStore::waitForDisk()
{
    {
        std::unique_lock lock(m_mutex);
        m_hurry = true;
        m_wake.notify_all();
        m_idle.wait(lock, [this] { return !m_waiting && !m_busy; });
        m_hurry = false;
    }
    takeOutcome();
}

void SettingsStore::publish(const std::optional<QString> &failure)
{
    if (failure == m_saveFailure)
        return;
    m_saveFailure = failure;
    Q_EMIT saveFailureChanged();
}

std::optional<QString> SettingsStore::beyondCaps(const PersistedSettings &settings)
{
    const auto tooLong = [](const QString &name) { return name.size() > maxNameLength; };
    const QString nameText = tr("a display's name or id is longer than %1 characters").arg(maxNameLength);
    if (settings.lastSourceID && tooLong(*settings.lastSourceID))
        return nameText;
    for (auto it = settings.profiles.cbegin(); it != settings.profiles.cend(); ++it) {
        if (tooLong(it.key()) || tooLong(it->id) || tooLong(it->customName))
            return nameText;
        if (it->calibration.points.size() > maxPoints)
            return tr("the calibration of %1 has more than %2 points").arg(quoted(it->customName)).arg(maxPoints);
    }
    return std::nullopt;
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

    const QJsonValue follow = root.value(QLatin1StringView("followOutsideChanges"));
    if (follow.isBool())
        settings.followOutsideChanges = follow.toBool();
    else if (!follow.isUndefined())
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
    if (beyondCaps(settings))
        return std::nullopt;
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
    if (settings.followOutsideChanges)
        root.insert(QStringLiteral("followOutsideChanges"), true);
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // Qt's reader drops U+FEFF at the start of a string as if it were a byte-order mark, so a name
    // pasted with one would not read back. Escaped, it does; the bytes occur only inside strings.
    json.replace("\xEF\xBB\xBF", "\\ufeff");
    return json;
}
