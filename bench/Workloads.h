#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Each workload runs once and gives its figure. One that finds a value missing or wrong ends the process.

struct Effort {
    std::size_t divisor = 1; ///< Of every count.
    bool bWarmingUp = false; ///< The figure is not used, so there is time to compare every byte.

    std::size_t Of(std::size_t count) const { return count / divisor; }
};

/// Doubles from a server to one subscriber's callback, in messages a second.
double Stream(Effort effort);
/// Arrays of 8 MiB on the same road, in millions of bytes a second.
double Bulk(Effort effort);
/// The median microseconds of one acknowledged SyncWrite.
double RoundTrip(Effort effort);
/// The nanoseconds to build a cluster of an integer, a text and a double, and to read it back.
double Codec(Effort effort);
/// The time for each item to connect, update and disconnect 10,000 on one link, over that for 1,000.
double Scale(Effort effort);
/// The time for each write with 20,000 waiting for their acknowledgement, over that with 2,000.
double Burst(Effort effort);
/// The KiB of heap for each of 10,000 connected sockets.
double Memory(Effort effort);
/// The microseconds that a fork takes with 1,000 named events open, over those it takes with none.
double Fork(Effort effort);
/// The named events that 4 threads open and close a second, each its own.
double EventChurn(Effort effort);
/// The milliseconds to take in a 16 MB array of 250,000 texts of 60 characters.
double PlainCheck(Effort effort);
/// The same for an array of as many clusters, each of 1,000 parts without data and such a text.
double WideCheck(Effort effort);
/// The milliseconds for each change of the length of one element's text in the first array.
double PlainEdit(Effort effort);
/// The same in the array of clusters.
double WideEdit(Effort effort);
/// The milliseconds to write a settings document of 190 MiB to its file.
double Settings(Effort effort);
/// The MiB of memory that the write needs above what the document holds.
double SettingsPeak(Effort effort);
/// The nanoseconds of a SetFlexData that writes through a loopback socket.
double Store(Effort effort);
/// The nanoseconds of a SyncWrite and an Update that writes the value again, on a loopback socket.
double SyncStore(Effort effort);
/// The milliseconds to copy the system's headers with CpDir; a single folder of them under --quick.
double TreeCopy(Effort effort);
/// The milliseconds to remove that copy with RemoveDirForce.
double TreeRemoval(Effort effort);
/// The locks and unlocks of a named mutex a second, in one thread of one process.
double MutexAlone(Effort effort);
/// The same for 4 processes that take one named mutex in turn, all together.
double MutexByFour(Effort effort);
/// The median microseconds for a socket of the bundled publish-subscribe stack to connect, have a write confirmed and
/// disconnect, each synchronously.
double PubsubCycle(Effort effort);

/// A workload of a family, which gives its own names.
struct NamedWorkload {
    std::string name;
    const char* unit;
    std::function<double(Effort)> measure;
};

/// The nanoseconds of one call of each path function, with paths of 2, 20 and 200 names beyond ASCII, in a UTF-8 and
/// in a Latin-1 locale; and the milliseconds to list 100,000 such names in each.
std::vector<NamedWorkload> PathWorkloads();
/// The milliseconds to read a settings file of one section of 100,000 keys.
double IniRead(Effort effort);
/// The same for 1,000 sections of 100 keys.
double IniRead1k(Effort effort);
/// The same for 20,000 sections of one key.
double IniRead20k(Effort effort);
/// The nanoseconds to get one key of a section of 100,000.
double IniGet(Effort effort);
/// The same for a key among 20,000 sections of one key each.
double IniGetSection(Effort effort);
/// The microseconds to read a settings file of 3 sections of 5 keys into a new document, and to dispose of it.
double IniSmall(Effort effort);
/// The nanoseconds to get one key of such a document.
double IniSmallGet(Effort effort);
