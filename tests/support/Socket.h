/*
 * Wraps one IMarvane and the recorder of its callbacks, so that a test can build values, connect,
 * read and write in single expressions. The wrappers make the strings and values that the
 * interface takes and turn its out parameters into return values. Connect and Write pass on the
 * HRESULT, whereas the synchronous wrappers drop it and answer from the time-out flag; a test that
 * needs both calls through the arrow.
 */
#pragma once

#include "support/Recorder.h"

#include <string>

namespace support {

inline Value Number(double number)
{
    Value value;
    QZMVCKRFlexCreate(value.Out());
    value->SetF64(number);
    return value;
}

inline Value TextValue(const std::string& text)
{
    // Number does the creating; the 0 is only there until the text replaces it.
    Value value = Number(0);
    value->SetQZStr(CQZStr(text));
    return value;
}

/// A value that sends its reader on to the URL.
inline Value Link(const std::string& url)
{
    Value value = TextValue(url);
    // The URL is the value itself. The attribute marks it as a link and carries just the number 0.
    QZMVCKRFlexSetAttribute(value.Get(), "_ForwardURL", Number(0).Get());
    return value;
}

/// A socket from the exported function, with a recorder for its callback. Through -> it is the IMarvane.
struct Socket {
    // The address of this Socket goes into the instance, so a copy would share an instance that
    // was given the address of the first Socket.
    Socket() { QZ_CHECK(QZMVCreateInstance(heard.Get(), this, marvane.Out()) == S_OK); }
    Socket(const std::string& url, KRMVAccessModes mode, std::int32_t options = 0) : Socket()
    {
        Connect(url, mode, options);
    }

    IMarvane* operator->() const { return marvane.Get(); }

    HRESULT Connect(const std::string& url, KRMVAccessModes mode, std::int32_t options = 0) const
    {
        return marvane->ConnectTo(CQZStr(url), mode, options);
    }

    HRESULT Write(double number) const { return marvane->SetFlexData(Number(number).Get()); }

    // The synchronous operations answer whether they did not time out.
    bool SyncConnect(const std::string& url, KRMVAccessModes mode, std::int32_t timeout = kPatienceMs) const
    {
        return InTime([&](auto* pTimedOut) { marvane->SyncConnectTo(CQZStr(url), mode, 0, timeout, pTimedOut); });
    }
    bool SyncDisconnect(std::int32_t timeout = kPatienceMs) const
    {
        return InTime([&](auto* pTimedOut) { marvane->SyncDisconnect(timeout, pTimedOut); });
    }
    bool SyncRead(std::int32_t timeout = kPatienceMs) const
    {
        return InTime([&](auto* pTimedOut) { marvane->SyncRead(timeout, pTimedOut); });
    }
    bool SyncWrite(const Value& value, std::int32_t timeout = kPatienceMs) const
    {
        return InTime([&](auto* pTimedOut) { marvane->SyncWrite(value.Get(), timeout, pTimedOut); });
    }

    Status LastStatus() const
    {
        Status status;
        CQZStr text;
        marvane->GetLastStatus(nullptr, &status.state, &status.hr, &text);
        status.text = text.View();
        return status;
    }

    Value Current() const
    {
        // GetFlexData fills an object that the caller brings. Each call makes a new one, which
        // still reads as 0 if nothing is written to it.
        Value value = Number(0);
        marvane->GetFlexData(value.Get());
        return value;
    }

    /// -1 if the current value is no number.
    double CurrentNumber() const
    {
        // Stays as it is when GetF64 fails, so a current value of -1 gives the same answer as a
        // text.
        double number = -1;
        Current()->GetF64(&number);
        return number;
    }

    std::string ActualUrl() const
    {
        CQZStr url;
        marvane->GetActualURL(&url);
        return std::string(url.View());
    }

    // Declared before marvane and so destroyed after it: the recorder is still there while the
    // Socket lets go of the instance.
    const CQZComPtr<Recorder> heard = QZMakeObject<Recorder>();
    CQZComPtr<IMarvane> marvane;

private:
    static bool InTime(const std::function<void(std::int32_t*)>& operation)
    {
        // Starts as neither answer. Only a 0 that the operation itself stores counts as in time,
        // so a call that returns without setting the flag gives false.
        std::int32_t timedOut = -1;
        operation(&timedOut);
        return timedOut == 0;
    }
};

} // namespace support
