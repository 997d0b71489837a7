#include "support/ParserRig.h"

#include <iterator>

// The first byte chooses the parser, the second the size of the pieces in which the rest is fed a second time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t size)
{
    constexpr QZClassNumber kParsers[] = {kClassMVDParser,  kClassTabTextParser, kClassFlexPacketParser,
                                          kClassRIFFParser, kClassLinkParser,    kClassRawTextParser};
    if (size < 2)
        return 0;
    const QZClassNumber parser = kParsers[pData[0] % std::size(kParsers)];
    const std::size_t pieceSize = pData[1] + 1u;
    const std::string_view bytes(reinterpret_cast<const char*>(pData + 2), size - 2);

    support::ParserRig whole(parser, ";;");
    whole.Feed(bytes);
    for (const std::string& packet : whole.Packets())
        QZ_CHECK(CKRFlex().SetPacket(support::AsBytes(packet)) == S_OK);

    support::ParserRig pieces(parser, ";;");
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
        pieces.Feed(bytes.substr(at, pieceSize));
    if (parser == kClassFlexPacketParser || parser == kClassRawTextParser)
        QZ_CHECK(pieces.Packets() == whole.Packets());
    return 0;
}
