/*
 * Drives the file protocol through whole sockets: a URL names a file in a temporary folder, and
 * the socket turns its bytes into values or writes values back. Small builders make the file
 * contents, and socket.heard records the values and statuses that arrive, in order. Reads run on
 * by themselves with krmvAutoUpdate; otherwise an Update asks for one value. The later tests call
 * back into sockets from their own callbacks, and use the synchronous calls and queued reading
 * that hosts rely on.
 */
#include "flexdata/KRFlex.h"
#include "support/ChildProcess.h"
#include "support/Packet.h"
#include "support/Socket.h"
#include "support/SyncLoops.h"
#include "support/TempFolder.h"

#include <csignal>
#include <optional>

#include <sys/resource.h>

#include <gmock/gmock.h>

namespace {

using namespace support;
using namespace std::string_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

const Status kEndOfFile{krmvIdle, S_OK, "Idle: File Protocol End of File"};

// One value with its own file header, so a file of several values is several of these in a row.
// Passing 0x0D0A as the third header number makes a header that is refused with E_FAIL.
std::string DataFile(const Packet& value, std::int32_t lineEnd = 0x0D0A0000)
{
    return "1XLF" + ScalarArray<std::int32_t>(0x300, {1, 1, lineEnd, 0, 0, 0, 0, 0}).Bytes() + value.Bytes();
}

// The length covers the body alone. No padding byte is added after an odd body; callers append
// '\0' where they want one.
std::string Chunk(const std::string& id, const std::string& body)
{
    return id + Count(body.size()) + body;
}

// The two zeros stand in the byte rate and block alignment fields, so the values expected from
// these files cannot depend on either. Tag 1 is plain PCM.
std::string Format(unsigned channels, unsigned bits, unsigned tag = 1)
{
    return Chunk("fmt ", Word(tag) + Word(channels) + Count(8000) + Count(0) + Word(0) + Word(bits));
}

std::string Wave(const std::string& chunks)
{
    return Chunk("RIFF", "WAVE" + chunks);
}

// Turns the recorded values back into packet bytes, so that type, dimensions, properties and data
// are compared at once.
std::vector<std::string> PacketsOf(const Socket& socket)
{
    std::vector<std::string> packets;
    for (const Value& value : socket.heard->Values())
        packets.push_back(AsString(CKRFlex::FromInterface(value.Get())->GetPacketBytes()));
    return packets;
}

Value ValueOf(const Packet& packet)
{
    const auto pValue = CKRFlex::Create();
    EXPECT_EQ(pValue->SetPacket(AsBytes(packet.Bytes())), S_OK);
    return pValue.Get();
}

class File : public testing::Test {
protected:
    std::string Url(const std::string& name) const { return "file:" + m_folder.Path(name); }

    /// Makes the file that a name with a type or options stands for, and gives its URL.
    std::string Make(const std::string& name, const std::string& bytes) const
    {
        // "cut.csv[text]?delimiter=;" writes the file cut.csv, while the URL keeps the type and
        // the option.
        m_folder.Write(name.substr(0, name.find_first_of("[?")), bytes);
        return Url(name);
    }

    /// The same, or only the URL when there are no bytes.
    std::string MakeIfAny(const std::string& name, const std::optional<std::string>& bytes) const
    {
        return bytes ? Make(name, *bytes) : Url(name);
    }

    TempFolder m_folder;
};

TEST_F(File, EachFormatGivesItsValuesAndThenTheEnd)
{
    const auto rated = [](const Packet& samples) { return samples.With("SampleRate", I32(8000)); };
    const Packet large = Blob(std::string(20000, 'x'));
    // A type in brackets wins over the extension, and a name without either is recognized by its
    // content. A last text without a delimiter still counts, so "a;;b;c" gives four values, but
    // "a;" gives one and no empty text after it. In table.txt the first row sets three columns:
    // missing or unreadable fields become 0, the 9 is dropped, an empty line is a row of zeros,
    // and "no row" has no line end. In stereo.wav the fifth sample fills no whole frame. In
    // odd.wav one odd chunk is padded and one is not, and both are passed over.
    const struct {
        std::string name;
        std::string bytes;
        std::vector<Packet> values;
    } cases[] = {
        {"two.mvd", DataFile(I32(5)) + DataFile(large), {I32(5), large}},
        {"magic", DataFile(F64(1.5)), {F64(1.5)}},
        {"empty.mvd", "", {}},
        {"a.flexpacket", I32(1).Bytes() + large.Bytes() + I32(3).Bytes(), {I32(1), large, I32(3)}},
        {"whole.html", "a;b\n", {Text("a;b\n")}},
        {"cut.csv[text]?delimiter=;", "a;;b;c", {Text("a"), Text(""), Text("b"), Text("c")}},
        {"closed.text?delimiter=;", "a;", {Text("a")}},
        {"table.txt",
         "1\t\t3\r\n4\t5\n\r\n\0\t7\t8\t9\rno row"s,
         {ScalarArray<double>(0x402, {1, 0, 3, 4, 5, 0, 0, 0, 0, 0, 7, 8}, {3, 4})}},
        {"stereo.wav",
         Wave(Format(2, 16) + Chunk("data", LE<std::int16_t, std::int16_t>(1, -2) + Word(3) + Word(4) + Word(5))),
         {rated(ScalarArray<std::int16_t>(0x200, {1, -2, 3, 4}, {2, 2}))}},
        {"odd.wav",
         Wave(Chunk("pad ", "x") + '\0' + Chunk("bare", "y") + Format(1, 8) + Chunk("data", "\1\2\3") + '\0' +
              Chunk("LIST", "tail")),
         {rated(ScalarArray<std::uint8_t>(0x101, {1, 2, 3}))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Socket socket(Make(c.name, c.bytes), krmvRead | krmvAutoUpdate);
        std::vector<std::string> expected;
        for (const Packet& value : c.values)
            expected.push_back(value.Bytes());
        // Empty files take this path too: they connect and end normally with no value.
        EXPECT_EQ(PacketsOf(socket), expected);
        EXPECT_THAT(socket.heard->Texts(),
                    ElementsAre("Connecting: Parsing URL.", "Active:Connected", kEndOfFile.text));
    }
}

TEST_F(File, ABadFileEndsInOneErrorThatStays)
{
    const std::string parsing = "Error: Error parsing data.";
    // In vast.txt 1024 tabs make 1025 columns, and with 300000 rows of 8-byte numbers that is
    // 2460000000 bytes, more than a signed 32-bit length can hold, from a file of about 300 KB.
    // The claim files announce lengths that their bytes do not bear out, and must fail rather than
    // wait for more.
    const struct {
        std::string name;
        std::string bytes;
        HRESULT hr;
        std::string text;
    } cases[] = {
        {"magic.mvd", "FLX1", kErrUnknownDataFormat, parsing},
        {"header.mvd", DataFile(I32(5), 0x0D0A), E_FAIL, parsing},
        {"cut.mvd", DataFile(I32(5)).substr(0, 60), kErrInvalidFileFormat, parsing},
        {"claim.mvd", "1XLF" + Count(0x7FFFFFFE), kErrInvalidFileFormat, parsing},
        {"cut.flexpacket", I32(1).Bytes().substr(0, 8), kErrInvalidFileFormat, parsing},
        {"bad.flexpacket", Framed(Word(0x300)), kErrInvalidFileFormat, parsing},
        {"unended.txt", "1\t2", kErrInvalidFileFormat, parsing},
        {"long.txt", std::string(1025, '1') + '\n', kErrInvalidFileFormat, parsing},
        {"vast.txt", std::string(1024, '\t') + std::string(300000, '\n'), kErrInvalidFileFormat, parsing},
        {"bits.wav", Wave(Format(1, 24) + Chunk("data", "abc")), kErrInvalidFileFormat, parsing},
        {"silent.wav", Wave(Format(0, 8) + Chunk("data", "ab")), kErrInvalidFileFormat, parsing},
        {"float.wav", Wave(Format(1, 16, 3) + Chunk("data", "ab")), kErrInvalidFileFormat, parsing},
        {"short.wav", Wave(Chunk("fmt ", "ab") + Chunk("data", "ab")), kErrInvalidFileFormat, parsing},
        {"formless.wav", Wave(Chunk("data", "ab")), kErrInvalidFileFormat, parsing},
        {"claim.wav", Wave(Format(1, 8) + "data" + Count(0x7FFFFFF0)), kErrInvalidFileFormat, parsing},
        {"keyless.mvl", "[InternetShortcut]\nurl test://x\n", E_FAIL, parsing},
        {"unknown", "plain words", kErrUnknownDataFormat, "Error: Unrecognized data format."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Socket socket(Make(c.name, c.bytes), krmvRead | krmvAutoUpdate);
        EXPECT_EQ(socket->GetStatusUpdated(), 1);
        // Asking again after the failure must neither read on nor report a second error.
        socket->Update(krmvRead);
        const auto statuses = socket.heard->Statuses();
        EXPECT_EQ(statuses.back(), (Status{krmvConnectionError, c.hr, c.text}));
        // With the check before it, this shows that the error was reported last and not twice in a
        // row.
        EXPECT_NE(statuses.rbegin()[1].state, krmvConnectionError);
        EXPECT_THAT(statuses, Not(Contains(kEndOfFile)));
        EXPECT_THAT(socket.heard->Values(), IsEmpty());
    }

    // A folder can be opened for reading on Linux, but reading from it fails, which gives a
    // different error from a missing file.
    std::filesystem::create_directory(m_folder.Path("folder.text"));
    EXPECT_EQ(Socket(Url("folder.text"), krmvRead).LastStatus().text, "Error: Can't read data.");
}

TEST_F(File, ConnectingTellsHowItWent)
{
    // The mode cases need this file to exist. For the name with an embedded null character it
    // shows that the name is not cut there: "a.mvd" would open, so the expected failure comes from
    // the full name.
    Make("a.mvd", DataFile(I32(5)));
    // With krmvNoInitialRead opening is put off, so even a missing file connects and becomes idle,
    // or active with krmvAutoUpdate. The type is case-sensitive: "a.TXT" is not recognized, while
    // "a.txt" is and is then refused for writing.
    const struct {
        std::string name;
        KRMVAccessModes mode;
        Status status;
    } cases[] = {
        {"a.mvd",
         krmvRead | krmvWrite,
         {krmvConnectionError, kErrFileReadWrite, "Error: File Protocol ReadWrite Mode Unsupported"}},
        {"a.TXT", krmvRead, {krmvConnectionError, kErrBadUrl, "Error: Unrecognized URL format."}},
        {"a.txt", krmvWrite, {krmvConnectionError, kErrNoWriteAccess, "Error: Can't write data."}},
        {"a.mvl", krmvWrite | krmvNoForward, {krmvConnectionError, kErrNoWriteAccess, "Error: Can't write data."}},
        {"missing.mvd", krmvRead, {krmvConnectionError, E_FAIL, "Error: Can't Open File"}},
        {"a.mvd\0.text"s, krmvRead, {krmvConnectionError, E_FAIL, "Error: Can't Open File"}},
        {"missing.mvd", krmvRead | krmvNoInitialRead, {krmvIdle, S_OK, "Idle: Ready to read."}},
        {"b.mvd", krmvWrite | krmvNoInitialRead, {krmvIdle, S_OK, "Idle: Ready to write."}},
        {"b.mvd", krmvWrite | krmvNoInitialRead | krmvAutoUpdate, {krmvActive, S_OK, "Active:Ready to write."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Socket(Url(c.name), c.mode).LastStatus(), c.status) << c.name;

    // The failure that connecting did not show comes with the first request instead.
    const Socket reader(Url("missing.mvd"), krmvRead | krmvNoInitialRead);
    reader->Update(krmvRead);
    EXPECT_EQ(reader.LastStatus().text, "Error: Can't open file to read from. ");
    const Socket writer(Url("no/folder.mvd"), krmvWrite | krmvNoInitialRead);
    writer->Update(krmvWrite);
    EXPECT_EQ(writer.LastStatus().text, "Error: Can't open file to write to.");
}

TEST_F(File, EachRequestReadsOneValueAlsoFromInsideTheCallback)
{
    const Socket stepper(Make("two.text?delimiter=;", "a;b;"), krmvRead);
    // Connecting reads the first value. The second request gives "b" and also finds the end, so no
    // third request is needed to learn of it.
    EXPECT_EQ(stepper.heard->Values().size(), 1u);
    EXPECT_EQ(stepper.LastStatus().state, krmvActive);
    stepper->Update(krmvRead);
    EXPECT_EQ(stepper.heard->Values().size(), 2u);
    EXPECT_EQ(stepper.LastStatus(), kEndOfFile);

    // Enough values to overflow the stack if each request nested in the last.
    constexpr std::size_t kCount = 50000;
    const Socket puller;
    // Set before connecting, because the first value arrives while Connect runs and the whole
    // chain of requests starts from it.
    puller.heard->onValue = [&](const IFlexData*) { puller->Update(krmvRead); };
    // Nothing stands between the delimiters, so 50000 of them are 50000 empty texts.
    puller.Connect(Make("many.text?delimiter=;", std::string(kCount, ';')), krmvRead);
    EXPECT_EQ(puller.heard->Values().size(), kCount);
}

// A forked child shares the file offset with its parent. When it exits, the C library may move the
// offset of an open input stream back to where the stream had been read, and the parent would then
// read the same bytes again.
TEST_F(File, ChildrenThatExitMeanwhileMakeNoValueArriveTwice)
{
    // As a host does that starts a worker for each value, and the worker's exec fails. The values fill several blocks
    // of any buffer, so that the reads go on after the children have exited.
    constexpr int kCount = 200;
    std::string bytes;
    std::vector<std::string> expected;
    for (int n = 0; n < kCount; ++n) {
        // The number makes each text unique, so a repeated or lost value shows up in the
        // comparison.
        const std::string text = std::to_string(n) + std::string(40, '.');
        bytes += text + ';';
        expected.push_back(Text(text).Bytes());
    }
    const Socket socket;
    int children = 0;
    // No more of them than values, so that a reader which such children send back goes on to the end all the same.
    socket.heard->onValue = [&](const IFlexData*) { children += children < kCount && RunAChildThatExits(); };
    socket.Connect(Make("values.text?delimiter=;", bytes), krmvRead | krmvAutoUpdate);
    EXPECT_EQ(children, kCount);
    const std::vector<std::string> packets = PacketsOf(socket);
    EXPECT_EQ(packets.size(), expected.size());
    // Compared as one condition, so a mismatch does not print hundreds of packets.
    EXPECT_TRUE(packets == expected);
    EXPECT_EQ(socket.LastStatus(), kEndOfFile);
}

TEST_F(File, ACallbackMayReleaseTheSocketInTheMiddleOfTheFile)
{
    for (const auto& url : {Make("a.flexpacket", I32(1).Bytes() + I32(2).Bytes()), Make("a.text?delimiter=;", "a;b")}) {
        // Without the initial read the first value arrives inside the Update below, after the
        // callback has been set.
        Socket socket(url, krmvRead | krmvAutoUpdate | krmvNoInitialRead);
        // Drops the socket's reference while Update is still running on the object. The second
        // value must then not be delivered, although automatic update would go on to it.
        socket.heard->onValue = [&](const IFlexData*) { socket.marvane.Reset(); };
        socket->Update(krmvRead);
        EXPECT_EQ(socket.heard->Values().size(), 1u);
    }
}

TEST_F(File, ALinkIsFollowedUnlessTheModeForbidsIt)
{
    const std::string target = Make("target.mvd", DataFile(I32(7)));
    // The section name in lower case, blank lines, space around the equals sign and further keys
    // are all accepted.
    const std::string link = Make("a.mvl", "[internetshortcut]\r\n\r\n URL \t= " + target + "\r\nIconIndex=0\r\n");

    const Socket follower(link, krmvRead);
    EXPECT_THAT(follower.heard->Numbers(), ElementsAre(7));
    EXPECT_EQ(follower.ActualUrl(), target);
    EXPECT_THAT(follower.heard->Texts(),
                ElementsAre("Connecting: Parsing URL.", "Connecting: Forwarding connection to new URL.",
                            "Connecting: Parsing URL.", "Active:Connected", kEndOfFile.text));

    // Without forwarding, the link itself is the value: the target as a text, marked with the
    // _ForwardURL property.
    EXPECT_THAT(PacketsOf(Socket(link, krmvRead | krmvNoForward)),
                ElementsAre(Text(target).With("_ForwardURL", I32(0)).Bytes()));
    // That socket stays connecting, which must not keep a synchronous host waiting.
    EXPECT_FALSE(Socket().SyncConnect(link, krmvRead | krmvNoForward, krmvWaitForever));
}

TEST_F(File, WritesReplaceOrFollowOneAnother)
{
    const Packet first = Text("first");
    const Packet last = Text("last");
    // Even with append=true the earlier content is gone, since appending begins with the first
    // write of the connection. Append must be spelled "true": with "TRUE" the second value
    // replaces the first. A text that replaces gets no ';' after it, but does get a delimiter of
    // another kind, as "last," shows.
    const std::pair<std::string, std::string> cases[] = {
        {"[mvd]", DataFile(last)},
        {"[mvd]?append=true", DataFile(first) + DataFile(last)},
        {"[flexpacket]?append=true", first.Bytes() + last.Bytes()},
        {"[html]?append=true", "firstlast"},
        {"[text]?append=true", "first;last;"},
        {"[text]?append=true&delimiter=||", "first||last||"},
        {"[text]?append=TRUE&delimiter=;", "last"},
        {"[text]?delimiter=,", "last,"},
    };
    for (const auto& [suffix, content] : cases) {
        const Socket socket;
        ASSERT_TRUE(socket.SyncConnect(Make("out" + suffix, "what was there before"), krmvWrite));
        EXPECT_TRUE(socket.SyncWrite(ValueOf(first)));
        EXPECT_TRUE(socket.SyncWrite(ValueOf(last)));
        EXPECT_EQ(m_folder.Read("out"), content) << suffix;
    }

    const Socket socket(Url("a.mvd"), krmvWrite | krmvAutoUpdate);
    // Drops the statuses from connecting, so the list below is that of the write alone.
    socket.heard->Clear();
    socket.Write(1);
    EXPECT_THAT(socket.heard->Texts(), ElementsAre("Write ack: 1", "Write begin: 1", "Active:Writing data to file.",
                                                   "Write end: 1", "Idle: Data written."));
}

TEST_F(File, AValueThatCannotBeEncodedLeavesTheFileAsItWas)
{
    const Socket text(Url("a.text"), krmvWrite);
    // Puts the content in place that the failing write must leave alone. A number has no text form
    // here, so the error has to come before the file is emptied.
    text.SyncWrite(TextValue("kept"));
    text.SyncWrite(Number(1));
    EXPECT_EQ(text.LastStatus(), (Status{krmvConnectionError, DISP_E_TYPEMISMATCH, "Error: Can't write data."}));
    EXPECT_EQ(m_folder.Read("a.text"), "kept");

    // Writing is refused for this format as a whole, whatever the value, and the existing file
    // stays.
    const Socket wave(Make("a.wav", "kept"), krmvWrite);
    wave.SyncWrite(Number(1));
    EXPECT_EQ(wave.LastStatus(), (Status{krmvConnectionError, kErrUnknownDataFormat, "Error: Can't write data."}));
    EXPECT_EQ(m_folder.Read("a.wav"), "kept");
}

TEST_F(File, AShortWriteIsAnErrorAndLeavesNoHalfValue)
{
    const Socket socket(Url("a.flexpacket?append=true"), krmvWrite);
    socket.SyncWrite(ValueOf(I32(1)));

    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // Two of these packets are more than 15 bytes together, so the second cannot be written in
    // full. The hard limit is kept, as an unprivileged process could not raise it again.
    const rlimit small{15, before.rlim_max};
    // By default this signal ends the process; ignored, the write reports the failure itself.
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    socket.SyncWrite(ValueOf(I32(2)));
    // The limit holds for the whole process, so it is lifted before anything else needs to write a
    // file.
    setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(socket.LastStatus(), (Status{krmvConnectionError, E_FAIL, "Error: Can't write data."}));
    EXPECT_THAT(socket.heard->Texts(), Not(Contains("Write end: 2")));
    // What was written of the second packet has been taken back, and the first is intact.
    EXPECT_EQ(m_folder.Read("a.flexpacket"), I32(1).Bytes());
}

TEST_F(File, CallbacksMayConnectAndWriteOneAnothersFiles)
{
    // Each socket's handler is in the middle of a report when the other's callback connects it anew, in both orders, as
    // hosts on two threads may do at once.
    const Socket first;
    const Socket second;
    // Connecting the first socket connects the second from inside the report.
    first.heard->onStatus = [&](const Status& status) {
        if (status.text == "Active:Connected")
            second.Connect(Url("second.flexpacket"), krmvWrite);
    };
    second.heard->onStatus = [&](const Status& status) {
        // The second socket's write connects the first again. This time krmvNoInitialRead makes it
        // report "Idle: Ready to write." instead of "Active:Connected", so the second is not
        // connected once more and the circle ends.
        if (status.text == "Write ack: 1")
            first.Connect(Url("first.flexpacket"), krmvWrite | krmvNoInitialRead);
    };
    first.Connect(Url("first.flexpacket"), krmvWrite);
    EXPECT_TRUE(second.SyncWrite(ValueOf(I32(2))));

    EXPECT_EQ(first.LastStatus(), (Status{krmvIdle, S_OK, "Idle: Ready to write."}));
    EXPECT_THAT(second.heard->Texts(),
                ElementsAre("Connecting: Parsing URL.", "Active:Connected", "Write ack: 1", "Write begin: 1",
                            "Active:Writing data to file.", "Write end: 1", "Idle: Data written."));
    // The second socket's write was under way when its callback ran, and still has to finish.
    EXPECT_EQ(m_folder.Read("second.flexpacket"), I32(2).Bytes());
}

/// Every kind of file that a host may drain, with the numbers that it holds (-1 for an array or a text), and the
/// state that its end leaves. A file without bytes is not made.
struct DrainedFile {
    std::string name;
    std::optional<std::string> bytes;
    std::vector<double> numbers;
    KRMVStatus end = krmvIdle;
};

// The corrupt file lacks the last three bytes of its second packet: the first number still
// arrives, and then the error.
std::vector<DrainedFile> FilesToDrain()
{
    const std::string two = F64(1).Bytes() + F64(2).Bytes();
    return {
        {"a.flexpacket", two, {1, 2}},
        {"two.mvd", DataFile(F64(1)) + DataFile(F64(2)), {1, 2}},
        {"words.text?delimiter=;", "a;b", {-1, -1}},
        {"table.txt", "1\t2\n", {-1}},
        {"mono.wav", Wave(Format(1, 8) + Chunk("data", "\1\2")), {-1}},
        {"empty.mvd", "", {}},
        {"corrupt.flexpacket", two.substr(0, two.size() - 3), {1}, krmvConnectionError},
        {"missing.mvd", std::nullopt, {}, krmvConnectionError},
    };
}

TEST_F(File, EveryDrainEndsAtTheEndOfEveryKindOfFile)
{
    for (const DrainedFile& file : FilesToDrain()) {
        const std::string url = MakeIfAny(file.name, file.bytes);
        // Some of the names already carry an option, so the next one is joined with '&' rather
        // than '?'.
        const std::string queued = url + (url.find('?') == std::string::npos ? "?" : "&") + "maxpackets=100";
        for (const std::int32_t timeout : kDrainTimeouts) {
            SCOPED_TRACE(file.name + " " + std::to_string(timeout));
            const Socket socket;
            // Set before connecting, since values begin to arrive during Connect.
            socket->SetReadMode(krmvReadQueued);
            socket.Connect(queued, krmvRead | krmvAutoUpdate);
            EXPECT_EQ(DrainUntilTimedOut(socket, timeout), file.numbers);
            // The end must hold: after the drain no late or repeated value may turn up.
            ExpectNothingMoreToRead(socket);
            EXPECT_EQ(socket.LastStatus().state, file.end);

            // Without automatic update the host asks for each value.
            const Socket polled;
            polled->SetReadMode(krmvReadQueued);
            polled.Connect(queued, krmvRead);
            std::vector<double> numbers;
            // Asks for a value and then waits for it; the loop ends when a wait brings none. The
            // limit on turns keeps a socket that never stops giving values from hanging the test.
            for (int turn = 0; turn < kMostTurns && (polled->Update(krmvRead), polled.SyncRead(timeout)); ++turn)
                numbers.push_back(polled.CurrentNumber());
            EXPECT_EQ(numbers, file.numbers);
            ExpectNothingMoreToRead(polled);
        }
    }
}

TEST_F(File, ConnectReadDisconnectManyTimesTakesEachValueOnce)
{
    constexpr int kRounds = 1000;
    for (const DrainedFile& file : FilesToDrain()) {
        SCOPED_TRACE(file.name);
        const std::string url = MakeIfAny(file.name, file.bytes);
        const Socket socket;
        socket->SetReadMode(krmvReadQueued);
        int read = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Succeeds for the missing file as well, so there a failure shows as a read that
            // brings nothing.
            ASSERT_TRUE(socket.SyncConnect(url, krmvRead));
            // Adds 1 when a value came. Connecting without automatic update reads one value, so
            // 1000 rounds give 1000, and nothing may be left over from the round before.
            read += socket.SyncRead(5000);
            ASSERT_TRUE(socket.SyncDisconnect());
        }
        EXPECT_EQ(read, file.numbers.empty() ? 0 : kRounds);
    }
}

TEST_F(File, SynchronousWritesEndOnceWrittenAndAtOnceWhenUnconnected)
{
    // Each write follows the last in the file, so the size at the end tells how many were written.
    const Socket socket(Url("a.flexpacket?append=true"), krmvWrite | krmvNoInitialRead);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(socket.SyncWrite(Number(i), krmvWaitForever));
    socket->Disconnect();
    bool bTimedOut = false;
    // Nothing would ever complete this write, so a call that truly waited forever would hang; the
    // helper checks that it returns.
    EXPECT_TRUE(ReturnsInTime(socket, [&] { bTimedOut = !socket.SyncWrite(Number(10), krmvWaitForever); }));
    EXPECT_TRUE(bTimedOut);
    // Ten packets and not eleven: the write after disconnecting left nothing in the file.
    EXPECT_EQ(m_folder.Read("a.flexpacket").size(), 10 * F64(0).Bytes().size());
}

} // namespace
