#pragma once

// This program replaces operator new and wraps malloc and realloc, so that a test can make any one allocation fail.

/// For as long as it lives, counts allocations and fails the one of the given number; the first is 1.
class AllocationFailure {
public:
    enum class Of { ThisThread, AllThreads };

    AllocationFailure(int victim, Of threads);
    ~AllocationFailure() { Disarm(); }

    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    /// Stops counting, and tells whether the failure took place.
    bool Disarm();

    /// The calling thread's allocations never fail from now on. For a thread that plays the peer.
    static void SpareThisThread();
};
