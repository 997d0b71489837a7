#include "qzcom/qzmv/EngineMutex.h"

namespace {

// A union does not destroy its member, and unlike qz::NoDestructor it can be built at compile time.
union Storage {
    constexpr Storage() : mutex() {}
    ~Storage() {}

    CQZMutex mutex;
};

constinit Storage g_storage;

} // namespace

constinit CQZMutex& g_qzmvMutex = g_storage.mutex;
