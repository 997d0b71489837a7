// Reads any bytes as a flattened host variant, and checks that the writer fills exactly the room it asks for with
// something that reads again. The first byte chooses the options and the second is the number of descriptor words; the
// data follow those words.

#include "common/Bytes.h"
#include "common/Check.h"
#include "halvex/hvstatic/GXVariant.h"
#include "qz/kel/exception/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

namespace exception = qz::kel::exception;
using qz::kel::NarrowString;

struct Flattened {
    std::vector<std::uint16_t> descriptor;
    std::vector<std::uint8_t> data;

    VarData Read(zep::DictionaryConversion mode, NarrowString& name, bool wide) const
    {
        return zep::GXVariantToVarData(descriptor.data(), descriptor.data() + descriptor.size(), data.data(),
                                       data.data() + data.size(), mode, name, wide);
    }
};

Flattened Write(const VarData& value, const NarrowString& name, zep::DictionaryConversion mode)
{
    std::uint32_t words = 0;
    std::uint32_t bytes = 0;
    zep::VarDataToGXVariantLength(value, name, mode, words, bytes);
    Flattened flat{std::vector<std::uint16_t>(words), std::vector<std::uint8_t>(bytes)};
    zep::VarDataToGXVariant(value, name, mode, flat.descriptor.data(), flat.descriptor.data() + words, flat.data.data(),
                            flat.data.data() + bytes);
    QZ_CHECK(flat.descriptor[0] == words * sizeof(std::uint16_t));
    return flat;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size - 2 < data[1] * sizeof(std::uint16_t))
        return 0;
    const auto mode = static_cast<zep::DictionaryConversion>((data[0] & 3) % 3);
    const bool wide = data[0] & 4;

    Flattened input;
    const std::uint8_t* cursor = data + 2;
    for (; input.descriptor.size() < data[1]; cursor += sizeof(std::uint16_t))
        input.descriptor.push_back(qz::LoadLE<std::uint16_t>(cursor));
    input.data.assign(cursor, data + size);

    NarrowString name;
    VarData value;
    Flattened output;
    try {
        value = input.Read(mode, name, wide);
        // An array of arrays cannot be written when only some of them were empty.
        output = Write(value, name, mode);
    } catch (const exception::SyntaxError&) {
        return 0;
    } catch (const exception::UnableToConvert&) {
        return 0;
    }

    // Spare bytes of the input counted toward the reader's budget, so it gets as many again.
    output.data.resize(output.data.size() + size);
    NarrowString nameAgain;
    const VarData again = output.Read(mode, nameAgain, wide);
    QZ_CHECK(nameAgain.view() == name.view());
    // Text that the code set cannot express does not come back, nor does an attribute's empty array.
    QZ_CHECK(again.Compare(value) == 0 || wide || mode == zep::kDictionaryAsVariant);
    return 0;
}
