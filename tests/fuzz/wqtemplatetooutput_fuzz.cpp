// The template engine, mostly in buffer mode: the input gives the markers, a
// few values and labels, the section and select settings, and then the
// template text itself. The engine runs twice over the same text, as an
// owner that prints one template for several records does. Printed output
// (the other mode, whose tags are upper-cased first) goes to /dev/null.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/comconsole.h"
#include "util/wqnvlist.h"
#include "util/wqtemplatetooutput.h"

namespace {

const char* const kMarkers[][2] = {{"{{", "}}"}, {"[[", "]]"}, {"%", "%"}, {"<%=", "%=>"}};
const char* const kNames[] = {"name", "title", "LLtitle", "sel", "text", "check", "date", ""};

std::string nameFrom(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return kNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
    return in.ConsumeRandomLengthString(24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = [] {
        FILE* f = fopen("/dev/null", "w");
        comConsoleSetStream(f);
        return f;
    }();
    (void)sink;
    FuzzedDataProvider in(data, size);
    const bool bufferMode = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    WQTemplateToOutput t;
    const auto& m = kMarkers[in.ConsumeIntegralInRange<size_t>(0, std::size(kMarkers) - 1)];
    t.SetMarkers(m[0], m[1]);
    t.Init(in.ConsumeIntegralInRange<int>(0, 200));

    const int values = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < values; ++i) {
        std::string name = nameFrom(in);
        std::string value = in.ConsumeRandomLengthString(64);
        t.AddValue(name.c_str(), value.c_str(), in.ConsumeIntegralInRange<int>(-1, 3));
    }
    if (in.ConsumeBool()) {
        std::string date = in.ConsumeRandomLengthString(16);
        t.AddDateValue("date", date.c_str());
    }
    WQNVList labels;
    const int labelCount = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < labelCount; ++i) {
        std::string name = nameFrom(in);
        std::string value = in.ConsumeRandomLengthString(64);
        labels.AddString(name.c_str(), value.c_str());
    }
    if (labelCount > 0) t.SetLabelList(&labels);
    t.SetEscapeLL(in.ConsumeBool());
    if (in.ConsumeBool()) t.SetDefaultSelect(in.ConsumeRandomLengthString(16).c_str());
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 1:
            t.SetSectionStart(in.ConsumeRandomLengthString(12).c_str());
            break;
        case 2:
            t.SetSectionStart(in.ConsumeRandomLengthString(12).c_str());
            t.SetSectionEnd(in.ConsumeRandomLengthString(12).c_str());
            break;
        case 3:
            t.SetStartLine(in.ConsumeIntegralInRange<int>(-2, 8));
            t.SetLineCount(in.ConsumeIntegralInRange<int>(-2, 8));
            break;
        default:
            break;
    }
    if (in.ConsumeBool()) t.DeleteValue(nameFrom(in).c_str());

    // The engine borrows the text: it lives until the end.
    const std::string text = in.ConsumeRemainingBytesAsString();
    t.SetTemplateText(text.c_str(), bufferMode);
    t.Run();
    t.Run();
    (void)t.Result();
    return 0;
}
