// Cost of the summaries and text forms that every telemetry message prints:
// reals, texts and a 1,000-item list of reals. Run on demand:
//   build/bench/type_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "type/ZelReal.h"
#include "type/ZelText.h"
#include "type/list/ZelList_ZelReal.h"

namespace {

void RealSummary(benchmark::State &state)
{
    double value = 3.14159;
    for (auto _ : state) {
        char *text = ZelReal_getSummary(value);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
}
BENCHMARK(RealSummary);

void RealString(benchmark::State &state)
{
    double value = 3.14159;
    for (auto _ : state) {
        char *text = ZelReal_getString(value);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
}
BENCHMARK(RealString);

// Texts of the given length: plain ASCII, and with accented letters (the
// path that goes through UTF-16).
ZelText makeText(int64_t length, bool accented)
{
    std::string bytes;
    for (int64_t i = 0; i < length; ++i)
        bytes += accented && i % 5 == 0 ? "\xc3\xa9" : "a";
    ZelText text = ZelText_make(bytes.c_str());
    ZelText_retain(text);
    return text;
}

void TextSummary(benchmark::State &state)
{
    ZelText text = makeText(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        char *summary = ZelText_getSummary(text);
        benchmark::DoNotOptimize(summary);
        std::free(summary);
    }
    ZelText_release(text);
}
BENCHMARK(TextSummary)->ArgsProduct({{20, 1000}, {0, 1}});

void TextString(benchmark::State &state)
{
    ZelText text = makeText(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        char *printed = ZelText_getString(text);
        benchmark::DoNotOptimize(printed);
        std::free(printed);
    }
    ZelText_release(text);
}
BENCHMARK(TextString)->ArgsProduct({{20, 1000}, {0, 1}});

ZelList_ZelReal makeReals()
{
    ZelList_ZelReal list = ZelListCreate_ZelReal();
    ZelList_ZelReal_retain(list);
    for (int i = 0; i < 1000; ++i)
        ZelListAppendValue_ZelReal(list, i * 0.37);
    return list;
}

void RealListSummary(benchmark::State &state)
{
    ZelList_ZelReal list = makeReals();
    for (auto _ : state) {
        char *summary = ZelList_ZelReal_getSummary(list);
        benchmark::DoNotOptimize(summary);
        std::free(summary);
    }
    ZelList_ZelReal_release(list);
}
BENCHMARK(RealListSummary);

void RealListString(benchmark::State &state)
{
    ZelList_ZelReal list = makeReals();
    for (auto _ : state) {
        char *printed = ZelList_ZelReal_getString(list);
        benchmark::DoNotOptimize(printed);
        std::free(printed);
    }
    ZelList_ZelReal_release(list);
}
BENCHMARK(RealListString);

}  // namespace

BENCHMARK_MAIN();
