#pragma once

#include <utility>

#include <unistd.h>

namespace qz::kel::osdep {

/// Owns a descriptor, or none if it is -1.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) noexcept : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.release()) {}

    // Never repeated: the descriptor is gone even if a signal interrupts, and may already be another thread's.
    ~FileDescriptor()
    {
        if (*this)
            ::close(m_descriptor);
    }

    FileDescriptor& operator=(FileDescriptor other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }

    explicit operator bool() const noexcept { return m_descriptor != -1; }
    int get() const noexcept { return m_descriptor; }
    [[nodiscard]] int release() noexcept { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

} // namespace qz::kel::osdep
