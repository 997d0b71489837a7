#include "marvane/BundledHost.h"
#include "marvane/Marvane.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <string>

#include <dlfcn.h>

#include <gtest/gtest.h>

// The shared library as a host meets it. This program is not linked against it.

namespace {

/// Loads the library, and unloads it when it goes.
class Library {
public:
    template <class Function>
    Function* Find(const char* pszName) const
    {
        return reinterpret_cast<Function*>(dlsym(m_handle.get(), pszName));
    }

private:
    const std::unique_ptr<void, decltype([](void* handle) { dlclose(handle); })> m_handle{
        dlopen(MARVANE_LIBRARY, RTLD_NOW)};
};

#define FIND(library, name) (library).Find<decltype(name)>(#name)

/// Outlasts everything, as a callback must that stays connected while the process exits.
struct Ticker final : IMarvaneCallback {
    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    HRESULT OnDataUpdated(void*, const IFlexData*) override { return ticks.release(), S_OK; }
    HRESULT OnStatusUpdated(void*, KRMVStatus, HRESULT, const IQZStr*) override { return S_OK; }
    HRESULT GetUserSession(const IQZStr*, const IQZStr*, IUnknown**) override { return E_NOTIMPL; }

    /// Waits for values that only the library's thread can bring.
    void Await()
    {
        while (ticks.try_acquire()) {
        }
        ticks.acquire();
        ticks.acquire();
    }

    std::counting_semaphore<> ticks{0};
};

[[noreturn]] void ExitWhileConnected(bool bTerminate)
{
    static Ticker* const pTicker = new Ticker;
    static IMarvane* pSocket = nullptr;
    // Registered before the library is loaded, so it runs after the library's static objects are destroyed.
    std::atexit([] { pTicker->Await(); });
    {
        const Library library;
        const CHostStr url("test://a");
        FIND(library, QZMVCreateInstance)(pTicker, nullptr, &pSocket);
        pSocket->ConnectTo(&url, krmvRead | krmvAutoUpdate, 0);
        if (bTerminate)
            FIND(library, QZMVTerminateApp)();
    }
    std::exit(0);
}

TEST(Library, MayBeUnloadedAndLeftBehindWithASocketConnected)
{
    EXPECT_EXIT(ExitWhileConnected(false), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitWhileConnected(true), testing::ExitedWithCode(0), "");
}

TEST(Library, HandlesValuesForItsHost)
{
    const Library library;
    const auto copy = FIND(library, QZMVCKRFlexCopy);
    const auto getSize = FIND(library, QZMVCKRFlexGetSize);
    const auto setAttribute = FIND(library, QZMVCKRFlexSetAttribute);
    const auto destroy = FIND(library, QZMVCKRFlexDelete);

    IFlexData* pValue = nullptr;
    IFlexData* pCopy = nullptr;
    std::int32_t size = -1;
    ASSERT_EQ(FIND(library, QZMVCKRFlexCreate)(&pValue), S_OK);
    EXPECT_EQ(pValue->GetTopType(), kFD_I4);
    EXPECT_EQ(getSize(pValue, &size), S_OK);
    EXPECT_EQ(size, 10);

    const CHostStr name("name");
    EXPECT_EQ(setAttribute(pValue, "name", pValue), S_OK);
    ASSERT_EQ(copy(pValue, &pCopy), S_OK);
    pValue->DeleteAttributes();
    EXPECT_EQ(pCopy->HasAttribute(&name), S_OK);
    EXPECT_EQ(destroy(pCopy), S_OK);

    CQZComPtr<IFlexData> nothing;
    pValue->GetAttribute(&name, nothing.Out());
    EXPECT_TRUE(FAILED(copy(nothing.Get(), &pCopy)));
    EXPECT_EQ(pCopy, nullptr);
    EXPECT_TRUE(FAILED(setAttribute(pValue, "name", nothing.Get())));

    EXPECT_EQ(getSize(nullptr, &size), E_FAIL);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(destroy(nullptr), E_FAIL);
    for (const HRESULT hr : {copy(pValue, nullptr), getSize(pValue, nullptr), setAttribute(nullptr, "a", pValue),
                             setAttribute(pValue, nullptr, pValue), setAttribute(pValue, "a", nullptr),
                             FIND(library, QZMVCreateInstance)(nullptr, nullptr, nullptr)})
        EXPECT_EQ(hr, E_INVALIDARG);
    destroy(pValue);
}

struct Output {
    int status = 0;
    std::string text;
};

Output RunCommand(const std::string& command)
{
    Output output;
    FILE* pPipe = popen(command.c_str(), "r");
    for (int c = std::fgetc(pPipe); c != EOF; c = std::fgetc(pPipe))
        output.text += static_cast<char>(c);
    output.status = WEXITSTATUS(pclose(pPipe));
    return output;
}

TEST(Library, ExportsItsNineFunctionsAndNothingElse)
{
    EXPECT_EQ(RunCommand("LC_ALL=C nm -D --defined-only --just-symbols '" MARVANE_LIBRARY "'").text,
              "QZGetModuleInfo\nQZMVCKRFlexCopy\nQZMVCKRFlexCreate\nQZMVCKRFlexDelete\nQZMVCKRFlexGetSize\n"
              "QZMVCKRFlexSetAttribute\nQZMVCreateInstance\nQZMVTerminateApp\nQZSetGXClassCreator\n");
}

TEST(ReadValue, PrintsTheValueOrWhatWentWrong)
{
    const support::TempFolder folder;
    const std::pair<std::string, Output> cases[] = {
        {"test://a", {0, "0\n"}},
        {"file:" + folder.Write("a.text", "hello"), {0, "hello\n"}},
        {"file:" + folder.Write("a.txt", "1\t2.5\n"), {0, "[1, 2.5]\n"}},
        {"file:" + folder.Path("none.mvd"), {1, "Error: Can't Open File\n"}},
        {"file:" + folder.Write("empty.mvd", ""), {1, "Idle: File Protocol End of File\n"}},
    };
    for (const auto& [url, expected] : cases) {
        const Output output = RunCommand("'" READ_VALUE_PROGRAM "' '" + url + "' 2>&1");
        EXPECT_EQ(output.text, expected.text);
        EXPECT_EQ(output.status, expected.status) << url;
    }
}

} // namespace
