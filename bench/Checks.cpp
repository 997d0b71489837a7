/*
 * Measures, in milliseconds, how long a flex value takes to accept the bytes of a large array, and
 * how long one edit inside such an array takes. Each is done for two element models: a plain text,
 * and a cluster with its text behind many voids. The packet is built before the clock starts, and
 * contents are compared after it stops.
 */
#include "bench/Host.h"
#include "bench/Workloads.h"
#include "flexdata/KRFlexItr.h"
#include "support/HostBytes.h"
#include "support/Packet.h"

#include <string>

namespace {

using namespace support;

constexpr std::size_t kElements = 250'000;
constexpr std::size_t kTextSize = 60;
constexpr std::int32_t kVoidsInWide = 1000;
constexpr int kEdits = 4;

/// An array of elements of the model's type, each holding a text of kTextSize characters as its only data.
std::string ArrayOfTexts(const Packet& model, Effort effort)
{
    const std::size_t count = effort.Of(kElements);
    Packet array = ArrayOf(model, {static_cast<std::int32_t>(count)}, {});
    const std::string text = Count(kTextSize) + std::string(kTextSize, 't');
    array.data.reserve(array.data.size() + count * text.size());
    for (std::size_t i = 0; i < count; ++i)
        array.data += text;
    return array.Bytes();
}

Packet Wide()
{
    std::vector<Packet> fields(kVoidsInWide, Void());
    fields.push_back(Text(""));
    return Cluster(fields);
}

double AcceptMilliseconds(const Packet& model, Effort effort)
{
    const HostBlob packet(ArrayOfTexts(model, effort));
    const auto pValue = CKRFlex::Create();
    const Stopwatch stopwatch;
    QZ_CHECK(pValue->SetFlexDataStr(&packet) == S_OK);
    const double seconds = stopwatch.Seconds();
    HostBlob copy;
    // Only a warm-up run reads the value back and compares the bytes. In a measured run the first
    // operand is already true, so the copy is never made.
    QZ_CHECK(!effort.bWarmingUp || (pValue->GetFlexDataStr(&copy) == S_OK && copy.bytes == packet.bytes));
    return seconds * 1e3;
}

/// Each edit changes the length of the first element's text, so that the whole value is checked again.
double EditMilliseconds(const Packet& model, std::int32_t textIndex, Effort effort)
{
    const HostBlob packet(ArrayOfTexts(model, effort));
    const auto pValue = CKRFlex::Create();
    QZ_CHECK(pValue->SetFlexDataStr(&packet) == S_OK);
    CKRFlexItr element;
    CKRFlexItr field;
    QZ_CHECK(element.Init(pValue.Get()) == S_OK);
    // A negative textIndex means that the element is itself the text. For Wide(), Init stands on
    // field 0 and Next(1000) passes the voids 0 to 999 to reach the text.
    QZ_CHECK(textIndex < 0 || (field.Init(&element) == S_OK && field.Next(textIndex) == S_OK));
    CKRFlex& text = textIndex < 0 ? element : field;

    const Stopwatch stopwatch;
    // The lengths go 0, 60, 0, 60. kEdits must stay even, or the last edit would leave an empty
    // text and the check below would fail.
    for (int i = 0; i < kEdits; ++i)
        QZ_CHECK(text.SetText(std::string(i % 2 ? kTextSize : 0, 'e')) == S_OK);
    const double seconds = stopwatch.Seconds();
    QZ_CHECK(text.GetText() == std::string(kTextSize, 'e'));
    return seconds / kEdits * 1e3;
}

} // namespace

double PlainCheck(Effort effort)
{
    return AcceptMilliseconds(Text(""), effort);
}

double WideCheck(Effort effort)
{
    return AcceptMilliseconds(Wide(), effort);
}

double PlainEdit(Effort effort)
{
    return EditMilliseconds(Text(""), -1, effort);
}

double WideEdit(Effort effort)
{
    return EditMilliseconds(Wide(), kVoidsInWide, effort);
}
