/*
 * Times packing an integer, a text and a real into a cluster and reading all three back, in
 * nanoseconds per cluster.
 */
#include "bench/Host.h"
#include "bench/Workloads.h"
#include "flexdata/KRFlexItr.h"

double Codec(Effort effort)
{
    const auto count = static_cast<std::int32_t>(effort.Of(3'000'000));
    CKRFlex integer;
    CKRFlex text;
    CKRFlex real;
    CKRFlex cluster;

    const Stopwatch stopwatch;
    for (std::int32_t i = 0; i < count; ++i) {
        integer.SetI32(i);
        text.SetText(kItemName);
        real.SetF64(i + 0.5);
        QZ_CHECK(cluster.InitCluster(3, &integer, &text, &real) == S_OK);

        CKRFlexItr element;
        std::int32_t number = 0;
        QZ_CHECK(element.Init(&cluster) == S_OK && element.GetI32(&number) == S_OK && number == i);
        QZ_CHECK(element.Next(1) == S_OK && element.GetText() == kItemName);
        // For counts of this size i + 0.5 is exact in a double, so comparing with == is sound.
        QZ_CHECK(element.Next(1) == S_OK && NumberOf(element) == i + 0.5);
    }
    return stopwatch.Seconds() / count * 1e9;
}
