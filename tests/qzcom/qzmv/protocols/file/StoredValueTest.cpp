// Values that the host stores while a file connects to be written.

#include "support/Packet.h"
#include "support/StoredValues.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace support;

TEST(FileWriter, WritesTheValuesStoredWhileItConnectedInOrderOnceItIsOpen)
{
    const TempFolder folder;
    int files = 0;
    for (const StoringCase& storing : StoringCases(true, false)) {
        SCOPED_TRACE(storing.Name());
        const std::string name = "values" + std::to_string(++files) + ".flexpacket";
        const Socket writer;
        StoringHost host(writer, storing);
        // The file is opened, and emptied, between the reports that it is connecting and that it is active.
        host.alsoOnStatus = [&](const Status& status) {
            if (status.state == krmvConnecting) {
                EXPECT_EQ(writer.Write(1), S_OK);
                EXPECT_EQ(writer.Write(2), S_OK);
            }
        };
        const std::string url = "file:" + folder.Path(name) + "?append=true";
        if (storing.bSync) {
            EXPECT_TRUE(writer.SyncConnect(url, storing.mode));
        } else {
            writer.Connect(url, storing.mode);
        }
        ASSERT_TRUE(host.Stored());
        EXPECT_EQ(writer.Write(3), S_OK);
        std::string written;
        for (const double number : storing.Written())
            written += F64(number).Bytes();
        EXPECT_EQ(folder.Read(name), written);
        ExpectActiveBeforeWrites(writer.heard->Statuses());
    }
}

TEST(FileWriter, WritesAValueStoredFromTheCallbackOfAWritesReportAfterIt)
{
    const TempFolder folder;
    const Socket writer("file:" + folder.Path("values.flexpacket") + "?append=true", krmvWrite | krmvAutoUpdate);
    // The handler tells that it has taken the write before it stores the value.
    bool bStored = false;
    writer.heard->onStatus = [&](const Status& status) {
        if (status.text == "Write ack: 1" && !std::exchange(bStored, true)) {
            EXPECT_EQ(writer.Write(4), S_OK);
            EXPECT_EQ(writer.Write(5), S_OK);
        }
    };
    EXPECT_EQ(writer.Write(1), S_OK);
    EXPECT_EQ(writer.Write(3), S_OK);
    EXPECT_EQ(folder.Read("values.flexpacket"), F64(1).Bytes() + F64(4).Bytes() + F64(5).Bytes() + F64(3).Bytes());
    writer->Disconnect();
    writer.heard->onStatus = nullptr;
}

} // namespace
