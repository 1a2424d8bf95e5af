#pragma once
// Keeps a second copy of the program from running: a lock file in the user's runtime folder that
// the first instance holds while it lives. A lock left by a process that has died is taken over.

#include <QLockFile>
#include <QString>

class CSingleInstanceLock {
public:
    // The lock file is <folder>/<name>.lock; an empty folder means the user's runtime folder
    // (the temporary folder, with the user id in the name, when there is none).
    explicit CSingleInstanceLock(const QString& name = QStringLiteral("Lumetra"), const QString& folder = QString());
    // Releases the lock when it is held.
    ~CSingleInstanceLock();
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

    // True when this object holds the lock afterwards (also when it held it already); false while
    // another live holder, in this process or another, has it. Never waits.
    bool TryLock();
    void Unlock();
    bool IsLocked() const;
    QString FilePath() const;

private:
    QLockFile m_lock;
};
