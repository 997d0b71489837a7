#pragma once

#include "qz/kel/osdep/ForkMembership.h"
#include "qz/kel/osdep/NamedEventFile.h"
#include "qz/kel/osdep/OnePerKey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

namespace qz::kel::osdep {

/// A System V semaphore set that named events draw from, with the state file that records which event owns which
/// semaphore. The last process to let go of a set removes both. Each change to the state file is one write of the
/// whole, so a process that dies at any point leaves it as it was before the change or after it.
///
/// The process's set of a number is the one whose state file the path names now, where newcomers meet. One whose file
/// has lost its name, as a cleaner of temporary files may see to, stays with the events that use it until they go; new
/// events take a new set at the path.
///
/// A forked child inherits the parent's object but not its use of the set. The object stays with the events that the
/// child inherited, which join the very set through it when they are first used; the child's own events take a set of
/// its own, as a new user does. An inherited object that the child never uses neither keeps nor removes anything.
///
/// Callers hold the folder's state file mutex, except to ask for the identifier of a set that they have from it.
class SemaphoreSet : public OnePerKey<std::pair<std::string, std::uint32_t>, SemaphoreSet> {
public:
    /// Sets are numbered from 1 to this, which bounds the search on a system that refuses every new one.
    static constexpr std::uint32_t kLastNumber = 256;

    /// An event, as the state file knows it.
    struct Owner {
        key_t key;
        bool manualReset;
    };

    static const CriticalSection& tableLock() { return NamedEventGlobalStatics::instance().cs; }

    /// Whether a state file may have this name.
    static bool isStateFileName(const WideString& name);

    /// A set that could be neither opened nor made is unusable: it names nobody and has nothing free. Throws what
    /// NamedEventFile throws.
    static SmartPtr<SemaphoreSet> getOrCreateSemaphoreSet(const NamedEventFolder& folder, std::uint32_t number);

    /// In a forked child, joins the very set that the parent had open through this inherited object, if another process
    /// still uses it. False if none does, or if the child cannot join it; the object is then unusable. Throws what
    /// NamedEventFile::rejoinInherited throws.
    bool joinInherited();

    std::uint32_t number() const noexcept { return m_number; }
    int id() const noexcept { return m_id; }

    /// Whose the state file says the semaphore is; nobody's if it is free or the file cannot be read.
    std::optional<Owner> ownerOf(std::uint32_t index) const;

    /// The semaphore that was freed last, or the first that was never used.
    std::optional<std::uint32_t> firstFree() const;

    /// Gives the semaphore that `firstFree` named to an event. False if the file cannot be changed.
    bool claim(std::uint32_t index, const Owner& owner) const;

    /// Frees the owner's semaphore.
    void giveBack(std::uint32_t index, const Owner& owner) const;

private:
    struct Header;
    struct Record;
    struct State;

    SemaphoreSet(const NamedEventFolder& folder, std::uint32_t number);
    ~SemaphoreSet() override;

    void join();

    /// Whether path lookups within the process may go on to give this object.
    bool isWhereNewcomersMeet() const noexcept;

    NarrowString getStateFilePath() const;
    int create() const;
    int open() const;

    // Give nothing unless the set is initialised and every number of the header is in range.
    static bool isSound(const Header& header) noexcept;
    std::optional<Header> readHeader() const;
    std::optional<State> readState() const;
    std::optional<Record> readRecord(std::uint32_t index) const;

    bool writeState(const State& state) const;

    const NamedEventFolder& m_folder;
    const std::uint32_t m_number;

    // Changed by join, in a process that has not yet joined the set.
    std::optional<NamedEventFile> m_file; // none if the set is unusable
    int m_id = -1;
    ForkMembership m_membership{/*joined=*/false};
};

} // namespace qz::kel::osdep
