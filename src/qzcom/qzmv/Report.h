#pragma once

#include "qzcom/qzmv/Interfaces.h"
#include "qzcom/qzmv/Messages.h"

#include <cstdint>
#include <string_view>

// The short ways for a handler or a parser to report to its client. A null client is told nothing, and if memory runs
// out the state is still reported, without its message.

/// A message of the table, or a text of the caller's own, after the state's prefix.
void ReportStatus(IMarvaneProtocolClient* pClient, KRMVStatus state, HRESULT hr, QZMVMessage message) noexcept;
void ReportStatus(IMarvaneProtocolClient* pClient, KRMVStatus state, HRESULT hr, std::string_view message) noexcept;

/// An error that a parser or the socket may have reported already, and that the host should hear of only once.
void ReportFailure(IMarvaneProtocolClient* pClient, HRESULT hr, QZMVMessage message) noexcept;

/// krmvConnectionError for a failure that the handler may mend by itself, so that a read goes on waiting; a client that
/// cannot tell it apart hears a plain error.
void ReportPassingError(IMarvaneProtocolClient* pClient, HRESULT hr, const IQZStr& message) noexcept;
/// krmvConnectionError for a connection whose source has gone for good, so that every wait on it ends, timed out; a
/// client that cannot tell it apart hears a plain error.
void ReportEndingError(IMarvaneProtocolClient* pClient, HRESULT hr, const IQZStr& message) noexcept;

/// A text that the host sees as it stands.
void ReportVerbatim(IMarvaneProtocolClient* pClient, KRMVStatus state, HRESULT hr, std::string_view text) noexcept;

// A handler that confirms writes reports each of these as krmvActive, followed by the write's number: when it accepts
// the write (inside TriggerWrite), when it starts to send, and when it is done.
inline constexpr std::string_view kWriteAck = "Write ack: ";
inline constexpr std::string_view kWriteBegin = "Write begin: ";
inline constexpr std::string_view kWriteEnd = "Write end: ";

/// The stage is one of those three.
CQZStr WriteProgressText(std::string_view stage, std::uint32_t number);

/// Reports that text verbatim.
void ReportWriteProgress(IMarvaneProtocolClient* pClient, std::string_view stage, std::uint32_t number) noexcept;

// See IMarvaneProtocolClient2.
void ReportWriteAbandoned(IMarvaneProtocolClient* pClient,
                          std::int32_t number = IMarvaneProtocolClient2::kThisWrite) noexcept;
void ReportWriteSent(IMarvaneProtocolClient* pClient,
                     std::int32_t number = IMarvaneProtocolClient2::kThisWrite) noexcept;
void ReportSourceEnded(IMarvaneProtocolClient* pClient) noexcept;
