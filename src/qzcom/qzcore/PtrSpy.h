#pragma once

class CQZPtrSpy;

/// A member of an object that may be destroyed by a call that it makes. It tells that object's spies when it goes.
/// Neither has a lock: whatever keeps the calling thread and the destroying thread apart guards them too.
class CQZPtrSpyRoot {
public:
    CQZPtrSpyRoot() = default;
    ~CQZPtrSpyRoot() { KillAllSpies(); }

    CQZPtrSpyRoot(const CQZPtrSpyRoot&) = delete;
    CQZPtrSpyRoot& operator=(const CQZPtrSpyRoot&) = delete;

    /// Spies leave in the reverse order of their coming.
    void PushPtrSpy(CQZPtrSpy* pSpy) noexcept;
    void PopPtrSpy(CQZPtrSpy* pSpy) noexcept;
    void KillAllSpies() noexcept;

private:
    CQZPtrSpy* m_pHead = nullptr;
};

/// Stands on the stack during a call out of an object, and tells afterwards whether the object still exists.
class [[nodiscard]] CQZPtrSpy {
public:
    explicit CQZPtrSpy(CQZPtrSpyRoot& root) noexcept : m_pRoot(&root) { root.PushPtrSpy(this); }

    ~CQZPtrSpy()
    {
        if (m_bAlive)
            m_pRoot->PopPtrSpy(this);
    }

    CQZPtrSpy(const CQZPtrSpy&) = delete;
    CQZPtrSpy& operator=(const CQZPtrSpy&) = delete;

    bool IsAlive() const noexcept { return m_bAlive; }

private:
    friend class CQZPtrSpyRoot;

    bool m_bAlive = true;
    CQZPtrSpyRoot* const m_pRoot;
    CQZPtrSpy* m_pNext = nullptr;
};
