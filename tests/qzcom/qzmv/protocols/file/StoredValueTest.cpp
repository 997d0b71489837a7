// A value that the host stores while a file connects to be written.

#include "support/Packet.h"
#include "support/Socket.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace support;

TEST(FileWriter, WritesAValueStoredWhileItConnectedOnceItIsOpen)
{
    const TempFolder folder;
    const std::string url = "file:" + folder.Path("values.flexpacket") + "?append=true";
    for (const KRMVAccessModes mode : {krmvWrite | krmvAutoUpdate, krmvWrite | krmvAutoUpdate | krmvLossyWrites}) {
        for (const bool bSync : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (bSync ? " synchronous" : ""));
            const Socket writer;
            // The file is opened, and emptied, between the reports that it is connecting and that it is active.
            double stored = 0;
            writer.heard->onStatus = [&](const Status& status) {
                if (status.state == krmvConnecting) {
                    EXPECT_EQ(writer.Write(++stored), S_OK);
                }
            };
            if (bSync) {
                EXPECT_TRUE(writer.SyncConnect(url, mode));
            } else {
                writer.Connect(url, mode);
            }
            EXPECT_EQ(folder.Read("values.flexpacket"), F64(stored).Bytes());
            EXPECT_EQ(writer.Write(0.5), S_OK);
            EXPECT_EQ(folder.Read("values.flexpacket"), F64(stored).Bytes() + F64(0.5).Bytes());
        }
    }
}

} // namespace
