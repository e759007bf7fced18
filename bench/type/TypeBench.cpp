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

// The measured step of every benchmark here: one printed form of `value`
// made and freed.
template <auto print, typename Value>
void printEach(benchmark::State &state, Value value)
{
    for (auto _ : state) {
        char *printed = print(value);
        benchmark::DoNotOptimize(printed);
        std::free(printed);
    }
}

void RealSummary(benchmark::State &state) { printEach<ZelReal_getSummary>(state, ZelReal{3.14159}); }
BENCHMARK(RealSummary);

void RealString(benchmark::State &state) { printEach<ZelReal_getString>(state, ZelReal{3.14159}); }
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

template <auto print>
void printText(benchmark::State &state)
{
    ZelText text = makeText(state.range(0), state.range(1) != 0);
    printEach<print>(state, text);
    ZelText_release(text);
}

void TextSummary(benchmark::State &state) { printText<ZelText_getSummary>(state); }
BENCHMARK(TextSummary)->ArgsProduct({{20, 1000}, {0, 1}});

void TextString(benchmark::State &state) { printText<ZelText_getString>(state); }
BENCHMARK(TextString)->ArgsProduct({{20, 1000}, {0, 1}});

ZelList_ZelReal makeReals()
{
    ZelList_ZelReal list = ZelListCreate_ZelReal();
    ZelList_ZelReal_retain(list);
    for (int i = 0; i < 1000; ++i)
        ZelListAppendValue_ZelReal(list, i * 0.37);
    return list;
}

template <auto print>
void printReals(benchmark::State &state)
{
    ZelList_ZelReal list = makeReals();
    printEach<print>(state, list);
    ZelList_ZelReal_release(list);
}

void RealListSummary(benchmark::State &state) { printReals<ZelList_ZelReal_getSummary>(state); }
BENCHMARK(RealListSummary);

void RealListString(benchmark::State &state) { printReals<ZelList_ZelReal_getString>(state); }
BENCHMARK(RealListString);

}  // namespace

BENCHMARK_MAIN();
