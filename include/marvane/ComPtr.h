#pragma once

#include "marvane/Unknown.h"

#include <utility>

/// One counted reference to an interface or a component. Like a plain pointer, it is for one thread at a time.
template <class I>
class CQZComPtr {
public:
    constexpr CQZComPtr() noexcept = default;

    /// Takes a reference of its own.
    CQZComPtr(I* p) noexcept : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }

    /// Takes over the caller's reference.
    [[nodiscard]] static CQZComPtr Adopt(I* p) noexcept
    {
        CQZComPtr ptr;
        ptr.m_p = p;
        return ptr;
    }

    CQZComPtr(const CQZComPtr& other) noexcept : CQZComPtr(other.m_p) {}
    CQZComPtr(CQZComPtr&& other) noexcept : m_p(other.Detach()) {}
    ~CQZComPtr() { Reset(); }

    CQZComPtr& operator=(CQZComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    I* Get() const noexcept { return m_p; }
    I* operator->() const noexcept { return m_p; }
    I& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    /// The pointer is null before the object is released, so whatever its destructor calls finds it gone.
    void Reset() noexcept
    {
        if (I* p = Detach())
            p->Release();
    }

    /// Hands the reference to the caller.
    [[nodiscard]] I* Detach() noexcept { return std::exchange(m_p, nullptr); }

    /// The emptied slot, for a call that returns a reference through it.
    [[nodiscard]] I** Out() noexcept
    {
        Reset();
        return &m_p;
    }

    /// Another interface of the same object; null if it has none, or if this pointer is null.
    template <class Other>
    [[nodiscard]] CQZComPtr<Other> As() const noexcept
    {
        void* pv = nullptr;
        if (!m_p || FAILED(m_p->QueryInterface(Other::kIID, &pv)))
            return nullptr;
        return CQZComPtr<Other>::Adopt(static_cast<Other*>(pv));
    }

private:
    I* m_p = nullptr;
};
