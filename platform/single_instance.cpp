#include "platform/single_instance.h"

#include <QDir>
#include <QStandardPaths>
#include <unistd.h>

namespace {

QString LockFilePath(const QString& name, const QString& folder)
{
    if (!folder.isEmpty())
        return QDir(folder).filePath(name + QStringLiteral(".lock"));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir().mkpath(runtime))
        return QDir(runtime).filePath(name + QStringLiteral(".lock"));
    // The temporary folder is shared by all users: one lock per user.
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("%1-%2.lock").arg(name).arg(static_cast<qulonglong>(::getuid())));
}

} // namespace

CSingleInstanceLock::CSingleInstanceLock(const QString& name, const QString& folder)
    : m_lock(LockFilePath(name, folder))
{
    // The lock is held for the whole life of the program: it must never be taken for stale just
    // because it is old. A lock whose process is gone is still recognised as stale.
    m_lock.setStaleLockTime(0);
}

CSingleInstanceLock::~CSingleInstanceLock()
{
    Unlock();
}

bool CSingleInstanceLock::TryLock()
{
    if (m_lock.isLocked())
        return true;
    return m_lock.tryLock(0);
}

void CSingleInstanceLock::Unlock()
{
    if (m_lock.isLocked())
        m_lock.unlock();
}

bool CSingleInstanceLock::IsLocked() const
{
    return m_lock.isLocked();
}

QString CSingleInstanceLock::FilePath() const
{
    return m_lock.fileName();
}
