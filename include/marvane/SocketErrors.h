#pragma once

#include "marvane/Result.h"

// The failures that a host's socket reports. They come in two families, and the library takes either.

// The system's socket errors. The library has a text for each but kWSAWouldBlock, kWSAAddressInUse and kWSAAborted.
inline constexpr HRESULT kWSAInvalidArgument = MakeHResult(0x80072726);
inline constexpr HRESULT kWSAWouldBlock = MakeHResult(0x80072733);
inline constexpr HRESULT kWSAAddressInUse = MakeHResult(0x80072740);
inline constexpr HRESULT kWSANetworkDown = MakeHResult(0x80072742);
inline constexpr HRESULT kWSANetworkUnreachable = MakeHResult(0x80072743);
inline constexpr HRESULT kWSAAborted = MakeHResult(0x80072745);
inline constexpr HRESULT kWSANoBufferSpace = MakeHResult(0x80072747);
inline constexpr HRESULT kWSAAlreadyConnected = MakeHResult(0x80072748);
inline constexpr HRESULT kWSANotConnected = MakeHResult(0x80072749);
inline constexpr HRESULT kWSATimedOut = MakeHResult(0x8007274C);
inline constexpr HRESULT kWSARefused = MakeHResult(0x8007274D);
inline constexpr HRESULT kWSAHostNotFound = MakeHResult(0x80072AF9);

// The library's own. OnWrite tells of lost bytes with kSocketNotConnected or kSocketAborted.
inline constexpr HRESULT kSocketInvalidArgument = MakeHResult(0x800A4651);
inline constexpr HRESULT kSocketHostNotFound = MakeHResult(0x800A4686);
/// From Connect, and no failure: the attempt goes on, and its outcome arrives as OnConnect.
inline constexpr HRESULT E_GXINPROGRESS = MakeHResult(0x800A4687);
inline constexpr HRESULT kSocketTimedOut = MakeHResult(0x800A4688);
inline constexpr HRESULT kSocketNetworkDown = MakeHResult(0x800A468B);
inline constexpr HRESULT kSocketAddressInUse = MakeHResult(0x800A468C);
inline constexpr HRESULT kSocketNoBufferSpace = MakeHResult(0x800A468D);
inline constexpr HRESULT kSocketRefused = MakeHResult(0x800A468F);
inline constexpr HRESULT kSocketNotConnected = MakeHResult(0x800A4690);
inline constexpr HRESULT kSocketAlreadyConnected = MakeHResult(0x800A4691);
inline constexpr HRESULT kSocketAborted = MakeHResult(0x800A4692);
