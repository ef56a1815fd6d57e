/*
 * Taps one Qt log category through two process-wide hooks, a message handler and a category
 * filter. The first object made installs both, and the last one destroyed puts the previous ones
 * back. In between, handler() calls the registered functions while holding the mutex that guards
 * their list.
 */
#include "app/TrayLog.h"

#include <QList>
#include <QLoggingCategory>
#include <QMutex>

namespace {

constexpr char trayCategory[] = "qt.qpa.tray";

// The message handler and the category filter are process-wide in Qt, so their state is too.
QMutex lock;
QList<const TrayLog::Reader *> readers;
QtMessageHandler previousHandler = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void filter(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), trayCategory) == 0)
        category->setEnabled(QtDebugMsg, true);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category && qstrcmp(context.category, trayCategory) == 0) {
        // Held through the calls, so no reader goes away while it runs; one that made or destroyed
        // a TrayLog here would deadlock.
        const QMutexLocker locked(&lock);
        for (const TrayLog::Reader *reader : std::as_const(readers))
            (*reader)(message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TrayLog::TrayLog(Reader reader)
    : m_reader(std::move(reader))
{
    bool first = false;
    {
        const QMutexLocker locked(&lock);
        first = readers.isEmpty();
        readers.append(&m_reader);
    }
    if (first) {
        previousHandler = qInstallMessageHandler(handler);
        previousFilter = QLoggingCategory::installFilter(filter);
    }
}

TrayLog::~TrayLog()
{
    bool last = false;
    {
        const QMutexLocker locked(&lock);
        readers.removeOne(&m_reader);
        last = readers.isEmpty();
    }
    if (last) {
        // Reinstalling runs the previous filter over the existing categories, so its rules decide
        // again on debug output.
        QLoggingCategory::installFilter(previousFilter);
        qInstallMessageHandler(previousHandler);
    }
}
