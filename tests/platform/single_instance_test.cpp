#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <ctime>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstGoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto first = std::make_unique<CSingleInstanceLock>(QStringLiteral("Lumetra"), dir.path());
    CSingleInstanceLock second(QStringLiteral("Lumetra"), dir.path());
    EXPECT_EQ(first->FilePath(), dir.filePath(QStringLiteral("Lumetra.lock")));
    ASSERT_TRUE(first->TryLock());
    EXPECT_TRUE(first->TryLock()) << "the holder asking again keeps it";
    EXPECT_TRUE(QFileInfo::exists(first->FilePath()));
    EXPECT_FALSE(second.TryLock());
    EXPECT_FALSE(second.IsLocked());
    first.reset(); // the destructor releases
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Lumetra.lock"))));
    EXPECT_TRUE(second.TryLock());
    second.Unlock();
    EXPECT_FALSE(second.IsLocked());
}

TEST(SingleInstance, AnOldLockOfALiveHolderIsNotStale)
{
    // The first instance may run for days: the age of its lock file must not make it stale.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CSingleInstanceLock first(QStringLiteral("Lumetra"), dir.path());
    ASSERT_TRUE(first.TryLock());
    struct timeval old[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
    ASSERT_EQ(utimes(first.FilePath().toLocal8Bit().constData(), old), 0);
    CSingleInstanceLock second(QStringLiteral("Lumetra"), dir.path());
    EXPECT_FALSE(second.TryLock());
    EXPECT_TRUE(first.IsLocked());
}

TEST(SingleInstance, LockOfAnotherLiveProcessHoldsAndDeadOneIsTakenOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path();

    // A second process takes the lock and keeps it until told to go.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        CSingleInstanceLock lock(QStringLiteral("Lumetra"), path);
        char c = lock.TryLock() ? 'L' : 'F';
        if (write(fromChild[1], &c, 1) != 1)
            _exit(2);
        if (read(toChild[0], &c, 1) < 0)
            _exit(3);
        // Dies without releasing: the lock file stays behind.
        _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    char c = 0;
    ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    CSingleInstanceLock mine(QStringLiteral("Lumetra"), path);
    EXPECT_FALSE(mine.TryLock()) << "the other process is alive";

    close(toChild[1]); // let it end
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fromChild[0]);
    EXPECT_TRUE(QFileInfo::exists(mine.FilePath())) << "a crashed holder leaves its file";
    EXPECT_TRUE(mine.TryLock()) << "the lock of a dead process is stale";
}

TEST(SingleInstance, DefaultsToTheRuntimeFolder)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const char* old = getenv("XDG_RUNTIME_DIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    {
        CSingleInstanceLock lock;
        EXPECT_EQ(QFileInfo(lock.FilePath()).absolutePath(), QFileInfo(runtime.path()).absoluteFilePath());
        EXPECT_EQ(QFileInfo(lock.FilePath()).fileName(), QStringLiteral("Lumetra.lock"));
        EXPECT_TRUE(lock.TryLock());
    }
    if (old != nullptr)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
