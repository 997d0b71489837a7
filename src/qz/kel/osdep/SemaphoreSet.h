#pragma once

#include "qz/kel/osdep/NamedEventFile.h"
#include "qz/kel/osdep/OnePerKey.h"

#include <cstdint>
#include <optional>

namespace qz::kel::osdep {

/// A System V semaphore set that named events draw from, with the state file that records which event owns which
/// semaphore. The last process to let go of a set removes both.
///
/// Callers hold both locks of NamedEventGlobalStatics, except to ask for the identifier.
class SemaphoreSet : public OnePerKey<std::uint32_t, SemaphoreSet> {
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

    /// A set that could be neither opened nor made is unusable: it confirms nobody and has nothing free.
    static SmartPtr<SemaphoreSet> getOrCreateSemaphoreSet(std::uint32_t number);

    int id() const noexcept { return m_id; }

    /// Whether the state file gives this semaphore to this event.
    bool confirms(std::uint32_t index, const Owner& owner) const;

    /// The semaphore that was freed last, or the first that was never used.
    std::optional<std::uint32_t> firstFree() const;

    /// Gives the semaphore that `firstFree` named to an event. False if the file cannot be changed.
    bool claim(std::uint32_t index, const Owner& owner) const;
    void giveBack(std::uint32_t index) const;

private:
    struct Header;
    struct Record;

    explicit SemaphoreSet(std::uint32_t number);
    ~SemaphoreSet() override;

    NarrowString getStateFilePath() const;
    int create() const;
    int join() const;

    // Both give nothing unless the set is initialised and every number in the result is in range.
    std::optional<Header> readHeader() const;
    std::optional<Record> readRecord(std::uint32_t index) const;

    bool writeRecord(std::uint32_t index, const Record& record) const;
    bool updateFreeRecords(int delta, std::uint32_t newFirstFree, std::uint32_t& oldFirstFree) const;

    const std::uint32_t m_number;
    std::optional<NamedEventFile> m_file; // none if the set is unusable
    int m_id = -1;
};

} // namespace qz::kel::osdep
