#pragma once

#include "common/Bytes.h"
#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/NamedEventFile.h"
#include "qz/kel/osdep/OSException.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

// The fixtures of the tests of named mutexes and events: a shared root of their own, and the files that they leave.
namespace qz::kel::osdep {

namespace fs = std::filesystem;

inline auto ThrowsErrno(int code)
{
    return testing::Throws<PosixError>(testing::Property(&PosixError::whatcode, code));
}

class SharedRoot : public testing::Test {
protected:
    SharedRoot() { setenv("QZKELTMPSHAREDFILEDIR", Path("").c_str(), 1); }

    std::string Path(const std::string& name) const { return m_folder.Path("root/" + name); }
    static int ModeOf(const std::string& path) { return static_cast<int>(fs::status(path).permissions()); }

    support::TempFolder m_folder;
};

class NamedMutex : public SharedRoot {
protected:
    /// Whether some process holds the lock of the mutex's file.
    bool IsFileLocked(const std::string& name) const
    {
        const FileDescriptor file(open(Path("mutex/" + name).c_str(), O_RDWR));
        return flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }
};

class NamedEvents : public NamedMutex {
protected:
    // Where the numbers lie in a state file and in an event file.
    static constexpr int kRecordCount = 6, kFreeCount = 10, kFirstFree = 14, kFirstLink = 20;
    static constexpr int kSetNumber = 1, kIndex = 5;

    void TearDown() override
    {
        if (m_keptPause)
            PauseWith(*std::exchange(m_keptPause, std::nullopt));
        EXPECT_TRUE(fs::is_empty(Path("namedEvent")));
        for (const int id : m_semaphoreSets)
            EXPECT_EQ(semctl(id, 0, IPC_RMID), -1) << "a semaphore set was left behind";
    }

    /// The identifier of a set, which must be gone when the test ends.
    int Watch(const std::string& stateFile)
    {
        m_semaphoreSets.push_back(semget(KeyOf(stateFile), 128, 0));
        EXPECT_NE(m_semaphoreSets.back(), -1);
        return m_semaphoreSets.back();
    }

    /// Waits for other processes' locks pass their time with this, in this process, until the test ends.
    void PauseWith(std::function<void(std::uint32_t)> pause)
    {
        auto& statics = NamedEventGlobalStatics::instance();
        const CriticalSectionGuard guard(statics.cs);
        auto kept = std::exchange(statics.pause, std::move(pause));
        if (!m_keptPause)
            m_keptPause = std::move(kept);
    }

    /// Refusals that wait for a holder that stays then come at once.
    void PauseNever()
    {
        PauseWith([](std::uint32_t) {});
    }

    /// Runs `seam` before each change to an event file or a state file, in this process. For a forked child.
    static void BeforeEachChange(std::function<void()> seam)
    {
        auto& statics = NamedEventGlobalStatics::instance();
        const CriticalSectionGuard guard(statics.cs);
        statics.beforeChange = std::move(seam);
    }

    /// The mutex that guards the files of the events under the test's root.
    static constexpr const wchar_t* kStateFileMutex = L"qz_kel_osdep_NamedEvent_StateFileMutex";

    /// Whether another process could take the mutex that guards the files now.
    bool IsStateFileMutexFree() const { return !IsFileLocked("qz_kel_osdep_NamedEvent_StateFileMutex"); }

    key_t KeyOf(const std::string& file) const { return ftok(Path("namedEvent/" + file).c_str(), 1); }
    std::string Read(const std::string& file) const { return m_folder.Read("root/namedEvent/" + file); }

    std::uint32_t Number(const std::string& file, int offset) const
    {
        return LoadLE<std::uint32_t>(&Read(file).at(offset));
    }

    void Patch(const std::string& file, int offset, std::uint32_t value) const
    {
        std::string bytes = Read(file);
        StoreLE(&bytes.at(offset), value);
        m_folder.Write("root/namedEvent/" + file, bytes);
    }

private:
    std::vector<int> m_semaphoreSets;
    std::optional<std::function<void(std::uint32_t)>> m_keptPause;
};

} // namespace qz::kel::osdep
