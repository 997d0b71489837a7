#pragma once

#include "common/Bytes.h"
#include "marvane/Buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

// How the flex component moves bytes: from and to a caller's buffer objects, and one after another into a packet.

/// The contents; nothing for null and for a buffer that breaks its contract.
template <class T>
std::optional<std::span<const T>> ReadBuffer(const IQZBuffer<T>* pBuffer)
{
    if (!pBuffer)
        return std::nullopt;
    const std::int32_t size = pBuffer->GetSize();
    const T* pContents = pBuffer->GetReadPtr();
    if (size < 0 || (size > 0 && !pContents))
        return std::nullopt;
    return std::span(pContents, static_cast<std::size_t>(size));
}

/// Sizes the buffer and, unless that leaves it empty, has the function fill it.
template <class T, class Fill>
HRESULT FillBuffer(IQZBuffer<T>* pBuffer, std::size_t size, Fill fill)
{
    if (!pBuffer)
        return E_INVALIDARG;
    if (!std::in_range<std::int32_t>(size))
        return E_OUTOFMEMORY;
    const HRESULT hr = pBuffer->SetSize(static_cast<std::int32_t>(size), true);
    if (FAILED(hr) || size == 0)
        return hr;
    T* pContents = pBuffer->GetWritePtr();
    if (!pContents)
        return E_FAIL;
    fill(pContents);
    return hr;
}

template <class T, class Range>
HRESULT CopyToBuffer(IQZBuffer<T>* pBuffer, const Range& contents)
{
    return FillBuffer(pBuffer, contents.size(), [&](T* p) { std::copy_n(contents.data(), contents.size(), p); });
}

/// Writes into room that the caller has made, and moves on.
class CPacketCursor {
public:
    explicit CPacketCursor(std::uint8_t* pStart) noexcept : m_p(pStart) {}

    std::uint8_t* Get() const noexcept { return m_p; }

    /// Leaves so many bytes for the caller to fill.
    std::uint8_t* Skip(std::size_t size) noexcept { return std::exchange(m_p, m_p + size); }

    template <class T>
    void Put(T value) noexcept
    {
        qz::StoreLE(Skip(sizeof value), value);
    }

    /// The bytes may overlap their new place. Most parts of a packet are a few bytes long, and are moved without a
    /// call.
    void PutBytes(const void* pBytes, std::size_t size) noexcept
    {
        std::uint8_t* pTarget = Skip(size);
        const auto* pSource = static_cast<const std::uint8_t*>(pBytes);
        if (size > 2 * sizeof(std::uint64_t))
            std::memmove(pTarget, pSource, size);
        else if (size >= sizeof(std::uint64_t))
            MoveEnds<std::uint64_t>(pTarget, pSource, size);
        else if (size >= sizeof(std::uint32_t))
            MoveEnds<std::uint32_t>(pTarget, pSource, size);
        else if (size >= sizeof(std::uint16_t))
            MoveEnds<std::uint16_t>(pTarget, pSource, size);
        else if (size == 1)
            *pTarget = *pSource;
    }

    void PutPadded(const void* pBytes, std::size_t size) noexcept
    {
        PutBytes(pBytes, size);
        if (size % 2 != 0)
            Put<std::uint8_t>(0);
    }

    /// The data of a byte string.
    void PutCounted(const void* pBytes, std::size_t size) noexcept
    {
        Put(static_cast<std::uint32_t>(size));
        PutPadded(pBytes, size);
    }

    /// A packet of the two parts.
    void PutPacket(std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> data) noexcept
    {
        Put(static_cast<std::uint32_t>(sizeof(std::uint32_t) + descriptor.size() + data.size() + data.size() % 2));
        PutBytes(descriptor.data(), descriptor.size());
        PutPadded(data.data(), data.size());
    }

private:
    /// Moves from one to two words' worth of bytes as two words that may overlap, each loaded before either is stored.
    template <class Word>
    static void MoveEnds(std::uint8_t* pTarget, const std::uint8_t* pSource, std::size_t size) noexcept
    {
        const auto head = qz::LoadLE<Word>(pSource);
        const auto tail = qz::LoadLE<Word>(pSource + size - sizeof(Word));
        qz::StoreLE(pTarget, head);
        qz::StoreLE(pTarget + size - sizeof(Word), tail);
    }

    std::uint8_t* m_p;
};
